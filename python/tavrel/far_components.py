"""Complex far-field components on a direction grid: what the batch engine,
the pattern figures, the campaign store and the exports work from.

A FarFieldComponents holds E_theta and E_phi of r E exp(+j k r) in volts,
indexed [theta, phi] on a grid of signed theta and phi in degrees (the grid
of a map: theta from -80 to +80, phi from 0 to 180), with the frequency and
the radiated power that normalises them.

Sources:
- from_far_field(far): a map of Session.far_field(). Where the map carries
  complex components (far.e_theta, far.e_phi) they are used as they are.
  Otherwise they are rebuilt from the map's power patterns: |E_theta| and
  |E_phi| from the E_theta and E_phi directivities and the radiated power,
  their relative phase from Re(E_theta conj E_phi) and the difference of the
  circular parts. The phase common to both components is then unknown and set
  so that the stronger component is real and positive in every direction
  (absolute_phase is False); every power, ratio and polarisation figure is
  unaffected, a phase pattern is not.
- from_antenna(antenna, theta_deg, phi_deg): the exact far field of a
  tavrel.synth dipole array.
"""

import math
from dataclasses import dataclass

import numpy as np

from .synth import FREE_SPACE_IMPEDANCE


@dataclass
class FarFieldComponents:
    frequency: float            # Hz
    theta_deg: np.ndarray       # (T,) signed theta
    phi_deg: np.ndarray         # (P,)
    e_theta: np.ndarray         # (T, P) complex, volts
    e_phi: np.ndarray           # (T, P) complex, volts
    radiated_power_w: float     # W, the power the directivity is relative to
    absolute_phase: bool = True

    @property
    def shape(self):
        return self.e_theta.shape

    def intensity(self):
        """Radiation intensity in W/sr, [theta, phi]."""
        return (np.abs(self.e_theta) ** 2 + np.abs(self.e_phi) ** 2) / (2.0 * FREE_SPACE_IMPEDANCE)

    def directivity_scale(self):
        """Factor that turns |E|^2 (V^2) into linear directivity."""
        return 4.0 * math.pi / (2.0 * FREE_SPACE_IMPEDANCE * self.radiated_power_w)

    def circular(self):
        """(E_rhc, E_lhc): E_rhc = (E_theta + j E_phi)/sqrt 2 (IEEE right hand,
        time dependence exp(+j omega t)), E_lhc = (E_theta - j E_phi)/sqrt 2."""
        s = 1.0 / math.sqrt(2.0)
        return (self.e_theta + 1j * self.e_phi) * s, (self.e_theta - 1j * self.e_phi) * s

    def ludwig3(self, reference_deg):
        """(E_co, E_cx) of Ludwig's third definition for a reference
        polarisation reference_deg from x towards y."""
        a = np.radians(self.phi_deg)[None, :] - math.radians(reference_deg)
        c, s = np.cos(a), np.sin(a)
        return c * self.e_theta - s * self.e_phi, s * self.e_theta + c * self.e_phi


def from_antenna(antenna, theta_deg, phi_deg, radiated_power_w=None):
    """Exact components of a tavrel.synth.DipoleArray on the grid. The
    radiated power defaults to the power into the computed sector."""
    theta_deg = np.asarray(theta_deg, float)
    phi_deg = np.asarray(phi_deg, float)
    t, p = np.meshgrid(np.radians(theta_deg), np.radians(phi_deg), indexing="ij")
    e_theta, e_phi = antenna.far_field(t, p)
    if radiated_power_w is None:
        radiated_power_w = antenna.sector_power()
    return FarFieldComponents(antenna.frequency, theta_deg, phi_deg, e_theta, e_phi,
                              float(radiated_power_w))


def from_far_field(far, frequency):
    """Components of a map of Session.far_field() at `frequency` (Hz)."""
    power_w = 10.0 ** ((far.radiated_power_dbm - 30.0) / 10.0)
    theta_deg = np.asarray(far.theta_deg, float)
    phi_deg = np.asarray(far.phi_deg, float)
    if getattr(far, "e_theta", None) is not None and getattr(far, "e_phi", None) is not None:
        return FarFieldComponents(frequency, theta_deg, phi_deg, np.asarray(far.e_theta, complex),
                                  np.asarray(far.e_phi, complex), power_w)
    to_volts2 = 2.0 * FREE_SPACE_IMPEDANCE * power_w / (4.0 * math.pi)
    with np.errstate(over="ignore"):
        p_theta = 10.0 ** (far.directivity_theta / 10.0) * to_volts2
        p_phi = 10.0 ** (far.directivity_phi / 10.0) * to_volts2
        p_right = 10.0 ** (far.directivity_rhcp / 10.0) * to_volts2
        p_left = 10.0 ** (far.directivity_lhcp / 10.0) * to_volts2
    cross = far._physical["cross"] * to_volts2
    # E_theta conj(E_phi) = X + jY; |E_rhc|^2 - |E_lhc|^2 = 2 Im(E_theta conj E_phi).
    product = cross + 0.5j * (p_right - p_left)
    # Keep the product consistent with the magnitudes (single-precision maps).
    size = np.abs(product)
    bound = np.sqrt(p_theta * p_phi)
    with np.errstate(invalid="ignore", divide="ignore"):
        product = np.where(size > bound, product * (bound / size), product)
        theta_major = p_theta >= p_phi
        a_theta = np.sqrt(p_theta)
        a_phi = np.sqrt(p_phi)
        e_theta = np.where(theta_major, a_theta,
                           np.where(a_phi > 0, product / np.where(a_phi > 0, a_phi, 1.0), 0.0))
        e_phi = np.where(theta_major,
                         np.where(a_theta > 0, np.conj(product) / np.where(a_theta > 0, a_theta,
                                                                             1.0), 0.0),
                         a_phi)
    return FarFieldComponents(frequency, theta_deg, phi_deg, e_theta.astype(complex),
                              e_phi.astype(complex), power_w, absolute_phase=False)
