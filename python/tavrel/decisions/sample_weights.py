"""The weights of the plane-wave aperture sum, chosen from the field at the
scan's edge.

The trapezoid is the rule of an integrand that has died away at the ends:
a scan whose edge field is far below its peak. Where the scan cuts a
tapered antenna's field while it is still some tens of dB up, the edge
samples are not the ends of a smooth integrand and rectangle weights (each
sample its whole cell, as an FFT transform) are the better rule. Where the
edge field is higher still, within a few tens of dB of the peak (a broad
beam cut off where it is strong), neither rule is accurate and the
trapezoid errs less."""

import numpy as np

from .record import Decision

WEIGHTS = ("trapezoid", "rectangle", "taper")
RECTANGLE_ABOVE_DB = -34.0   # edge level from which rectangle weights do better
BROAD_BEAM_ABOVE_DB = -31.0  # ... and up to which


def edge_level_db(ex, ey):
    """The rms of the samples on the scan's border, dB of the strongest
    sample (an rms, so that a few noise peaks do not make an edge)."""
    magnitude = np.sqrt(np.abs(ex) ** 2 + np.abs(ey) ** 2)
    border = np.concatenate([magnitude[0], magnitude[-1], magnitude[:, 0], magnitude[:, -1]])
    peak = magnitude.max()
    if not peak > 0:
        return float("-inf")
    with np.errstate(divide="ignore"):
        return float(20.0 * np.log10(np.sqrt(np.mean(border ** 2)) / peak))


def decide(ex, ey, given=None):
    """The Decision "sample_weights" for the plane-wave method."""
    level = edge_level_db(np.asarray(ex, complex), np.asarray(ey, complex))
    details = {"edge_level_db": level}
    if given is not None:
        if given not in WEIGHTS:
            raise ValueError("weights must be one of %s, not %r" % (", ".join(WEIGHTS), given))
        return Decision("sample_weights", given, "given", given=True, details=details)
    if RECTANGLE_ABOVE_DB <= level < BROAD_BEAM_ABOVE_DB:
        return Decision("sample_weights", "rectangle",
                        "the field along the scan's edge is %.1f dB of the peak sample (%g to %g "
                        "dB): a truncated scan, whose edge samples are not the ends of a "
                        "smooth integrand" % (level, RECTANGLE_ABOVE_DB, BROAD_BEAM_ABOVE_DB),
                        details=details)
    if level >= BROAD_BEAM_ABOVE_DB:
        why = ("the field along the scan's edge is %.1f dB of the peak sample: a broad beam cut "
               "where it is strong, for which the trapezoid errs less" % level)
    else:
        why = ("the field along the scan's edge is %.1f dB of the peak sample, below %g dB: the "
               "integrand has died away at the ends" % (level, RECTANGLE_ABOVE_DB))
    return Decision("sample_weights", "trapezoid", why, details=details)
