"""Cable flexing: the phase (and amplitude) of the cable to the moving probe
changes with the probe's travel. Modelled as proportional to the position
(xi, eta), -1 ... +1 across the scan, in a random direction:
phase = sigma (g1 xi + g2 eta) / sqrt(2), g1, g2 ~ N(0, 1), so that sigma is
the rms at the scan's corners and the centre has none; the amplitude in dB
the same way with gains of its own. Both channels share the cable."""

import math

import numpy as np


def flexing(context, vx, vy, rng):
    c = context.model.cable
    xi, eta = context.normalised_position()
    g = rng.standard_normal(4) / math.sqrt(2.0)
    phase = math.radians(c.phase_deg) * (g[0] * xi + g[1] * eta)
    amplitude_db = c.amplitude_db * (g[2] * xi + g[3] * eta)
    factor = 10.0 ** (amplitude_db / 20.0) * np.exp(1j * phase)
    return vx * factor, vy * factor
