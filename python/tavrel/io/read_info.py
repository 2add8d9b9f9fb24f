"""The record of a reading: what the reader took a measurement file to hold,
stated or inferred, in one line for a user to check at a glance and as a
dictionary for summary.json."""

from dataclasses import dataclass, field

from . import units


@dataclass
class ReadInfo:
    """What the reader took the file to hold, stated or inferred; `source`
    says for each unit where it came from."""
    path: str
    layout: str
    separator: str
    decimal_comma: bool
    columns: list
    short_columns: list
    ignored: list             # column names not understood or skipped
    ignored_header: list      # header keys not used, as written
    units: dict
    source: dict
    field_form: str
    components: str
    order: str = ""
    grid: str = ""
    jitter: float = 0.0
    frequencies: list = field(default_factory=list)
    frequency: float = None
    scan_distance: str = ""
    notes: list = field(default_factory=list)
    metadata: list = field(default_factory=list)   # header lines not understood, verbatim
    skipped: dict = field(default_factory=dict)    # banner | blank | ... -> line count
    header_values: int = 0                         # header values read
    sources: dict = field(default_factory=dict)    # value -> where it came from

    def as_dict(self):
        return {"file": self.path, "layout": self.layout, "separator": self.separator,
                "decimal_comma": self.decimal_comma, "columns": self.columns,
                "ignored_columns": self.ignored, "ignored_header_keys": self.ignored_header,
                "units": {k: "%s (%s)" % (v, self.source[k]) for k, v in self.units.items()},
                "field": self.field_form, "components": self.components, "order": self.order,
                "grid": self.grid, "jitter_percent_of_step": round(100 * self.jitter, 2),
                "frequencies_hz": self.frequencies, "frequency_hz": self.frequency,
                "scan_distance": self.scan_distance, "notes": self.notes,
                "header_values": self.header_values, "metadata": self.metadata,
                "skipped_lines": dict(self.skipped), "sources": dict(self.sources)}

    def line(self):
        """One line for a user to check at a glance."""
        frequencies = ("%s (%d of %d)" % (units.format_frequency(self.frequency),
                                          self.frequencies.index(self.frequency) + 1,
                                          len(self.frequencies))
                       if len(self.frequencies) > 1 else units.format_frequency(self.frequency))
        layout = "%s, %s%s" % (self.layout, self.separator if self.separator == "white space"
                               else self.separator + "-separated",
                               ", decimal comma" if self.decimal_comma else "")
        text = ("read %s: %s, %s, %s; %s; coordinates %s, %s; %s; %s; scan distance %s; "
                "columns %s" % (
                    self.path, self.grid, self.order, frequencies, layout,
                    "%s (%s)" % (self.units["coordinates"], self.source["coordinates"]),
                    self._field_units(), self.components,
                    "jitter %.0f %% of a step" % (100 * self.jitter) if self.jitter >= 0.005
                    else "on the grid", self.scan_distance,
                    " ".join(self.short_columns)))
        if self.ignored:
            text += "; ignored columns: " + ", ".join(self.ignored)
        text += "; header: %d value%s read, %d line%s kept as metadata" % (
            self.header_values, "" if self.header_values == 1 else "s", len(self.metadata),
            "" if len(self.metadata) == 1 else "s")
        skipped = [(what, count) for what, count in sorted(self.skipped.items()) if count]
        if skipped:
            text += "; skipped " + ", ".join(
                "%d %s line%s" % (count, what, "" if count == 1 else "s")
                for what, count in skipped)
        if self.notes:
            text += "; " + "; ".join(self.notes)
        return text

    def _field_units(self):
        if self.field_form == "real and imaginary":
            return "real and imaginary parts"
        return "amplitude %s (%s), phase %s (%s)" % (
            self.units["amplitude"], self.source["amplitude"], self.units["phase"],
            self.source["phase"])
