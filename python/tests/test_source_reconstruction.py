"""The numpy reference of the probe-corrected source reconstruction
(source_reconstruction_reference.py): its operator against a literal sum of
exact fields, its adjoint, and its stopping rules."""

import math

import numpy as np
import pytest

from tavrel import probe, synth
from tavrel.grid import ScanGrid
from source_reconstruction_reference import SourceReconstruction, default_divisor

from conftest import FREQUENCY, WAVELENGTH


@pytest.fixture(scope="module")
def small():
    """A 2 x 2 slant array on a 7 x 6 scan, a displaced dipole pair as probe,
    sources at half the scan step."""
    antenna = synth.planar_array(FREQUENCY, 2, 2, polarisation=30.0)
    grid = ScanGrid(7, 6, 0.6 * WAVELENGTH, 0.55 * WAVELENGTH, 1.5 * WAVELENGTH)
    pair = probe.dipole_pair(FREQUENCY, 0.3, "y")
    vx, vy = synth.probe_scan(antenna, grid, pair)
    sr = SourceReconstruction(vx, vy, grid.x, grid.y, grid.scan_distance, FREQUENCY, pair,
                              max_iterations=3)
    return grid, pair, sr


def test_forward_operator_is_the_probe_response_to_each_cell(small):
    """Every cell radiates as the magnetic dipole 2 dA (E_t x z); the operator
    must give what the mounted probe records of that dipole."""
    grid, pair, sr = small
    rng = np.random.default_rng(2)
    sources = rng.normal(size=(2,) + sr.source_count[::-1]) \
        + 1j * rng.normal(size=(2,) + sr.source_count[::-1])
    cell = abs(sr.source_step[0] * sr.source_step[1]) / 1e6
    gx, gy = np.meshgrid(sr.source_x, sr.source_y)
    moments = np.zeros((gx.size, 3), complex)
    moments[:, 0] = 2 * cell * sources[1].ravel()
    moments[:, 1] = -2 * cell * sources[0].ravel()
    positions = np.column_stack([gx.ravel(), gy.ravel(), np.zeros(gx.size)])

    class Cells:
        def field(self, x, y, z):
            return synth.elementary_fields(FREQUENCY, positions, None, moments, x, y, z)[0]

        def magnetic_field(self, x, y, z):
            return synth.elementary_fields(FREQUENCY, positions, None, moments, x, y, z)[1]

    literal = np.stack(synth.probe_scan(Cells(), grid, pair))
    np.testing.assert_allclose(sr.forward(sources), literal, atol=1e-12 * np.abs(literal).max())


def test_adjoint_identity(small):
    _, _, sr = small
    rng = np.random.default_rng(4)
    v = rng.normal(size=(2,) + sr.source_count[::-1]) + 0j
    w = rng.normal(size=(2, 6, 7)) + 1j * rng.normal(size=(2, 6, 7))
    left = np.vdot(w, sr.forward(v))
    right = np.vdot(sr.adjoint(w), v)
    assert abs(left - right) < 1e-12 * abs(left)


def test_default_source_grid_reaches_half_a_wavelength(small):
    _, _, sr = small
    assert sr.divisor == (2, 2)
    assert [default_divisor(s * WAVELENGTH, FREQUENCY) for s in (0.3, 0.5, 0.51, 1.0, 1.6)] \
        == [1, 1, 2, 2, 4]


@pytest.fixture(scope="module")
def clean_scan():
    antenna = synth.planar_array(FREQUENCY, 4, 4, taper="cosine")
    grid = ScanGrid(15, 15, WAVELENGTH / 2, WAVELENGTH / 2, 2 * WAVELENGTH)
    return grid, antenna.scan(grid)


@pytest.mark.parametrize("options, reason, most", [
    (dict(rule="stagnation"), "converged", 500),
    (dict(rule="specified"), "0.01 percentage points", 10000),
    (dict(noise_rms=1e-3), "discrepancy principle", 500),
    (dict(rule="stagnation", max_iterations=2), "iteration cap (2)", 2),
])
def test_every_stop_has_a_reason(clean_scan, options, reason, most):
    grid, (ex, ey) = clean_scan
    sr = SourceReconstruction(ex, ey, grid.x, grid.y, grid.scan_distance, FREQUENCY,
                              probe.ideal(FREQUENCY), **options)
    report = sr.report
    assert reason in report.reason
    assert 1 <= report.iterations <= most and len(report.residuals) == report.iterations + 1
    assert report.as_dict()["relative_residual"] == report.residuals[-1] / report.residuals[0]
    if "noise_rms" in options:
        assert report.residuals[-1] <= 1e-3 * math.sqrt(2 * ex.size) < report.residuals[-2]


def test_residual_that_stops_falling_ends_the_solve(clean_scan):
    """Noise the sources cannot explain (beyond the evanescent spectrum): the
    residual levels off and the solve ends on that, well before the cap."""
    grid, (ex, ey) = clean_scan
    rng = np.random.default_rng(8)
    noise = 0.01 * np.abs(ex).max()
    vx = ex + noise * rng.normal(size=ex.shape)
    vy = ey + noise * rng.normal(size=ey.shape)
    sr = SourceReconstruction(vx, vy, grid.x, grid.y, grid.scan_distance, FREQUENCY,
                              probe.ideal(FREQUENCY), rule="stagnation", max_iterations=5000)
    assert "no longer falls" in sr.report.reason and sr.report.iterations < 5000


@pytest.mark.parametrize("arguments, message", [
    (dict(rule="tikhonov"), "rule must be one of"),
    (dict(rule="discrepancy"), "needs the noise level"),
    (dict(divisor=0), "whole number >= 1"),
    (dict(source_region=(1e5, 2e5, 0, 1)), "holds no source cell"),
])
def test_refusals(clean_scan, arguments, message):
    grid, (ex, ey) = clean_scan
    with pytest.raises(ValueError, match=message):
        SourceReconstruction(ex, ey, grid.x, grid.y, grid.scan_distance, FREQUENCY,
                             probe.ideal(FREQUENCY), **arguments)


def test_probe_without_elementary_form_is_refused(clean_scan):
    class PatternOnly(probe.Probe):
        frequency = FREQUENCY

        def pattern_cartesian(self, ux, uy, uz):
            return probe.ideal(FREQUENCY).pattern_cartesian(ux, uy, uz)

    grid, (ex, ey) = clean_scan
    with pytest.raises(ValueError, match="use the plane-wave method"):
        SourceReconstruction(ex, ey, grid.x, grid.y, grid.scan_distance, FREQUENCY,
                             PatternOnly())


def test_zero_data():
    grid = ScanGrid(5, 5, WAVELENGTH / 2, WAVELENGTH / 2, WAVELENGTH)
    zero = np.zeros((5, 5), complex)
    sr = SourceReconstruction(zero, zero, grid.x, grid.y, grid.scan_distance, FREQUENCY,
                              probe.ideal(FREQUENCY))
    assert sr.report.iterations == 0 and "zero" in sr.report.reason and not sr.sources.any()
