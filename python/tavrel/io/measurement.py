"""Near-field measurement files: reading scanner exports as they come, and
writing tavrel's own format.

Reading (read_measurements, read_measurement) takes any of these layouts;
README lists them with an example each:

- one sample per line, with a row of column names that say what each column
  holds and in which unit (`x_mm, y_mm, amp_x_dB, phase_x_deg, ...`,
  `X(mm) Y(mm) Re(Ex) Im(Ex) ...`; column_mapping lists the names taken);
- tavrel's own files: `key = value` header lines, then six numbers per line
  (x_mm y_mm amplitude_x phase_x amplitude_y phase_y) without names;
- several frequencies in one file: a frequency column, or real and imaginary
  pairs per frequency side by side with the frequencies in the header, as
  network-analyser scanner exports write them (`Point n, X, Y, Z, Re(f1),
  Im(f1), Re(f2), Im(f2), ...`);
- one scan row per line of (re, im) or amplitude/phase pairs, the grid from
  the header's start, stop and step lines (pair_rows);
- one scan row per line in blocks: a block per quantity opening with a line
  that holds its name and the x positions, then one line per row, y first;
- one field component only: accepted; the other component is unknown and
  passed to the transform as zero (ReadInfo.components says so).

Header lines this package does not use (free text, banners, settings) and
trailers after the samples never refuse a file: they are kept as metadata
or skipped, and counted (scan_text). The samples may come in any order (x or y fastest, serpentine), with the
positions up to 10 % of a step off the grid; tab, semicolon, comma or white
space between fields, decimal commas, a UTF-8 byte-order mark, CRLF line ends
and units written with values (`10 GHz`) are accepted. What was stated and
what was inferred is recorded in each measurement's read_info.

Writing (write_measurement) produces the plain-text format, or CSV for a
.csv suffix:

    # tavrel near-field scan, one sample per line, x fastest
    frequency_hz       = 10000000000    # Hz
    count_x            = 41             # samples along x (columns)
    count_y            = 41             # samples along y (rows)
    step_x_mm          = 15
    step_y_mm          = 15
    scan_distance_mm   = 90             # scan plane in front of the antenna
    amplitude          = linear         # linear | dB (20 log10 of the field)
    phase              = deg            # rad | deg
    field_unit         = V/m            # V/m | arbitrary
    # x_mm  y_mm  amplitude_x  phase_x  amplitude_y  phase_y
    -300 -300 0.0123 -41.5 0.0021 133.0
    ...

Amplitudes and phases are those of the physical Ex and Ey.
"""

from dataclasses import dataclass, field
from pathlib import Path

import numpy as np

from . import scan_reader, units
from ..errors import MeasurementFileError
from .output_file import replacing
from .scan_reader import ReaderOptions

COLUMNS = ("x_mm", "y_mm", "amplitude_x", "phase_x", "amplitude_y", "phase_y")
CHOICES = {"amplitude": ("linear", "dB"), "phase": ("rad", "deg"),
           "field_unit": ("V/m", "arbitrary")}
DB_FLOOR = 1e-30  # amplitude written for an exact zero in dB files


@dataclass
class NearFieldMeasurement:
    """A planar near-field scan: complex Ex and Ey of shape (count_y, count_x),
    x along the second axis; lengths in mm, frequency in Hz. missing: 'x' or
    'y' when the file held one component only (the other is zero here), else
    ''. read_info: what the reader stated or inferred (scan_reader.ReadInfo),
    None for a measurement not read from a file."""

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
    missing: str = ""
    read_info: object = None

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


def read_measurements(path, options=None, **settings):
    """Every frequency of a measurement file, one NearFieldMeasurement each,
    in ascending frequency. options: a ReaderOptions (what the user states on
    the command line: columns, units, component, scan distance), or its
    fields as keywords: read_measurements(path, length_unit="m")."""
    if settings:
        if options is not None:
            raise TypeError("read_measurements: give options or keywords, not both")
        options = ReaderOptions(**settings)
    path = Path(path)
    try:
        data = path.read_bytes()
    except OSError as error:
        raise MeasurementFileError(path, 0, "cannot be read (%s)" % error.strerror) from None

    result = []
    for frequency, ex, ey, grid, distance, info, header in scan_reader.read_scans(
            path, data, options):
        field_unit = header.get("field_unit", "V/m")
        if field_unit.lower() not in ("v/m", "arbitrary"):
            raise MeasurementFileError(path, 0, "field_unit: expected one of V/m | arbitrary, "
                                       "found %r" % field_unit)
        missing = "y" if ey is None else "x" if ex is None else ""
        if ex is None:
            ex = np.zeros_like(ey)
        if ey is None:
            ey = np.zeros_like(ex)
        result.append(NearFieldMeasurement(
            frequency, grid.step_x, grid.step_y, distance, ex, ey, grid.x0, grid.y0,
            "V/m" if field_unit.lower() == "v/m" else "arbitrary",
            header.get("antenna", ""), dict(header), missing, info))
    return result


def read_measurement(path, frequency=None, options=None, **settings):
    """One frequency of a measurement file: the only one, or the one given
    (Hz, within 1e-6 of a frequency in the file)."""
    measurements = read_measurements(path, options, **settings)
    return select_frequency(path, measurements, frequency)


def select_frequency(path, measurements, frequency):
    if frequency is None:
        if len(measurements) > 1:
            raise MeasurementFileError(path, 0, "holds %d frequencies (%s); choose one "
                                       "(--frequency F, or all)" % (
                                           len(measurements), ", ".join(
                                               units.format_frequency(m.frequency)
                                               for m in measurements)))
        return measurements[0]
    for m in measurements:
        if abs(m.frequency - frequency) <= 1e-6 * frequency:
            return m
    raise MeasurementFileError(path, 0, "holds no scan at %s; its frequencies are %s" % (
        units.format_frequency(frequency),
        ", ".join(units.format_frequency(m.frequency) for m in measurements)))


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
    with replacing(path, "w", newline="") as out:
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
