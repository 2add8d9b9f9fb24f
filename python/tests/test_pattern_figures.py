"""Figures through the beam peak against the exact patterns of dipole arrays,
and the complex components rebuilt from a library map against the exact field."""

import math

import numpy as np
import pytest

from tavrel import Session, synth
from tavrel.grid import ScanGrid
from tavrel.patterns import far_components, beam_figures as pattern_figures
from tavrel.patterns.results import Parameters

from conftest import FREQUENCY, METHODS, WAVELENGTH

THETA, PHI = (np.degrees(a) for a in synth.library_grid(161, 181))


def exact_plane(antenna, theta0, phi0, plane, step=0.002):
    """Angles (deg) and exact pattern (dB re the beam) along a principal
    plane through (theta0, phi0), evaluated directly, not interpolated."""
    beam, t_theta, t_phi = pattern_figures._unit(theta0, phi0)
    tangent = t_theta if plane == "theta" else t_phi
    angle = np.arange(-70.0, 70.0 + step / 2, step)
    a = np.radians(angle)[:, None]
    d = np.cos(a) * beam + np.sin(a) * tangent
    u = antenna.intensity(np.arccos(d[:, 2]), np.arctan2(d[:, 1], d[:, 0]))
    return angle, 10.0 * np.log10(u / u[len(u) // 2])


def exact_width_and_sidelobe(angle, level):
    middle = len(angle) // 2
    edges, sidelobes = [], []
    for side in (level[middle:], level[middle::-1]):
        edges.append(np.argmax(side < -3.0))
        null = edges[-1] + np.argmax(np.diff(side[edges[-1]:]) > 0)
        top = null + np.argmax(np.diff(side[null:]) < 0)
        sidelobes.append(side[top])
    step = angle[1] - angle[0]
    return (edges[0] + edges[1]) * step, max(sidelobes)


ARRAYS = [
    pytest.param(synth.steered_array(FREQUENCY, 8, 8, 30.0, 90.0), id="uniform-steered-30-90"),
    pytest.param(synth.steered_array(FREQUENCY, 8, 6, 20.0, 0.0, polarisation=45.0,
                                     taper="cosine"), id="cosine-slant-steered-20-0"),
    pytest.param(synth.broadside_array(FREQUENCY, 8, 8), id="uniform-broadside"),
    pytest.param(synth.steered_array(FREQUENCY, 6, 10, 25.0, 135.0), id="uniform-steered-25-135"),
]


@pytest.mark.parametrize("antenna", ARRAYS)
def test_beamwidths_and_sidelobes_through_the_peak_match_the_exact_pattern(antenna):
    components = far_components.from_antenna(antenna, THETA, PHI)
    figures = pattern_figures.figures(components)
    theta0, phi0 = figures["beam_theta_deg"], figures["beam_phi_deg"]
    for plane in ("theta", "phi"):
        width, sidelobe = exact_width_and_sidelobe(*exact_plane(antenna, theta0, phi0, plane))
        assert figures["beamwidth_%s_plane_deg" % plane] == pytest.approx(width, abs=0.1), plane
        assert figures["first_sidelobe_%s_plane_db" % plane] == pytest.approx(sidelobe, abs=0.3)
    assert figures["first_sidelobe_db"] == max(figures["first_sidelobe_theta_plane_db"],
                                               figures["first_sidelobe_phi_plane_db"])


def test_steered_beam_planes_go_through_the_peak_not_the_axis():
    # Beam steered to theta 30 in the yz-plane: the old phi = 0 cut passes 30
    # degrees off the beam; through the peak, the theta plane is wider by 1/cos 30.
    steered = far_components.from_antenna(synth.steered_array(FREQUENCY, 8, 8, 30.0, 90.0),
                                          THETA, PHI)
    broadside = far_components.from_antenna(synth.broadside_array(FREQUENCY, 8, 8), THETA, PHI)
    s, b = pattern_figures.figures(steered), pattern_figures.figures(broadside)
    assert (s["beam_theta_deg"], s["beam_phi_deg"]) == pytest.approx((30.0, 90.0))
    assert s["beamwidth_theta_plane_deg"] == pytest.approx(
        b["beamwidth_phi_plane_deg"] / math.cos(math.radians(30.0)), rel=0.02)
    assert s["beamwidth_phi_plane_deg"] == pytest.approx(b["beamwidth_theta_plane_deg"], rel=0.02)


def _synthetic(level_db_of_theta, theta=THETA, phi=PHI):
    """Components with a rotationally symmetric pattern level(theta) in dB."""
    level = level_db_of_theta(np.abs(theta))[:, None] * np.ones(len(phi))
    e = 10.0 ** (level / 20.0)
    return far_components.FarFieldComponents(FREQUENCY, theta, phi, e + 0j, np.zeros_like(e),
                                             1.0)


def test_ripple_about_the_half_power_level_does_not_end_the_beam():
    # Falls to -3.5 dB at 20 deg, recovers to -2 dB at 25 deg (a truncation
    # ripple), then falls through -3 dB for good at 30 deg.
    knots = ([0, 20, 25, 30, 40, 80], [0, -3.5, -2.0, -3.0, -20.0, -30.0])
    figures = pattern_figures.figures(_synthetic(lambda t: np.interp(t, *knots)))
    for plane in ("theta", "phi"):
        assert figures["beamwidth_%s_plane_deg" % plane] == pytest.approx(60.0, abs=0.05)


@pytest.mark.parametrize("knots, width, sidelobe", [
    # A beam wider than the computed sector has no width and no sidelobe.
    (([0, 80], [0.0, -2.5]), None, None),
    # Main lobe, null at 30 deg (-40 dB), sidelobe of -18 dB at 40 deg.
    (([0, 10, 30, 40, 60, 80], [0, -3, -40, -18, -45, -50]), 20.0, -18.0),
    # A shoulder of less than the ripple margin is not a sidelobe.
    (([0, 10, 30, 35, 60, 80], [0, -3, -20, -18, -45, -50]), 20.0, None),
])
def test_width_and_sidelobe_of_shaped_patterns(knots, width, sidelobe):
    figures = pattern_figures.figures(_synthetic(lambda t: np.interp(t, *knots)))
    if width is None:
        assert figures["beamwidth_theta_plane_deg"] is None
    else:
        assert figures["beamwidth_theta_plane_deg"] == pytest.approx(width, abs=0.05)
    if sidelobe is None:
        assert figures["first_sidelobe_db"] is None
    else:
        assert figures["first_sidelobe_db"] == pytest.approx(sidelobe, abs=0.05)


@pytest.mark.parametrize("antenna, reference, xpd, axial_ratio, hand", [
    (synth.broadside_array(FREQUENCY, 4, 4, polarisation=45.0), 45.0, 200.0, 200.0, "linear"),
    (synth.broadside_array(FREQUENCY, 4, 4, polarisation=45.0), 0.0, 0.0, 200.0, "linear"),
    (synth.broadside_array(FREQUENCY, 4, 4, polarisation=30.0), None, 200.0, 200.0, "linear"),
    (synth.circular_element(FREQUENCY, "rhcp"), None, 0.0, 0.0, "right"),
    (synth.circular_element(FREQUENCY, "lhcp"), 0.0, 0.0, 0.0, "left"),
])
def test_polarisation_figures_at_the_peak(antenna, reference, xpd, axial_ratio, hand):
    components = far_components.from_antenna(antenna, THETA, PHI)
    figures = pattern_figures.figures(components, reference)
    assert figures["hand_at_peak"] == hand
    for key, expected in (("cross_polar_discrimination_db", xpd),
                          ("axial_ratio_at_peak_db", axial_ratio)):
        if expected >= 200.0:
            assert figures[key] > 200.0, key   # pure polarisation: rounding only
        else:
            assert figures[key] == pytest.approx(expected, abs=1e-6), key
    if hand != "linear":
        assert figures["circular_cross_polar_discrimination_db"] > 200.0
    if reference is None and hand == "linear":
        assert figures["cross_polar_reference_deg"] == pytest.approx(30.0, abs=1e-6)


def test_partly_elliptical_field_gives_its_axial_ratio_and_xpd():
    # Crossed dipoles with amplitudes 1 and 0.5 in quadrature: axial ratio 2
    # (6.02 dB); Ludwig-3 XPD against x is the same ratio; circular XPD is
    # (1 + 0.5) / (1 - 0.5) = 3.
    antenna = synth.DipoleArray(FREQUENCY, [[0.0, 0.0]], [[1e-3, -0.5e-3j, 0.0]])
    figures = pattern_figures.figures(far_components.from_antenna(antenna, THETA, PHI), 0.0)
    assert figures["axial_ratio_at_peak_db"] == pytest.approx(20 * math.log10(2.0), abs=1e-9)
    assert figures["cross_polar_discrimination_db"] == pytest.approx(20 * math.log10(2.0),
                                                                     abs=1e-9)
    assert figures["circular_cross_polar_discrimination_db"] == pytest.approx(
        20 * math.log10(3.0), abs=1e-9)
    assert figures["hand_at_peak"] == "right"


def test_efficiencies_above_one_are_warned_about():
    assert pattern_figures.efficiency_warnings(Parameters(10.0, 9.0, 40.0, 0.8, 0.9)) == []
    warnings = pattern_figures.efficiency_warnings(Parameters(10.0, 9.0, 40.0, 0.9, 1.2))
    assert len(warnings) == 1 and "radiation efficiency 1.200" in warnings[0]
    assert "total" not in warnings[0]
    # A receiver's ratio read as V/m: next to no power radiated.
    warnings = pattern_figures.efficiency_warnings(Parameters(-20.5, -20.5, -10.0, 0.0001, 0.0001))
    assert len(warnings) == 1 and "not in V/m" in warnings[0]


@pytest.mark.parametrize("polarisation", [30.0, "rhcp"])
@pytest.mark.parametrize("method", METHODS)
def test_components_from_a_library_map_match_the_exact_field(method, polarisation):
    # Slant and circular: a wrong sign of either component, of their relative
    # phase or of the phase reference fails by order one.
    antenna = synth.steered_array(FREQUENCY, 4, 4, 15.0, 30.0, polarisation=polarisation)
    grid = ScanGrid(41, 41, WAVELENGTH / 2, WAVELENGTH / 2, 3 * WAVELENGTH)
    ex, ey = antenna.scan(grid)
    with Session(method) as session:
        session.set_grid(grid.count_x, grid.count_y, grid.step_x, grid.step_y,
                         grid.scan_distance)
        session.set_near_field(ex, ey, frequency=FREQUENCY)
        far = session.far_field(81, 91)
    measured = far_components.from_far_field(far, FREQUENCY)
    exact = far_components.from_antenna(antenna, measured.theta_deg, measured.phi_deg,
                                        measured.radiated_power_w)
    strong = np.abs(exact.e_theta) ** 2 + np.abs(exact.e_phi) ** 2
    top = np.sqrt(strong.max())
    strong = strong > 0.1 * strong.max()
    # Magnitudes in volts and the complex components, absolute phase
    # included, to the accuracy of the transform of this truncated scan (a
    # few per cent).
    for m, e in ((measured.e_theta, exact.e_theta), (measured.e_phi, exact.e_phi)):
        assert np.abs(np.abs(m) - np.abs(e))[strong].max() < 0.06 * top
        assert np.abs(m - e)[strong].max() < 0.1 * top
    assert measured.absolute_phase is True


@pytest.mark.parametrize("antenna", ARRAYS)
def test_figures_are_the_same_bits_wherever_the_arrays_lie_in_memory(antenna):
    """numpy evaluates some functions in two ways that differ in the last bit
    (vector and scalar code) and takes the scalar one when it thinks an input
    and the output overlap, which depends on where the allocator put them;
    the figures of a map must not. Arrays of many sizes are kept and freed
    around each evaluation, so that the temporaries land in many places."""
    components = far_components.from_antenna(antenna, THETA[::4], PHI[::5])
    found, kept = set(), []
    for n in range(60):
        kept.append(np.empty(7 + 61 * n))
        if n % 3 == 0:
            kept = kept[::2]
        figures = pattern_figures.figures(components)
        found.add(tuple(figures[k] for k in sorted(figures) if k.startswith(("beam", "first"))))
    assert len(found) == 1
