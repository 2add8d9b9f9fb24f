"""The plane-wave spectrum of a scan, and the fields computed from it that
the error terms need: derivatives of the measured field along x, y and z
(for the field at a displaced probe position), the field on a plane farther
from the antenna (for multiple reflections), and the field seen through a
probe whose pattern differs (a weighting of the spectrum).

Between and beyond its samples the scan is the band-limited interpolant
of the samples with no field outside the scanned area, which is what the
plane-wave transform assumes: the samples are zero-padded to at least twice
their count before the FFT. A plane wave of the spectrum goes as
exp(+j (kx x + ky y) - j kz z) in the FFT's sign convention, with
kz = sqrt(k^2 - kx^2 - ky^2) in the visible region and -j sqrt(kx^2 + ky^2 - k^2)
beyond it, so that z, the distance from the antenna, grows outwards and an
evanescent wave decays along it. Lengths in mm, wavenumbers in rad/mm.
"""

import math

import numpy as np

from ..constants import SPEED_OF_LIGHT


def _padded_length(count):
    """The smallest 2^a 3^b 5^c at least twice count."""
    target, best = 2 * count, None
    p2 = 1
    while p2 < 2 * target:
        p3 = p2
        while p3 < 2 * target:
            p5 = p3
            while p5 < 2 * target:
                if p5 >= target and (best is None or p5 < best):
                    best = p5
                p5 *= 5
            p3 *= 3
        p2 *= 2
    return best


class ScanSpectrum:
    """vx, vy: the two channels (count_y, count_x), in the scan's sample
    order; step_x, step_y in mm (a negative step: a scan running towards -x
    or -y); frequency in Hz."""

    def __init__(self, vx, vy, step_x, step_y, frequency):
        self.vx = np.asarray(vx, complex)
        self.vy = np.asarray(vy, complex)
        self.shape = self.vx.shape
        count_y, count_x = self.shape
        self.k = 2.0 * math.pi * frequency / SPEED_OF_LIGHT / 1000.0
        self.padded = (_padded_length(count_y), _padded_length(count_x))
        kx = 2.0 * math.pi * np.fft.fftfreq(self.padded[1], d=step_x)
        ky = 2.0 * math.pi * np.fft.fftfreq(self.padded[0], d=step_y)
        self.kx, self.ky = np.meshgrid(kx, ky)
        transverse = self.kx ** 2 + self.ky ** 2
        self.visible = transverse <= self.k ** 2
        root = np.sqrt(np.abs(self.k ** 2 - transverse))
        self.kz = np.where(self.visible, root, -1j * root)
        self.spectra = [np.fft.fft2(v, self.padded) for v in (self.vx, self.vy)]
        self._derivatives = {}

    def largest_wavenumber(self, floor=1e-6):
        """The largest |kx|, |ky|, |kz| (rad/mm) of the spectrum's bins that
        hold more than `floor` of its largest amplitude (the bins below it
        are the decayed evanescent waves: too weak to matter)."""
        amplitude = np.maximum(np.abs(self.spectra[0]), np.abs(self.spectra[1]))
        held = amplitude > floor * amplitude.max()
        return float(max(np.abs(self.kx[held]).max(), np.abs(self.ky[held]).max(),
                         np.abs(self.kz[held]).max()))

    def _field(self, factor):
        """Both channels of the spectrum times `factor`, on the scan's samples."""
        count_y, count_x = self.shape
        return tuple(np.fft.ifft2(s * factor)[:count_y, :count_x] for s in self.spectra)

    def derivative(self, a, b, c):
        """(d/dx)^a (d/dy)^b (d/dz)^c of both channels at the samples."""
        key = (a, b, c)
        if key not in self._derivatives:
            factor = (1j * self.kx) ** a * (1j * self.ky) ** b * (-1j * self.kz) ** c
            self._derivatives[key] = self._field(factor)
        return self._derivatives[key]

    def propagated(self, distance_mm):
        """Both channels on the plane distance_mm farther from the antenna."""
        return self._field(np.exp(-1j * self.kz * distance_mm))

    def pattern_weighted(self, gain_db_at_90):
        """Both channels as a probe would record them whose pattern (in
        power, dB) differs from the assumed one by gain_db_at_90 sin^2(theta)
        in the direction theta of each plane wave (evanescent waves: as at
        90 degrees)."""
        sine_squared = np.minimum((self.kx ** 2 + self.ky ** 2) / self.k ** 2, 1.0)
        return self._field(10.0 ** (gain_db_at_90 * sine_squared / 20.0))
