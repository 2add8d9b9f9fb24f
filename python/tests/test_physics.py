"""Exact fields of dipole arrays through either method: the complex far
field in volts, and every physical pattern derived from it, must be the
exact ones. These catch convention faults (which component is theta or phi,
circular hands, Ludwig-3 and tilt signs, absolute power and phase), not only
transform error; the map library's own outputs are held to the
conventions that conventions.py states."""

import functools
import math

import numpy as np
import pytest

from tavrel import Session, synth
from tavrel.grid import ScanGrid

from conftest import FREQUENCY, WAVELENGTH, exact_maps

pytestmark = pytest.mark.physics

HALF = WAVELENGTH / 2


ANTENNAS = {
    # Beam checks: 20-wavelength scan 3 wavelengths away.
    "broadside": (lambda: synth.broadside_array(FREQUENCY, 6, 6), 41),
    "steered": (lambda: synth.steered_array(FREQUENCY, 6, 6, theta=25.0, phi=40.0,
                                            polarisation=45.0), 41),
    # Whole-pattern checks: 12 x 12 cosine-tapered arrays, 30-wavelength scan.
    "cosine x": (lambda: synth.planar_array(FREQUENCY, 12, 12, taper="cosine"), 61),
    "cosine 45": (lambda: synth.planar_array(FREQUENCY, 12, 12, taper="cosine",
                                             polarisation=45.0), 61),
    "cosine rhcp": (lambda: synth.planar_array(FREQUENCY, 12, 12, taper="cosine",
                                               polarisation="rhcp"), 61),
    "cosine steered": (lambda: synth.planar_array(FREQUENCY, 12, 12, taper="cosine",
                                                  polarisation=45.0, steer_theta=20.0,
                                                  steer_phi=30.0), 61),
}
REFERENCE = {"cosine x": 0.0, "cosine 45": 45.0, "cosine rhcp": 0.0, "cosine steered": 45.0,
             "broadside": 0.0, "steered": 45.0}


@functools.lru_cache(maxsize=None)
def antenna_and_scan(name):
    make, count = ANTENNAS[name]
    antenna = make()
    grid = ScanGrid(count, count, HALF, HALF, 3 * WAVELENGTH)
    return antenna, grid, antenna.scan(grid)


@functools.lru_cache(maxsize=None)
def transformed(name, method, normalisation="sector", flip_ey=False):
    """The far field of antenna `name` through `method` with the map
    library's outputs beside it, and a gain cut; flip_ey hands over -Ey."""
    antenna, grid, (ex, ey) = antenna_and_scan(name)
    # The field library's own defaults: the map library's outputs beside it
    # are computed with them.
    with Session(method, defaults="library") as session:
        session.set_grid(grid.count_x, grid.count_y, grid.step_x, grid.step_y, grid.scan_distance)
        session.set_near_field(ex, -ey if flip_ey else ey, frequency=FREQUENCY)
        far = session.far_field(reference_polarisation=REFERENCE[name],
                                normalisation=normalisation, library_outputs=True)
        cut = session.cut(0.0, 161, far.radiated_power_dbm + 10.0)
    return far, cut


def exact_field(antenna, pattern):
    """The exact (e_theta, e_phi) on the directions of a map or a cut."""
    if np.ndim(pattern.phi) == 0:
        return antenna.far_field(np.radians(pattern.theta), math.radians(pattern.phi))
    t, p = np.meshgrid(np.radians(pattern.theta), np.radians(pattern.phi), indexing="ij")
    return antenna.far_field(t, p)


@pytest.mark.parametrize("name, tolerance", [
    # Tapered arrays whose field the 30-wavelength scan holds: what is left
    # is transform error (uniform arrays on the smaller scan leave about 1 %).
    ("cosine x", 1e-4), ("cosine 45", 1e-4), ("cosine rhcp", 1e-4),
    # A steered beam pushes its sidelobes to where the scan ends.
    ("cosine steered", 2e-3)])
def test_complex_far_field_is_the_exact_one_in_volts(method, name, tolerance):
    antenna, _, _ = antenna_and_scan(name)
    far, cut = transformed(name, method)
    for pattern in (far, cut):
        exact = exact_field(antenna, pattern)
        size = np.sqrt(np.abs(exact[0]) ** 2 + np.abs(exact[1]) ** 2)
        beam = size > 0.1 * size.max()   # the main beam and first sidelobes, down to -20 dB
        for got, want in zip((pattern.e_theta, pattern.e_phi), exact):
            assert np.abs(got - want)[beam].max() < tolerance * size.max()


@pytest.mark.parametrize("name", ["cosine 45", "cosine steered"])
def test_directivity_over_the_scan_plane_power_is_the_exact_directivity(method, name):
    antenna, _, _ = antenna_and_scan(name)
    far, _ = transformed(name, method, "scan plane")
    half_space = antenna.sector_power(90.0)   # a planar array radiates half to each side
    assert far.radiated_power == pytest.approx(half_space, rel=0.01)
    exact = 10 * np.log10(4 * math.pi * antenna.intensity(*np.radians(np.meshgrid(
        far.theta, far.phi, indexing="ij"))) / half_space)
    beam = exact > exact.max() - 3.0
    assert np.abs(far.directivity - exact)[beam].max() < 0.05


def within(exact, level_db, peak):
    return np.isfinite(exact) & (exact > peak - level_db)


@pytest.mark.parametrize("name", ["broadside", "steered"])
def test_peak_directivity_and_beam_direction(method, name):
    antenna, _, _ = antenna_and_scan(name)
    far, _ = transformed(name, method)
    theta, phi = np.radians(far.theta), np.radians(far.phi)
    t, p = np.meshgrid(theta, phi, indexing="ij")
    exact = synth.sector_directivity(antenna.intensity(t, p), theta, phi, "exact",
                                     antenna.sector_power())
    value, theta, phi = far.peak()
    exact_value, exact_theta, exact_phi = far.peak(exact)
    assert value == pytest.approx(exact_value, abs=0.2)
    step = 1.0 + 1e-3  # degrees, the grid step of both axes
    assert abs(theta - exact_theta) <= step
    if exact_theta > 0.5:
        assert abs((phi - exact_phi + 180) % 360 - 180) <= step


@pytest.mark.parametrize("name", ["cosine 45", "cosine steered"])
def test_radiated_power_of_a_field_in_volts_per_metre_is_physical(method, name):
    antenna, _, _ = antenna_and_scan(name)
    far, _ = transformed(name, method)   # the sector normalisation
    exact = 10 * math.log10(antenna.sector_power()) + 30
    assert far.radiated_power_dbm == pytest.approx(exact, abs=0.05)
    # With the library's own quadrature the remaining difference is transform error.
    t, p = np.meshgrid(np.radians(far.theta), np.radians(far.phi), indexing="ij")
    weight = np.abs(np.sin(t[:, :1]))
    u = antenna.intensity(t, p)
    discrete = (weight * (u[:, :-1] if method == "pw" else u)).sum() * np.radians(1.0) ** 2
    assert far.radiated_power_dbm == pytest.approx(10 * math.log10(discrete) + 30, abs=0.01)


@pytest.mark.parametrize("name, level, tolerance", [
    ("cosine x", 30.0, 0.05), ("cosine 45", 30.0, 0.05), ("cosine rhcp", 30.0, 0.05),
    # A steered beam pushes the sidelobes to where the scan ends: truncation
    # shows below -20 dB, so the main beam and first sidelobes are checked.
    ("cosine steered", 20.0, 0.1)])
def test_whole_pattern_and_physical_maps(method, name, level, tolerance):
    antenna, _, _ = antenna_and_scan(name)
    far, _ = transformed(name, method)
    exact = exact_maps(antenna, np.radians(far.theta), np.radians(far.phi), method, REFERENCE[name])
    peak = exact["directivity"].max()
    got = far.physical_maps()
    checked = 0
    for key, values in exact.items():
        region = within(values, level, peak)
        if region.any():
            checked += 1
            error = np.abs(got[key] - values)[region].max()
            assert error < tolerance, "%s: %.3f dB" % (key, error)
    assert checked >= 5


def test_map_library_takes_the_sign_of_ey_the_conventions_state(method):
    # Fed as conventions.py says, the library's own map is the exact one; fed
    # the other sign it is off by tenths of a dB in a slant-polarised pattern.
    antenna, _, _ = antenna_and_scan("cosine 45")
    exact = None
    for flip, bound in ((False, 0.05), (True, 0.3)):
        far, _ = transformed("cosine 45", method, flip_ey=flip)
        if exact is None:
            exact = exact_maps(antenna, np.radians(far.theta), np.radians(far.phi),
                               method)["directivity"]
        region = within(exact, 30.0, exact.max())
        error = np.abs(far.raw["directivity"] - exact)[region].max()
        assert (error > bound) if flip else (error < bound)


@pytest.mark.parametrize("name", ["cosine 45", "cosine rhcp", "cosine steered"])
def test_hand_tilt_and_library_sense_agree_with_the_exact_ellipse(method, name):
    antenna, _, _ = antenna_and_scan(name)
    far, _ = transformed(name, method)
    t, p = np.meshgrid(np.radians(far.theta), np.radians(far.phi), indexing="ij")
    e_theta, e_phi = antenna.far_field(t, p)
    s1 = np.abs(e_theta) ** 2 - np.abs(e_phi) ** 2
    s2 = 2 * np.real(e_theta * np.conj(e_phi))
    s3 = 2 * np.imag(e_theta * np.conj(e_phi))   # > 0: right-hand (IEEE)
    exact_tilt = 0.5 * np.degrees(np.arctan2(s2, s1))
    region = within(exact_maps(antenna, np.radians(far.theta), np.radians(far.phi), method)["directivity"], 20.0,
                    far.directivity.max())
    # The tilt is defined where the ellipse is not a circle.
    shaped = region & (far.axial_ratio_db > 1.0)
    difference = (far.tilt - exact_tilt + 90.0) % 180.0 - 90.0
    assert not shaped.any() or np.abs(difference[shaped]).max() < 1.0
    handed = region & (np.abs(s3) > 1e-2 * (np.abs(e_theta) ** 2 + np.abs(e_phi) ** 2))
    assert np.array_equal(far.hand[handed], np.sign(s3[handed]).astype(np.int8))
    sense = far.raw["rotation_sense"]
    defined = handed & (sense != 255)
    # Library sense 0 is the right hand in both libraries.
    assert np.array_equal(sense[defined] == 0, far.hand[defined] > 0)
    assert shaped.sum() + defined.sum() > 1000


def test_gain_cut_is_the_exact_gain(method):
    antenna, _, _ = antenna_and_scan("cosine 45")
    far, cut = transformed("cosine 45", method)
    input_watts = 10 ** ((cut.input_power_dbm - 30) / 10)
    exact = 10 * np.log10(4 * math.pi * antenna.intensity(np.radians(cut.theta), 0.0) / input_watts)
    region = exact > exact.max() - 30
    assert np.abs(cut.gain - exact)[region].max() < 0.05


def test_single_component_scan_gives_the_ludwig3_pattern_of_an_x_aperture(method):
    # With Ey = 0 the far field is linear to rounding, where the library's own
    # tilt is noise; co and cross must still follow the aperture formulas
    # co ~ cos^2(phi) + cos(theta) sin^2(phi), cross ~ sin(phi) cos(phi) (1 - cos(theta)).
    antenna = synth.planar_array(FREQUENCY, 6, 6, taper="cosine")
    grid = ScanGrid(41, 41, HALF, HALF, 3 * WAVELENGTH)
    ex, ey = antenna.scan(grid)
    # The library's defaults take Ey = 0 as a measured zero (by default a
    # single channel's polarisation figures are not measured).
    with Session(method, defaults="library") as session:
        session.set_grid(41, 41, HALF, HALF, 3 * WAVELENGTH)
        session.set_near_field(ex, 0 * ey, frequency=FREQUENCY)
        far = session.far_field(reference_polarisation=0.0)
        cut = session.cut(30.0, 161, 30.0, reference_polarisation=0.0)
    t, p = np.meshgrid(np.radians(far.theta), np.radians(far.phi), indexing="ij")
    for theta, phi, pattern in ((t, p, far), (np.radians(cut.theta), math.radians(30.0), cut)):
        c, s, ct = np.cos(phi), np.sin(phi), np.cos(theta)
        with np.errstate(divide="ignore", invalid="ignore"):
            ratio = 20 * np.log10(np.abs(s * c * (1 - ct)) / (c * c + ct * s * s))
            error = np.abs(pattern.cross - pattern.co - ratio)
        region = (pattern.directivity > pattern.directivity.max() - 30) & (ratio > -60)
        assert error[region].max() < 0.01
        line = np.degrees(np.arctan2(-ct * s, c)) * np.ones_like(theta)
        turn = (pattern.tilt - line + 90.0) % 180.0 - 90.0
        assert np.abs(turn[region]).max() < 0.06
        assert np.all(pattern.hand[region] == 0)
