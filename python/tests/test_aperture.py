"""Aperture diagnostics: the files of a plane's field."""

import numpy as np
import pytest

from tavrel import aperture, synth

from conftest import FREQUENCY, WAVELENGTH


@pytest.fixture(scope="module")
def plane_field():
    """The exact field of a slant-polarised 3 x 2 array on a plane half a
    wavelength in front of it, on an odd, non-square grid."""
    antenna = synth.planar_array(FREQUENCY, 3, 2, polarisation=30.0)
    grid = synth.ScanGrid(13, 9, WAVELENGTH / 4, WAVELENGTH / 3, WAVELENGTH / 2)
    ex, ey = antenna.scan(grid)
    ex[0, 0] = 0.0   # a dead sample: -inf dB, written as such
    return aperture.ApertureField(grid.x, grid.y, grid.scan_distance, ex, ey, FREQUENCY)


def test_csv_rows_are_samples_x_fastest_with_db_and_degrees(plane_field, tmp_path):
    path = aperture.write_csv(tmp_path / "a.csv", plane_field)
    lines = path.read_text().splitlines()
    assert lines[0].startswith("# aperture field at z = %g mm" % plane_field.z)
    assert lines[1] == ",".join(aperture.COLUMNS)
    assert len(lines) == 2 + 13 * 9
    assert lines[2].split(",")[2] == "-inf"
    row, column = 4, 7
    values = [float(v) for v in lines[2 + row * 13 + column].split(",")]
    assert values[:2] == pytest.approx([plane_field.x[column], plane_field.y[row]], rel=1e-6)
    for offset, component in ((2, plane_field.ex), (4, plane_field.ey)):
        value = component[row, column]
        assert values[offset] == pytest.approx(20 * np.log10(abs(value)), abs=1e-5)
        back = 10 ** (values[offset] / 20) * np.exp(1j * np.radians(values[offset + 1]))
        assert back == pytest.approx(value, rel=1e-5)


def test_outputs_are_a_csv_and_a_png(plane_field, tmp_path):
    paths = aperture.write_outputs(plane_field, tmp_path / "out")
    assert [p.name for p in paths] == ["aperture_field.csv", "aperture_field.png"]
    assert paths[1].read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
