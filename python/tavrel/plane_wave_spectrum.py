"""The plane-wave spectrum of a scan, probe-corrected, and the far field,
radiated power and directivity it gives.

Conventions (those of the field-level library): time factor exp(+j omega t);
the spectrum of the field on the plane z = d is
    A_t(K) = exp(+j gamma d) integral of E_t(x, y) exp(+j (kx x + ky y)) dx dy,
the far field r E exp(+j k r) in volts is
    E_theta = (j k / 2 pi)(A_x cos phi + A_y sin phi),
    E_phi   = (j k / 2 pi) cos(theta)(A_y cos phi - A_x sin phi),
with IEEE theta/phi unit vectors and phases referred to the scan's
coordinate origin. A probe's outputs V_x, V_y (see tavrel.probe) have the
spectra I_c(K) = A(K) . S'_c(K); writing A = (2 pi / (j k cos theta))
(E_theta theta^ + E_phi phi^) turns the two channels into a 2 x 2 system for
(E_theta, E_phi) in every direction, free of the 1/gamma of A_z:
    [theta^.S'_x  phi^.S'_x] [E_theta]                    [I_x]
    [theta^.S'_y  phi^.S'_y] [E_phi  ] = (j k cos theta / 2 pi) [I_y].
An ideal probe (S' = x^, y^ projected) gives back the textbook transform.

Radiated power: the power through the scan plane, (1/2 eta) times the
integral of |E|^2 over the forward hemisphere (Parseval on the propagating
spectrum), by Gauss-Legendre quadrature in theta and the periodic trapezoidal
rule in phi with node counts from the scan size, independent of any direction
grid a caller asks for. Directivity 4 pi U / P.

This module is the numerical reference of the probe correction; it holds no
state beyond its inputs and evaluates any list of directions.
"""

import math

import numpy as np

from .synth import FREE_SPACE_IMPEDANCE, SPEED_OF_LIGHT

WEIGHTS = ("rectangle", "trapezoid", "taper")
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


def scan_weights(count_x, count_y, rule="rectangle", taper_fraction=0.1):
    """Quadrature weights (count_y, count_x) of the scan sum: "rectangle" (every
    sample the full cell), "trapezoid" (edge samples half, corners a quarter)
    or "taper" (a cosine edge taper over taper_fraction of each side, which
    trades a little resolution for lower truncation ripple)."""
    if rule not in WEIGHTS:
        raise ValueError("weights must be one of %s, not %r" % (", ".join(WEIGHTS), rule))

    def axis(n):
        w = np.ones(n)
        if rule == "trapezoid":
            w[0] = w[-1] = 0.5
        elif rule == "taper":
            ramp = max(1, int(round(taper_fraction * n)))
            t = (np.arange(ramp) + 0.5) / ramp
            w[:ramp] = 0.5 * (1.0 - np.cos(math.pi * t))
            w[n - ramp:] = w[:ramp][::-1]
        return w

    return np.outer(axis(count_y), axis(count_x))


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


class PlaneWaveTransform(FarFieldSpectrum):
    """The probe-corrected plane-wave transform of two probe channels.

    vx, vy: the probe outputs (count_y, count_x) of the x and y channel;
    x_mm, y_mm: the sample coordinates (1-D); distance_mm: scan plane to
    antenna aperture; probe: a tavrel.probe.Probe for the x channel;
    probe_y: a second probe for the y channel (default: the same probe turned
    +90 degrees, as tavrel.probe mounts it); weights: "rectangle" (default),
    "trapezoid" or "taper"."""

    def __init__(self, vx, vy, x_mm, y_mm, distance_mm, frequency, probe, probe_y=None,
                 weights="rectangle"):
        self.vx = np.asarray(vx, complex)
        self.vy = np.asarray(vy, complex)
        self.x_mm = np.asarray(x_mm, float)
        self.y_mm = np.asarray(y_mm, float)
        if self.vx.shape != (len(self.y_mm), len(self.x_mm)) or self.vy.shape != self.vx.shape:
            raise ValueError("PlaneWaveTransform: vx and vy must be (count_y, count_x) = (%d, %d)"
                             % (len(self.y_mm), len(self.x_mm)))
        self.distance_mm = float(distance_mm)
        self.frequency = float(frequency)
        self.probe = probe
        self.probe_y = probe_y
        self.weights = weights
        w = scan_weights(len(self.x_mm), len(self.y_mm), weights)
        cell = abs(self._step(self.x_mm) * self._step(self.y_mm)) / 1e6
        self._wx = w * self.vx * cell
        self._wy = w * self.vy * cell
        self.extent_mm = max(np.ptp(self.x_mm), np.ptp(self.y_mm))

    @staticmethod
    def _step(axis):
        return axis[1] - axis[0] if len(axis) > 1 else 1.0

    def spectra(self, kx, ky):
        """The channel spectra I_x, I_y at transverse wavenumbers (rad/m)."""
        k = self.wavenumber
        kz = np.sqrt(np.maximum(k * k - kx * kx - ky * ky, 0.0))
        shift = np.exp(1j * kz * self.distance_mm / 1000.0)
        return (shift * planar_sum(self._wx, self.x_mm, self.y_mm, kx, ky),
                shift * planar_sum(self._wy, self.x_mm, self.y_mm, kx, ky))

    def _far_field(self, theta, phi):
        k = self.wavenumber
        # A negative theta is the direction |theta| at phi + 180 degrees.
        st, ct, sp, cp = np.sin(theta), np.cos(theta), np.sin(phi), np.cos(phi)
        kx, ky = k * st * cp, k * st * sp
        ix, iy = self.spectra(kx, ky)
        sx = self.probe.receiving(kx, ky, "x")
        sy = (self.probe_y or self.probe).receiving(kx, ky, "y")
        t = (ct * cp, ct * sp, -st)
        p = (-sp, cp, np.zeros_like(st))

        def dot(a, b):
            return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]

        m11, m12, m21, m22 = dot(t, sx), dot(p, sx), dot(t, sy), dot(p, sy)
        factor = 1j * k * np.abs(ct) / (2.0 * math.pi)
        rx, ry = factor * ix, factor * iy
        det = m11 * m22 - m12 * m21
        with np.errstate(divide="ignore", invalid="ignore"):
            e_theta = (rx * m22 - ry * m12) / det
            e_phi = (ry * m11 - rx * m21) / det
        return e_theta, e_phi
