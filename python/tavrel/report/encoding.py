"""Arrays as the pages carry them: hundredths (of a dB, of a degree) in
little-endian int16, base64-encoded, with MISSING for NaN: under three bytes
a value in the page instead of eight or more as JSON numbers, and hundredths
are finer than any plot or hover shows."""

import base64

import numpy as np

SCALE = 100.0
MISSING = -32768
LIMIT = 32767


def pack(values, low=None, high=None):
    """{"shape": [...], "data": base64} of an array; values clipped to
    [low, high] (default: what int16 hundredths hold), NaN kept as missing."""
    values = np.asarray(values, dtype=float)
    lowest, highest = -LIMIT / SCALE, LIMIT / SCALE
    low = lowest if low is None else max(low, lowest)
    high = highest if high is None else min(high, highest)
    clipped = np.clip(values, low, high)
    scaled = np.where(np.isnan(values), MISSING, np.rint(clipped * SCALE)).astype("<i2")
    return {"shape": list(values.shape), "data": base64.b64encode(scaled.tobytes()).decode()}


def unpack(packed):
    """The array of pack() (NaN for missing): the inverse the pages compute."""
    raw = np.frombuffer(base64.b64decode(packed["data"]), dtype="<i2")
    values = np.where(raw == MISSING, np.nan, raw / SCALE)
    return values.reshape(packed["shape"])
