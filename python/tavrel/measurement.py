"""Near-field measurement files: a plain-text format and the same columns as CSV.

Plain text (any suffix but .csv)::

    # Comments start with '#', anywhere on a line.
    frequency_hz = 10e9
    count_x = 41                # samples along x (columns)
    count_y = 41                # samples along y (rows)
    step_x_mm = 15
    step_y_mm = 15
    scan_distance_mm = 90       # scan plane in front of the antenna
    amplitude = linear          # linear | dB (20 log10 of the field)
    phase = deg                 # rad | deg
    field_unit = V/m            # V/m | arbitrary
    # x_mm  y_mm  amplitude_x  phase_x  amplitude_y  phase_y
    -300  -300  0.0123  -41.5  0.0021  133.0
    ...

The header is the `key = value` lines; the first line without '=' starts the
samples, one per line, x running fastest: count_x samples of the first row
(y fixed), then the next row. The grid must be regular (steps of the header,
within 0.1 % of a step) and complete (count_x * count_y samples).

CSV (.csv): the same `key = value` lines as comments ('# frequency_hz = ...'),
then the column-name row x_mm,y_mm,amplitude_x,phase_x,amplitude_y,phase_y and
one sample per row. In CSV the counts and steps may be left out; they are
then taken from the coordinates.

Amplitudes and phases are those of the physical Ex and Ey.
"""

import csv
import io
import math
from dataclasses import dataclass, field
from pathlib import Path

import numpy as np

from .errors import MeasurementFileError

COLUMNS = ("x_mm", "y_mm", "amplitude_x", "phase_x", "amplitude_y", "phase_y")
REQUIRED = ("frequency_hz", "count_x", "count_y", "step_x_mm", "step_y_mm", "scan_distance_mm")
CHOICES = {"amplitude": ("linear", "dB"), "phase": ("rad", "deg"),
           "field_unit": ("V/m", "arbitrary")}
KEYS = REQUIRED + tuple(CHOICES) + ("antenna",)
GRID_TOLERANCE = 1e-3  # of a step
DB_FLOOR = 1e-30  # amplitude written for an exact zero in dB files


@dataclass
class NearFieldMeasurement:
    """A planar near-field scan: complex Ex and Ey of shape (count_y, count_x),
    x along the second axis; lengths in mm, frequency in Hz."""

    frequency: float
    step_x: float
    step_y: float
    scan_distance: float
    ex: np.ndarray
    ey: np.ndarray
    x0: float = 0.0
    y0: float = 0.0
    field_unit: str = "V/m"
    antenna: str = ""
    metadata: dict = field(default_factory=dict)

    @property
    def count_x(self):
        return self.ex.shape[1]

    @property
    def count_y(self):
        return self.ex.shape[0]

    @property
    def x(self):
        return self.x0 + np.arange(self.count_x) * self.step_x

    @property
    def y(self):
        return self.y0 + np.arange(self.count_y) * self.step_y

    @classmethod
    def from_grid(cls, grid, ex, ey, frequency, antenna="", field_unit="V/m"):
        """From a ScanGrid (centred on the z axis) and its fields."""
        return cls(frequency, grid.step_x, grid.step_y, grid.scan_distance,
                   np.asarray(ex, complex), np.asarray(ey, complex),
                   float(grid.x[0]), float(grid.y[0]), field_unit, antenna)


# Reading -------------------------------------------------------------------


def read_measurement(path):
    """Reads a measurement file; .csv files as CSV, anything else as plain text."""
    path = Path(path)
    try:
        text = path.read_text()
    except UnicodeDecodeError:
        raise MeasurementFileError(path, 0, "not a text file") from None
    except OSError as error:
        raise MeasurementFileError(path, 0, "cannot be read (%s)" % error.strerror) from None
    if path.suffix.lower() == ".csv":
        return _read_csv(path, text)
    return _read_text(path, text)


def _parse_header_line(path, number, line, header):
    key, _, value = line.partition("=")
    key, value = key.strip(), value.strip()
    if key not in KEYS:
        raise MeasurementFileError(path, number, "unknown header key %r; expected one of %s"
                                   % (key, ", ".join(KEYS)))
    if key in header:
        raise MeasurementFileError(path, number, "header key %r given twice" % key)
    if not value:
        raise MeasurementFileError(path, number, "header key %r has no value" % key)
    header[key] = (value, number)


def _read_text(path, text):
    header, rows = {}, []
    in_data = False
    for number, raw in enumerate(text.splitlines(), start=1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        if not in_data and "=" in line:
            _parse_header_line(path, number, line, header)
            continue
        in_data = True
        fields = line.split()
        if "=" in line or len(fields) != len(COLUMNS):
            raise MeasurementFileError(
                path, number, "expected a sample of %d numbers (%s), found %r"
                % (len(COLUMNS), " ".join(COLUMNS), line if "=" in line else
                   "%d field%s" % (len(fields), "" if len(fields) == 1 else "s")))
        rows.append((number, fields))
    return _build(path, header, rows, infer_grid=False)


def _read_csv(path, text):
    header, rows = {}, []
    names_seen = False
    reader = csv.reader(io.StringIO(text))
    for fields in reader:
        number = reader.line_num
        if not fields or all(not f.strip() for f in fields):
            continue
        first = fields[0].strip()
        if first.startswith("#"):
            line = ",".join(fields).lstrip("#").split("#", 1)[0].strip()
            if "=" in line and not names_seen:
                _parse_header_line(path, number, line, header)
            continue
        if not names_seen:
            names = tuple(f.strip() for f in fields)
            if names != COLUMNS:
                raise MeasurementFileError(path, number, "expected the column names %s, "
                                           "found %s" % (",".join(COLUMNS), ",".join(names)))
            names_seen = True
            continue
        if len(fields) != len(COLUMNS):
            raise MeasurementFileError(path, number, "expected %d comma-separated numbers "
                                       "(%s), found %d fields" % (len(COLUMNS),
                                                                  ",".join(COLUMNS), len(fields)))
        rows.append((number, [f.strip() for f in fields]))
    if not names_seen:
        raise MeasurementFileError(path, 0, "no column-name row %s" % ",".join(COLUMNS))
    return _build(path, header, rows, infer_grid=True)


def _header_number(path, header, key, integer=False):
    value, number = header[key]
    try:
        result = float(value)
    except ValueError:
        raise MeasurementFileError(path, number, "%s: expected a number, found %r"
                                   % (key, value)) from None
    if not math.isfinite(result):
        raise MeasurementFileError(path, number, "%s: expected a finite number, found %r"
                                   % (key, value))
    if integer:
        if result != int(result) or not 2 <= result <= 65535:
            raise MeasurementFileError(path, number, "%s: expected a whole number of samples "
                                       "from 2 to 65535, found %r" % (key, value))
        return int(result)
    return result


def _infer_grid(path, header, coordinates, numbers):
    """count_x, count_y, step_x, step_y from the coordinates of a CSV file."""
    if len(coordinates) < 4:
        raise MeasurementFileError(path, 0, "expected at least 2 x 2 samples, found %d"
                                   % len(coordinates))
    y = coordinates[:, 1]
    same_row = np.isclose(y, y[0], rtol=0.0, atol=1e-9 + 1e-6 * np.abs(y).max())
    count_x = int(np.argmin(same_row)) if not same_row.all() else len(y)
    if count_x < 2 or count_x == len(y):
        raise MeasurementFileError(path, numbers[0], "cannot tell the rows apart: the first "
                                   "row must hold at least two samples with one y, x fastest")
    inferred = {"count_x": count_x, "count_y": len(y) // count_x,
                "step_x_mm": coordinates[1, 0] - coordinates[0, 0],
                "step_y_mm": y[count_x] - y[0]}
    for key, value in inferred.items():
        if key not in header:
            header[key] = (repr(value), 0)


def _build(path, header, rows, infer_grid):
    for key, allowed in CHOICES.items():
        if key in header and header[key][0] not in allowed:
            raise MeasurementFileError(path, header[key][1], "%s: expected one of %s, found %r"
                                       % (key, " | ".join(allowed), header[key][0]))
    numbers = [n for n, _ in rows]
    values = np.empty((len(rows), len(COLUMNS)))
    for r, (number, fields) in enumerate(rows):
        for c, text in enumerate(fields):
            try:
                values[r, c] = float(text)
            except ValueError:
                raise MeasurementFileError(path, number, "column %d (%s): expected a number, "
                                           "found %r" % (c + 1, COLUMNS[c], text)) from None
            if not math.isfinite(values[r, c]):
                raise MeasurementFileError(path, number, "column %d (%s): expected a finite "
                                           "number, found %r" % (c + 1, COLUMNS[c], text))
    if infer_grid:
        _infer_grid(path, header, values[:, :2], numbers)
    missing = [key for key in REQUIRED if key not in header]
    if missing:
        raise MeasurementFileError(path, 0, "the header lacks %s" % ", ".join(missing))
    frequency = _header_number(path, header, "frequency_hz")
    count_x = _header_number(path, header, "count_x", integer=True)
    count_y = _header_number(path, header, "count_y", integer=True)
    step_x = _header_number(path, header, "step_x_mm")
    step_y = _header_number(path, header, "step_y_mm")
    distance = _header_number(path, header, "scan_distance_mm")
    for key, value, positive in (("frequency_hz", frequency, True), ("step_x_mm", step_x, False),
                                 ("step_y_mm", step_y, False),
                                 ("scan_distance_mm", distance, True)):
        if (value <= 0) if positive else (value == 0):
            raise MeasurementFileError(path, header[key][1], "%s: expected a %s number, found %r"
                                       % (key, "positive" if positive else "non-zero",
                                          header[key][0]))
    expected = count_x * count_y
    if len(rows) != expected:
        line = numbers[-1] if rows else 0
        raise MeasurementFileError(path, line, "the grid is not complete: expected %d samples "
                                   "(count_x %d x count_y %d), found %d"
                                   % (expected, count_x, count_y, len(rows)))
    _check_regular(path, values, numbers, count_x, step_x, step_y)
    amplitude_db = header.get("amplitude", ("linear",))[0] == "dB"
    phase_deg = header.get("phase", ("rad",))[0] == "deg"
    amplitudes = values[:, [2, 4]]
    if not amplitude_db and np.any(amplitudes < 0):
        r = int(np.argwhere(amplitudes < 0)[0][0])
        raise MeasurementFileError(path, numbers[r], "expected a non-negative linear "
                                   "amplitude (the sign belongs in the phase)")
    if amplitude_db:
        amplitudes = 10.0 ** (amplitudes / 20.0)
    phases = np.radians(values[:, [3, 5]]) if phase_deg else values[:, [3, 5]]
    field = (amplitudes * np.exp(1j * phases)).reshape(count_y, count_x, 2)
    metadata = {key: value for key, (value, _) in header.items()}
    return NearFieldMeasurement(frequency, step_x, step_y, distance, field[..., 0], field[..., 1],
                                float(values[0, 0]), float(values[0, 1]),
                                header.get("field_unit", ("V/m",))[0],
                                header.get("antenna", ("",))[0], metadata)


def _check_regular(path, values, numbers, count_x, step_x, step_y):
    index = np.arange(len(values))
    ix, iy = index % count_x, index // count_x
    expected_x = values[0, 0] + ix * step_x
    expected_y = values[0, 1] + iy * step_y
    off = ((np.abs(values[:, 0] - expected_x) > GRID_TOLERANCE * abs(step_x))
           | (np.abs(values[:, 1] - expected_y) > GRID_TOLERANCE * abs(step_y)))
    if off.any():
        r = int(np.argmax(off))
        raise MeasurementFileError(
            path, numbers[r], "the grid is not regular: sample %d (column %d, row %d) is at "
            "x = %g mm, y = %g mm; expected x = %g mm, y = %g mm (x fastest, steps %g and %g mm)"
            % (r + 1, ix[r], iy[r], values[r, 0], values[r, 1], expected_x[r], expected_y[r],
               step_x, step_y))


# Writing -------------------------------------------------------------------


def _header_lines(m, amplitude, phase):
    lines = [
        ("frequency_hz", "%.12g" % m.frequency, "Hz"),
        ("count_x", "%d" % m.count_x, "samples along x (columns)"),
        ("count_y", "%d" % m.count_y, "samples along y (rows)"),
        ("step_x_mm", "%.12g" % m.step_x, ""),
        ("step_y_mm", "%.12g" % m.step_y, ""),
        ("scan_distance_mm", "%.12g" % m.scan_distance, "scan plane in front of the antenna"),
        ("amplitude", amplitude, "linear | dB (20 log10 of the field)"),
        ("phase", phase, "rad | deg"),
        ("field_unit", m.field_unit, "V/m | arbitrary"),
    ]
    if m.antenna:
        lines.append(("antenna", m.antenna.replace("#", " ").replace("=", " "), ""))
    return lines


def _sample_columns(m, amplitude, phase):
    gx, gy = np.meshgrid(m.x, m.y)
    columns = [gx.ravel(), gy.ravel()]
    for component in (m.ex, m.ey):
        a = np.abs(component).ravel()
        if amplitude == "dB":
            a = 20.0 * np.log10(np.maximum(a, DB_FLOOR))
        p = np.angle(component).ravel()
        columns += [a, np.degrees(p) if phase == "deg" else p]
    return np.column_stack(columns)


def write_measurement(path, measurement, amplitude="linear", phase="rad"):
    """Writes a measurement file: CSV for a .csv suffix, plain text otherwise."""
    if amplitude not in CHOICES["amplitude"] or phase not in CHOICES["phase"]:
        raise ValueError("write_measurement: amplitude must be linear or dB and phase rad or deg")
    path = Path(path)
    header = _header_lines(measurement, amplitude, phase)
    samples = _sample_columns(measurement, amplitude, phase)
    with path.open("w", newline="") as out:
        if path.suffix.lower() == ".csv":
            out.write("# tavrel near-field scan, one sample per row, x fastest\n")
            for key, value, _ in header:
                out.write("# %s = %s\n" % (key, value))
            out.write(",".join(COLUMNS) + "\n")
            for row in samples:
                out.write(",".join("%.10g" % v for v in row) + "\n")
        else:
            out.write("# tavrel near-field scan, one sample per line, x fastest\n")
            for key, value, note in header:
                out.write(("%-18s = %-14s # %s\n" % (key, value, note)) if note
                          else "%-18s = %s\n" % (key, value))
            out.write("# " + "  ".join(COLUMNS) + "\n")
            for row in samples:
                out.write(" ".join("%.10g" % v for v in row) + "\n")
