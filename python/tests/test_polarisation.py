"""Polarisation from complex far fields, against the exact fields of dipoles
and the closed forms of their polarisation (no transform involved)."""

import math

import numpy as np
import pytest

from tavrel.patterns import polarisation
from tavrel import synth

from conftest import FREQUENCY

# Upper hemisphere, signed theta as in the maps, with the poles' neighbours.
THETA = np.linspace(-89.0, 89.0, 90)
PHI = np.linspace(0.0, 180.0, 37)
T, P = np.meshgrid(THETA, PHI, indexing="ij")


def exact(antenna, theta_deg=T, phi_deg=P):
    return antenna.far_field(np.radians(theta_deg), np.radians(phi_deg))


def wrapped(degrees):
    return (np.asarray(degrees) + 90.0) % 180.0 - 90.0


def ludwig3_unit_vectors(theta_deg, phi_deg, reference_deg):
    """Ludwig's third definition in Cartesian components: the co-polar vector
    of an x reference is (cos t cos^2 p + sin^2 p, (cos t - 1) sin p cos p,
    -sin t cos p); another reference turns the whole picture about z."""
    t = np.radians(theta_deg)
    p = np.radians(phi_deg - reference_deg)
    ct, st, cp, sp = np.cos(t), np.sin(t), np.cos(p), np.sin(p)
    co = [ct * cp * cp + sp * sp, (ct - 1.0) * sp * cp, -st * cp]
    cross = [(ct - 1.0) * sp * cp, ct * sp * sp + cp * cp, -st * sp]
    r = math.radians(reference_deg)

    def turn(v):
        return [math.cos(r) * v[0] - math.sin(r) * v[1], math.sin(r) * v[0] + math.cos(r) * v[1],
                v[2]]
    return turn(co), turn(cross)


def cartesian(antenna, theta_deg, phi_deg):
    e_theta, e_phi = exact(antenna, theta_deg, phi_deg)
    _, t, p = synth.unit_vectors(np.radians(theta_deg), np.radians(phi_deg))
    return [e_theta * t[i] + e_phi * p[i] for i in range(3)]


ANTENNAS = {
    "x dipole": synth.single_dipole(FREQUENCY, 0.0),
    "slant array": synth.planar_array(FREQUENCY, 3, 2, polarisation=30.0, taper="cosine"),
    "steered rhcp": synth.planar_array(FREQUENCY, 4, 4, polarisation="rhcp", steer_theta=25.0,
                                       steer_phi=60.0),
    "y dipole": synth.single_dipole(FREQUENCY, 90.0),
}


@pytest.mark.parametrize("name", sorted(ANTENNAS))
@pytest.mark.parametrize("reference", [0.0, 45.0, 90.0, -30.0])
def test_ludwig3_is_the_projection_on_ludwigs_cartesian_vectors(name, reference):
    antenna = ANTENNAS[name]
    e_theta, e_phi = exact(antenna)
    co, cross = polarisation.ludwig3(e_theta, e_phi, P, reference)
    e = cartesian(antenna, T, P)
    unit_co, unit_cross = ludwig3_unit_vectors(T, P, reference)
    scale = np.sqrt(np.abs(e_theta) ** 2 + np.abs(e_phi) ** 2).max()
    assert np.abs(co - sum(u * c for u, c in zip(unit_co, e))).max() < 1e-12 * scale
    assert np.abs(cross - sum(u * c for u, c in zip(unit_cross, e))).max() < 1e-12 * scale


@pytest.mark.parametrize("slant", [0.0, 30.0, 90.0, -45.0])
def test_slant_dipole_has_ludwigs_closed_form_co_and_cross(slant):
    # An electric dipole at `slant`, reference `slant`:
    # co ~ cos t cos^2 p + sin^2 p, cross ~ sin p cos p (cos t - 1), p = phi - slant.
    antenna = synth.single_dipole(FREQUENCY, slant)
    e_theta, e_phi = exact(antenna)
    co, cross = polarisation.ludwig3(e_theta, e_phi, P, slant)
    t, p = np.radians(T), np.radians(P - slant)
    shape_co = np.cos(t) * np.cos(p) ** 2 + np.sin(p) ** 2
    shape_cross = np.sin(p) * np.cos(p) * (np.cos(t) - 1.0)
    k = co[45, 0] / shape_co[45, 0]   # theta ~ 0.99 deg: the common factor
    assert np.allclose(co, k * shape_co, rtol=0, atol=1e-12 * abs(k))
    assert np.allclose(cross, k * shape_cross, rtol=0, atol=1e-12 * abs(k))
    # The ellipse of a linear field: a line at the slant seen from the direction.
    assert np.all(polarisation.hand(e_theta, e_phi) == 0)
    assert np.all(polarisation.axial_ratio(e_theta, e_phi) > 1e6)
    boresight = np.abs(T) < 1.5
    assert np.allclose(wrapped(polarisation.tilt(e_theta, e_phi) - (slant - P))[boresight], 0.0,
                       atol=1.0)


@pytest.mark.parametrize("name, sign", [("rhcp", +1), ("lhcp", -1)])
def test_crossed_dipoles_have_axial_ratio_sec_theta_and_their_hand(name, sign):
    # E_theta ~ cos t g, E_phi ~ -+j g: an ellipse of axial ratio 1 / cos t,
    # major axis along phi_hat, the hand of the element everywhere in front.
    antenna = synth.circular_element(FREQUENCY, name)
    e_theta, e_phi = exact(antenna)
    ratio = polarisation.axial_ratio(e_theta, e_phi)
    assert np.allclose(ratio, 1.0 / np.cos(np.radians(T)), rtol=1e-9)
    assert np.all(polarisation.hand(e_theta, e_phi) == sign)
    right, left = polarisation.circular(e_theta, e_phi)
    wanted, unwanted = (right, left) if sign > 0 else (left, right)
    on_axis = np.abs(T) < 1.5
    assert np.all(np.abs(unwanted[on_axis]) < 1e-3 * np.abs(wanted[on_axis]))
    shaped = np.abs(T) > 5.0
    assert np.allclose(np.abs(wrapped(polarisation.tilt(e_theta, e_phi)[shaped] + 90.0)), 0.0,
                       atol=1e-6)
    s0, _, _, s3 = polarisation.stokes(e_theta, e_phi)
    assert np.all(np.sign(s3) == sign)
    assert np.allclose(np.abs(right) ** 2 + np.abs(left) ** 2, s0, rtol=1e-12)


def test_signed_theta_describes_the_same_ellipse_as_the_mirrored_direction():
    antenna = ANTENNAS["steered rhcp"]
    negative = T < 0
    signed = exact(antenna, T[negative], P[negative])
    mirrored = exact(antenna, -T[negative], P[negative] + 180.0)
    assert np.allclose(signed[0], -mirrored[0]) and np.allclose(signed[1], -mirrored[1])
    for function in (polarisation.axial_ratio, polarisation.hand):
        assert np.allclose(function(*signed), function(*mirrored))
    assert np.allclose(wrapped(polarisation.tilt(*signed) - polarisation.tilt(*mirrored)), 0.0,
                       atol=1e-9)
    co_signed = polarisation.ludwig3(*signed, P[negative], 45.0)[0]
    co_mirrored = polarisation.ludwig3(*mirrored, P[negative] + 180.0, 45.0)[0]
    assert np.allclose(np.abs(co_signed), np.abs(co_mirrored))


def test_no_field_has_no_hand_and_an_undefined_axial_ratio():
    zero = np.zeros(3, complex)
    assert np.all(polarisation.hand(zero, zero) == 0)
    with np.errstate(invalid="ignore"):
        assert np.all(np.isnan(polarisation.axial_ratio(zero, zero)))
    assert np.all(polarisation.directivity_db(zero, 1.0) == -np.inf)


def test_directivity_of_the_components_adds_up_to_the_exact_directivity():
    antenna = ANTENNAS["slant array"]
    e_theta, e_phi = exact(antenna)
    power = 2.0 * antenna.sector_power(90.0)   # both half spaces of a planar array
    total = polarisation.directivity_db(np.sqrt(np.abs(e_theta) ** 2 + np.abs(e_phi) ** 2),
                                        power)
    expected = 10 * np.log10(4 * math.pi * antenna.intensity(np.radians(T), np.radians(P))
                             / power)
    assert np.allclose(total, expected, rtol=0, atol=1e-9)
    parts = [polarisation.directivity_db(c, power) for c in (e_theta, e_phi)]
    assert np.allclose(10 ** (parts[0] / 10) + 10 ** (parts[1] / 10), 10 ** (total / 10))
