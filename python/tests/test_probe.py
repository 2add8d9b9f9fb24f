"""Probe models, their mounting and their pattern files, against exact fields
and published figures."""

import math

import numpy as np
import pytest

from tavrel import probe, synth
from tavrel.grid import ScanGrid
from tavrel.errors import MeasurementFileError

from conftest import FREQUENCY, WAVELENGTH


@pytest.fixture(scope="module")
def slant_array():
    """A 2 x 2 array polarised at 30 degrees, so that Ex, Ey and Ez all show."""
    return synth.planar_array(FREQUENCY, 2, 2, polarisation=30.0)


GRID = ScanGrid(9, 7, WAVELENGTH / 2, WAVELENGTH / 2, 2 * WAVELENGTH)


@pytest.mark.parametrize("moment, channel, component, sign", [
    ((1, 0, 0), "x", 0, 1),    # the ideal probe: Ex in the x channel
    ((1, 0, 0), "y", 1, 1),    # and Ey in the y channel (turned +90 degrees)
    ((0, 1, 0), "x", 1, -1),   # probe +y along scan -y
    ((0, 1, 0), "y", 0, 1),    # turned: probe +y along scan +x
    ((0, 0, 1), "x", 2, -1),   # probe +z towards the antenna (scan -z)
    ((0, 0, 1), "y", 2, -1),
])
def test_mounting_of_each_probe_axis(slant_array, moment, channel, component, sign):
    element = probe.ElementaryProbe(FREQUENCY, [[0, 0, 0]], [moment])
    (v,) = synth.probe_scan(slant_array, GRID, element, channels=(channel,))
    gx, gy = GRID.mesh()
    exact = slant_array.field(gx, gy, np.full_like(gx, GRID.scan_distance))[component]
    np.testing.assert_allclose(v, sign * exact, rtol=0, atol=1e-12 * np.abs(exact).max())


def test_displaced_elements_follow_the_mounting(slant_array):
    """An element at probe +x sits at scan +x in the x channel and at scan +y
    in the y channel; one at probe +y sits at scan -y and scan +x."""
    d = 7.0
    for offset, expected in (((d, 0, 0), {"x": (d, 0), "y": (0, d)}),
                             ((0, d, 0), {"x": (0, -d), "y": (d, 0)})):
        element = probe.ElementaryProbe(FREQUENCY, [offset], [[1, 0, 0]])
        for channel, (ex_, ey_) in expected.items():
            (v,) = synth.probe_scan(slant_array, GRID, element, channels=(channel,))
            gx, gy = GRID.mesh()
            e = slant_array.field(gx + ex_, gy + ey_, np.full_like(gx, GRID.scan_distance))
            exact = e[0] if channel == "x" else e[1]
            np.testing.assert_allclose(v, exact, atol=1e-12 * np.abs(exact).max())


def test_magnetic_element_receives_minus_m_dot_h(slant_array):
    element = probe.ElementaryProbe(FREQUENCY, [[0, 0, 0]], [[0, 0, 0]], [[0, 1, 0]])
    (v,) = synth.probe_scan(slant_array, GRID, element, channels=("x",))
    gx, gy = GRID.mesh()
    h = slant_array.magnetic_field(gx, gy, np.full_like(gx, GRID.scan_distance))
    np.testing.assert_allclose(v, h[1], atol=1e-12 * np.abs(h[1]).max())   # m = -y^ scan


def test_magnetic_field_is_the_curl_of_the_electric_field(slant_array):
    """H = -curl E / (j omega mu0), by central differences."""
    point = np.array([13.0, -7.0, 41.0])
    step = 1e-3
    omega_mu = 2 * math.pi * FREQUENCY * 4e-7 * math.pi * (376.73031346177 / (
        4e-7 * math.pi * 3e8))   # k eta with the package's impedance and 3e8 m/s
    grad = np.empty((3, 3), complex)
    for axis in range(3):
        shift = np.zeros(3)
        shift[axis] = step
        plus = np.array(slant_array.field(*(point + shift)))
        minus = np.array(slant_array.field(*(point - shift)))
        grad[axis] = (plus - minus) / (2 * step / 1000.0)
    curl = np.array([grad[1, 2] - grad[2, 1], grad[2, 0] - grad[0, 2], grad[0, 1] - grad[1, 0]])
    h = np.array(slant_array.magnetic_field(*point))
    np.testing.assert_allclose(h, -curl / (1j * omega_mu), rtol=1e-6)


def test_elementary_pattern_is_the_far_field_of_its_scan():
    """The closed-form pattern of a dipole cluster equals r E exp(jkr) of the
    same cluster radiating as an antenna, up to -j k eta / 4 pi."""
    pair = probe.dipole_pair(FREQUENCY, 0.4, "y")
    as_antenna = synth.DipoleArray(FREQUENCY, pair.positions, pair.electric)
    theta = np.radians(np.array([0.0, 20.0, 45.0, 70.0, 89.0]))
    phi = np.radians(np.array([0.0, 33.0, 90.0, 200.0, 300.0]))
    e_theta, e_phi = as_antenna.far_field(theta, phi)
    f_theta, f_phi = pair.pattern(np.degrees(theta), np.degrees(phi))
    scale = -1j * as_antenna.wavenumber * 376.73031346177 / (4 * math.pi)
    np.testing.assert_allclose(f_theta * scale, e_theta, atol=1e-12 * np.abs(e_theta).max())
    np.testing.assert_allclose(f_phi * scale, e_phi, atol=1e-12 * np.abs(e_theta).max())


def test_ideal_probe_receives_the_transverse_field():
    k = 2 * math.pi * FREQUENCY / 3e8
    kx, ky = 0.3 * k, -0.5 * k
    kz = math.sqrt(k * k - kx * kx - ky * ky)
    for channel, axis in (("x", 0), ("y", 1)):
        s = np.array(probe.ideal(FREQUENCY).receiving(kx, ky, channel))
        unit = np.array([kx, ky, kz]) / k
        expected = np.eye(3)[axis] - unit[axis] * unit
        np.testing.assert_allclose(s, expected, atol=1e-15)


# Open-ended waveguide -------------------------------------------------------------------


@pytest.mark.parametrize("guide, frequency, directivity", [
    ("WR-90", 8.2e9, 5.65), ("WR-90", 10e9, 6.41), ("WR-90", 12.4e9, 7.35),
    ("WR-187", 5e9, 6.62), ("WR-62", 15e9, 6.71), ("WR-28", 35e9, 6.93),
])
def test_waveguide_directivity_matches_the_aperture_model(guide, frequency, directivity):
    """Full-sphere directivity of the TE10 aperture pattern, as tabulated for
    the model (Gamma = 0); commercial probes quote 6 to 7 dBi."""
    w = probe.waveguide(guide, frequency)
    nodes, weights = np.polynomial.legendre.leggauss(160)
    theta = np.arccos(nodes)
    phi = np.arange(320) * 2 * math.pi / 320
    t, p = np.meshgrid(theta, phi, indexing="ij")
    f = np.array(w.pattern_cartesian(np.sin(t) * np.cos(p), np.sin(t) * np.sin(p), np.cos(t)))
    u = (np.abs(f) ** 2).sum(axis=0)
    total = (weights[:, None] * u).sum() * 2 * math.pi / 320
    assert 10 * math.log10(4 * math.pi * u.max() / total) == pytest.approx(directivity, abs=0.02)


def test_waveguide_pattern_polarisation_and_planes():
    w = probe.waveguide("WR-90", FREQUENCY)
    boresight = np.array(w.pattern_cartesian(0.0, 0.0, 1.0))
    assert abs(boresight[0]) > 0 and np.all(np.abs(boresight[1:]) < 1e-12 * abs(boresight[0]))
    # Principal polarisation along probe x: the E-plane is the probe's xz plane
    # (phi 0), the H-plane (broad wall, wider aperture, narrower beam) phi 90.
    theta = np.array([30.0, 60.0])
    e_plane = np.abs(w.pattern(theta, 0.0)[0])
    h_plane = np.abs(w.pattern(theta, 90.0)[1])
    assert np.all(h_plane < e_plane)
    assert np.all(np.abs(w.pattern(theta, 0.0)[1]) < 1e-12 * e_plane)


def test_waveguide_elements_reproduce_the_closed_form():
    w = probe.waveguide("WR-90", FREQUENCY)
    theta, phi = np.meshgrid(np.linspace(0, 89, 30), np.linspace(0, 358, 60), indexing="ij")
    closed = np.array(w.pattern(theta, phi))
    elements = np.array(w.elementary(16, 8).pattern(theta, phi))
    scale = elements[0, 0, 0] / closed[0, 0, 0]
    assert abs(scale - 1) < 2e-3
    assert np.abs(elements / scale - closed).max() < 2e-3 * np.abs(closed).max()


@pytest.mark.parametrize("word, walls", [
    ("WR90", (22.86, 10.16)), ("wr-90", (22.86, 10.16)), ("WR-62", (15.799, 7.899)),
    ("WR187", (47.549, 22.149)), ("WR-75", (19.05, 9.525)), ("WR-112", (28.499, 12.624)),
    ("WR-137", (34.849, 15.799)), ("WR-28", (7.112, 3.556)), ("WR-42", (10.668, 4.318)),
    ("22.86x10.16", (22.86, 10.16)),
])
def test_waveguide_presets_and_sizes(word, walls):
    a, _ = walls
    frequency = 1.3 * 3e8 / (2 * a / 1000.0)    # 30 % above the cut-off
    w = probe.waveguide(word, frequency)
    assert (w.a, w.b) == pytest.approx(walls)


@pytest.mark.parametrize("word, frequency, message", [
    ("WR-91", 10e9, "unknown waveguide"), ("WR-90", 6e9, "below the TE10 cut-off"),
    ("round", 10e9, "expected a preset"), ("0x10", 10e9, "positive"),
])
def test_waveguide_refusals(word, frequency, message):
    with pytest.raises(ValueError, match=message):
        probe.waveguide(word, frequency)


# Pattern files ----------------------------------------------------------------------


def test_pattern_file_round_trip_interpolates_the_pattern(tmp_path):
    pair = probe.dipole_pair(FREQUENCY, 0.4)
    path = tmp_path / "pair.csv"
    probe.write_pattern_file(path, pair, theta_step=1.0, phi_step=2.0)
    read = probe.read_pattern_file(path)
    assert read.frequency == FREQUENCY
    rng = np.random.default_rng(3)
    u = rng.normal(size=(3, 500))
    u /= np.linalg.norm(u, axis=0)
    u[2] = np.abs(u[2])
    u[:, :3] = [[0, 1e-4, 0], [0, 0, 1e-4], [1, 1, 1]]   # on and next to the pole
    u[:, :3] /= np.linalg.norm(u[:, :3], axis=0)
    exact = np.array(pair.pattern_cartesian(*u))
    np.testing.assert_allclose(np.array(read.pattern_cartesian(*u)), exact,
                               atol=1e-5 * np.abs(exact).max())


def _pattern_text(rows=None, header="# frequency_hz = 1e10\n",
                  names="theta_deg,phi_deg,e_theta_re,e_theta_im,e_phi_re,e_phi_im\n",
                  theta=(0, 45, 90), phi=(0, 90, 180, 270)):
    if rows is None:
        rows = ["%g,%g,1,0,0,0" % (t, p) for t in theta for p in phi]
    return header + names + "\n".join(rows) + "\n"


def test_pattern_file_accepts_any_order_and_a_closing_360_column(tmp_path):
    rows = ["%g,%g,%g,0,0.5,0" % (t, p, 1 + t / 90) for t in (0, 45, 90)
            for p in (0, 90, 180, 270, 360)]
    path = tmp_path / "p.csv"
    path.write_text(_pattern_text(rows[::-1]))
    read = probe.read_pattern_file(path)
    assert read.theta_step == 45 and read.phi_step == 90 and read.theta_max == 90


@pytest.mark.parametrize("text, line, message", [
    (_pattern_text(header=""), 0, "lacks '# frequency_hz"),
    (_pattern_text(header="# frequency_hz = ten\n"), 1, "positive number of hertz"),
    (_pattern_text(names="theta,phi,a,b,c,d\n"), 2, "expected the column names"),
    (_pattern_text(rows=["0,0,1,0,0"]), 3, "expected 6 comma-separated numbers"),
    (_pattern_text(rows=["0,0,1,x,0,0"]), 3, r"column 4 \(e_theta_im\)"),
    (_pattern_text(theta=(0, 40, 80)), 11, "at least 90 degrees"),
    (_pattern_text(theta=(5, 50, 95)), 3, "must start at 0"),
    (_pattern_text(theta=(0, 45, 100)), 11, "off the regular grid"),
    (_pattern_text(phi=(0, 120, 240)), 0, "even number of steps"),
    (_pattern_text(phi=(0, 90, 180)), 11, r"over 0\.\.360"),
    (_pattern_text(rows=["%g,%g,1,0,0,0" % (t, p) for t in (0, 45, 90)
                         for p in (0, 90, 180, 270)][:-1]), 0, "not complete"),
    (_pattern_text(rows=["%g,%g,1,0,0,0" % (t, p) for t in (0, 45, 90)
                         for p in (0, 90, 180, 270)] + ["45,90,1,0,0,0"]), 15, "given twice"),
    (_pattern_text(rows=["%g,%g,0,0,0,0" % (t, p) for t in (0, 45, 90)
                         for p in (0, 90, 180, 270)]), 0, "zero everywhere"),
])
def test_pattern_file_errors_name_file_and_line(tmp_path, text, line, message):
    path = tmp_path / "bad.csv"
    path.write_text(text)
    with pytest.raises(MeasurementFileError, match=message) as caught:
        probe.read_pattern_file(path)
    assert caught.value.line == line and caught.value.path == str(path)


def test_probe_from_word(tmp_path):
    assert probe.probe_from_word("ideal", FREQUENCY).name == "ideal"
    assert probe.probe_from_word("oewg:WR90", FREQUENCY).a == pytest.approx(22.86)
    path = tmp_path / "p.csv"
    probe.write_pattern_file(path, probe.dipole_pair(FREQUENCY), 5.0, 10.0)
    assert isinstance(probe.probe_from_word(str(path), FREQUENCY), probe.PatternProbe)
    with pytest.raises(ValueError, match="is for 1e\\+10 Hz, the measurement for 1.2e\\+10"):
        probe.probe_from_word(str(path), 12e9)
    with pytest.raises(MeasurementFileError, match="cannot be read"):
        probe.probe_from_word(str(tmp_path / "missing.csv"), FREQUENCY)


@pytest.mark.parametrize("make", [lambda: probe.dipole_pair(FREQUENCY, 0.4),
                                  lambda: probe.waveguide("WR-90", FREQUENCY)])
def test_elements_fitted_to_a_pattern_file(tmp_path, make):
    """A pattern file's probe gets elementary dipoles for the source
    reconstruction; their pattern matches the file's."""
    original = make()
    path = tmp_path / "p.csv"
    probe.write_pattern_file(path, original)
    read = probe.read_pattern_file(path)
    fitted = read.elementary()
    assert read.fit_misfit < probe.FIT_TOLERANCE
    theta, phi = np.meshgrid(np.linspace(0, 88, 12), np.linspace(0, 350, 15), indexing="ij")
    exact = np.array(original.pattern(theta, phi))
    np.testing.assert_allclose(np.array(fitted.pattern(theta, phi)), exact,
                               atol=2e-3 * np.abs(exact).max())
