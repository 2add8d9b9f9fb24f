"""The regular scan grid behind a list of sample positions.

Positions are grouped into columns (x) and rows (y) by their gaps, so that
the order of the samples does not matter (x or y fastest, serpentine rows,
any direction); a position may lie up to 10 % of a step off its grid node
(encoder jitter). Every node must hold exactly one sample: a missing or a
repeated sample is refused with the node it concerns.
"""

import math
from dataclasses import dataclass

import numpy as np

JITTER_LIMIT = 0.10  # of a step


@dataclass
class Grid:
    count_x: int
    count_y: int
    step_x: float          # mm, positive: nodes ascend along each axis
    step_y: float
    x0: float              # mm, first node
    y0: float
    cell: np.ndarray       # node index iy * count_x + ix of every sample, in file order
    order: str             # how the file runs through the grid, in words
    jitter: float          # largest distance of a sample from its node, in steps


class GridError(ValueError):
    """A position list that is no regular, complete grid: `index` is the
    sample (in file order) the message is about, or None."""

    def __init__(self, message, index=None):
        super().__init__(message)
        self.index = index


def _axis(values, axis, length):
    """Nodes (first, step, count) of one axis and each sample's node index."""
    order = np.argsort(values, kind="stable")
    ordered = values[order]
    gaps = np.diff(ordered)
    spread = ordered[-1] - ordered[0] if len(ordered) else 0.0
    if len(ordered) < 2 or spread <= 1e-9 * max(1.0, abs(ordered[-1])):
        raise GridError("all samples have the same %s (%s): expected a planar scan with at "
                        "least two positions along x and along y" % (axis, length(ordered[0])))
    # Jitter of 10 % leaves gaps between nodes of at least 80 % of a step and
    # spreads within a node of at most 20 %: a cut at a third of the largest
    # gap and a second one at half the step found separate them.
    groups = np.concatenate([[0], np.cumsum(gaps > gaps.max() / 3.0)])
    centres = np.bincount(groups, ordered) / np.bincount(groups)
    if len(centres) >= 2:
        step = float(np.median(np.diff(centres)))
        groups = np.concatenate([[0], np.cumsum(gaps > 0.5 * step)])
        centres = np.bincount(groups, ordered) / np.bincount(groups)
    if len(centres) < 2:
        raise GridError("all samples have the same %s: expected at least two positions "
                        "along %s" % (axis, axis))
    differences = np.diff(centres)
    step = float(np.median(differences))
    uneven = np.flatnonzero(np.abs(differences - step) > 2 * JITTER_LIMIT * step)
    if uneven.size:
        i = int(uneven[0])
        first = int(order[np.searchsorted(groups, i + 1)])
        what = ("a whole %s of samples is missing between them, or the scan is not a "
                "regular grid" % ("column" if axis == "x" else "row")
                if differences[i] > step else "the scan is not a regular grid")
        raise GridError("the %s positions are not evenly spaced: mostly %s apart, but %s "
                        "between %s = %s and %s: %s"
                        % (axis, length(step), length(differences[i]), axis,
                           length(centres[i]), length(centres[i + 1]), what), first)
    count = len(centres)
    node = np.empty(len(values), dtype=np.int64)
    node[order] = groups
    first, step = _fit(node, values)
    offset = np.abs(values - (first + node * step)) / step
    return float(first), float(step), count, node, offset


def _fit(node, values):
    """Origin and step of the nodes by least squares over every sample. With
    jitter the fit is off the nominal step by a little; the roundest step
    (fewest significant digits) within three standard errors of the fit is
    taken for it, so that encoder noise does not change the grid."""
    mean_node = node.mean()
    spread = node - mean_node
    step = float(np.dot(spread, values - values.mean()) / np.dot(spread, spread))
    first = float(values.mean() - step * mean_node)
    residual = values - (first + node * step)
    dof = max(len(values) - 2, 1)
    error = math.sqrt(float(np.dot(residual, residual)) / dof / float(np.dot(spread, spread)))
    for digits in range(1, 16):
        rounded = float("%.*g" % (digits, step))
        if abs(rounded - step) <= 3 * error:
            step = rounded
            first = float(values.mean() - step * mean_node)
            break
    return first, step


def infer_grid(x, y, length=lambda v: "%g mm" % v):
    """The Grid of positions x, y (mm, in file order). length formats a
    length for messages in the file's own unit."""
    x, y = np.asarray(x, float), np.asarray(y, float)
    x0, step_x, count_x, ix, off_x = _axis(x, "x", length)
    y0, step_y, count_y, iy, off_y = _axis(y, "y", length)
    offset = np.maximum(off_x, off_y)
    worst = int(np.argmax(offset))
    if offset[worst] > JITTER_LIMIT + 1e-9:
        raise GridError("the sample at x = %s, y = %s lies %.0f %% of a step from the nearest "
                        "grid node (x = %s, y = %s); up to %.0f %% is accepted"
                        % (length(x[worst]), length(y[worst]), 100 * offset[worst],
                           length(x0 + ix[worst] * step_x), length(y0 + iy[worst] * step_y),
                           100 * JITTER_LIMIT), worst)
    cell = iy * count_x + ix
    counts = np.bincount(cell, minlength=count_x * count_y)
    if np.any(counts > 1):
        node = int(np.flatnonzero(counts > 1)[0])
        samples = np.flatnonzero(cell == node)
        raise GridError("two samples at the same grid node x = %s, y = %s (the other one is "
                        "sample %d)" % (length(x0 + (node % count_x) * step_x),
                                        length(y0 + (node // count_x) * step_y),
                                        samples[0] + 1), int(samples[1]))
    missing = np.flatnonzero(counts == 0)
    if missing.size:
        node = int(missing[0])
        listed = ", ".join("(%s, %s)" % (length(x0 + (m % count_x) * step_x),
                                         length(y0 + (m // count_x) * step_y))
                           for m in missing[:3])
        raise GridError("the scan is not complete: its positions span a grid of %d x %d "
                        "(x from %s to %s, y from %s to %s), but %d node%s no sample: "
                        "x, y = %s%s" % (count_x, count_y, length(x0),
                                         length(x0 + (count_x - 1) * step_x), length(y0),
                                         length(y0 + (count_y - 1) * step_y), missing.size,
                                         " has" if missing.size == 1 else "s have", listed,
                                         ", ..." if missing.size > 3 else ""),
                        _neighbour(cell, node))
    return Grid(count_x, count_y, step_x, step_y, x0, y0, cell, describe_order(ix, iy),
                float(offset.max()))


def _neighbour(cell, node):
    """The sample stored just before the missing node, for the line number."""
    before = np.flatnonzero(cell < node)
    return int(before[np.argmax(cell[before])]) if before.size else 0


def describe_order(ix, iy):
    """How the samples run through the grid: 'x fastest', 'y fastest, serpentine', ..."""
    if len(ix) < 2:
        return "one sample"
    for fast, slow, name in ((ix, iy, "x"), (iy, ix, "y")):
        breaks = np.flatnonzero(np.diff(slow) != 0)
        runs = np.split(np.arange(len(fast)), breaks + 1)
        if len(runs) == len(np.unique(slow)) and all(len(r) > 1 for r in runs):
            directions = [np.sign(np.diff(fast[r])) for r in runs]
            if all(np.all(d == d[0]) for d in directions):
                signs = [int(d[0]) for d in directions]
                if all(s == signs[0] for s in signs):
                    return "%s fastest" % name
                if all(signs[i] == -signs[i + 1] for i in range(len(signs) - 1)):
                    return "%s fastest, serpentine" % name
    return "no regular order"
