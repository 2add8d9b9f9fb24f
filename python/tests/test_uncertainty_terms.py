"""The error terms against exact fields and their stated statistics."""

import math

import numpy as np
import pytest

from tavrel import synth
from tavrel.uncertainty import parse_model
from tavrel.uncertainty.context import PerturbationContext, acquisition_time
from tavrel.uncertainty.perturb_position import PositionErrors, _correlated_surface
from tavrel.uncertainty.perturbation import Perturbation
from tavrel.uncertainty.trials import generators

FREQUENCY = 10e9
WAVELENGTH = synth.wavelength_mm(FREQUENCY)


@pytest.fixture(scope="module")
def exact():
    """A 4 x 4 array 3 wavelengths under a 61 x 61 scan at a third of a
    wavelength. The scan's band-limited interpolant, from which the
    displaced samples come, is only as exact as the sampling: at half a
    wavelength the waves near grazing incidence alias, and the field beyond
    the scan is missing; both leave a part in a thousand of the change."""
    antenna = synth.broadside_array(FREQUENCY, 4, 4, polarisation=30.0)
    grid = synth.ScanGrid(61, 61, WAVELENGTH / 3, WAVELENGTH / 3, 3 * WAVELENGTH)
    ex, ey = antenna.scan(grid)
    return antenna, grid, ex, ey


def _context(exact, text):
    antenna, grid, ex, ey = exact
    return PerturbationContext(ex, ey, grid.x, grid.y, grid.scan_distance, FREQUENCY,
                               parse_model(text))


INSIDE = (slice(20, 41), slice(20, 41))


def _relative(a, b):
    return np.linalg.norm((a - b)[INSIDE]) / np.linalg.norm(b[INSIDE])


def test_displaced_sample_is_the_exact_field_at_the_displaced_point(exact):
    antenna, grid, ex, ey = exact
    context = _context(exact, "[position]\nrandom_x_mm = 0.3\n[planarity]\nrms_mm = 0.3")
    rng = np.random.default_rng(3)
    dx, dy, dz = (0.3 * rng.standard_normal(ex.shape) for _ in range(3))
    change = PositionErrors(context).change(dx, dy, dz)
    x, y = grid.mesh()
    fx, fy, _ = antenna.field(x + dx, y + dy, grid.scan_distance + dz)
    # The change itself (a few per cent of the field) is what must be right.
    assert np.abs(fx - ex)[INSIDE].max() > 0.01 * np.abs(ex).max()
    assert _relative(change[0], fx - ex) < 2e-3
    assert _relative(change[1], fy - ey) < 2e-3


def test_a_uniform_z_shift_is_the_exact_field_of_that_plane(exact):
    """Also the propagation that the multiple reflections use: the spectrum's
    kz and its sign."""
    antenna, grid, ex, ey = exact
    context = _context(exact, "[planarity]\nrms_mm = 0.5")
    x, y = grid.mesh()
    fx, fy, _ = antenna.field(x, y, grid.scan_distance + 0.5)
    change = PositionErrors(context).change(*np.zeros((2,) + ex.shape), np.full(ex.shape, 0.5))
    assert _relative(change[0], fx - ex) < 2e-3
    far_x, far_y = context.spectrum.propagated(2 * grid.scan_distance)
    gx, gy, _ = antenna.field(x, y, 3 * grid.scan_distance)
    assert _relative(far_x, gx) < 2e-2 and _relative(far_y, gy) < 2e-2


def test_position_errors_near_a_wavelength_are_refused(exact):
    context = _context(exact, "[position]\nrandom_x_mm = 5.0")
    with pytest.raises(ValueError, match="too large"):
        PositionErrors(context)


def _trials(context, term, count=400):
    perturbation = Perturbation(context, [term])
    return np.array([np.stack(perturbation.scan(generators(9, n, [term])))
                     for n in range(count)])


@pytest.mark.parametrize("text, term, check", [
    # additive noise: rms of a complex sample, dB of the largest sample
    ("[noise]\nlevel_db = -40", "noise_additive",
     lambda d, c: np.sqrt(np.mean(np.abs(d) ** 2)) / c.peak / 0.01),
    ("[noise]\namplitude_db = 0.5", "noise_amplitude",
     lambda d, c: np.std(20 * np.log10(np.abs(c.vx + d[:, 0]) / np.abs(c.vx))) / 0.5),
    ("[noise]\nphase_deg = 2", "noise_phase",
     lambda d, c: np.std(np.degrees(np.angle((c.vy + d[:, 1]) / c.vy))) / 2.0),
    # the drift's change at the last sample, none at the first
    ("[drift]\namplitude_db = 0.3", "drift_linear",
     lambda d, c: np.std(20 * np.log10(np.abs(c.vx[-1, -1] + d[:, 0, -1, -1])
                                       / np.abs(c.vx[-1, -1]))) / 0.3),
    ("[drift]\nwalk_phase_deg = 3", "drift_walk",
     lambda d, c: np.std(np.degrees(np.angle((c.vx[-1, -1] + d[:, 0, -1, -1])
                                              / c.vx[-1, -1]))) / 3.0),
    ("[receiver]\nleakage_db = -50", "receiver_leakage",
     lambda d, c: np.abs(d[:, 0]).mean() / c.peak / 10 ** (-50 / 20)),
    ("[probe]\ngain_db = 0.2", "probe_gain",
     lambda d, c: np.std(20 * np.log10(np.abs(c.vx[5, 7] + d[:, 0, 5, 7])
                                       / np.abs(c.vx[5, 7]))) / 0.2),
    ("[probe]\npolarisation_ratio_db = -30", "probe_polarisation",
     lambda d, c: np.abs(d[:, 0] / c.vy).mean() / 10 ** (-30 / 20)),
])
def test_term_has_the_size_the_model_states(exact, text, term, check):
    context = _context(exact, text)
    changes = _trials(context, term) - np.stack([context.vx, context.vy])[None]
    assert check(changes, context) == pytest.approx(1.0, abs=0.08)


def test_tie_scan_drift_follows_the_measured_curve_with_an_uncertain_size(exact, tmp_path):
    (tmp_path / "ties.csv").write_text("0 0 0\n0.5 0.2 2\n1 0.1 4\n")
    (tmp_path / "errors.toml").write_text('[drift]\ntie_scan = "ties.csv"\n'
                                          'tie_scan_scale = 0.5\n')
    from tavrel.uncertainty import load_model
    antenna, grid, ex, ey = exact
    context = PerturbationContext(ex, ey, grid.x, grid.y, grid.scan_distance, FREQUENCY,
                                  load_model(tmp_path / "errors.toml"))
    vx = _trials(context, "drift_tie_scan")[:, 0]
    ratio = vx / context.vx
    # At the last sample the curve says 0.1 dB and 4 degrees, times N(0, 0.5).
    scale = np.degrees(np.angle(ratio[:, -1, -1])) / 4.0
    assert np.std(scale) == pytest.approx(0.5, rel=0.1)
    np.testing.assert_allclose(20 * np.log10(np.abs(ratio[:, -1, -1])), 0.1 * scale,
                               atol=1e-12)
    middle = context.time.size // 2  # half-way through: 0.2 dB and 2 degrees
    np.testing.assert_allclose(np.degrees(np.angle(ratio.reshape(len(ratio), -1)[:, middle])),
                               2.0 * scale * context.time.flat[middle] / 0.5, rtol=1e-3)


def test_drift_starts_at_the_first_sample(exact):
    context = _context(exact, "[drift]\namplitude_db = 0.3\nwalk_phase_deg = 3")
    for term in ("drift_linear", "drift_walk"):
        first = _trials(context, term, 5)[:, 0, 0, 0]
        assert np.allclose(first, context.vx[0, 0], rtol=1e-14)


def test_non_linearity_bends_levels_in_proportion_to_their_depth(exact):
    context = _context(exact, "[receiver]\nnonlinearity_db_per_db = 0.01")
    vx = _trials(context, "receiver_nonlinearity", 3)[:, 0]
    level = 20 * np.log10(np.abs(context.vx) / context.peak)
    error = 20 * np.log10(np.abs(vx) / np.abs(context.vx))
    slope = error / np.where(level < -1, level, np.nan)
    for n in range(3):  # one slope per trial, the same at every level
        assert np.nanstd(slope[n]) < 1e-9 * max(1.0, abs(np.nanmean(slope[n])))


@pytest.mark.parametrize("order, expected", [
    ("rows", [[0, 1, 2], [3, 4, 5]]),
    ("rows-serpentine", [[0, 1, 2], [5, 4, 3]]),
    ("columns", [[0, 2, 4], [1, 3, 5]]),
    ("columns-serpentine", [[0, 3, 4], [1, 2, 5]]),
])
def test_acquisition_orders(order, expected):
    assert np.array_equal(acquisition_time((2, 3), order) * 5, expected)


def test_random_surface_has_its_rms_and_correlation_length(exact):
    context = _context(exact, "[planarity]\nrms_mm = 0.1\ncorrelation_mm = 45")
    rng = np.random.default_rng(1)
    surfaces = np.array([_correlated_surface(context, 0.1, 45.0, rng) for _ in range(300)])
    assert np.sqrt(np.mean(surfaces ** 2)) == pytest.approx(0.1, rel=0.05)
    lag = 4  # samples of 10 mm: about one correlation length (45 mm)
    correlation = np.mean(surfaces[:, :, :-lag] * surfaces[:, :, lag:]) / 0.01
    assert correlation == pytest.approx(math.exp(-0.5 * (40.0 / 45.0) ** 2), abs=0.05)
