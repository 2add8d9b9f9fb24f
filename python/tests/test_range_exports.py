"""Files as two ranges' software writes them, each holding the exact near
field of the synthetic array of test_scanner_files: a VNA scanner export
(free-text device lines, section banners, several `Key (unit) (axis): value`
pairs per tabbed line, robot poses, VNA settings, column titles, `Point n`
labels, a trailer) and a lab's own text format (keys with their values on
the next line, start/stop/step lines that do not agree, one line per scan
row of (re, im) or dB/degree pairs, trailers in Shift-JIS and GB2312). Each
must read to the far field of the exact scan, keep what it does not
understand and say what it skipped."""

import numpy as np
import pytest

from tavrel import MeasurementFileError
from tavrel.io.measurement import read_measurement, read_measurements
from tavrel.io.scan_reader import ReaderOptions

from test_scanner_files import (FREQUENCIES, FREQUENCY, GRID, db, deg, exact, far_field, g,
                                printed, references, samples)  # noqa: F401 (fixture)

VNA_HEADER = [
    "Planar near-field measurement system",
    "Device: vector network analyser VNA-4, s/n 1123\tFirmware: 4.02",
    "Model: PS-1200 planar scanner",
    "Technician: A. Person",
    "Date: 2026-12-23\tTime: 10:00:00",
    "",
    "### SCANNER ###",
    "Points (x): 21\tPoints (y): 19\tPoints (z): 1",
    "Distance (mm) (x): 300.0\tDistance (mm) (y): 297.0\tDistance (mm) (z): 0.0",
    "Step (mm) (x): 15.0\tStep (mm) (y): 16.5",
    "Robot pose (mm, deg): X 512.30 Y -20.10 Z 800.00 A 0.00 B 90.00 C 0.00",
    "Tool offset (mm): 0.0, 0.0, 145.0",
    "AUT POLARIZATION: V",
    "",
    "### VNA ###",
    "FREQ. START: +9.0E+009 \t FREQ. STOP: +1.1E+010 \t POINTS: +3",
    "IF BANDWIDTH (Hz): 1000\tPOWER (dBm): -10.0\tAVERAGING: 1",
    "CALIBRATION: full two-port, 2026-12-22",
    "",
    "### COPOL - s12 ###",
    "### RESULT: ###",
    "S12 linear, real and imaginary part per frequency point",
]


def vna_export(tmp, labels=True):
    """One line per position with every frequency: Point n, X, Y, Z, Re(f1),
    Im(f1), ... of the co-polar channel (Ex)."""
    fields = [samples(f) for f in FREQUENCIES]
    lines = list(VNA_HEADER)
    lines.append(", ".join(["Point", "X [mm]", "Y [mm]", "Z [mm]"] + sum(
        (["Re(f%d)" % i, "Im(f%d)" % i] for i in (1, 2, 3)), [])))
    x, y = fields[0][0], fields[0][1]
    for n in range(x.size):
        row = [("Point %d " % (n + 1)) if labels else str(n + 1), g(x[n]), g(y[n]),
               g(GRID.scan_distance)]
        for _, _, ex, _ in fields:
            row += [g(ex[n].real), g(ex[n].imag)]
        lines.append(",".join(row))
    lines += ["", "### END ###", "Scan finished: 2026-12-23 10:42:13", "Number of Failure is 0"]
    path = tmp / ("vna_export.csv" if labels else "vna_numbered.csv")
    path.write_text("\r\n".join(lines) + "\r\n")
    return path, ReaderOptions(component="x")


def vna_numbered(tmp):
    return vna_export(tmp, labels=False)


# The lab's grid lines: y steps from its start and stops short of the
# stated stop; x's stated step is rounded, the positions span start to stop.
LAB_Y = "-148.5 150 16.5"
LAB_X = "-150 150 15.2"


def lab_export(tmp, form="re im", frequencies=(FREQUENCY,)):
    """One text line per scan row (x along the line) holding the row's Ex
    samples as tab-separated pairs, then trailers in other encodings."""
    lines = [b"# Planar near-field test range, text export v2",
             b"# Operator: B. Person",
             b"# Length: 300 mm",
             b"# number of frequency", b"%d" % len(frequencies),
             b"# each frequencies (GHz)",
             " ".join("%g" % (f / 1e9) for f in frequencies).encode(),
             b"#### Dist between Tx, Rx [mm]", b"60",
             b"#### Y Scan axis probe parameter[mm] : start stop delta ###", LAB_Y.encode(),
             b"#### X Scan axis probe parameter[mm] : start stop delta ###", LAB_X.encode()]
    if form != "re im":
        lines.append(b"# data format: amplitude dB, phase deg")
    lines.append(b"")
    for frequency in frequencies:
        ex, _ = exact(frequency)
        for row in ex:
            if form == "re im":
                pairs = [(v.real, v.imag) for v in row]
            else:
                pairs = [(db(v), deg(v)) for v in row]
            lines.append("\t".join("%s\t%s" % (g(a), g(b)) for a, b in pairs).encode())
    lines += ["開始時刻 2026/12/23 10:00:00".encode("shift_jis"),
              "结束时间 2026/12/23 10:42:13".encode("gb2312"),
              b"Number of Failure is 0"]
    path = tmp / ("lab_%s_%d.txt" % (form.replace(" ", "_"), len(frequencies)))
    path.write_bytes(b"\r\n".join(lines) + b"\r\n")
    return path, ReaderOptions(component="x")


def lab_db_deg(tmp):
    return lab_export(tmp, form="dB deg")


def lab_sweep(tmp):
    return lab_export(tmp, frequencies=FREQUENCIES)


VARIANTS = [vna_export, vna_numbered, lab_export, lab_db_deg, lab_sweep]


@pytest.mark.parametrize("variant", VARIANTS, ids=lambda v: v.__name__)
def test_range_export_gives_the_far_field_of_the_exact_scan(tmp_path, references, variant):
    path, options = variant(tmp_path)
    measurements = read_measurements(path, options)
    for m in measurements:
        ex, _ = exact(m.frequency)
        assert (m.count_x, m.count_y) == (GRID.count_x, GRID.count_y)
        assert (m.x0, m.y0, m.step_x, m.step_y) == pytest.approx(
            (GRID.x[0], GRID.y[0], GRID.step_x, GRID.step_y))
        assert m.scan_distance == GRID.scan_distance
        assert np.allclose(m.ex, ex, rtol=1e-9, atol=1e-11 * np.abs(ex).max())
        assert m.missing == "y"
    m = read_measurement(path, FREQUENCY, options)
    far = far_field(m)
    assert printed(far) == printed(references["x"])
    assert np.max(np.abs(far.directivity - references["x"].directivity)) < 1e-4


def test_what_the_vna_export_does_not_use_is_kept_and_counted(tmp_path):
    path, options = vna_export(tmp_path)
    m = read_measurement(path, FREQUENCY, options)
    record, line = m.read_info.as_dict(), m.read_info.line()
    assert [f / 1e9 for f in record["frequencies_hz"]] == pytest.approx([9, 10, 11])
    kept = record["metadata"]
    for text in ("Planar near-field measurement system", "Technician: A. Person",
                 "Points (z): 1", "Distance (mm) (x): 300.0",
                 "Robot pose (mm, deg): X 512.30 Y -20.10 Z 800.00 A 0.00 B 90.00 C 0.00",
                 "AUT POLARIZATION: V", "POWER (dBm): -10.0", "Time: 10:00:00",
                 "S12 linear, real and imaginary part per frequency point"):
        assert text in kept
    # The sweep, the counts and the steps are read (and checked against the
    # positions), the rest kept.
    assert record["header_values"] == 7
    assert record["skipped_lines"] == {"banner": 5, "blank": 4, "trailer": 2}
    assert "header: 7 values read, %d lines kept as metadata" % len(kept) in line
    assert "skipped 5 banner lines, 4 blank lines, 2 trailer lines" in line


def test_the_lab_export_says_which_reading_of_its_grid_lines_it_took(tmp_path):
    path, options = lab_export(tmp_path)
    m = read_measurement(path, options=options)
    line = m.read_info.line()
    assert "one line per scan row along x, samples as (re, im) pairs (assumed)" in line
    assert ("x from -150 mm to 150 mm in 21 positions, 15 mm apart (the stated step 15.2 mm "
            "does not fit: read as spanning start to stop)") in line
    assert ("y from -148.5 mm by 16.5 mm to 148.5 mm (the stated stop 150 mm is not on the "
            "steps: read as stepping from the start)") in line
    assert "2 lines not UTF-8 (read as Windows-1252)" in line
    assert m.read_info.as_dict()["skipped_lines"] == {"blank": 1, "trailer": 3}
    assert "# Operator: B. Person" in m.read_info.metadata
    # A known key's name with a value of another meaning: kept, and said.
    assert "Length: 300 mm" in m.read_info.metadata
    assert "header line 3 (Length: 300 mm) is no length unit: kept as metadata" in line
    assert m.read_info.source["coordinates"] == "header"
    path, options = lab_db_deg(tmp_path)
    line = read_measurement(path, options=options).read_info.line()
    assert "samples as amplitude and phase pairs (header)" in line
    assert "amplitude dB (column name), phase deg (column name)" in line


def lab_lines(tmp_path, edit):
    path, options = lab_export(tmp_path)
    lines = path.read_bytes().split(b"\r\n")
    edit(lines)
    path.write_bytes(b"\r\n".join(lines))
    return path, options


def data_line(lines, row):
    """Index of scan row `row` in a lab export's lines."""
    return lines.index(b"") + 1 + row


@pytest.mark.parametrize("name, edit, line, expected", [
    ("not a number", lambda ls: ls.__setitem__(data_line(ls, 3), ls[data_line(ls, 3)]
                                             .replace(b"\t", b"\tx1e-3", 1)), 18,
     "column 4 (im): expected a number, found 'x1e-3"),
    ("a pair short", lambda ls: ls.__setitem__(data_line(ls, 5), ls[data_line(ls, 5)]
                                             .rsplit(b"\t", 2)[0]), 20,
     "expected 42 numbers (21 pairs, like the first row on line 15), found 40"),
    ("a row missing", lambda ls: ls.pop(data_line(ls, 7)), 11,
     "the header's y start, stop and step (-148.5, 150, 16.5 mm) give 19 scan rows, but "
     "the file holds 18 lines of 21 pairs"),
    ("text between rows", lambda ls: ls.insert(data_line(ls, 4), b"pause"), 19,
     "expected a sample (42 numbers, tab-separated), found 'pause'"),
    ("an axis line short", lambda ls: ls.__setitem__(ls.index(LAB_X.encode()), b"-150 150"),
     13, "X Scan axis probe parameter[mm]: expected 3 numbers (start stop step), found '-150 150'"),
])
def test_a_malformed_lab_export_names_file_line_and_expectation(tmp_path, name, edit, line,
                                                                 expected):
    path, options = lab_lines(tmp_path, edit)
    with pytest.raises(MeasurementFileError) as caught:
        read_measurements(path, options)
    assert caught.value.line == line, str(caught.value)
    assert str(caught.value).startswith("%s:%d: " % (path, line))
    assert expected in str(caught.value)


def test_the_component_of_a_single_channel_export_is_asked_for(tmp_path):
    path, _ = lab_export(tmp_path)
    with pytest.raises(MeasurementFileError, match="state it with --component x|y"):
        read_measurements(path)


def test_options_supply_the_grid_a_lab_export_lacks(tmp_path):
    # Without its axis lines the file cannot be read; --step and
    # --first-position give the grid, --scan-distance and --frequency
    # override the file's.
    def edit(lines):
        for text in (LAB_X.encode(), LAB_Y.encode()):
            del lines[lines.index(text) - 1:lines.index(text) + 1]
    path, options = lab_lines(tmp_path, edit)
    with pytest.raises(MeasurementFileError, match="no column-name row before the first "
                                                   "sample"):
        read_measurements(path, options)
    options = ReaderOptions(component="x", step=(GRID.step_x, GRID.step_y),
                            first_position=(GRID.x[0], GRID.y[0]), scan_distance=60.0,
                            frequency=FREQUENCY)
    m = read_measurement(path, options=options)
    assert np.allclose(m.ex, exact()[0], rtol=1e-9, atol=1e-11 * np.abs(m.ex).max())
    assert (m.x0, m.y0, m.step_x, m.step_y) == pytest.approx(
        (GRID.x[0], GRID.y[0], GRID.step_x, GRID.step_y))
    assert m.read_info.as_dict()["sources"] == {
        "frequency": "option", "step": "option", "first_position": "option",
        "coordinates": "mm (assumed)", "scan_distance": "option", "component": "option"}
