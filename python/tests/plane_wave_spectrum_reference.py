"""A numpy reference of the far field, radiated power and directivity of a
far field known through its plane-wave spectrum, for the reference
transforms beside the tests (plane_wave_reference.py,
source_reconstruction_reference.py); the package computes them in the field
library.

Conventions (those of the field-level library): time factor exp(+j omega t);
the spectrum of the field on the plane z = d is
    A_t(K) = exp(+j gamma d) integral of E_t(x, y) exp(+j (kx x + ky y)) dx dy,
the far field r E exp(+j k r) in volts is
    E_theta = (j k / 2 pi)(A_x cos phi + A_y sin phi),
    E_phi   = (j k / 2 pi) cos(theta)(A_y cos phi - A_x sin phi),
with IEEE theta/phi unit vectors and phases referred to the scan's
coordinate origin.

Radiated power: the power through the scan plane, (1/2 eta) times the
integral of |E|^2 over the forward hemisphere, by Gauss-Legendre quadrature
in theta and the periodic trapezoidal rule in phi with node counts from the
radiating extent, independent of any direction grid a caller asks for.
Directivity 4 pi U / P.

The plane-wave method itself, probe-corrected, is the field library's
(tavrel.plane_wave_transform).
"""

import math

import numpy as np

from tavrel.constants import FREE_SPACE_IMPEDANCE, SPEED_OF_LIGHT

DIRECTION_BLOCK = 4096


def planar_sum(values, x_mm, y_mm, kx, ky):
    """sum over the grid of values[iy, ix] exp(+j (kx x + ky y)) for every
    direction (kx, ky in rad/m, 1-D arrays of one length), separated along
    the axes: countX + countY phase factors per direction."""
    x = np.asarray(x_mm, float) / 1000.0
    y = np.asarray(y_mm, float) / 1000.0
    out = np.empty(len(kx), complex)
    for start in range(0, len(kx), DIRECTION_BLOCK):
        stop = min(start + DIRECTION_BLOCK, len(kx))
        px = np.exp(1j * np.outer(x, kx[start:stop]))
        py = np.exp(1j * np.outer(y, ky[start:stop]))
        out[start:stop] = np.einsum("yd,yd->d", py, values @ px)
    return out


def directions(theta_deg, phi_deg):
    """Flattened radians and broadcast shape of theta, phi given in degrees."""
    theta, phi = np.broadcast_arrays(np.asarray(theta_deg, float), np.asarray(phi_deg, float))
    return np.radians(theta).ravel(), np.radians(phi).ravel(), theta.shape


class FarFieldSpectrum:
    """Common part of a far field known through its plane-wave spectrum:
    subclasses define `_far_field(theta, phi)` (radians, 1-D) returning
    (E_theta, E_phi) in volts, and `extent_mm` (the size of the radiating
    region, for the quadrature's node counts)."""

    frequency = None
    extent_mm = 0.0

    @property
    def wavenumber(self):
        return 2.0 * math.pi * self.frequency / SPEED_OF_LIGHT

    def far_field(self, theta_deg, phi_deg):
        """(E_theta, E_phi), complex volts, at directions in degrees (theta in
        [0, 90], or signed theta as the maps use; arrays broadcast together)."""
        theta, phi, shape = directions(theta_deg, phi_deg)
        e_theta, e_phi = self._far_field(theta, phi)
        return e_theta.reshape(shape), e_phi.reshape(shape)

    def intensity(self, theta_deg, phi_deg):
        """Radiation intensity, W/sr."""
        e_theta, e_phi = self.far_field(theta_deg, phi_deg)
        return (np.abs(e_theta) ** 2 + np.abs(e_phi) ** 2) / (2.0 * FREE_SPACE_IMPEDANCE)

    def quadrature(self):
        """Gauss-Legendre nodes in theta over [0, 90] degrees and uniform phi:
        (theta_rad, phi_rad, weights) of the hemisphere's solid angle. Enough
        nodes for the spectrum's oscillation over the radiating extent."""
        size = max(self.extent_mm, 1e-9) / (SPEED_OF_LIGHT / self.frequency * 1000.0)
        count_theta = int(32 + 2.0 * math.ceil(size))
        count_phi = int(32 + 2.0 * math.ceil(math.pi * size)) * 2
        nodes, weights = np.polynomial.legendre.leggauss(count_theta)
        theta = 0.25 * math.pi * (nodes + 1.0)
        phi = np.arange(count_phi) * (2.0 * math.pi / count_phi)
        w = np.outer(0.25 * math.pi * weights * np.sin(theta),
                     np.full(count_phi, 2.0 * math.pi / count_phi))
        return theta, phi, w

    def radiated_power(self):
        """Power through the scan plane, W (for fields in V/m)."""
        theta, phi, w = self.quadrature()
        t, p = np.meshgrid(theta, phi, indexing="ij")
        e_theta, e_phi = self._far_field(t.ravel(), p.ravel())
        u = (np.abs(e_theta) ** 2 + np.abs(e_phi) ** 2) / (2.0 * FREE_SPACE_IMPEDANCE)
        return float(np.sum(u * w.ravel()))

    def directivity(self, theta_deg, phi_deg, power=None):
        """Directivity in dBi at directions in degrees, normalised by the
        radiated power of the spectrum quadrature."""
        power = self.radiated_power() if power is None else power
        with np.errstate(divide="ignore"):
            return 10.0 * np.log10(4.0 * math.pi * self.intensity(theta_deg, phi_deg) / power)


