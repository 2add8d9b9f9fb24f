"""Errors of the probe and of the gain reference: probe_gain and
probe_mismatch (a factor common to every sample, N(0, sigma) in dB: what
a gain by comparison or an absolute gain carries; directivity and every
relative pattern figure are immune to it), probe_polarisation (each
channel also records the other channel's field at the given ratio, with a
random phase per channel: a probe whose cross-polar response the probe
model misses), probe_pattern (the probe's pattern differs from its model by
g sin^2(theta) dB, g ~ N(0, sigma), in the direction theta of each plane
wave of the scan's spectrum: a pattern error that grows off axis)."""

import math

import numpy as np


def gain(context, vx, vy, rng):
    factor = 10.0 ** (context.model.probe.gain_db * rng.standard_normal() / 20.0)
    return vx * factor, vy * factor


def mismatch(context, vx, vy, rng):
    factor = 10.0 ** (context.model.probe.mismatch_db * rng.standard_normal() / 20.0)
    return vx * factor, vy * factor


def polarisation(context, vx, vy, rng):
    size = 10.0 ** (context.model.probe.polarisation_ratio_db / 20.0)
    ratios = size * np.exp(1j * rng.uniform(0.0, 2.0 * math.pi, 2))
    return vx + ratios[0] * vy, vy + ratios[1] * vx


def pattern_change(context, rng):
    """(delta vx, delta vy): the scan through the mis-modelled probe minus
    the scan."""
    g = context.model.probe.pattern_db * rng.standard_normal()
    wx, wy = context.spectrum.pattern_weighted(g)
    return wx - context.vx, wy - context.vy
