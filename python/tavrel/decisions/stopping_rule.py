"""When the source reconstruction stops: at the noise (the discrepancy
rule), with the noise level given or estimated by the field library from
the evanescent part of the sampled spectrum; where the sampling leaves no
such part to estimate from (steps near or above half a wavelength, a close
scan), where the residual no longer falls. The library's own rule
(relative residual 0.1 %) fits the noise of a real scan, so it is used
only on request."""

import math

import numpy as np

from .record import Decision

RULES = ("discrepancy", "no-longer-falls", "library")
_NAMES = {"stagnation": "no-longer-falls", "specified": "library"}


def decide(estimate_noise, peak_sample, given_rule=None, noise_level=None,
           noise_level_db=None):
    """(rule Decision, noise Decision). estimate_noise: a callable giving
    (rms V/m or None, a sentence) from the library's estimate; peak_sample:
    the largest sample magnitude; given_rule: a rule name or None;
    noise_level: rms V/m, or noise_level_db: dB of the peak sample (either,
    or neither)."""
    rule = _NAMES.get(given_rule, given_rule)
    if rule is not None and rule not in RULES:
        raise ValueError("stopping rule must be one of %s, not %r"
                         % (", ".join(RULES + tuple(_NAMES)), given_rule))
    if noise_level is None and noise_level_db is not None:
        noise_level = peak_sample * 10.0 ** (noise_level_db / 20.0)
    if noise_level is not None:
        noise = Decision("noise_level", float(noise_level), "given", given=True,
                         details=_relative(noise_level, peak_sample))
    elif rule in (None, "discrepancy"):
        rms, how = estimate_noise()
        if rms is not None:
            noise = Decision("noise_level", float(rms), "the field library's estimate, " + how,
                             details=_relative(rms, peak_sample))
        else:
            noise = Decision("noise_level", None, how)
    else:
        noise = Decision("noise_level", None, "not needed by the %s rule" % rule)
    if rule is not None:
        if rule == "discrepancy" and noise.value is None:
            raise ValueError("the discrepancy rule needs a noise level: %s; give the noise "
                             "level" % noise.reason)
        return Decision("stopping_rule", rule, "given", given=True), noise
    if noise.value is not None:
        return (Decision("stopping_rule", "discrepancy",
                         "stop at the noise (discrepancy principle) with the %s noise level"
                         % ("given" if noise.given else "estimated")), noise)
    return (Decision("stopping_rule", "no-longer-falls",
                     "fallback: no noise level to stop at (%s), so the reconstruction stops "
                     "where the residual no longer falls" % noise.reason), noise)


def _relative(rms, peak):
    if not (peak > 0 and rms > 0):
        return {}
    return {"noise_level_db": 20.0 * math.log10(rms / peak)}


def peak_sample(ex, ey):
    return float(max(np.abs(ex).max(), np.abs(ey).max()))
