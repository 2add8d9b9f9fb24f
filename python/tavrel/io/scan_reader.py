"""From the text of a scanner file to one near-field scan per frequency.

scan_text splits the file, column_mapping names the columns, grid_inference
finds the grid; this module puts the steps of a reading together, each in a
module of its own: column_roles (what every column holds), sample_values
(the numbers and the complex field, with their units), scan_geometry (the
grid and the scan distance, with the checks that keep a plausible-looking
wrong reading out: a coordinate unit that makes the step implausible for the
wavelength, header counts and steps that disagree with the positions), all
sharing one ScanReading (scan_state); and the record of what was inferred.
"""

from dataclasses import dataclass

import numpy as np

from . import (column_mapping, column_roles, sample_block, sample_values, scan_geometry,
               scan_text, units)
from .read_info import ReadInfo
from .scan_state import ScanReading


@dataclass
class ReaderOptions:
    """What a user states on the command line, overriding the file."""
    columns: str = None        # explicit column names, comma-separated
    length_unit: str = None    # mm | m | cm | inch
    amplitude: str = None      # linear | dB
    phase: str = None          # rad | deg
    component: str = None      # x | y: the component of a file holding one, unnamed
    scan_distance: float = None  # mm
    frequency: float = None    # Hz: the frequency of a file that states one or none
    step: tuple = None         # (x, y) mm: the grid's steps
    first_position: tuple = None  # (x, y) mm: the grid's first node

    def __post_init__(self):
        if isinstance(self.frequency, str) and self.frequency.lower() == "all":
            self.frequency = None   # every frequency: the command line's --frequency all


def read_scans(path, text, options):
    """[(frequency, ex, ey, grid, scan distance mm, ReadInfo, header)] sorted
    by frequency; ex or ey is None where the file lacks that component."""
    scan = scan_text.read_scan_text(path, text, column_mapping.known_name)
    return read(ScanReading(scan, options or ReaderOptions()))


def read(state):
    """The scans of a file, from its ScanReading (see read_scans)."""
    names, rows, cell_lines, layout = column_roles.table(state)
    columns, roles, fields, ignored = column_roles.map_columns(state, names)
    column_roles.resolve_components(state, fields)
    column_roles.resolve_frequencies(state, fields, "frequency" in roles)
    groups, forms = column_roles.groups(state, fields)
    used = [c for c in columns if c.role in ("x", "y", "z", "frequency") or c in fields]
    values = sample_values.values(state, rows, cell_lines, columns, used)
    lines = sample_block.line_numbers(rows)
    length, length_source = state.length_unit()
    if state.cell_length_units and length_source == "assumed":
        length_source = "values"
    unit_info, source = {"coordinates": length}, {"coordinates": length_source}
    per_frequency = sample_values.split_frequencies(state, groups, roles, values, lines)
    per_frequency = _frequency_option(state, per_frequency)
    complex_field = {}
    for frequency, (selection, components) in per_frequency.items():
        complex_field[frequency] = {
            comp: sample_values.field(state, slot, values[selection], lines[selection],
                                      unit_info, source)
            for comp, slot in components.items()}
    info = dict(path=str(state.path), layout=layout, separator=state.scan.separator,
                decimal_comma=state.scan.decimal_comma,
                columns=[c.describe() for c in columns if c.role not in ("unknown", "skip")],
                short_columns=[c.short() for c in columns
                               if c.role not in ("unknown", "skip")],
                ignored=ignored, ignored_header=list(state.scan.ignored),
                units=unit_info, source=source,
                field_form="real and imaginary" if ("real", "imag") in forms
                else "amplitude and phase",
                components=_components_text(next(iter(complex_field.values()))),
                metadata=list(state.scan.metadata), skipped=dict(state.scan.skipped),
                header_values=len(state.scan.header) + len(state.scan.labels))
    frequencies = sorted(per_frequency)
    return [_scan(state, frequency, per_frequency[frequency][0], complex_field[frequency],
                  roles, values, lines, length, length_source, info, frequencies)
            for frequency in frequencies]


def _frequency_option(state, per_frequency):
    """--frequency for a file of one frequency: it supplies or overrides the
    file's (a file of several is a choice among them, made by the caller)."""
    option = state.options.frequency
    if option is None:
        return per_frequency
    if len(per_frequency) > 1:
        chosen = [f for f in per_frequency if abs(f - option) <= 1e-6 * option]
        if not chosen:
            state.fail(0, "holds no scan at %s; its frequencies are %s" % (
                units.format_frequency(option),
                ", ".join(units.format_frequency(f) for f in sorted(per_frequency))))
        state.notes.append("frequency %s chosen by the option" % units.format_frequency(
            chosen[0]))
        return {chosen[0]: per_frequency[chosen[0]]}
    (stated, selection), = per_frequency.items()
    if state.sources.get("frequency") != "option":
        if abs(stated - option) > 1e-9 * option:
            state.notes.append("frequency %s (option; the file states %s)" % (
                units.format_frequency(option), units.format_frequency(stated)))
        state.sources["frequency"] = "option"
    return {float(option): selection}


def _options_on_grid(state, grid, length):
    """The grid with the steps and first position the options give."""
    from dataclasses import replace
    options = state.options
    scale = units.LENGTH_MM[length]
    state.sources.setdefault("step", "header" if state.header_grid else "positions")
    state.sources.setdefault("first_position", state.sources["step"])
    if options.step is not None:
        step_x, step_y = options.step
        if abs(step_x - grid.step_x) > 1e-9 * step_x or abs(step_y - grid.step_y) > \
                1e-9 * step_y:
            state.notes.append("steps %g x %g mm (option; the file's positions step by "
                               "%.6g x %.6g %s)" % (step_x, step_y, grid.step_x / scale,
                                                    grid.step_y / scale, length))
        grid = replace(grid, step_x=float(step_x), step_y=float(step_y))
        state.sources["step"] = "option"
    if options.first_position is not None:
        x0, y0 = options.first_position
        if abs(x0 - grid.x0) > 1e-9 * max(1.0, abs(x0)) or \
                abs(y0 - grid.y0) > 1e-9 * max(1.0, abs(y0)):
            state.notes.append("first position (%g, %g) mm (option; the file's is (%.6g, "
                               "%.6g) %s)" % (x0, y0, grid.x0 / scale, grid.y0 / scale,
                                              length))
        grid = replace(grid, x0=float(x0), y0=float(y0))
        state.sources["first_position"] = "option"
    return grid


def _components_text(fields):
    """What the reading says of the components a file holds."""
    present = sorted(fields)
    if present == ["x", "y"]:
        return "Ex and Ey"
    other = "y" if present == ["x"] else "x"
    return "E%s only (E%s, the cross-polar part, unknown: taken as zero)" % (present[0], other)


def _scan(state, frequency, selection, fields, roles, values, lines, length, length_source,
          info, frequencies):
    """One frequency's scan: the grid from its positions, the components
    placed on it, the scan distance and the record of the reading."""
    mm = units.LENGTH_MM[length]
    x = values[selection, roles["x"].index] * mm
    y = values[selection, roles["y"].index] * mm
    grid = scan_geometry.grid(state, x, y, lines[selection], frequency, length, length_source)
    grid = _options_on_grid(state, grid, length)
    state.sources["coordinates"] = "%s (%s)" % (length, length_source)
    distance, distance_text = scan_geometry.scan_distance(state, roles, values[selection], mm,
                                                          grid, lines[selection], frequency)
    state.sources["scan_distance"] = distance_text.rsplit("(", 1)[-1].rstrip(")")
    state.sources.setdefault("component", "column names")
    placed = {comp: _on_grid(grid, fields.get(comp)) for comp in ("x", "y")}
    read_info = ReadInfo(**info, order=grid.order, grid=scan_geometry.grid_text(grid, length),
                         jitter=grid.jitter, frequencies=frequencies,
                         frequency=frequency, scan_distance=distance_text,
                         notes=list(state.scan.notes) + list(state.notes),
                         sources=dict(state.sources))
    return (frequency, placed["x"], placed["y"], grid, distance, read_info,
            {k: e.value for k, e in state.scan.header.items()})


def _on_grid(grid, samples):
    """The samples of one component in grid order, shape (count_y, count_x); None stays None."""
    if samples is None:
        return None
    array = np.zeros(grid.count_x * grid.count_y, complex)
    array[grid.cell] = samples
    return array.reshape((grid.count_y, grid.count_x))
