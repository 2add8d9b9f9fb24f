"""Complex far-field components on a direction grid: what the batch engine,
the pattern figures, the campaign store and the exports work from.

A FarFieldComponents holds E_theta and E_phi of r E exp(+j k r) in volts,
indexed [theta, phi] on a grid of signed theta and phi in degrees (the grid
of a map: theta from -80 to +80, phi from 0 to 180), with the frequency and
the radiated power that normalises them.

Sources:
- from_far_field(far): a map of Session.far_field(), whose complex
  components (far.e_theta, far.e_phi, with their absolute phase referred to
  the scan's coordinate origin) are taken as they are.
- from_antenna(antenna, theta_deg, phi_deg): the exact far field of a
  tavrel.synth dipole array.
"""

import math
from dataclasses import dataclass

import numpy as np

from ..constants import FREE_SPACE_IMPEDANCE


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
    return FarFieldComponents(frequency, np.asarray(far.theta, float),
                              np.asarray(far.phi, float), np.asarray(far.e_theta, complex),
                              np.asarray(far.e_phi, complex), power_w)
