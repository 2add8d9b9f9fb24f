"""Polarisation of a far field from its complex components E_theta, E_phi.

Every function takes complex arrays (broadcast together) of the far-field
components along the IEEE theta and phi unit vectors, time convention
exp(+j omega t), and returns arrays of the same shape. Angles are degrees.

- Circular parts (IEEE Std 145): E_R = (E_theta + j E_phi) / sqrt(2) and
  E_L = (E_theta - j E_phi) / sqrt(2), so that E = E_R r_hat + E_L l_hat with
  r_hat = (theta_hat - j phi_hat) / sqrt(2). A right-hand field turns from
  theta_hat towards phi_hat: clockwise for an observer looking along the
  direction of propagation.
- Ludwig-3 (third definition): for a reference polarisation at `reference`
  degrees from x towards y, the co-polar unit vector of direction
  (theta, phi) is cos(phi - reference) theta_hat - sin(phi - reference) phi_hat
  and the cross-polar one sin(phi - reference) theta_hat + cos(phi - reference)
  phi_hat. On boresight they are the reference direction and the direction 90
  degrees from it.
- The ellipse: axial ratio (|E_R| + |E_L|) / ||E_R| - |E_L|| (linear, 1 for a
  circle, infinite for a line), tilt of the major axis from theta_hat towards
  phi_hat in [-90, 90) degrees, hand +1 right, -1 left, 0 linear.

A signed theta (negative theta at phi standing for +|theta| at phi + 180
degrees, as in the maps) flips both unit vectors; no magnitude, hand, axial
ratio, tilt or Ludwig-3 magnitude changes.
"""

import math

import numpy as np

from ..constants import FREE_SPACE_IMPEDANCE

# |S3| / S0 below which a field counts as linear (no hand): fields computed
# in double precision leave about 1e-16 there when they are linear.
LINEAR_HAND_MARGIN = 1e-9


def _pair(e_theta, e_phi):
    return np.broadcast_arrays(np.asarray(e_theta, dtype=complex),
                               np.asarray(e_phi, dtype=complex))


def circular(e_theta, e_phi):
    """(E_R, E_L): the right- and left-hand circular components."""
    e_theta, e_phi = _pair(e_theta, e_phi)
    scale = 1.0 / math.sqrt(2.0)
    return (e_theta + 1j * e_phi) * scale, (e_theta - 1j * e_phi) * scale


def ludwig3(e_theta, e_phi, phi_deg, reference_deg):
    """(E_co, E_cross): the Ludwig-3 components for a reference polarisation
    at reference_deg from x towards y, at azimuths phi_deg (broadcast)."""
    e_theta, e_phi = _pair(e_theta, e_phi)
    a = np.radians(np.asarray(phi_deg, dtype=float) - float(reference_deg))
    c, s = np.cos(a), np.sin(a)
    return c * e_theta - s * e_phi, s * e_theta + c * e_phi


def stokes(e_theta, e_phi):
    """(S0, S1, S2, S3) in the theta-phi basis: S0 = |E_theta|^2 + |E_phi|^2,
    S1 = |E_theta|^2 - |E_phi|^2, S2 = 2 Re(E_theta conj(E_phi)),
    S3 = 2 Im(E_theta conj(E_phi)) (positive for a right-hand field)."""
    e_theta, e_phi = _pair(e_theta, e_phi)
    p_theta, p_phi = np.abs(e_theta) ** 2, np.abs(e_phi) ** 2
    product = e_theta * np.conj(e_phi)
    return p_theta + p_phi, p_theta - p_phi, 2.0 * product.real, 2.0 * product.imag


def axial_ratio(e_theta, e_phi):
    """Major over minor axis of the ellipse, linear (inf for a linear field,
    nan where there is no field)."""
    right, left = (np.abs(c) for c in circular(e_theta, e_phi))
    with np.errstate(divide="ignore", invalid="ignore"):
        return (right + left) / np.abs(right - left)


def tilt(e_theta, e_phi):
    """Angle of the major axis from theta_hat towards phi_hat, degrees in
    [-90, 90); meaningless where the field is circular."""
    _, s1, s2, _ = stokes(e_theta, e_phi)
    angle = 0.5 * np.degrees(np.arctan2(s2, s1))
    return (angle + 90.0) % 180.0 - 90.0


def hand(e_theta, e_phi, margin=LINEAR_HAND_MARGIN):
    """+1 right-hand, -1 left-hand, 0 where the field is linear (|S3| at most
    margin * S0) or zero; int8."""
    s0, _, _, s3 = stokes(e_theta, e_phi)
    with np.errstate(invalid="ignore"):
        handed = np.abs(s3) > margin * s0
    return np.where(handed, np.sign(s3), 0).astype(np.int8)


def intensity(e_theta, e_phi):
    """Radiation intensity in W/sr of a far field r E exp(+j k r) in volts."""
    s0 = stokes(e_theta, e_phi)[0]
    return s0 / (2.0 * FREE_SPACE_IMPEDANCE)


def decibels(power_ratio):
    """10 log10 of a linear power ratio (-inf for 0)."""
    with np.errstate(divide="ignore", invalid="ignore"):
        return 10.0 * np.log10(power_ratio)


def directivity_db(component, power_watts):
    """Directivity in dBi of one far-field component (volts) against a
    radiated power in watts: 4 pi |component|^2 / (2 eta0 power)."""
    power = np.abs(np.asarray(component)) ** 2 / (2.0 * FREE_SPACE_IMPEDANCE)
    return decibels(4.0 * math.pi * power / power_watts)
