"""Probe-corrected transforms of both methods against exact dipole fields:
scans recorded by exact elementary probes, noise, coarse sampling and
truncation. Errors are those of the pattern relative to its peak, over the
directions within 30 dB of the exact peak and inside the scan's valid angle."""

import math

import numpy as np
import pytest

from tavrel import probe, scan_validity, synth
from tavrel.grid import ScanGrid
from plane_wave_spectrum_reference import planar_sum
from tavrel.plane_wave_transform import PlaneWaveTransform
from tavrel.source_reconstruction import SourceReconstruction, region_for_antenna

from conftest import FREQUENCY, WAVELENGTH

pytestmark = pytest.mark.physics

THETA = np.linspace(-80, 80, 161)[:, None]
PHI = np.linspace(0, 180, 181)[None, :]


class Case:
    """An antenna, a scan, and the exact pattern on the map grid."""

    def __init__(self, antenna, grid, antenna_size):
        self.antenna, self.grid = antenna, grid
        e_theta, e_phi = antenna.far_field(np.radians(THETA), np.radians(PHI))
        u = np.abs(e_theta) ** 2 + np.abs(e_phi) ** 2
        self.exact = 10 * np.log10(u / u.max())
        self.valid = scan_validity.valid_angle((np.ptp(grid.x), np.ptp(grid.y)),
                                               (antenna_size, antenna_size),
                                               grid.scan_distance)["deg"]
        self.mask = (self.exact > -30) & (np.abs(THETA) <= self.valid)

    def errors(self, transform):
        d = transform.directivity(THETA, PHI)
        diff = (d - d.max() - self.exact)[self.mask]
        return math.sqrt(np.mean(diff ** 2)), np.abs(diff).max()

    def pw(self, vx, vy, used_probe, **options):
        g = self.grid
        return PlaneWaveTransform(vx, vy, g.x, g.y, g.scan_distance, FREQUENCY, used_probe,
                                  **options)

    def sr(self, vx, vy, used_probe, **options):
        g = self.grid
        return SourceReconstruction(vx, vy, g.x, g.y, g.scan_distance, FREQUENCY, used_probe,
                                    **options)


def _noisy(rng, v, level_db, peak):
    s = peak * 10 ** (level_db / 20) / math.sqrt(2)
    return v + s * (rng.normal(size=v.shape) + 1j * rng.normal(size=v.shape))


@pytest.fixture(scope="module")
def cosine_case():
    """Cosine-tapered 12 x 12 array, 61 x 61 scan at half a wavelength, 3 wavelengths away."""
    antenna = synth.planar_array(FREQUENCY, 12, 12, taper="cosine")
    grid = ScanGrid(61, 61, WAVELENGTH / 2, WAVELENGTH / 2, 3 * WAVELENGTH)
    return Case(antenna, grid, 5.5 * WAVELENGTH)


@pytest.fixture(scope="module")
def pair_scan(cosine_case):
    pair = probe.dipole_pair(FREQUENCY, 0.4)
    return pair, synth.probe_scan(cosine_case.antenna, cosine_case.grid, pair)


def test_dipole_pair_probe_is_corrected_by_both_methods(cosine_case, pair_scan, tmp_path):
    pair, (vx, vy) = pair_scan
    ideal = probe.ideal(FREQUENCY)
    uncorrected = cosine_case.errors(cosine_case.pw(vx, vy, ideal))[0]
    # The pattern file carries any common scale and phase.
    path = tmp_path / "pair.csv"
    scaled = probe.ElementaryProbe(FREQUENCY, pair.positions, pair.electric * 3e4j)
    probe.write_pattern_file(path, scaled, theta_step=1.0, phi_step=2.0)
    from_file = probe.read_pattern_file(path)
    results = {"pw closed form": cosine_case.errors(cosine_case.pw(vx, vy, pair)),
               "pw pattern file": cosine_case.errors(cosine_case.pw(vx, vy, from_file)),
               "sr": cosine_case.errors(cosine_case.sr(vx, vy, pair)),
               "sr pattern file": cosine_case.errors(cosine_case.sr(vx, vy, from_file))}
    assert uncorrected > 0.15
    for name, (rms, peak) in results.items():
        assert rms < 0.02 and peak < 0.05, (name, rms, peak)


def test_ideal_probe_is_todays_transform(cosine_case):
    """With the ideal probe the corrected path is the textbook transform, and
    its spectrum quadrature gives the exact hemisphere directivity."""
    vx, vy = cosine_case.antenna.scan(cosine_case.grid)
    ideal = probe.ideal(FREQUENCY)
    pw = cosine_case.pw(vx, vy, ideal, weights="trapezoid")
    assert cosine_case.errors(pw)[0] < 0.002
    exact_peak = 10 * math.log10(4 * math.pi * cosine_case.antenna.intensity(0.0, 0.0)
                                 / cosine_case.antenna.sector_power(90.0))
    assert pw.directivity(0.0, 0.0) == pytest.approx(exact_peak, abs=0.01)
    sr = cosine_case.sr(vx, vy, ideal)
    assert sr.directivity(0.0, 0.0) == pytest.approx(exact_peak, abs=0.01)


def test_waveguide_probe_correction_is_physical(cosine_case):
    """A waveguide-like exact probe (the TE10 aperture as elementary electric
    and magnetic dipoles) corrected with the closed-form model: the error
    drops from a quarter of a dB to a few thousandths, and a wrong guide or
    a wrong reflection corrects less well than the right model."""
    guide = probe.waveguide("WR-90", FREQUENCY)
    vx, vy = synth.probe_scan(cosine_case.antenna, cosine_case.grid, guide.elementary(8, 4))
    uncorrected = cosine_case.errors(cosine_case.pw(vx, vy, probe.ideal(FREQUENCY)))[0]
    right = cosine_case.errors(cosine_case.pw(vx, vy, guide))[0]
    wrong = cosine_case.errors(cosine_case.pw(vx, vy, probe.waveguide("WR-75", FREQUENCY)))[0]
    mismatched = cosine_case.errors(cosine_case.pw(
        vx, vy, probe.WaveguideProbe(FREQUENCY, guide.a, guide.b, 0.3)))[0]
    sr = cosine_case.errors(cosine_case.sr(vx, vy, guide.elementary(8, 4)))[0]
    assert uncorrected > 0.15
    assert right < 0.01 and sr < 0.01
    assert right < mismatched < uncorrected and right < wrong < uncorrected


def test_noise_source_reconstruction_stops_at_the_noise(cosine_case):
    """-30 and -40 dB of complex noise on a 35 x 35 scan: with the noise
    estimated from the data the reconstruction is no worse than 1.5 times the
    plane-wave method; the stagnation rule, blind to noise, fits it."""
    antenna = cosine_case.antenna
    case = Case(antenna, ScanGrid(35, 35, WAVELENGTH / 2, WAVELENGTH / 2,
                                        3 * WAVELENGTH), 5.5 * WAVELENGTH)
    ex, ey = antenna.scan(case.grid)
    peak = max(np.abs(ex).max(), np.abs(ey).max())
    rng = np.random.default_rng(11)
    ideal = probe.ideal(FREQUENCY)
    for level in (-30.0, -40.0):
        vx, vy = _noisy(rng, ex, level, peak), _noisy(rng, ey, level, peak)
        g = case.grid
        noise, _ = scan_validity.estimate_noise(vx, vy, g.step_x, g.step_y, g.scan_distance,
                                                FREQUENCY)
        true = peak * 10 ** (level / 20)
        assert noise == pytest.approx(true, rel=0.3)
        pw = case.errors(case.pw(vx, vy, ideal))[0]
        sr = case.sr(vx, vy, ideal, noise_rms=noise, noise_source="estimated")
        assert sr.report.rule == "discrepancy" and "discrepancy" in sr.report.reason
        assert case.errors(sr)[0] <= 1.5 * pw
        blind = case.errors(case.sr(vx, vy, ideal, rule="stagnation"))[0]
        assert blind > 3 * pw


def test_coarse_sampling_sources_on_their_own_grid():
    """A steered 24 x 24 array scanned at 0.75 wavelengths: sources at 0.375
    wavelengths, and the result no worse than 1.5 times the plane-wave one."""
    antenna = synth.steered_array(FREQUENCY, 24, 24, theta=20.0)
    case = Case(antenna, ScanGrid(41, 41, 0.75 * WAVELENGTH, 0.75 * WAVELENGTH,
                                        3 * WAVELENGTH), 11.5 * WAVELENGTH)
    vx, vy = antenna.scan(case.grid)
    ideal = probe.ideal(FREQUENCY)
    sr = case.sr(vx, vy, ideal)
    assert sr.divisor == (2, 2) and sr.source_step[0] == pytest.approx(0.375 * WAVELENGTH)
    pw_rms = case.errors(case.pw(vx, vy, ideal))[0]
    assert case.errors(sr)[0] <= 1.5 * pw_rms


def test_aliased_beam_needs_sources_confined_to_the_antenna():
    """A cosine-tapered 24 x 24 array steered to +20 degrees, 31 x 31 samples
    at 0.75 wavelengths: the beam's alias (about -82 degrees) shares the
    samples. Unconfined least-norm sources split the power (1.8 dB rms);
    confined to the antenna's extent and started from the aperture field the
    reconstruction is at 1.5 times the plane-wave method (0.0296 against
    0.0197 dB rms), and the exact probe pair is corrected as well (0.45 dB
    rms uncorrected, 0.057 corrected; the plane-wave method's correction
    lifts the aliased content where the pair's pattern is weak above the
    beam, 8.8 dB rms after normalising to that false peak)."""
    antenna = synth.steered_array(FREQUENCY, 24, 24, theta=20.0, taper="cosine")
    size = 11.5 * WAVELENGTH
    case = Case(antenna, ScanGrid(31, 31, 0.75 * WAVELENGTH, 0.75 * WAVELENGTH,
                                        3 * WAVELENGTH), size)
    region = region_for_antenna((size, size), (0.0, 0.0), FREQUENCY)
    assert region == pytest.approx((-6.75 * WAVELENGTH, 6.75 * WAVELENGTH,
                                    -6.75 * WAVELENGTH, 6.75 * WAVELENGTH))
    ideal = probe.ideal(FREQUENCY)
    vx, vy = antenna.scan(case.grid)
    pw = case.errors(case.pw(vx, vy, ideal))[0]
    unconfined = case.sr(vx, vy, ideal)
    confined = case.sr(vx, vy, ideal, source_region=region)
    assert unconfined.start == "zero" and confined.start == "aperture"
    assert confined.report.as_dict()["source_region_mm"] == pytest.approx(list(region))
    assert case.errors(unconfined)[0] > 20 * pw
    assert case.errors(confined)[0] < 1.6 * pw
    # Every source outside the region is zero.
    outside = (np.abs(confined.source_x)[None, :] > region[1] + 1e-6) \
        | (np.abs(confined.source_y)[:, None] > region[3] + 1e-6)
    assert np.all(confined.sources[:, outside] == 0) and np.any(confined.sources != 0)
    pair = probe.dipole_pair(FREQUENCY, 0.4)
    px, py = synth.probe_scan(antenna, case.grid, pair)
    corrected = case.errors(case.sr(px, py, pair, source_region=region))[0]
    assert corrected < 0.2 * case.errors(case.pw(px, py, ideal))[0]
    with pytest.raises(ValueError, match="source_region"):
        case.sr(vx, vy, ideal, source_region=(1.0, 0.0, 0.0, 1.0))
    with pytest.raises(ValueError, match="start must be"):
        case.sr(vx, vy, ideal, start="plane wave")


def test_noise_with_sources_confined(cosine_case):
    """-30 dB noise on the 35 x 35 scan: confined to the antenna's extent the
    discrepancy-rule reconstruction fits far less of the noise than the
    plane-wave method keeps (0.46 against 1.21 dB rms)."""
    antenna = cosine_case.antenna
    size = 5.5 * WAVELENGTH
    case = Case(antenna, ScanGrid(35, 35, WAVELENGTH / 2, WAVELENGTH / 2,
                                        3 * WAVELENGTH), size)
    ex, ey = antenna.scan(case.grid)
    peak = max(np.abs(ex).max(), np.abs(ey).max())
    rng = np.random.default_rng(11)
    vx, vy = _noisy(rng, ex, -30.0, peak), _noisy(rng, ey, -30.0, peak)
    ideal = probe.ideal(FREQUENCY)
    pw = case.errors(case.pw(vx, vy, ideal))[0]
    region = region_for_antenna((size, size), (0.0, 0.0), FREQUENCY)
    sr = case.sr(vx, vy, ideal, noise_rms=peak * 10 ** (-30 / 20), source_region=region)
    assert case.errors(sr)[0] < 0.6 * pw


def test_truncated_scan(cosine_case):
    """16 x 16 samples at half a wavelength over a 5.5-wavelength array (valid
    angle 18 degrees): the reconstruction keeps its lead, and the plane-wave
    method's default rectangle weights beat the trapezoidal rule."""
    antenna = cosine_case.antenna
    case = Case(antenna, ScanGrid(16, 16, WAVELENGTH / 2, WAVELENGTH / 2,
                                        3 * WAVELENGTH), 5.5 * WAVELENGTH)
    assert case.valid == pytest.approx(18.43, abs=0.01)
    vx, vy = antenna.scan(case.grid)
    ideal = probe.ideal(FREQUENCY)
    rectangle = case.errors(case.pw(vx, vy, ideal))[0]
    trapezoid = case.errors(case.pw(vx, vy, ideal, weights="trapezoid"))[0]
    sr = case.errors(case.sr(vx, vy, ideal))[0]
    assert rectangle < 0.6 * trapezoid
    assert sr < 0.2 * rectangle


def test_planar_sum_equals_the_literal_sum():
    rng = np.random.default_rng(5)
    values = rng.normal(size=(5, 7)) + 1j * rng.normal(size=(5, 7))
    x, y = np.linspace(-30, 30, 7) + 3.0, np.linspace(-20, 25, 5)
    kx, ky = rng.uniform(-200, 200, 9), rng.uniform(-200, 200, 9)
    gx, gy = np.meshgrid(x / 1000, y / 1000)
    literal = [np.sum(values * np.exp(1j * (a * gx + b * gy))) for a, b in zip(kx, ky)]
    np.testing.assert_allclose(planar_sum(values, x, y, kx, ky), literal, rtol=1e-12)


@pytest.mark.parametrize("weights", ["rectangle", "trapezoid", "taper"])
def test_library_transform_is_the_reference_inversion(weights):
    """The field library's probe-corrected transform against the numpy
    reference of the same inversion (python/tests/plane_wave_reference.py),
    on a small off-centre scan of a slant array recorded by a pair with a
    magnetic element and a second probe for y: the same far field to
    rounding and the same power, every weight rule."""
    from plane_wave_reference import PlaneWaveTransform as Reference
    antenna = synth.planar_array(FREQUENCY, 4, 4, taper="cosine", polarisation=45.0)
    grid = ScanGrid(14, 11, WAVELENGTH / 2, 0.6 * WAVELENGTH, 2 * WAVELENGTH)
    x_probe = probe.ElementaryProbe(FREQUENCY, [[-4.0, 0.0, 0.0], [4.0, 0.0, 1.0]],
                                    [[0.5, 0.0, 0.0], [0.5, 0.1j, 0.0]],
                                    [[0.0, 0.0, 0.0], [0.0, 30.0, 0.0]])
    y_probe = probe.dipole_pair(FREQUENCY, 0.3, "y")
    (vx,) = synth.probe_scan(antenna, grid, x_probe, channels=("x",))
    (vy,) = synth.probe_scan(antenna, grid, y_probe, channels=("y",))
    x, y = grid.x + 7.0, grid.y - 3.0
    library = PlaneWaveTransform(vx, vy, x, y, grid.scan_distance, FREQUENCY, x_probe, y_probe,
                                 weights)
    reference = Reference(vx, vy, x, y, grid.scan_distance, FREQUENCY, x_probe, y_probe,
                          weights)
    theta, phi = np.linspace(-80, 80, 33)[:, None], np.linspace(0, 180, 19)[None, :]
    got, want = library.far_field(theta, phi), reference.far_field(theta, phi)
    scale = np.abs(want[0]).max()
    for g, w in zip(got, want):
        np.testing.assert_allclose(g, w, rtol=0, atol=1e-9 * scale)
    # Two different quadratures of the same corrected field (the library's in
    # direction cosines, the reference's in angles): 1e-5 apart near the
    # horizon, where the correction grows.
    assert library.radiated_power() == pytest.approx(reference.radiated_power(), rel=1e-4)
    with pytest.raises(ValueError, match="weights must be one of"):
        PlaneWaveTransform(vx, vy, x, y, grid.scan_distance, FREQUENCY, x_probe,
                           weights="simpson")


def test_second_probe_for_the_y_channel():
    """The y channel recorded by another probe (mounted turned +90 degrees) of
    a slant-polarised array: corrected with both patterns, not with the
    x-channel one alone."""
    antenna = synth.planar_array(FREQUENCY, 10, 10, taper="cosine", polarisation=45.0)
    case = Case(antenna, ScanGrid(41, 41, WAVELENGTH / 2, WAVELENGTH / 2,
                                        3 * WAVELENGTH), 4.5 * WAVELENGTH)
    along_x = probe.dipole_pair(FREQUENCY, 0.4, "x")
    along_y = probe.dipole_pair(FREQUENCY, 0.6, "y")
    (vx,) = synth.probe_scan(antenna, case.grid, along_x, channels=("x",))
    (vy,) = synth.probe_scan(antenna, case.grid, along_y, channels=("y",))
    both = case.errors(case.pw(vx, vy, along_x, probe_y=along_y))[0]
    one = case.errors(case.pw(vx, vy, along_x))[0]
    sr = case.errors(case.sr(vx, vy, along_x, probe_y=along_y))[0]
    assert both < 0.02 and sr < 0.02 and one > 5 * both
