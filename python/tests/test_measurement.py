"""Near-field files: round trips in every unit and format, and a precise
message (file, line, what was expected) for every kind of malformed file."""

import numpy as np
import pytest

from tavrel import MeasurementFileError
from tavrel.grid import ScanGrid
from tavrel.io.measurement import NearFieldMeasurement, read_measurement, write_measurement

from conftest import FREQUENCY


@pytest.fixture
def measurement(small_scan):
    antenna, grid, ex, ey = small_scan
    return NearFieldMeasurement.from_grid(grid, ex, ey, FREQUENCY, antenna.name)


@pytest.mark.parametrize("suffix", [".txt", ".csv"])
@pytest.mark.parametrize("amplitude, phase", [("linear", "rad"), ("dB", "deg")])
def test_round_trip(tmp_path, measurement, suffix, amplitude, phase):
    path = tmp_path / ("scan" + suffix)
    write_measurement(path, measurement, amplitude, phase)
    back = read_measurement(path)
    assert (back.count_x, back.count_y) == (measurement.count_x, measurement.count_y)
    for name in ("frequency", "step_x", "step_y", "scan_distance", "x0", "y0"):
        assert getattr(back, name) == pytest.approx(getattr(measurement, name), rel=1e-9)
    assert back.antenna == measurement.antenna
    for a, b in ((back.ex, measurement.ex), (back.ey, measurement.ey)):
        assert np.allclose(a, b, rtol=1e-8, atol=1e-9 * np.abs(b).max())


def test_csv_without_counts_and_steps_takes_them_from_the_coordinates(tmp_path, measurement):
    path = tmp_path / "scan.csv"
    write_measurement(path, measurement)
    lines = [l for l in path.read_text().splitlines()
             if not l.startswith(("# count_", "# step_"))]
    path.write_text("\n".join(lines) + "\n")
    back = read_measurement(path)
    assert (back.count_x, back.count_y) == (measurement.count_x, measurement.count_y)
    assert back.step_y == pytest.approx(measurement.step_y)


HEADER = """frequency_hz = 1e10
count_x = 2
count_y = 2
step_x_mm = 10
step_y_mm = 20
scan_distance_mm = 50
phase = deg
"""
ROWS = ["0 0 1 0 0.5 90", "10 0 1 0 0.5 90", "0 20 1 0 0.5 90", "10 20 1 0 0.5 90"]


def good_text():
    return HEADER + "\n".join(ROWS) + "\n"


def replace_row(index, row):
    rows = list(ROWS)
    rows[index] = row
    return HEADER + "\n".join(rows) + "\n"


def test_small_text_file_reads_as_written(tmp_path):
    path = tmp_path / "scan.txt"
    path.write_text(good_text())
    m = read_measurement(path)
    assert m.ex.shape == (2, 2)
    assert np.allclose(m.ey, 0.5j)
    assert (m.step_x, m.step_y, m.scan_distance) == (10, 20, 50)


@pytest.mark.parametrize("text, line, expected", [
    (replace_row(1, "10 0 1 0 0.5"), 9, "expected 6 fields (x y amplitude_x phase_x "
                                            "amplitude_y phase_y), found 5"),
    (replace_row(2, "0 20 one 0 0.5 90"), 10, "column 3 (amplitude_x): expected a number"),
    (replace_row(3, "10 20 nan 0 0.5 90"), 11, "expected a finite number"),
    (replace_row(0, "0 0 -1 0 0.5 90"), 8, "amplitude -1 is negative"),
    (replace_row(3, "12 20 1 0 0.5 90"), 11,
     "the sample at x = 12 mm, y = 20 mm lies 15 % of a step"),
    (replace_row(2, "0 23 1 0 0.5 90"), 10,
     "the sample at x = 0 mm, y = 23 mm lies 11 % of a step"),
    (HEADER + "\n".join(ROWS[:3]) + "\n", 10, "1 node has no sample: x, y = (10 mm, 20 mm)"),
    (HEADER + "\n".join(ROWS[:3] + ["count_x = 3", ROWS[3]]), 11,
     "found the header line 'count_x = 3' among the samples"),
    (HEADER + "\n".join(ROWS[:2] + ["end of row", ROWS[2], ROWS[3]]), 10,
     "expected a sample (6 numbers, white space-separated), found 'end of row'"),
    (HEADER.replace("step_x_mm = 10", "step_x_mm = 12") + "\n".join(ROWS), 4,
     "step_x_mm = 12, but the x positions step by 10 mm"),
    (HEADER.replace("count_y = 2", "count_y = 3") + "\n".join(ROWS), 3,
     "count_y = 3, but the samples lie at 2 distinct y positions"),
    (HEADER.replace("phase = deg", "phase = grad") + "\n".join(ROWS), 7, "phase: expected one of"),
    (HEADER.replace("count_x = 2", "count_x = 2.5") + "\n".join(ROWS), 2, "whole number"),
    (HEADER + "step_x_mm = 5\n" + "\n".join(ROWS), 8, "given twice"),
    (HEADER.replace("step_y_mm = 20", "step_y_mm = 0") + "\n".join(ROWS), 5,
     "step_y_mm = 0, but the y positions step by 20 mm"),
    (HEADER.replace("frequency_hz = 1e10\n", "") + "\n".join(ROWS), 0, "states no frequency"),
])
def test_malformed_text_file_names_file_line_and_expectation(tmp_path, text, line, expected):
    path = tmp_path / "bad.txt"
    path.write_text(text)
    with pytest.raises(MeasurementFileError) as caught:
        read_measurement(path)
    assert caught.value.line == line
    assert expected in str(caught.value)
    assert str(caught.value).startswith(str(path) + (":%d:" % line if line else ":"))


@pytest.mark.parametrize("edit, line, expected", [
    (lambda rows: rows[:2] + ["x_mm,y_mm,amp,phase_x,amplitude_y,phase_y"] + rows[3:], 3,
     "the columns 'amp' do not say which field component they hold"),
    (lambda rows: rows[:3], 0, "no samples"),
    (lambda rows: rows[:4] + ["0,0,1,0"] + rows[5:], 5, "expected 6 fields"),
])
def test_malformed_csv_file(tmp_path, edit, line, expected):
    rows = ["# frequency_hz = 1e10", "# scan_distance_mm = 50",
            "x_mm,y_mm,amplitude_x,phase_x,amplitude_y,phase_y",
            "0,0,1,0,0,0", "1,0,1,0,0,0", "0,1,1,0,0,0", "1,1,1,0,0,0"]
    path = tmp_path / "bad.csv"
    path.write_text("\n".join(edit(rows)) + "\n")
    with pytest.raises(MeasurementFileError) as caught:
        read_measurement(path)
    assert caught.value.line == line
    assert expected in str(caught.value)


def test_missing_and_binary_files_are_reported(tmp_path):
    with pytest.raises(MeasurementFileError, match="cannot be read"):
        read_measurement(tmp_path / "absent.txt")
    path = tmp_path / "binary.txt"
    path.write_bytes(b"\xff\xfe\x00\x81")
    with pytest.raises(MeasurementFileError, match="not a text file"):
        read_measurement(path)


def test_zero_amplitude_survives_a_db_file(tmp_path):
    grid = ScanGrid(2, 2, 10.0, 10.0, 50.0)
    m = NearFieldMeasurement.from_grid(grid, np.ones((2, 2)), np.zeros((2, 2)), FREQUENCY)
    path = tmp_path / "zero.txt"
    write_measurement(path, m, amplitude="dB")
    assert np.all(np.abs(read_measurement(path).ey) < 1e-29)


def test_decimal_commas_are_read_wherever_they_first_appear(tmp_path):
    # White space between fields: a comma can only be a decimal comma, even
    # when the first sample line happens to hold whole numbers only.
    rows = ["0 0 1 0 0,5 90", "10 0 1 0 0,5 90", "0 20 1 0 0,5 90", "10 20 1 0 0,5 90"]
    rows[0] = "0 0 1 0 1 90"
    path = tmp_path / "scan.txt"
    path.write_text(HEADER + "\n".join(rows) + "\n")
    m = read_measurement(path)
    assert np.allclose(m.ey, [[1j, 0.5j], [0.5j, 0.5j]])
    assert m.read_info.decimal_comma
