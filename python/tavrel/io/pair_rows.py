"""Files of one scan row per line holding the row's samples as pairs, the
grid taken from start, stop and step lines in the header.

A lab's own export writes, after lines such as

    #### Y Scan axis probe parameter[mm] : start stop delta ###
    -525 525 28.5

one text line per scan row: (re, im) pairs side by side, or amplitude and
phase pairs where the header or the options say so (`data format: dB deg`,
--amplitude dB). With several frequencies the rows of each follow those of
the one before, in the header's order.

Start, stop and step need not agree: a scanner stepping from the start
stops at the last position before the stop, so (stop - start) / step need
not be whole. The number of pairs per line and the number of lines decide
which reading holds, and the reading says which it took.
"""

import math

import numpy as np

from . import units

# A spread of the positions between start and stop this close to the stated
# step is the same scan with its step rounded in the header; farther off, a
# row or column is missing or extra.
STEP_TOLERANCE = 0.03


def applies(state):
    """Whether the file is of this layout: start and step (or start and
    stop) of both axes in the header, and no column names that say more."""
    scan = state.scan
    if scan.blocks or state.options.columns or not scan.rows:
        return False
    header = scan.header
    for axis in ("x", "y"):
        given = {k for k in ("start_", "stop_", "step_") if k + axis in header}
        if state.options.step is not None:
            given.add("step_")
        if state.options.first_position is not None:
            given.add("start_")
        if not given & {"start_", "stop_"} or len(given) < 2:
            return False
    if scan.names:
        from .column_mapping import parse_columns
        roles = {c.role for c in parse_columns(scan.names)}
        if {"x", "y"} <= roles:
            return False
    return True


def _axis(state, axis):
    """(start, stop, step) in mm, None for what the header lacks, and the
    line of the first of them."""
    header = state.scan.header
    values, line = [], None
    for name in ("start_", "stop_", "step_"):
        entry = header.get(name + axis)
        if entry is None:
            values.append(None)
            continue
        line = entry.line if line is None else min(line, entry.line)
        values.append(state.header_values.quantity(name + axis, "length")[0])
    # An option overrides its value; the stated stop then no longer counts.
    index = "xy".index(axis)
    options = state.options
    if options.first_position is not None:
        values[0], values[1] = float(options.first_position[index]), None
    if options.step is not None:
        values[2], values[1] = float(options.step[index]), None
    return values, line or 0


def reading(start, stop, step, count):
    """(first position, step, words) of `count` positions, or None if the
    header's values fit no reading of that many."""
    if count < 2:
        return None
    if step is None:
        step = (stop - start) / (count - 1)
        return start, step, "from %s to %s in %d positions" % (_mm(start), _mm(stop), count)
    if stop is None:
        return start, step, "from %s by %s" % (_mm(start), _mm(step))
    if start is None:
        return stop - (count - 1) * step, step, "to %s by %s" % (_mm(stop), _mm(step))
    if step == 0 or start == stop:
        return None
    step = math.copysign(abs(step), stop - start)
    span = stop - start
    last = start + (count - 1) * step
    if abs(last - stop) <= 1e-6 * abs(step):
        return start, step, "from %s to %s by %s" % (_mm(start), _mm(stop), _mm(step))
    if count == math.floor(span / step + 1e-9) + 1:
        return start, step, ("from %s by %s to %s (the stated stop %s is not on the steps: "
                             "read as stepping from the start)"
                             % (_mm(start), _mm(step), _mm(last), _mm(stop)))
    spread = span / (count - 1)
    if abs(spread / step - 1) <= STEP_TOLERANCE:
        return start, spread, ("from %s to %s in %d positions, %s apart (the stated step "
                               "%s does not fit: read as spanning start to stop)"
                               % (_mm(start), _mm(stop), count, _mm(abs(spread)),
                                  _mm(abs(step))))
    return None


def _mm(value):
    return "%.6g mm" % value


def _listed(values):
    return ", ".join("?" if v is None else "%.6g" % v for v in values) + " mm"


def _expected(values):
    start, stop, step = values
    if None in (start, stop, step) or step == 0:
        return "?"
    return "%d" % (math.floor(abs((stop - start) / step) + 1e-9) + 1)


def _pair_form(state):
    """('real', 'imag') or ('amplitude', 'phase') with their units as written."""
    options = state.options
    entry = state.scan.header.get("data_format")
    words = set(entry.value.lower().replace("/", " ").replace(",", " ").split()) \
        if entry else set()
    amplitude = bool(words & {"amp", "amplitude", "mag", "magnitude", "db", "abs", "lin"}) \
        or options.amplitude is not None or options.phase is not None
    if not amplitude:
        return ("re", "im"), "(re, im) pairs" + (" (header)" if entry else " (assumed)")
    a_unit = "dB" if "db" in words else ("" if not words & {"lin", "linear"} else "linear")
    p_unit = "deg" if words & {"deg", "degree", "degrees"} else \
        "rad" if words & {"rad", "radian", "radians"} else ""
    return ("amp%s" % ("_" + a_unit if a_unit else ""),
            "phase%s" % ("_" + p_unit if p_unit else "")), \
        "amplitude and phase pairs (%s)" % ("header" if entry else "option")


def as_samples(state):
    """(names, rows [(line, fields)], line number of every cell, layout)."""
    scan = state.scan
    rows = scan.rows
    width = len(rows[0][1])
    for line, fields in rows:
        if len(fields) != width:
            state.fail(line, "expected %d numbers (%d pairs, like the first row on line %d), "
                             "found %d" % (width, width // 2, rows[0][0], len(fields)))
    if width % 2:
        state.fail(rows[0][0], "expected pairs of numbers, one pair per position along the "
                               "row, found %d numbers" % width)
    frequencies = state.header_values.frequencies()
    count_f = max(len(frequencies), 1)
    if len(rows) % count_f:
        state.fail(rows[-1][0], "%d lines of samples for %d frequencies: expected the same "
                                "number of scan rows for each" % (len(rows), count_f))
    per_line, lines = width // 2, len(rows) // count_f
    stated = {units.CANONICAL_LENGTH.get(e.unit.lower()) for k, e in scan.header.items()
              if k[:5] in ("start", "stop_", "step_") and e.unit}
    if len(stated) == 1 and None not in stated:
        state.grid_length = stated.pop()
    x, x_line = _axis(state, "x")
    y, y_line = _axis(state, "y")
    along_x = (reading(*x, per_line), reading(*y, lines))
    along_y = (reading(*y, per_line), reading(*x, lines))
    if None not in along_x:
        (x0, dx, x_text), (y0, dy, y_text) = along_x
        fast = "x"
    elif None not in along_y:
        (y0, dy, y_text), (x0, dx, x_text) = along_y
        fast = "y"
    elif along_x[0] is not None or along_y[1] is not None:
        state.fail(y_line, "the header's y start, stop and step (%s) give %s scan rows, but "
                   "the file holds %d lines of %d pairs%s" % (
                       _listed(y), _expected(y), lines, per_line,
                       " per frequency" if count_f > 1 else ""))
    elif along_y[0] is not None or along_x[1] is not None:
        state.fail(x_line, "the header's x start, stop and step (%s) give %s x positions, but "
                   "the file holds %d lines of %d pairs%s" % (
                       _listed(x), _expected(x), lines, per_line,
                       " per frequency" if count_f > 1 else ""))
    else:
        state.fail(min(x_line, y_line), "the header's start, stop and step give %s x and %s "
                   "y positions, but the file holds %d lines of %d pairs%s"
                   % (_expected(x), _expected(y), lines, per_line,
                      " per frequency" if count_f > 1 else ""))
    state.header_grid = True
    state.notes.append("one line per scan row along %s, samples as %s; x %s, y %s"
                       % (fast, _pair_form(state)[1], x_text, y_text))
    first, second = _pair_form(state)[0]
    names = ["x", "y"]
    for f in range(count_f):
        label = "(f%d)" % (f + 1) if count_f > 1 else ""
        names += [first + label, second + label]
    unit = units.LENGTH_MM[state.length_unit()[0]]
    table, cells = [], []
    for r in range(lines):
        for j in range(per_line):
            ix, iy = (j, r) if fast == "x" else (r, j)
            fields = ["%.17g" % ((x0 + ix * dx) / unit), "%.17g" % ((y0 + iy * dy) / unit)]
            cell = [rows[r][0], rows[r][0]]
            for f in range(count_f):
                line, values = rows[f * lines + r]
                fields += values[2 * j:2 * j + 2]
                cell += [line, line]
            table.append((rows[r][0], fields))
            cells.append(cell)
    return names, table, np.array(cells), "one scan row per line, samples in pairs"
