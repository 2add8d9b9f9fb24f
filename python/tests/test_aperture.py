"""Aperture diagnostics: the files of a plane's field."""

import numpy as np
import pytest

from tavrel.io import aperture
from tavrel.plots import aperture as aperture_plots
from tavrel import synth
from tavrel.grid import ScanGrid

from conftest import FREQUENCY, WAVELENGTH, session_for


@pytest.fixture(scope="module")
def plane_field():
    """The exact field of a slant-polarised 3 x 2 array on a plane half a
    wavelength in front of it, on an odd, non-square grid."""
    antenna = synth.planar_array(FREQUENCY, 3, 2, polarisation=30.0)
    grid = ScanGrid(13, 9, WAVELENGTH / 4, WAVELENGTH / 3, WAVELENGTH / 2)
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
    paths = aperture_plots.write_outputs(plane_field, tmp_path / "out")
    assert [p.name for p in paths] == ["aperture_field.csv", "aperture_field.png"]
    assert paths[1].read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def array_with_a_dead_element(dead=(2, 1)):
    """4 x 4 x-directed dipoles one wavelength apart, one of them switched off."""
    antenna = synth.planar_array(FREQUENCY, 4, 4, spacing=WAVELENGTH)
    index = dead[1] * 4 + dead[0]
    antenna.moments[index] = 0.0
    return antenna, index


@pytest.fixture(scope="module", params=["pw", "srm"])
def back_propagated(request):
    antenna, dead = array_with_a_dead_element()
    # Half-wavelength samples put every element on a sample.
    grid = ScanGrid(41, 41, WAVELENGTH / 2, WAVELENGTH / 2, 1.5 * WAVELENGTH)
    ex, ey = antenna.scan(grid)
    with session_for(request.param, grid, ex, ey) as session:
        return antenna, dead, grid, session.aperture_field(0.0)


def test_the_aperture_field_of_an_array_peaks_at_its_elements(back_propagated):
    antenna, dead, grid, plane = back_propagated
    assert np.allclose(plane.x, grid.x) and np.allclose(plane.y, grid.y)
    magnitude = np.abs(plane.ex)
    columns = [int(np.argmin(np.abs(grid.x - x))) for x in antenna.positions[:, 0]]
    rows = [int(np.argmin(np.abs(grid.y - y))) for y in antenna.positions[:, 1]]
    at_elements = magnitude[rows, columns]
    live = np.arange(len(at_elements)) != dead
    # Every live element is a bright spot, the dead one a hole among them.
    assert at_elements[live].min() > 0.5 * magnitude.max()
    assert at_elements[dead] < 0.3 * at_elements[live].min()
    # Half way between two neighbours along x (row 0, all live) the field is
    # weaker than on them: the visible spectrum resolves a wavelength.
    for left in range(3):
        between = magnitude[rows[left], columns[left] + 1]
        assert between < min(at_elements[left], at_elements[left + 1])
    # An x-directed array: Ey stays well below Ex on the aperture.
    assert np.abs(plane.ey).max() < 0.3 * magnitude.max()


@pytest.mark.parametrize("method", ["pw", "srm"])
@pytest.mark.parametrize("height, limit", [(0.5, 1.0), (2.0, np.inf)])
def test_propagation_gives_the_exact_field_of_another_plane(method, height, limit):
    antenna = synth.planar_array(FREQUENCY, 3, 3, polarisation=30.0, taper="cosine")
    grid = ScanGrid(51, 47, WAVELENGTH / 3, WAVELENGTH / 3, 2 * WAVELENGTH)
    ex, ey = antenna.scan(grid)
    z = height * grid.scan_distance
    with session_for(method, grid, ex, ey) as session:
        plane = session.aperture_field(z, limit)
    gx, gy = grid.mesh()
    exact = antenna.field(gx, gy, np.full_like(gx, z))
    # The well-sampled middle of the scan, away from its truncated edges.
    middle = (np.abs(gx) < 0.25 * np.ptp(grid.x)) & (np.abs(gy) < 0.25 * np.ptp(grid.y))
    peak = max(np.abs(exact[0][middle]).max(), np.abs(exact[1][middle]).max())
    for got, want in zip((plane.ex, plane.ey), exact[:2]):
        assert np.abs(got - want)[middle].max() < 1e-2 * peak
