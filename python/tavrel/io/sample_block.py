"""The plain block of a scanner file's samples, read in one go.

Most files hold, after the header, line after line of numbers separated by
white space, a unit at most after every first field (`9GHz`), and a trailer
of text lines. Such a block is parsed by numpy's compiled parser instead of
field by field; its rows are kept as text and split only when a step asks
for one. Anything else in the block (a comment, a blank line, a label,
another unit, a field count that changes, a number out of range) leaves the
block to the careful reading a line at a time, so that the readings and the
messages of a file that is not plain stay what they are.
"""

import re

import numpy as np

from . import units

_NOT_PLAIN = re.compile(r"[^0-9eE+\-. \t\n]")
_PLAIN_BYTES = b"0123456789eE+-. \t\n"
_FIRST_UNIT = re.compile(r"^[ \t]*[-+]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][-+]?\d+)?([A-Za-z]+)[ \t]")


class SampleRows:
    """The rows (line, fields) of a plain block, each split when asked for,
    and the numbers of every field (None once a row is added by hand)."""

    def __init__(self, lines, first, numbers, unit):
        self._lines = lines
        self._extra = []
        self.first = first          # line number of the first row
        self.numbers = numbers      # float array (rows, fields)
        self.first_unit = unit      # the unit after every first field, or ""

    def __len__(self):
        return len(self._lines) + len(self._extra)

    def __getitem__(self, index):
        if isinstance(index, slice):
            return [self[i] for i in range(*index.indices(len(self)))]
        if index < 0:
            index += len(self)
        if index >= len(self._lines):
            return self._extra[index - len(self._lines)]
        return self.first + index, self._lines[index].split()

    def __iter__(self):
        for index in range(len(self)):
            yield self[index]

    def append(self, row):
        self._extra.append(row)
        self.numbers = None

    def line_numbers(self):
        return np.concatenate([np.arange(self.first, self.first + len(self._lines)),
                               np.array([n for n, _ in self._extra], dtype=int)])


def line_numbers(rows):
    """The line number of every row, as an integer array."""
    if isinstance(rows, SampleRows):
        return rows.line_numbers()
    return np.array([n for n, _ in rows])


def read(lines, first, width):
    """(SampleRows, index after the block) for the plain block of lines from
    line `first` (1-based) on, each of `width` fields; None when the block
    is not plain and needs the careful reading."""
    match = _FIRST_UNIT.match(lines[first - 1])
    unit = match.group(1) if match else ""
    end = len(lines)
    while end >= first and (not lines[end - 1].strip() or
                            _NOT_PLAIN.search(lines[end - 1].replace(unit, "") if unit
                                              else lines[end - 1])):
        end -= 1        # a trailer, read by the careful path
    block = lines[first - 1:end]
    if not block:
        return None
    text = "\n".join(block)
    if unit:
        # One unit a line, each the end of the line's first field.
        first_fields = re.compile(r"\n[ \t]*[-+.0-9eE]+" + re.escape(unit) + r"[ \t]")
        if text.count(unit) != len(block) or \
                len(first_fields.findall("\n" + text)) != len(block):
            return None
        text = text.replace(unit, "")
    try:
        if text.encode("ascii").translate(None, _PLAIN_BYTES):
            return None     # a character no plain number holds
    except UnicodeEncodeError:
        return None
    try:
        numbers = np.loadtxt(text.split("\n"), dtype=float, comments=None, ndmin=2)
    except ValueError:
        return None
    # A blank line, which loadtxt passes over, leaves a row too few.
    if numbers.shape != (len(block), width) or not np.all(np.isfinite(numbers)):
        return None
    return SampleRows(block, first, numbers, unit), end + 1


def used_values(rows, count, used, state):
    """The used columns of a plain block (rows, used), with a unit after the
    first fields applied as the careful path applies it; None when the
    careful path must read them."""
    numbers = getattr(rows, "numbers", None)
    if numbers is None or numbers.shape[1] != count:
        return None
    values = numbers[:, [c.index for c in used]]
    unit = rows.first_unit.lower()
    if unit:
        for k, c in enumerate(used):
            if c.index != 0:
                continue
            if c.role == "frequency" and unit in units.FREQUENCY_HZ:
                values[:, k] = values[:, k] * units.FREQUENCY_HZ[unit] / \
                    units.FREQUENCY_HZ[c.unit or "hz"]
            elif c.role in ("x", "y", "z") and unit in units.LENGTH_MM:
                state.cell_length_units = True
                values[:, k] = values[:, k] * units.LENGTH_MM[unit] / \
                    units.LENGTH_MM[state.length_unit()[0]]
            else:
                return None
    return values if np.all(np.isfinite(values)) else None
