"""Drift of the receiver and the cables along the acquisition order
(context.acquisition_time, 0 at the first sample, 1 at the last), the same
factor on both channels of a sample: drift_linear (amplitude and phase
changing in proportion to the time, the change at the end N(0, sigma)),
drift_walk (a Gaussian random walk of equal steps from sample to sample
whose rms at the end is sigma), drift_tie_scan (the drift that tie scans
measured, interpolated linearly in time between them and held beyond
them, times a factor N(0, tie_scan_scale) per trial: its shape known, its
size, once the scan has been corrected for it or not, uncertain)."""

import math

import numpy as np


def _factor(amplitude_db, phase_rad):
    return 10.0 ** (amplitude_db / 20.0) * np.exp(1j * phase_rad)


def linear(context, vx, vy, rng):
    d = context.model.drift
    end_db, end_deg = rng.standard_normal(2) * (d.amplitude_db, d.phase_deg)
    factor = _factor(end_db * context.time, math.radians(end_deg) * context.time)
    return vx * factor, vy * factor


def walk(context, vx, vy, rng):
    d = context.model.drift
    count = context.time.size
    order = np.argsort(context.time, axis=None)
    steps = rng.standard_normal((2, count)) / math.sqrt(max(count - 1, 1))
    steps[:, 0] = 0.0  # the walk starts at the first sample
    walks = np.cumsum(steps, axis=1)
    amplitude_db = np.empty(count)
    phase = np.empty(count)
    amplitude_db[order] = walks[0] * d.walk_amplitude_db
    phase[order] = walks[1] * math.radians(d.walk_phase_deg)
    factor = _factor(amplitude_db, phase).reshape(context.shape)
    return vx * factor, vy * factor


def tie_scan(context, vx, vy, rng):
    model = context.model
    ties = model.tie_scan_drift
    scale = model.drift.tie_scan_scale * rng.standard_normal()
    amplitude_db = np.interp(context.time, ties[:, 0], ties[:, 1])
    phase = np.radians(np.interp(context.time, ties[:, 0], ties[:, 2]))
    factor = _factor(scale * amplitude_db, scale * phase)
    return vx * factor, vy * factor
