"""Files of one scan row per line, turned into one sample per line.

A block per quantity opens with a line that holds the quantity's name (a
column name such as amp_x_dB or `Re(Ex) 10 GHz`) and the x positions; each
line after it holds the y position of one scan row and the samples of that
row side by side. Every block must hold the same grid.
"""

import math

import numpy as np

from . import units


def as_samples(scan):
    """(names, rows [(line, fields)], line number of every cell, layout) of
    the blocks of a ScanText: names x, y and one per block."""
    blocks = scan.blocks
    first = blocks[0]

    def number(line, column, what, text):
        value = units.parse_number(text, scan.comma_decimals)
        if value is None or not math.isfinite(value):
            scan.fail(line, "column %d (%s): expected a %snumber, found %r"
                      % (column, what, "finite " if value is not None else "", text))
        return value

    x = [number(first.line, i + 2, "x position", t) for i, t in enumerate(first.x)]
    for b in blocks:
        if len(b.x) != len(x) or any(number(b.line, i + 2, "x position", t) != x[i]
                                     for i, t in enumerate(b.x)):
            scan.fail(b.line, "the x positions of block %r differ from those of block %r "
                              "(line %d); every block must hold the same grid"
                      % (b.name, first.name, first.line))
        if len(b.rows) != len(first.rows):
            scan.fail(b.line, "block %r holds %d scan rows, block %r (line %d) %d; every "
                              "block must hold the same grid" % (
                                  b.name, len(b.rows), first.name, first.line, len(first.rows)))
        for line, fields in b.rows:
            if len(fields) != len(x) + 1:
                scan.fail(line, "expected the y position and %d samples (one per x position "
                                "of line %d), found %d fields" % (len(x), b.line, len(fields)))
    names, rows, lines = ["x", "y"] + [b.name for b in blocks], [], []
    for r, (line, fields) in enumerate(first.rows):
        y = fields[0]
        for b in blocks[1:]:
            other_line, other = b.rows[r]
            if number(other_line, 1, "y position", other[0]) != number(line, 1, "y position", y):
                scan.fail(other_line, "y = %s, but row %d of block %r (line %d) is at y = %s"
                          % (other[0], r + 1, first.name, line, y))
        for j, xt in enumerate(first.x):
            rows.append((line, [xt, y] + [b.rows[r][1][j + 1] for b in blocks]))
            lines.append([first.line, line] + [b.rows[r][0] for b in blocks])
    return names, rows, np.array(lines), "one scan row per line"
