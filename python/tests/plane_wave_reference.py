"""The numpy reference of the probe-corrected plane-wave transform: the
two-channel inversion of the transmission equation direction by direction,
written out as the field library's plane-wave stage does it (field/
probe_correction.h), with the probes' patterns from tavrel.probe. The tests
hold the library's transform (tavrel.plane_wave_transform) to it.

Its spectrum of the probe outputs V_x, V_y is
    I_c(K) = exp(+j gamma d) sum of w V_c exp(+j (kx x + ky y)) dx dy,
and with A = (2 pi / (j k cos theta)) (E_theta theta^ + E_phi phi^)
    [theta^.S'_x  phi^.S'_x] [E_theta]                    [I_x]
    [theta^.S'_y  phi^.S'_y] [E_phi  ] = (j k cos theta / 2 pi) [I_y].
"""

import math

import numpy as np

from plane_wave_spectrum_reference import FarFieldSpectrum, planar_sum

WEIGHTS = ("rectangle", "trapezoid", "taper")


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
