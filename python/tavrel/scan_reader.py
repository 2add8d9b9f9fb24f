"""From the text of a scanner file to one near-field scan per frequency.

scan_text splits the file, column_mapping names the columns, grid_inference
finds the grid; this module puts them together: units, frequencies, field
components, the checks that keep a plausible-looking wrong reading out (a
coordinate unit that makes the step implausible for the wavelength, header
counts and steps that disagree with the positions), and the record of what
was inferred.
"""

import math
import re
from dataclasses import dataclass, field

import numpy as np

from . import column_mapping, grid_inference, scan_text, units
from .errors import MeasurementFileError

# A step outside [lambda/1000, 10 lambda] is no scan of this frequency: the
# coordinate unit must be something else than what was assumed.
MIN_STEP_WAVELENGTHS = 1e-3
MAX_STEP_WAVELENGTHS = 10.0
# A scan plane nearer than lambda/100 or farther than 1000 lambda: the unit is wrong.
MIN_DISTANCE_WAVELENGTHS = 1e-2
MAX_DISTANCE_WAVELENGTHS = 1e3
# Linear amplitudes of a scan that vary this little may be dB values.
ASSUMED_LINEAR_SPAN_DB = 20.0
# Inside the step limits but unusual: the reading says so in its notes.
NOTE_STEP_WAVELENGTHS = (1.0 / 20.0, 1.0)
FREQUENCY_RANGE = (1e6, 1e13)  # Hz; outside it a unit is missing or wrong
FIELD_ROLES = ("amplitude", "phase", "real", "imag")


@dataclass
class ReaderOptions:
    """What a user states on the command line, overriding the file."""
    columns: str = None        # explicit column names, comma-separated
    length_unit: str = None    # mm | m | cm | inch
    amplitude: str = None      # linear | dB
    phase: str = None          # rad | deg
    component: str = None      # x | y: the component of a file holding one, unnamed
    scan_distance: float = None  # mm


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
    ignored: list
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

    def as_dict(self):
        return {"file": self.path, "layout": self.layout, "separator": self.separator,
                "decimal_comma": self.decimal_comma, "columns": self.columns,
                "ignored_columns": self.ignored,
                "units": {k: "%s (%s)" % (v, self.source[k]) for k, v in self.units.items()},
                "field": self.field_form, "components": self.components, "order": self.order,
                "grid": self.grid, "jitter_percent_of_step": round(100 * self.jitter, 2),
                "frequencies_hz": self.frequencies, "frequency_hz": self.frequency,
                "scan_distance": self.scan_distance, "notes": self.notes}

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
            text += "; ignored: " + ", ".join(self.ignored)
        if self.notes:
            text += "; " + "; ".join(self.notes)
        return text

    def _field_units(self):
        if self.field_form == "real and imaginary":
            return "real and imaginary parts"
        return "amplitude %s (%s), phase %s (%s)" % (
            self.units["amplitude"], self.source["amplitude"], self.units["phase"],
            self.source["phase"])


def read_scans(path, text, options):
    """[(frequency, ex, ey, grid, scan distance mm, ReadInfo, header)] sorted
    by frequency; ex or ey is None where the file lacks that component."""
    scan = scan_text.read_scan_text(path, text, column_mapping.known_name)
    return _Reader(scan, options or ReaderOptions()).read()


class _Reader:
    def __init__(self, scan, options):
        self.scan = scan
        self.options = options
        self.path = scan.path
        self.notes = []
        self._column_length = None      # the unit the x and y column names state
        self._cell_length_units = False  # positions written with their unit: "-150 mm"

    def fail(self, line, message):
        raise MeasurementFileError(self.path, line, message)

    # Header ---------------------------------------------------------------

    def header_quantity(self, key, kind):
        """A header value in mm (kind 'length') or Hz ('frequency'), or None."""
        entry = self.scan.header.get(key)
        if entry is None:
            return None
        return self._quantity(entry, entry.value, kind)

    def _quantity(self, entry, text, kind):
        parsed = units.parse_quantity(text, decimal_comma=True)
        if parsed is None or not math.isfinite(parsed[0]):
            self.fail(entry.line, "%s: expected a %s such as %s, found %r" % (
                entry.written, "length" if kind == "length" else "frequency",
                "90 mm" if kind == "length" else "10 GHz", text))
        value, unit = parsed
        unit = unit or entry.unit.lower()
        if kind == "length":
            if not unit:
                return value * units.LENGTH_MM[self.length_unit()[0]], False
            scale = units.length_scale(unit)
            if scale is None:
                self.fail(entry.line, "%s: unit %r is no length unit; expected mm, m, cm or "
                                      "inch" % (entry.written, unit))
            return value * scale, True
        if not unit:
            unit = "hz"
            stated = False
        else:
            stated = True
        scale = units.frequency_scale(unit)
        if scale is None:
            self.fail(entry.line, "%s: unit %r is no frequency unit; expected Hz, kHz, MHz or "
                                  "GHz" % (entry.written, unit))
        hz = value * scale
        self.check_frequency(hz, entry.line, "%s = %s" % (entry.written, text), stated)
        return hz, stated

    def check_frequency(self, hz, line, found, stated):
        if not FREQUENCY_RANGE[0] <= hz <= FREQUENCY_RANGE[1]:
            self.fail(line, "%s is %s%s: expected a frequency from 1 MHz to 10 THz, with "
                            "its unit (e.g. 10 GHz)" % (found, units.format_frequency(hz),
                                                        "" if stated else " (read as Hz)"))

    def header_count(self, key):
        entry = self.scan.header.get(key)
        if entry is None:
            return None
        value = units.parse_number(entry.value, decimal_comma=True)
        if value is None or value != int(value) or not 2 <= value <= 65535:
            self.fail(entry.line, "%s: expected a whole number of samples from 2 to 65535, "
                                  "found %r" % (entry.written, entry.value))
        return int(value)

    def header_choice(self, key, table, shown):
        entry = self.scan.header.get(key)
        if entry is None:
            return None
        choice = table.get(entry.value.strip().lower())
        if choice is None:
            self.fail(entry.line, "%s: expected one of %s, found %r"
                      % (entry.written, " | ".join(shown), entry.value))
        return choice

    def length_unit(self):
        """(unit, where it came from): the option, the x and y column names,
        the header, or assumed millimetres."""
        if self.options.length_unit:
            return units.CANONICAL_LENGTH[self.options.length_unit.lower()], "option"
        stated = self._column_length
        if stated:
            return stated, "column name"
        unit = self.header_choice("length_unit", units.CANONICAL_LENGTH,
                                  ("mm", "m", "cm", "inch"))
        if unit:
            return unit, "header"
        return "mm", "assumed"

    def header_frequencies(self):
        """The frequencies the header lists, in order (Hz)."""
        header = self.scan.header
        if "frequencies" in header:
            entry = header["frequencies"]
            items = re.findall(r"[-+]?(?:\d+(?:[.,]\d+)?|[.,]\d+)(?:[eE][-+]?\d+)?\s*"
                               r"(?:[kKmMgGtT]?[hH][zZ])?",
                               entry.value if ";" in entry.value or ", " in entry.value
                               or "," not in entry.value else entry.value.replace(",", " "))
            unit_match = re.search(r"([kKmMgGtT]?[hH][zZ])\s*$", entry.value)
            trailing = unit_match.group(1) if unit_match else entry.unit
            result = []
            for item in items:
                item = item.strip()
                if not re.search(r"[hH][zZ]$", item) and trailing:
                    item += " " + trailing
                result.append(self._quantity(entry, item, "frequency")[0])
            if not result:
                self.fail(entry.line, "%s: expected a list of frequencies such as "
                                      "'9, 10, 11 GHz', found %r" % (entry.written, entry.value))
            return result
        if "start_frequency" in header and "stop_frequency" in header:
            start = self.header_quantity("start_frequency", "frequency")[0]
            stop = self.header_quantity("stop_frequency", "frequency")[0]
            count = self.header_count("frequency_count") if "frequency_count" in header else None
            if count is None:
                self.fail(header["stop_frequency"].line, "a start and a stop frequency, but no "
                          "number of frequency points (e.g. 'frequency_points = 3')")
            return list(np.linspace(start, stop, count))
        return []

    # Columns --------------------------------------------------------------

    def table(self):
        """(names, rows [(line, fields)], cell line numbers or None, layout)."""
        scan = self.scan
        if scan.blocks:
            return self.row_layout()
        names = None
        if self.options.columns:
            names = [c.name for c in column_mapping.explicit_columns(self.options.columns)]
            if scan.names:
                self.notes.append("column names of the file (line %d) replaced by --columns"
                                  % scan.names_line)
        elif scan.names:
            names = scan.names
        else:
            first_line, first = scan.rows[0]
            names = column_mapping.default_names(len(first), len(self.header_frequencies()))
            if names is None:
                self.fail(first_line, "no column-name row before the first sample, and %d "
                                      "fields per line fit no layout without one; expected a "
                                      "row of column names (e.g. x_mm,y_mm,amp_x_dB,"
                                      "phase_x_deg,amp_y_dB,phase_y_deg) or --columns"
                          % len(first))
            self.notes.append("no column names in the file: read as %s" % ", ".join(names))
        return names, scan.rows, None, "one sample per line"

    def row_layout(self):
        """The blocks of one scan row per line, as one sample per line."""
        blocks = self.scan.blocks
        first = blocks[0]
        x = [self.number(first.line, i + 2, "x position", t) for i, t in enumerate(first.x)]
        names, rows, lines = ["x", "y"] + [b.name for b in blocks], [], []
        for b in blocks:
            if len(b.x) != len(x) or any(self.number(b.line, i + 2, "x position", t) != x[i]
                                         for i, t in enumerate(b.x)):
                self.fail(b.line, "the x positions of block %r differ from those of block %r "
                                  "(line %d); every block must hold the same grid"
                          % (b.name, first.name, first.line))
            if len(b.rows) != len(first.rows):
                self.fail(b.line, "block %r holds %d scan rows, block %r (line %d) %d; every "
                                  "block must hold the same grid" % (
                                      b.name, len(b.rows), first.name, first.line,
                                      len(first.rows)))
            for number, fields in b.rows:
                if len(fields) != len(x) + 1:
                    self.fail(number, "expected the y position and %d samples (one per x "
                                      "position of line %d), found %d fields"
                              % (len(x), b.line, len(fields)))
        for r, (number, fields) in enumerate(first.rows):
            y = fields[0]
            for b in blocks[1:]:
                if self.number(b.rows[r][0], 1, "y position", b.rows[r][1][0]) != \
                        self.number(number, 1, "y position", y):
                    self.fail(b.rows[r][0], "y = %s, but row %d of block %r (line %d) is at "
                                            "y = %s" % (b.rows[r][1][0], r + 1, first.name,
                                                        number, y))
            for j, xt in enumerate(first.x):
                rows.append((number, [xt, y] + [b.rows[r][1][j + 1] for b in blocks]))
                lines.append([first.line, number] + [b.rows[r][0] for b in blocks])
        return names, rows, np.array(lines), "one scan row per line"

    def number(self, line, column, what, text):
        value = units.parse_number(text, self.scan.comma_decimals)
        if value is None or not math.isfinite(value):
            self.fail(line, "column %d (%s): expected a %snumber, found %r"
                      % (column, what, "finite " if value is not None else "", text))
        return value

    def map_columns(self, names):
        columns = column_mapping.parse_columns(names)
        roles = {}
        for c in columns:
            if c.role in ("x", "y", "z", "frequency", "point"):
                if c.role in roles:
                    self.fail(self.scan.names_line, "two columns hold %s: %r and %r"
                              % (c.role, roles[c.role].name, c.name))
                roles[c.role] = c
        ignored = [c.name for c in columns if c.role in ("unknown", "skip")]
        fields = [c for c in columns if c.role in FIELD_ROLES]
        for axis in ("x", "y"):
            if axis not in roles:
                self.fail(self.scan.names_line, "no column holds the %s position; the columns "
                          "are %s. Name it (e.g. %s_mm) or give --columns"
                          % (axis, ", ".join(repr(n) for n in names), axis))
        if not fields:
            self.fail(self.scan.names_line, "no column holds the field: expected amplitude "
                      "and phase (e.g. amp_x_dB, phase_x_deg) or real and imaginary parts "
                      "(e.g. Re(Ex), Im(Ex)); the columns are %s%s"
                      % (", ".join(repr(n) for n in names),
                         "; not understood: %s" % ", ".join(ignored) if ignored else ""))
        stated = {roles[a].unit for a in ("x", "y") if roles[a].unit}
        if len(stated) > 1:
            self.fail(self.scan.names_line, "the x and y columns state different units (%s)"
                      % " and ".join(sorted(stated)))
        self._column_length = stated.pop() if stated else None
        return columns, roles, fields, ignored

    def resolve_components(self, fields):
        unnamed = [c for c in fields if c.component is None]
        if not unnamed:
            return
        component = self.options.component or self.header_choice(
            "component", {"x": "x", "ex": "x", "y": "y", "ey": "y"}, ("x", "y"))
        if component is None:
            self.fail(self.scan.names_line, "the columns %s do not say which field component "
                      "they hold; state it with --component x|y or a header line "
                      "'component = x'" % ", ".join(repr(c.name) for c in unnamed))
        if len(unnamed) != len(fields):
            self.fail(self.scan.names_line, "some field columns name their component and "
                      "some (%s) do not" % ", ".join(repr(c.name) for c in unnamed))
        for c in unnamed:
            c.component = component
        self.notes.append("field component E%s: %s" % (
            component, "option" if self.options.component else "header"))

    def resolve_frequencies(self, fields, has_column):
        """Each field column's frequency (Hz), or None for a single one."""
        header = self.header_frequencies()
        occurrences = {}
        for c in fields:
            if c.frequency is None and c.label is None:
                k = occurrences.get((c.role, c.component), 0)
                occurrences[(c.role, c.component)] = k + 1
                c.order = k
        repeated = max(occurrences.values(), default=0) > 1
        for c in fields:
            if c.frequency is not None:
                continue
            if c.label is not None:
                entry = self.scan.labels.get(c.label)
                n = int(c.label[1:])
                if entry is not None:
                    c.frequency = self._quantity(entry, entry.value, "frequency")[0]
                elif 1 <= n <= len(header):
                    c.frequency = header[n - 1]
                else:
                    self.fail(self.scan.names_line, "column %r names frequency %s, but the "
                              "header lists %d frequencies and has no line '%s = ...'"
                              % (c.name, c.label, len(header), c.label))
            elif repeated:
                if len(header) != max(occurrences.values()):
                    self.fail(self.scan.names_line, "the field columns repeat %d times, so "
                              "they hold %d frequencies, but the header lists %d; expected "
                              "a header line such as 'frequencies = 9, 10, 11 GHz'"
                              % (max(occurrences.values()), max(occurrences.values()),
                                 len(header)))
                c.frequency = header[c.order]
        carried = [c for c in fields if c.frequency is not None]
        if carried and len(carried) != len(fields):
            self.fail(self.scan.names_line, "some field columns name a frequency and some "
                      "(%s) do not" % ", ".join(repr(c.name) for c in fields
                                                if c.frequency is None))
        if carried and has_column:
            self.fail(self.scan.names_line, "the file has a frequency column and field "
                                            "columns that name their frequency")

    def groups(self, fields):
        """{frequency or None: {component: {role: Column}}}, each complete."""
        groups = {}
        for c in fields:
            slot = groups.setdefault(c.frequency, {}).setdefault(c.component, {})
            if c.role in slot:
                self.fail(self.scan.names_line, "two columns hold the %s of E%s%s: %r and %r"
                          % (c.role, c.component, " at " + units.format_frequency(c.frequency)
                             if c.frequency else "", slot[c.role].name, c.name))
            slot[c.role] = c
        forms = set()
        for frequency, components in groups.items():
            for component, slot in components.items():
                form = ("amplitude", "phase") if {"amplitude", "phase"} & set(slot) \
                    else ("real", "imag")
                missing = [r for r in form if r not in slot]
                if missing or len(slot) != 2:
                    have = ", ".join(repr(c.name) for c in slot.values())
                    self.fail(self.scan.names_line, "the columns %s need a matching %s column "
                              "of E%s (expected amplitude with phase, or real with imaginary)"
                              % (have, " and ".join(missing) or "pair", component))
                forms.add(form)
        sets = {tuple(sorted(c)) for c in groups.values()}
        if len(sets) > 1:
            self.fail(self.scan.names_line, "the frequencies do not all hold the same field "
                                            "components")
        return groups, forms

    # Values ---------------------------------------------------------------

    def values(self, rows, cell_lines, columns, used):
        """Float array of the used columns, with per-cell units applied to
        coordinate and frequency columns."""
        array = np.zeros((len(rows), len(columns)))
        comma = self.scan.comma_decimals
        count = len(columns)
        for r, (number, fields) in enumerate(rows):
            if len(fields) != count:
                self.fail(number, "expected %d fields (%s), found %d" % (
                    count, " ".join(c.name for c in columns), len(fields)))
            for c in used:
                text = fields[c.index]
                value = units.parse_number(text, comma)
                if value is None:
                    value = self._cell_quantity(c, text, comma)
                if value is None or not math.isfinite(value):
                    line = cell_lines[r, c.index] if cell_lines is not None else number
                    self.fail(line, "column %d (%s): expected a %snumber, found %r"
                              % (c.index + 1, c.name, "finite " if value is not None else "",
                                 text))
                array[r, c.index] = value
        return array

    def _cell_quantity(self, column, text, comma):
        parsed = units.parse_quantity(text, comma)
        if parsed is None:
            return None
        value, unit = parsed
        if column.role == "frequency" and unit in units.FREQUENCY_HZ:
            return value * units.FREQUENCY_HZ[unit] / units.FREQUENCY_HZ[column.unit or "hz"]
        if column.role in ("x", "y", "z") and unit in units.LENGTH_MM:
            self._cell_length_units = True
            return value * units.LENGTH_MM[unit] / units.LENGTH_MM[self.length_unit()[0]]
        return None

    # Reading --------------------------------------------------------------

    def read(self):
        names, rows, cell_lines, layout = self.table()
        columns, roles, fields, ignored = self.map_columns(names)
        self.resolve_components(fields)
        self.resolve_frequencies(fields, "frequency" in roles)
        groups, forms = self.groups(fields)
        used = [c for c in columns if c.role in ("x", "y", "z", "frequency") or c in fields]
        values = self.values(rows, cell_lines, columns, used)
        lines = np.array([n for n, _ in rows])
        length, length_source = self.length_unit()
        if self._cell_length_units and length_source == "assumed":
            length_source = "values"
        mm = units.LENGTH_MM[length]
        unit_info, source = {"coordinates": length}, {"coordinates": length_source}
        complex_field = {}
        per_frequency = self.split_frequencies(groups, roles, values, lines)
        for frequency, (selection, components) in per_frequency.items():
            complex_field[frequency] = {
                comp: self.field(slot, values[selection], lines[selection], unit_info, source)
                for comp, slot in components.items()}
        first = next(iter(complex_field.values()))
        present = sorted(first)
        if present == ["x", "y"]:
            components = "Ex and Ey"
        else:
            other = "y" if present == ["x"] else "x"
            components = "E%s only (E%s, the cross-polar part, unknown: taken as zero)" % (
                present[0], other)
        info = dict(path=str(self.path), layout=layout, separator=self.scan.separator,
                    decimal_comma=self.scan.decimal_comma,
                    columns=[c.describe() for c in columns if c.role not in ("unknown", "skip")],
                    short_columns=[c.short() for c in columns
                                   if c.role not in ("unknown", "skip")],
                    ignored=ignored + ["header: " + k for k in self.scan.ignored],
                    units=unit_info, source=source,
                    field_form="real and imaginary" if ("real", "imag") in forms
                    else "amplitude and phase", components=components)
        results = []
        frequencies = sorted(per_frequency)
        for frequency in frequencies:
            selection, _ = per_frequency[frequency]
            x = values[selection, roles["x"].index] * mm
            y = values[selection, roles["y"].index] * mm
            grid = self.grid(x, y, lines[selection], frequency, length, length_source)
            distance, distance_text = self.scan_distance(roles, values[selection], mm,
                                                         grid, lines[selection], frequency)
            shape = (grid.count_y, grid.count_x)
            placed = {}
            for comp in ("x", "y"):
                data = complex_field[frequency].get(comp)
                if data is None:
                    placed[comp] = None
                else:
                    array = np.zeros(grid.count_x * grid.count_y, complex)
                    array[grid.cell] = data
                    placed[comp] = array.reshape(shape)
            read_info = ReadInfo(**info, order=grid.order, grid=self.grid_text(grid, length),
                                 jitter=grid.jitter, frequencies=frequencies,
                                 frequency=frequency, scan_distance=distance_text,
                                 notes=list(self.notes))
            results.append((frequency, placed["x"], placed["y"], grid, distance, read_info,
                            {k: e.value for k, e in self.scan.header.items()}))
        return results

    def split_frequencies(self, groups, roles, values, lines):
        """{frequency: (row selection, {component: {role: Column}})}."""
        everything = np.arange(len(values))
        if None not in groups:
            return {f: (everything, components) for f, components in groups.items()}
        components = groups[None]
        if "frequency" in roles:
            column = roles["frequency"]
            unit = column.unit or "hz"
            hz = values[:, column.index] * units.FREQUENCY_HZ[unit]
            distinct = []
            for value in np.unique(hz):
                if not distinct or value > distinct[-1] * (1 + 1e-9):
                    distinct.append(value)
            result = {}
            for value in distinct:
                selection = np.flatnonzero(np.abs(hz - value) <= value * 1e-9)
                self.check_frequency(value, lines[selection[0]], "the frequency column's "
                                     "%.9g" % values[selection[0], column.index],
                                     bool(column.unit))
                result[float(np.mean(hz[selection]))] = (selection, components)
            return result
        frequency = self.header_quantity("frequency", "frequency")
        if frequency is None:
            listed = self.header_frequencies()
            if len(listed) == 1:
                frequency = (listed[0], True)
            else:
                self.fail(0, "the file states no frequency: expected a header line such as "
                             "'frequency = 10 GHz' or a frequency column")
        return {frequency[0]: (everything, components)}

    def field(self, slot, values, lines, unit_info, source):
        if "real" in slot:
            return values[:, slot["real"].index] + 1j * values[:, slot["imag"].index]
        amplitude_column, phase_column = slot["amplitude"], slot["phase"]
        amplitude = values[:, amplitude_column.index]
        phase = values[:, phase_column.index]
        a_unit, a_source = self.field_unit(amplitude_column, "amplitude", units.AMPLITUDE,
                                           ("linear", "dB"))
        if a_unit is None:
            a_unit, a_source = "linear", "assumed"
        p_unit, p_source = self.field_unit(phase_column, "phase", units.PHASE, ("rad", "deg"))
        largest = float(np.abs(phase).max())
        if p_unit is None:
            p_unit = "deg" if largest > 2 * math.pi * 1.01 else "rad"
            p_source = "inferred from values up to %.4g" % largest
        elif p_unit == "rad" and largest > 2 * math.pi * 1.01:
            r = int(np.argmax(np.abs(phase) > 2 * math.pi * 1.01))
            self.fail(lines[r], "column %d (%s): phase %.6g is more than 2 pi, but the phase "
                                "is taken in radians (%s); if it is in degrees, say so "
                                "(--phase deg)" % (phase_column.index + 1, phase_column.name,
                                                   phase[r], p_source))
        if a_unit == "linear" and np.any(amplitude < 0):
            r = int(np.argmax(amplitude < 0))
            self.fail(lines[r], "column %d (%s): amplitude %.6g is negative, but amplitudes "
                                "are taken as linear (%s); if they are in dB, say so (a "
                                "column name such as amp_x_dB, a header line 'amplitude = "
                                "dB', or --amplitude dB)" % (
                                    amplitude_column.index + 1, amplitude_column.name,
                                    amplitude[r], a_source))
        if a_source == "assumed" and amplitude.min() > 0 and \
                20 * math.log10(amplitude.max() / amplitude.min()) < ASSUMED_LINEAR_SPAN_DB:
            note = ("the amplitudes of %s, assumed linear, span only %.1f dB: if they are dB "
                    "values, say --amplitude dB" % (
                        amplitude_column.name,
                        20 * math.log10(amplitude.max() / amplitude.min())))
            if note not in self.notes:
                self.notes.append(note)
        for key, value, where in (("amplitude", a_unit, a_source), ("phase", p_unit, p_source)):
            if key in unit_info and unit_info[key] != value:
                self.fail(self.scan.names_line, "the field columns state different %s units "
                                                "(%s and %s)" % (key, unit_info[key], value))
            unit_info[key], source[key] = value, where
        if a_unit == "dB":
            amplitude = 10.0 ** (amplitude / 20.0)
        if p_unit == "deg":
            phase = np.radians(phase)
        return amplitude * np.exp(1j * phase)

    def field_unit(self, column, key, table, shown):
        option = getattr(self.options, key)
        if option:
            return table[option.lower()], "option"
        if column.unit:
            return column.unit, "column name"
        header = self.header_choice(key, table, shown)
        if header:
            return header, "header"
        return None, None

    # Grid -----------------------------------------------------------------

    def grid(self, x, y, lines, frequency, length, length_source):
        scale = units.LENGTH_MM[length]

        def in_unit(mm):
            return "%.6g %s" % (mm / scale, length)

        try:
            grid = grid_inference.infer_grid(x, y, in_unit)
        except grid_inference.GridError as error:
            line = int(lines[error.index]) if error.index is not None else 0
            self.fail(line, str(error))
        wavelength = units.wavelength_mm(frequency)
        for axis, step in (("x", grid.step_x), ("y", grid.step_y)):
            ratio = step / wavelength
            if length_source == "assumed" and not (
                    MIN_STEP_WAVELENGTHS <= ratio <= MAX_STEP_WAVELENGTHS):
                self.fail(int(lines[0]), "the %s positions step by %s, read as millimetres: "
                          "%.3g wavelengths at %s. A scan steps by lambda/1000 to 10 lambda, so "
                          "the coordinates are probably in another unit (%s); state it: a "
                          "column name such as %s(%s), a header line 'length_unit = %s' or "
                          "--length-unit %s" % (
                              axis, "%.6g" % step, ratio, units.format_frequency(frequency),
                              "metres" if ratio < MIN_STEP_WAVELENGTHS else "not mm",
                              axis.upper(), "m" if ratio < 1 else "mm",
                              "m" if ratio < 1 else "mm", "m" if ratio < 1 else "mm"))
            if length_source == "assumed" and not (
                    NOTE_STEP_WAVELENGTHS[0] <= ratio <= NOTE_STEP_WAVELENGTHS[1]):
                note = ("the %s step is %.3g wavelengths at %s in assumed millimetres; if "
                        "that is not the scan, state the unit" % (
                            axis, ratio, units.format_frequency(frequency)))
                if note not in self.notes:
                    self.notes.append(note)
        self.check_header_grid(grid, in_unit, scale)
        return grid

    def check_header_grid(self, grid, in_unit, scale):
        header = self.scan.header
        for key, found, axis in (("count_x", grid.count_x, "x"), ("count_y", grid.count_y, "y")):
            stated = self.header_count(key)
            if stated is not None and stated != found:
                swapped = self.header_count("count_y" if axis == "x" else "count_x")
                hint = (" (x and y swapped?)" if swapped is not None and swapped == found
                        and stated == (grid.count_y if axis == "x" else grid.count_x) else "")
                self.fail(header[key].line, "%s = %d, but the samples lie at %d distinct %s "
                          "positions%s" % (header[key].written, stated, found, axis, hint))
        for key, found, axis in (("step_x", grid.step_x, "x"), ("step_y", grid.step_y, "y")):
            if key in header:
                stated = abs(self.header_quantity(key, "length")[0])
                if abs(stated - found) > 1e-3 * found + 1e-9:
                    self.fail(header[key].line, "%s = %s, but the %s positions step by %s" % (
                        header[key].written, header[key].value, axis, in_unit(found)))

    def grid_text(self, grid, length):
        scale = units.LENGTH_MM[length]
        return "%d x %d samples, steps %.6g x %.6g %s, x %.6g..%.6g, y %.6g..%.6g %s" % (
            grid.count_x, grid.count_y, grid.step_x / scale, grid.step_y / scale, length,
            grid.x0 / scale, (grid.x0 + (grid.count_x - 1) * grid.step_x) / scale,
            grid.y0 / scale, (grid.y0 + (grid.count_y - 1) * grid.step_y) / scale, length)

    def scan_distance(self, roles, values, mm, grid, lines, grid_frequency):
        """(distance in mm, how it was found)."""
        z = values[:, roles["z"].index] * mm if "z" in roles else None
        if z is not None:
            spread = float(np.ptp(z))
            limit = grid_inference.JITTER_LIMIT * 2 * min(grid.step_x, grid.step_y)
            if spread > limit:
                r = int(np.argmax(np.abs(z - np.median(z))))
                self.fail(int(lines[r]), "z = %g mm here, but the scan is planar: z spreads "
                                         "over %g mm, more than 20 %% of a step" % (
                                             z[r], spread))
        if self.options.scan_distance is not None:
            return float(self.options.scan_distance), "%g mm (option)" % \
                self.options.scan_distance
        stated = self.header_quantity("scan_distance", "length")
        wavelength = units.wavelength_mm(grid_frequency)
        assumed = self.length_unit()[1] == "assumed"
        if stated is not None:
            entry = self.scan.header["scan_distance"]
            if not stated[0] > 0:
                self.fail(entry.line, "%s: expected a positive distance, found %r"
                          % (entry.written, entry.value))
            if assumed and not stated[1] and not (
                    MIN_DISTANCE_WAVELENGTHS <= stated[0] / wavelength
                    <= MAX_DISTANCE_WAVELENGTHS):
                self.fail(entry.line, "%s = %s, read as millimetres, is %.3g wavelengths at "
                          "%s: no scan distance; state its unit (e.g. '%s m' or '%s mm')"
                          % (entry.written, entry.value, stated[0] / wavelength,
                             units.format_frequency(grid_frequency), entry.value,
                             entry.value))
            return stated[0], "%g mm (header)" % stated[0]
        if z is not None:
            distance = float(np.mean(z))
            if not distance > 0:
                self.fail(int(lines[0]), "the z column holds %g mm, no distance in front of the "
                                         "antenna; state the scan distance (header line "
                                         "'scan_distance = 90 mm' or --scan-distance)" % distance)
            return distance, "%g mm (z column)" % distance
        self.fail(0, "the file states no scan distance: expected a header line such as "
                     "'scan_distance = 90 mm', a z column, or --scan-distance")
