"""The one-at-a-time budget: each term's standard uncertainty of every
figure with that term alone acting (as labs report a budget), beside the
combined Monte Carlo result of all terms together and the root sum of
squares of the rows. Systematic rows (truncation, aliasing) come from a
comparison, not from trials: the difference d of the comparison scan's
figure from the nominal one, taken as the half-width of a rectangular
distribution, u = |d| / sqrt(3)."""

import math

import numpy as np

from .model import TERM_LABELS
from .statistics import wrapped


def term_uncertainty(nominal, samples, circular):
    samples = np.asarray(samples, float)
    if circular and nominal is not None:
        samples = wrapped(samples, nominal)
    finite = samples[np.isfinite(samples)]
    return float(np.std(finite, ddof=1)) if finite.size >= 2 else None


def systematic_uncertainty(nominal, compared, circular):
    if nominal is None or compared is None or not (math.isfinite(nominal)
                                                   and math.isfinite(compared)):
        return None
    difference = compared - nominal
    if circular:
        difference = (difference + 180.0) % 360.0 - 180.0
    return abs(difference) / math.sqrt(3.0)


def table(names, rows, combined):
    """The budget as a dict: {"figures": names, "rows": [{"term", "label",
    "kind", "u": {figure: u}}...], "root_sum_square": {...}, "combined":
    {...}}; rows: (term, kind, {figure: u or None})."""
    out = []
    total = {}
    for term, kind, values in rows:
        out.append({"term": term, "label": TERM_LABELS.get(term, term), "kind": kind,
                    "u": dict(values)})
    for name in names:
        parts = [r[2].get(name) for r in rows if r[1] == "random"]
        parts = [p for p in parts if p is not None]
        total[name] = math.sqrt(sum(p * p for p in parts)) if parts else None
    systematic = {}
    for name in names:
        parts = [r[2].get(name) for r in rows if r[1] == "systematic"]
        parts = [p for p in parts if p is not None]
        c = combined.get(name)
        systematic[name] = (math.sqrt(c * c + sum(p * p for p in parts))
                            if c is not None and parts else c)
    return {"figures": list(names), "rows": out, "root_sum_square_random": total,
            "combined_monte_carlo": dict(combined),
            "combined_with_systematic": systematic}
