"""The binding of libtavrel_field: array order of every grid call, and the
library's status as an exception."""

import numpy as np
import pytest

from tavrel import TavrelError, synth
from tavrel.grid import ScanGrid
from tavrel._native import field_native

from conftest import FREQUENCY, WAVELENGTH

def _built():
    try:
        return field_native.library_path().is_file()
    except TavrelError:   # found nowhere
        return False


pytestmark = pytest.mark.skipif(not _built(), reason="libtavrel_field not built")


@pytest.fixture(scope="module")
def transform():
    antenna = synth.planar_array(FREQUENCY, 3, 2, polarisation=30.0, steer_theta=20.0)
    grid = ScanGrid(13, 11, WAVELENGTH / 2, WAVELENGTH / 2, WAVELENGTH)
    ex, ey = antenna.scan(grid)
    with field_native.FieldTransform("pw") as t:
        t.set_grid(grid.count_x, grid.count_y, grid.x[0] / 1e3, grid.y[0] / 1e3,
                   grid.step_x / 1e3, grid.step_y / 1e3, grid.scan_distance / 1e3)
        t.set_near_field(FREQUENCY, ex, ey)
        t.execute()
        yield t


def same_as_directions(t, grid_fields, theta, phi):
    listed = t.far_field(theta.ravel(), phi.ravel())
    for got, want in zip(grid_fields, listed):
        assert np.allclose(got, want.reshape(got.shape), rtol=1e-12,
                           atol=1e-12 * np.abs(want).max())


def test_theta_phi_grid_is_indexed_theta_then_phi(transform):
    theta_axis, phi_axis = (5, -0.4, 0.2), (3, 0.1, 0.9)
    fields = transform.far_field_theta_phi(theta_axis, phi_axis)
    assert fields[0].shape == (5, 3)
    theta = theta_axis[1] + np.arange(5) * theta_axis[2]
    phi = phi_axis[1] + np.arange(3) * phi_axis[2]
    t, p = np.meshgrid(theta, phi, indexing="ij")
    same_as_directions(transform, fields, t, p)


def test_uv_grid_is_indexed_v_then_u(transform):
    u_axis, v_axis = (4, -0.5, 0.3), (3, -0.2, 0.25)
    fields = transform.far_field_uv(u_axis, v_axis)
    assert fields[0].shape == (3, 4)
    v, u = np.meshgrid(v_axis[1] + np.arange(3) * v_axis[2], u_axis[1] + np.arange(4) * u_axis[2],
                       indexing="ij")
    same_as_directions(transform, fields, np.arcsin(np.hypot(u, v)), np.arctan2(v, u))


def test_azimuth_elevation_grid_is_indexed_elevation_then_azimuth(transform):
    az_axis, el_axis = (4, -0.6, 0.35), (2, -0.3, 0.5)
    fields = transform.far_field_az_el(az_axis, el_axis)
    assert fields[0].shape == (2, 4)
    el, az = np.meshgrid(el_axis[1] + np.arange(2) * el_axis[2],
                         az_axis[1] + np.arange(4) * az_axis[2], indexing="ij")
    r = (np.sin(az) * np.cos(el), np.sin(el), np.cos(az) * np.cos(el))
    same_as_directions(transform, fields, np.arccos(r[2]), np.arctan2(r[1], r[0]))


def test_a_refused_call_raises_with_the_librarys_message(transform):
    with pytest.raises(TavrelError, match=r"tavrelFieldFarField failed: .*\(status -10\)"):
        transform.far_field(np.array([2.0]), np.array([0.0]))   # theta beyond pi/2
    with pytest.raises(TavrelError, match=r"\(status -3\)"):
        transform.sources()   # a plane-wave transform has none
    with field_native.FieldTransform("srm") as t:
        with pytest.raises(TavrelError, match=r"tavrelFieldExecute failed: .*\(status -9\)"):
            t.execute()   # no grid, no field
    closed = field_native.FieldTransform("pw")
    closed.close()
    with pytest.raises(TavrelError, match="closed"):
        closed.execute()
    assert field_native.version()[0] == field_native.VERSION_MAJOR
