"""The synthetic antennas are the reference of the physics tests: check them
against physics that does not share their formulas."""

import math

import numpy as np
import pytest

from tavrel import synth
from tavrel.constants import FREE_SPACE_IMPEDANCE

from conftest import FREQUENCY, WAVELENGTH

ETA = FREE_SPACE_IMPEDANCE


def magnetic_field(antenna, x, y, z):
    """H = curl A of the dipoles, A = M exp(-jkR) / (4 pi R), from its own formula."""
    k = antenna.wavenumber
    h = [np.zeros(np.shape(x), complex) for _ in range(3)]
    for (px, py, pz), m in zip(antenna.positions / 1000.0, antenna.moments):
        d = np.array([x - px, y - py, z - pz], dtype=float)
        r = np.sqrt((d ** 2).sum(axis=0))
        grad = -(1 + 1j * k * r) * np.exp(-1j * k * r) / (4 * math.pi * r ** 3) * d
        h[0] += grad[1] * m[2] - grad[2] * m[1]
        h[1] += grad[2] * m[0] - grad[0] * m[2]
        h[2] += grad[0] * m[1] - grad[1] * m[0]
    return h


@pytest.mark.parametrize("distance_wavelengths", [0.3, 1.0, 4.0])
def test_near_field_is_curl_of_magnetic_field(distance_wavelengths):
    # Ampere: E = curl H / (j omega eps0) = eta curl H / (j k), by central differences.
    antenna = synth.planar_array(FREQUENCY, 2, 1, polarisation=35.0, steer_theta=10.0)
    point = np.array([4.0, -7.0, distance_wavelengths * WAVELENGTH]) / 1000.0
    step = WAVELENGTH / 1000.0 * 1e-5  # metres: (k step)^2 / 6 stays below 1e-9
    k = antenna.wavenumber

    def derivative(component, axis):
        offset = np.zeros(3)
        offset[axis] = step
        ahead = magnetic_field(antenna, *(point + offset))[component]
        behind = magnetic_field(antenna, *(point - offset))[component]
        return (ahead - behind) / (2 * step)

    curl = [derivative(2, 1) - derivative(1, 2), derivative(0, 2) - derivative(2, 0),
            derivative(1, 0) - derivative(0, 1)]
    expected = np.array([ETA * c / (1j * k) for c in curl])
    e = np.array(antenna.field(*(point * 1000.0)))
    assert np.allclose(e, expected, rtol=1e-6, atol=1e-6 * np.abs(e).max())


def test_far_field_is_the_limit_of_the_near_field():
    antenna = synth.planar_array(FREQUENCY, 3, 2, polarisation="rhcp", steer_theta=15.0)
    theta, phi = np.array([0.3, -0.7, 1.2]), np.array([0.4, 2.0, 3.0])
    distance = 1e7  # mm
    r, t, p = synth.unit_vectors(theta, phi)
    e = antenna.field(*(distance * c for c in r))
    scale = distance / 1000.0 * np.exp(1j * antenna.wavenumber * distance / 1000.0)
    e_theta, e_phi = antenna.far_field(theta, phi)
    assert np.allclose(sum(a * b for a, b in zip(e, t)) * scale, e_theta, rtol=1e-5)
    assert np.allclose(sum(a * b for a, b in zip(e, p)) * scale, e_phi, rtol=1e-5)
    assert np.all(np.abs(sum(a * b for a, b in zip(e, r))) * distance / 1000 < 1e-4 * np.abs(e_theta))


def test_sector_power_of_a_single_dipole_is_analytic():
    moment = 2e-3
    dipole = synth.single_dipole(FREQUENCY, 0.0, moment)
    k = dipole.wavenumber
    c = math.cos(math.radians(80.0))
    # U = eta k^2 M^2 / (32 pi^2) (1 - sin^2 theta cos^2 phi), integrated over the cone.
    angular = 2 * math.pi * (1 - c) - math.pi * (2.0 / 3.0 - c + c ** 3 / 3.0)
    expected = ETA * k ** 2 * moment ** 2 / (32 * math.pi ** 2) * angular
    assert dipole.sector_power() == pytest.approx(expected, rel=1e-10)
    total = ETA * k ** 2 * moment ** 2 / (12 * math.pi)
    assert dipole.sector_power(90.0) == pytest.approx(total / 2, rel=1e-10)


@pytest.mark.parametrize("hand, sign", [("rhcp", +1), ("lhcp", -1)])
def test_circular_element_turns_with_its_hand_about_the_wave(hand, sign):
    element = synth.circular_element(FREQUENCY, hand)
    e_theta, e_phi = element.far_field(np.array([0.0]), np.array([0.0]))
    # Broadside theta_hat = x, phi_hat = y: follow the real field over a quarter period.
    field = np.array([e_theta[0], e_phi[0]])
    now, later = np.real(field), np.real(field * 1j)
    turn = now[0] * later[1] - now[1] * later[0]   # z component of now x later
    assert np.sign(turn) == sign
    opposite = e_theta - 1j * e_phi if hand == "rhcp" else e_theta + 1j * e_phi
    assert abs(opposite[0]) < 1e-12 * abs(e_theta[0])


def test_steered_array_points_its_beam_at_the_steering_direction():
    antenna = synth.steered_array(FREQUENCY, 10, 10, theta=25.0, phi=60.0, polarisation=90.0)
    theta = np.radians(np.linspace(0, 60, 121))[:, None]
    phi = np.radians(np.linspace(0, 120, 241))[None, :]
    u = antenna.intensity(theta, phi)
    i, j = np.unravel_index(np.argmax(u), u.shape)
    assert math.degrees(theta[i, 0]) == pytest.approx(25.0, abs=1.0)
    assert math.degrees(phi[0, j]) == pytest.approx(60.0, abs=2.0)


def test_library_rule_directivity_stays_near_the_exact_directivity():
    antenna = synth.planar_array(FREQUENCY, 6, 6, taper="cosine")
    theta, phi = synth.library_grid()
    u = antenna.intensity(theta[:, None], phi[None, :])
    exact = synth.sector_directivity(u, theta, phi, "exact", antenna.sector_power())
    for rule in ("pw", "srm"):
        assert np.nanmax(np.abs(synth.sector_directivity(u, theta, phi, rule) - exact)) < 0.05
    with pytest.raises(ValueError):
        synth.sector_directivity(u, theta, phi, "trapezoid")


def test_invalid_antenna_arguments_are_refused():
    with pytest.raises(ValueError, match="polarisation"):
        synth.planar_array(FREQUENCY, 2, 2, polarisation="elliptic")
    with pytest.raises(ValueError, match="taper"):
        synth.planar_array(FREQUENCY, 2, 2, taper="hamming")
    with pytest.raises(ValueError, match="moments"):
        synth.DipoleArray(FREQUENCY, [[0, 0]], [[1, 0]])
