"""Gain against frequency: a table (a standard-gain horn's or a probe's
calibration) or one number, interpolated linearly in dB between its
frequencies and never extrapolated.

A table file holds one frequency and one gain per line, separated by commas,
semicolons, tabs or spaces; lines of words before, between or after the
numbers (a banner, column names, a trailer) are passed over, and a line
starting with #, ! or % is a comment. The frequency unit comes from the
column names (`Frequency (GHz)`, `f_MHz`, `freq Hz`) or, when none is
named, from the values: all of them at least 100 kHz are hertz, otherwise
gigahertz. Where the column names name a gain column (`Gain (dBi)`) among
several, that column is read.
"""

import math
import re
from dataclasses import dataclass
from pathlib import Path

import numpy as np

from ..errors import MeasurementFileError
from ..io.scan_text import decode

UNITS = {"hz": 1.0, "khz": 1e3, "mhz": 1e6, "ghz": 1e9, "thz": 1e12}
RELATIVE_TOLERANCE = 1e-9


@dataclass(frozen=True)
class GainTable:
    """Gains in dBi at ascending frequencies in Hz; `source` says where they came from."""

    frequencies: np.ndarray
    gains_dbi: np.ndarray
    source: str

    def at(self, frequency):
        """The gain in dBi at `frequency` Hz, linear in dB between the table's
        frequencies; a ValueError outside them."""
        f = self.frequencies
        if len(f) == 1:
            if self.source.startswith("the number") or \
                    abs(frequency - f[0]) <= RELATIVE_TOLERANCE * f[0]:
                return float(self.gains_dbi[0])
        low, high = f[0] * (1 - RELATIVE_TOLERANCE), f[-1] * (1 + RELATIVE_TOLERANCE)
        if not low <= frequency <= high:
            raise ValueError("%s covers %s; %.9g GHz lies outside it and a gain table is "
                             "not extrapolated" % (self.source, self.span(), frequency / 1e9))
        return float(np.interp(frequency, f, self.gains_dbi))

    def span(self):
        f = self.frequencies
        if len(f) == 1:
            return "%.9g GHz only" % (f[0] / 1e9)
        return "%.9g to %.9g GHz" % (f[0] / 1e9, f[-1] / 1e9)


def constant(gain_dbi):
    return GainTable(np.array([1.0]), np.array([float(gain_dbi)]),
                     "the number %g dBi" % gain_dbi)


def gain_table_from_word(word):
    """A gain from a command-line word: a number of dBi (at every frequency)
    or the path of a table file."""
    try:
        value = float(word)
    except (TypeError, ValueError):
        return read_gain_table(word)
    if not math.isfinite(value):
        raise ValueError("a gain must be a finite number of dBi, not %r" % word)
    return constant(value)


_SPLIT = re.compile(r"[,;\t ]+")


def _numbers(fields, decimal_comma):
    values = []
    for text in fields:
        if decimal_comma:
            text = text.replace(",", ".")
        try:
            values.append(float(text))
        except ValueError:
            return None
    return values


def read_gain_table(path):
    """A GainTable from a file (see the module's description)."""
    path = Path(path)
    try:
        data = path.read_bytes()
    except OSError as error:
        raise MeasurementFileError(path, 0, "cannot be read (%s)" % error.strerror) from None
    text = decode(path, data)
    unit, gain_column = None, 1
    rows = []
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.strip()
        if not line or line[0] in "#!%":
            continue
        decimal_comma = ";" in line or "\t" in line
        fields = [f for f in re.split(r"[;\t]+" if decimal_comma else r"[, ]+", line) if f]
        if decimal_comma:
            fields = [w for f in fields for w in f.split()]
        values = _numbers(fields, decimal_comma)
        if values is None or len(values) < 2:
            if values is not None and rows:
                raise MeasurementFileError(path, number, "expected a frequency and a gain, "
                                           "found %d number" % len(values))
            if rows and any(ch.isdigit() for ch in line) and _looks_numeric(fields):
                raise MeasurementFileError(path, number, "expected numbers, found %r" % line)
            if not rows:
                found = _header_unit(line)
                if found:
                    unit = found
                names = [w.lower() for w in re.split(r"[,;\t]+", line) if w.strip()]
                gains = [i for i, n in enumerate(names) if "gain" in n]
                if len(names) > 2 and gains:
                    gain_column = gains[0]
            continue
        if gain_column >= len(values):
            raise MeasurementFileError(path, number, "expected a gain in column %d, found %d "
                                       "numbers" % (gain_column + 1, len(values)))
        rows.append((values[0], values[gain_column], number))
    if not rows:
        raise MeasurementFileError(path, 0, "no lines of a frequency and a gain")
    values = np.array([(f, g) for f, g, _ in rows])
    for f, g, number in rows:
        if not (math.isfinite(f) and f > 0 and math.isfinite(g)):
            raise MeasurementFileError(path, number, "expected a positive frequency and a "
                                       "finite gain in dBi, found %g, %g" % (f, g))
    if unit is None:
        scale = 1.0 if np.all(values[:, 0] >= 1e5) else 1e9
        how = "hertz" if scale == 1.0 else "gigahertz"
        source = "gain table %s (frequencies taken as %s: no unit named)" % (path.name, how)
    else:
        scale = UNITS[unit]
        source = "gain table %s" % path.name
    order = np.argsort(values[:, 0], kind="stable")
    frequencies = values[order, 0] * scale
    repeated = np.nonzero(np.diff(frequencies) <= RELATIVE_TOLERANCE * frequencies[1:])[0]
    if len(repeated):
        raise MeasurementFileError(path, rows[order[repeated[0] + 1]][2],
                                   "frequency %g given twice" % values[order[repeated[0]], 0])
    return GainTable(frequencies, values[order, 1], source)


def _looks_numeric(fields):
    return sum(bool(re.fullmatch(r"[-+0-9.,eE]+", f)) for f in fields) >= len(fields) / 2


def _header_unit(line):
    """The frequency unit a line of column names states, or None."""
    for word in re.findall(r"[A-Za-z]+", line):
        if word.lower() in UNITS:
            return word.lower()
    return None
