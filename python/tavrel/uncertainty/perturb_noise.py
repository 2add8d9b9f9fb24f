"""Random noise of the receiver chain, independent at every sample:
noise_additive (complex Gaussian of the given rms per channel, dB of the
largest sample: half its power in each of the real and imaginary parts),
noise_amplitude (a Gaussian error of the given rms in dB), noise_phase
(a Gaussian phase error of the given rms in degrees)."""

import math

import numpy as np


def additive(context, vx, vy, rng):
    rms = context.peak * 10.0 ** (context.model.noise.level_db / 20.0) / math.sqrt(2.0)
    shape = context.shape
    noise = rng.standard_normal((4,) + shape) * rms
    return vx + noise[0] + 1j * noise[1], vy + noise[2] + 1j * noise[3]


def amplitude(context, vx, vy, rng):
    sigma = context.model.noise.amplitude_db
    factors = 10.0 ** (sigma * rng.standard_normal((2,) + context.shape) / 20.0)
    return vx * factors[0], vy * factors[1]


def phase(context, vx, vy, rng):
    sigma = math.radians(context.model.noise.phase_deg)
    factors = np.exp(1j * sigma * rng.standard_normal((2,) + context.shape))
    return vx * factors[0], vy * factors[1]


def estimated_level_db(vx, vy, step_x, step_y, scan_distance, frequency, library=None):
    """The scan's own noise (tavrel.scan_validity.estimate_noise) in dB of
    its largest sample, and how it was found; (None, reason) where the
    sampling leaves no room for an estimate."""
    from ..scan_validity import estimate_noise
    rms, how = estimate_noise(vx, vy, step_x, step_y, scan_distance, frequency, library)
    if rms is None or rms <= 0:
        return None, how
    peak = max(np.abs(vx).max(), np.abs(vy).max())
    return 20.0 * math.log10(rms / peak), how
