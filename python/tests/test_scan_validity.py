"""The scan's validity: valid angle, antenna extent, noise, aliasing and the
time convention, from exact fields."""

import math

import numpy as np
import pytest

from tavrel import scan_validity as sv, synth
from tavrel.grid import ScanGrid

from conftest import FREQUENCY, WAVELENGTH


def test_valid_angle():
    angle = sv.valid_angle((300.0, 200.0), (100.0, 100.0), 50.0)
    assert angle["x_deg"] == pytest.approx(math.degrees(math.atan(2.0)))
    assert angle["y_deg"] == pytest.approx(45.0)
    assert angle["deg"] == angle["y_deg"]
    assert sv.valid_angle((100.0, 100.0), (150.0, 50.0), 30.0)["deg"] == 0.0


@pytest.mark.parametrize("count, taper, size", [(12, "cosine", 5.5), (6, "uniform", 2.5)])
def test_antenna_extent_from_the_aperture_field(count, taper, size):
    antenna = synth.planar_array(FREQUENCY, count, count, taper=taper)
    grid = ScanGrid(41, 41, WAVELENGTH / 2, WAVELENGTH / 2, 3 * WAVELENGTH)
    ex, ey = antenna.scan(grid)
    extent = sv.antenna_extent(ex, ey, grid.step_x, grid.step_y, grid.scan_distance, FREQUENCY)
    assert extent == pytest.approx((size * WAVELENGTH,) * 2, abs=WAVELENGTH)


def _scan(step_wavelengths=0.5, count=35, distance=3.0, antenna=None):
    antenna = antenna or synth.planar_array(FREQUENCY, 8, 8, taper="cosine")
    step = step_wavelengths * WAVELENGTH
    grid = ScanGrid(count, count, step, step, distance * WAVELENGTH)
    return grid, antenna.scan(grid)


def test_noise_estimate():
    grid, (ex, ey) = _scan()
    rng = np.random.default_rng(1)
    for sigma in (1e-2, 1e-3):
        sigma *= np.abs(ex).max()
        def noise():
            return sigma / math.sqrt(2) * (rng.normal(size=ex.shape)
                                           + 1j * rng.normal(size=ex.shape))
        vx, vy = ex + noise(), ey + noise()
        rms, how = sv.estimate_noise(vx, vy, grid.step_x, grid.step_y, grid.scan_distance,
                                     FREQUENCY)
        assert rms == pytest.approx(sigma, rel=0.25) and "spectrum bins" in how
    coarse, (cx, cy) = _scan(0.75)
    rms, how = sv.estimate_noise(cx, cy, coarse.step_x, coarse.step_y, coarse.scan_distance,
                                 FREQUENCY)
    assert rms is None and "finer steps" in how


def test_sampling_warnings_only_for_coarse_axes():
    grid, (ex, ey) = _scan()
    assert sv.sampling_warnings(ex, ey, grid.step_x, grid.step_y, FREQUENCY) == []
    antenna = synth.steered_array(FREQUENCY, 8, 8, theta=30.0)
    fine = ScanGrid(31, 31, 0.45 * WAVELENGTH, 0.45 * WAVELENGTH, 3 * WAVELENGTH)
    coarse = ScanGrid(31, 31, 0.9 * WAVELENGTH, 0.45 * WAVELENGTH, 3 * WAVELENGTH)
    ex, ey = antenna.scan(coarse)
    warnings = sv.sampling_warnings(ex, ey, coarse.step_x, coarse.step_y, FREQUENCY)
    assert [w["axis"] for w in warnings] == ["x"]
    assert "above half a wavelength" in warnings[0]["message"]
    assert -40.0 < warnings[0]["aliasing_level_db"] < 0.0
    ex, ey = antenna.scan(fine)
    assert sv.sampling_warnings(ex, ey, fine.step_x, fine.step_y, FREQUENCY) == []


@pytest.mark.parametrize("antenna, step, count, distance", [
    (synth.planar_array(FREQUENCY, 12, 12, taper="cosine"), 0.5, 35, 3.0),
    (synth.planar_array(FREQUENCY, 12, 12, taper="cosine"), 0.5, 16, 3.0),
    (synth.steered_array(FREQUENCY, 8, 8, theta=30.0, phi=45.0, polarisation=45.0), 0.5, 41,
     10.0),
    (synth.single_dipole(FREQUENCY), 0.4, 21, 1.0),
])
def test_time_convention(antenna, step, count, distance):
    grid, (ex, ey) = _scan(step, count, distance, antenna)
    args = (grid.step_x, grid.step_y, grid.scan_distance, FREQUENCY)
    plain = sv.time_convention_test(ex, ey, *args)
    mirrored = sv.time_convention_test(np.conj(ex), np.conj(ey), *args)
    assert plain["conclusive"] and not plain["looks_conjugated"] and plain["score"] > 0.05
    assert mirrored["conclusive"] and mirrored["looks_conjugated"]


def test_time_convention_is_inconclusive_on_coarse_steps():
    grid, (ex, ey) = _scan(0.75, 25)
    result = sv.time_convention_test(np.conj(ex), np.conj(ey), grid.step_x, grid.step_y,
                                     grid.scan_distance, FREQUENCY)
    assert not result["conclusive"] and not result["looks_conjugated"]
