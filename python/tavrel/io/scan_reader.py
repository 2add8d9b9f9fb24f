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

from . import column_mapping, column_roles, sample_values, scan_geometry, scan_text, units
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
    lines = np.array([n for n, _ in rows])
    length, length_source = state.length_unit()
    if state.cell_length_units and length_source == "assumed":
        length_source = "values"
    unit_info, source = {"coordinates": length}, {"coordinates": length_source}
    per_frequency = sample_values.split_frequencies(state, groups, roles, values, lines)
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
                components=_components_text(next(iter(complex_field.values()))))
    frequencies = sorted(per_frequency)
    return [_scan(state, frequency, per_frequency[frequency][0], complex_field[frequency],
                  roles, values, lines, length, length_source, info, frequencies)
            for frequency in frequencies]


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
    distance, distance_text = scan_geometry.scan_distance(state, roles, values[selection], mm,
                                                          grid, lines[selection], frequency)
    placed = {comp: _on_grid(grid, fields.get(comp)) for comp in ("x", "y")}
    read_info = ReadInfo(**info, order=grid.order, grid=scan_geometry.grid_text(grid, length),
                         jitter=grid.jitter, frequencies=frequencies,
                         frequency=frequency, scan_distance=distance_text,
                         notes=list(state.notes))
    return (frequency, placed["x"], placed["y"], grid, distance, read_info,
            {k: e.value for k, e in state.scan.header.items()})


def _on_grid(grid, samples):
    """The samples of one component in grid order, shape (count_y, count_x); None stays None."""
    if samples is None:
        return None
    array = np.zeros(grid.count_x * grid.count_y, complex)
    array[grid.cell] = samples
    return array.reshape((grid.count_y, grid.count_x))
