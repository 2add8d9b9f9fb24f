"""The time convention of the data, decided by the radial phase test
(tavrel.scan_validity.time_convention_test): phases that fall away from the
beam centre are exp(+j omega t), phases that rise are exp(-j omega t). An
inconclusive test (a coarse scan, a field without a clear centre) keeps
exp(+j omega t)."""

import numpy as np

from .. import scan_validity
from .record import Decision

CONVENTIONS = ("+jwt", "-jwt")


def decide(ex, ey, step_x, step_y, scan_distance, frequency, given=None):
    """The Decision "time_convention" ("+jwt" or "-jwt") for the channels
    ex, ey as recorded; given: "+jwt", "-jwt" or None (decide)."""
    if given is not None and given not in CONVENTIONS:
        raise ValueError("time convention must be +jwt or -jwt, not %r" % (given,))
    test = scan_validity.time_convention_test(np.asarray(ex, complex), np.asarray(ey, complex),
                                              step_x, step_y, scan_distance, frequency)
    details = {"test_score": test["score"], "conclusive": test["conclusive"]}
    if given is not None:
        looks = "-jwt" if test["looks_conjugated"] else "+jwt"
        note = "" if not test["conclusive"] or looks == given else \
            "; the radial phase test (score %.3f) points to %s" % (test["score"], looks)
        return Decision("time_convention", given, "given" + note, given=True, details=details)
    if not test["conclusive"]:
        return Decision("time_convention", "+jwt",
                        "the radial phase test is inconclusive (score %.3f); exp(+j omega t) "
                        "kept" % test["score"], details=details)
    if test["looks_conjugated"]:
        return Decision("time_convention", "-jwt",
                        "the radial phase test scores %.3f < 0: the phases rise away from the "
                        "beam centre, so the data are exp(-j omega t) and are conjugated"
                        % test["score"], details=details)
    return Decision("time_convention", "+jwt",
                    "the radial phase test scores %.3f > 0: the phases fall away from the "
                    "beam centre, as in exp(+j omega t)" % test["score"], details=details)


def in_plus_jwt(values, convention):
    """The data in exp(+j omega t)."""
    values = np.asarray(values, complex)
    return np.conj(values) if convention == "-jwt" else values


def describe(decision):
    """A few words for the read line: the convention, its source and score."""
    score = decision.details.get("test_score")
    score = "score %.3f" % score if score is not None and np.isfinite(score) else "no score"
    if decision.given:
        return "time convention exp(%sj omega t), given (test %s)" % (decision.value[0], score)
    if not decision.details.get("conclusive"):
        return "time convention exp(+j omega t), test inconclusive (%s)" % score
    return "time convention exp(%sj omega t), from the phase test (%s)" % (decision.value[0],
                                                                            score)
