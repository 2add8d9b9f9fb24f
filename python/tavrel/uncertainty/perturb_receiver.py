"""The receiver: receiver_nonlinearity (a level error of s dB per dB below
the largest sample, s drawn N(0, sigma) per trial, the same for both
channels: compression or expansion of the dynamic range) and
receiver_leakage (a constant complex term added to every sample of a
channel, of the given level relative to the largest sample, with a random
phase of its own in each channel)."""

import math

import numpy as np


def nonlinearity(context, vx, vy, rng):
    slope = context.model.receiver.nonlinearity_db_per_db * rng.standard_normal()
    peak = context.peak

    def bent(v):
        with np.errstate(divide="ignore"):
            level = 20.0 * np.log10(np.abs(v) / peak)
        return np.where(np.isfinite(level), v * 10.0 ** (slope * level / 20.0), v)
    return bent(vx), bent(vy)


def leakage(context, vx, vy, rng):
    size = context.peak * 10.0 ** (context.model.receiver.leakage_db / 20.0)
    phases = rng.uniform(0.0, 2.0 * math.pi, 2)
    return vx + size * np.exp(1j * phases[0]), vy + size * np.exp(1j * phases[1])
