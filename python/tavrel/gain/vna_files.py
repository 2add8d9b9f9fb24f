"""Reflection coefficients and thru readings from network-analyser files.

Touchstone files (.s1p, .s2p, ...) are read with scikit-rf. CITI files
(.cti, .citi) are read here: the scikit-rf of the distribution does not read
them yet. A CITI file holds `VAR FREQ MAG n` with its frequencies (a
VAR_LIST_BEGIN ... VAR_LIST_END list or a SEG_LIST_BEGIN segment `SEG start
stop count`) and one BEGIN ... END block of values per `DATA name format`
line, in that order; formats RI (re, im), MAG, MAGANGLE and DBANGLE (the
angle in degrees). Values between a file's frequencies are interpolated
linearly in the real and imaginary parts; outside them they are refused.
"""

import math
import re
from dataclasses import dataclass
from pathlib import Path

import numpy as np

from ..errors import MeasurementFileError
from ..io.scan_text import decode

RELATIVE_TOLERANCE = 1e-9
CITI_SUFFIXES = (".cti", ".citi")


@dataclass(frozen=True)
class Reflection:
    """A complex network parameter (a reflection coefficient or a thru
    reading) against frequency (Hz, ascending), or one value at every
    frequency when `frequencies` is None."""

    frequencies: np.ndarray
    values: np.ndarray
    source: str

    def at(self, frequency):
        if self.frequencies is None:
            return complex(self.values)
        f = self.frequencies
        if len(f) == 1 and abs(frequency - f[0]) <= RELATIVE_TOLERANCE * f[0]:
            return complex(self.values[0])
        if not f[0] * (1 - RELATIVE_TOLERANCE) <= frequency <= f[-1] * (1 + RELATIVE_TOLERANCE):
            raise ValueError("%s covers %.9g to %.9g GHz; %.9g GHz lies outside it"
                             % (self.source, f[0] / 1e9, f[-1] / 1e9, frequency / 1e9))
        v = self.values
        return complex(np.interp(frequency, f, v.real), np.interp(frequency, f, v.imag))


def matched(name="matched"):
    return Reflection(None, np.array(0j), name)


def _from_db_word(word, what):
    try:
        value = float(word)
    except (TypeError, ValueError):
        return None
    if not math.isfinite(value) and value != -math.inf:
        raise ValueError("%s: expected a number of dB or a file, not %r" % (what, word))
    return value


def reflection_from_word(word, what="reflection"):
    """A reflection coefficient from a command-line word: None or "matched"
    (zero), a number (20 log10 |G| in dB, negative; phase unknown, taken as
    zero) or a Touchstone or CITI file (S11)."""
    if word is None or str(word).strip().lower() == "matched":
        return matched()
    value = _from_db_word(word, what)
    if value is None:
        return read_network_parameter(word, (1, 1))
    if value >= 0:
        raise ValueError("%s %g dB: a passive port reflects less than all of the wave; give "
                         "20 log10 |G| (negative)" % (what, value))
    return Reflection(None, np.array(10.0 ** (value / 20.0) + 0j),
                      "|G| = %g dB (phase taken as zero)" % value)


def thru_from_word(word):
    """The thru reading from a command-line word: a number (20 log10 of its
    magnitude, dB) or a Touchstone or CITI file (S21 of a two-port file, the
    only parameter of a one-port file)."""
    value = _from_db_word(word, "thru")
    if value is None:
        return read_network_parameter(word, (2, 1))
    return Reflection(None, np.array(10.0 ** (value / 20.0) + 0j), "thru %g dB" % value)


def read_network_parameter(path, parameter=(1, 1)):
    """One parameter S[i,j] (1-based) of a Touchstone or CITI file as a
    Reflection; a one-port file gives its only parameter."""
    path = Path(path)
    if not path.is_file():
        raise MeasurementFileError(path, 0, "no such file")
    if path.suffix.lower() in CITI_SUFFIXES:
        frequencies, data = read_citi(path)
    else:
        frequencies, data = _read_touchstone(path)
    ports = data.shape[1]
    i, j = (1, 1) if ports == 1 else parameter
    if i > ports or j > ports:
        raise MeasurementFileError(path, 0, "holds %d ports; S%d%d is not there" % (ports, i, j))
    order = np.argsort(frequencies, kind="stable")
    values = data[order, i - 1, j - 1]
    label = "S%d%d of %s" % (i, j, path.name)
    return Reflection(frequencies[order], values, label)


def _read_touchstone(path):
    try:
        import skrf
    except ImportError:  # pragma: no cover - the dependency is installed with the package
        raise RuntimeError("reading Touchstone files needs scikit-rf (Debian package "
                           "python3-scikit-rf)") from None
    if not re.fullmatch(r"\.s\d+p", path.suffix.lower()):
        raise MeasurementFileError(path, 0, "expected a Touchstone file (.s1p, .s2p, ...) or "
                                   "a CITI file (.cti)")
    try:
        network = skrf.Network(str(path))
    except Exception as error:  # scikit-rf raises many kinds for a malformed file
        raise MeasurementFileError(path, 0, "not a readable Touchstone file (%s)"
                                   % (str(error) or type(error).__name__)) from None
    if len(network.f) == 0:
        raise MeasurementFileError(path, 0, "holds no frequencies")
    return np.asarray(network.f, float), np.asarray(network.s, complex)


def read_citi(path):
    """(frequencies in Hz, S of shape (count, ports, ports)) of a CITI file."""
    path = Path(path)
    try:
        text = decode(path, path.read_bytes())
    except OSError as error:
        raise MeasurementFileError(path, 0, "cannot be read (%s)" % error.strerror) from None
    frequencies, declared, names, blocks = [], None, [], []
    state, current = None, None
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.strip()
        if not line or line.startswith("!") or line.startswith("#"):
            continue
        words = line.split()
        key = words[0].upper()
        if state == "list":
            if key == "VAR_LIST_END":
                state = None
            else:
                frequencies.append(_citi_number(path, number, words[0]))
            continue
        if state == "seg":
            if key == "SEG_LIST_END":
                state = None
            elif key == "SEG" and len(words) == 4:
                start, stop = (_citi_number(path, number, w) for w in words[1:3])
                count = int(_citi_number(path, number, words[3]))
                frequencies.extend(np.linspace(start, stop, count))
            else:
                raise MeasurementFileError(path, number, "expected SEG start stop count")
            continue
        if state == "data":
            if key == "END":
                blocks.append(current)
                state = None
            else:
                current.append((number, line))
            continue
        if key == "VAR" and len(words) >= 4 and words[1].upper() == "FREQ":
            declared = int(_citi_number(path, number, words[3]))
        elif key == "VAR":
            raise MeasurementFileError(path, number, "only a frequency variable is read "
                                       "(VAR FREQ MAG n), found %r" % line)
        elif key == "DATA" and len(words) >= 3:
            names.append((words[1].upper(), words[2].upper(), number))
        elif key == "VAR_LIST_BEGIN":
            state = "list"
        elif key == "SEG_LIST_BEGIN":
            state = "seg"
        elif key == "BEGIN":
            state, current = "data", []
    if state is not None:
        raise MeasurementFileError(path, 0, "ends inside a %s block" % {
            "list": "VAR_LIST", "seg": "SEG_LIST", "data": "BEGIN ... END"}[state])
    if not frequencies:
        raise MeasurementFileError(path, 0, "no frequencies (VAR_LIST_BEGIN or SEG_LIST_BEGIN)")
    if declared is not None and declared != len(frequencies):
        raise MeasurementFileError(path, 0, "VAR FREQ declares %d frequencies, the list holds "
                                   "%d" % (declared, len(frequencies)))
    if not names or len(blocks) != len(names):
        raise MeasurementFileError(path, 0, "%d DATA lines but %d BEGIN ... END blocks"
                                   % (len(names), len(blocks)))
    count = len(frequencies)
    parameters = {}
    for (name, kind, line_number), block in zip(names, blocks):
        match = re.fullmatch(r"S\[?(\d)[,\s]*(\d)\]?", name)
        if not match:
            raise MeasurementFileError(path, line_number, "expected a DATA name S[i,j], found "
                                       "%r" % name)
        if len(block) != count:
            raise MeasurementFileError(path, line_number, "%s holds %d values for %d "
                                       "frequencies" % (name, len(block), count))
        parameters[(int(match.group(1)), int(match.group(2)))] = np.array(
            [_citi_value(path, n, text, kind) for n, text in block])
    ports = max(max(k) for k in parameters)
    data = np.zeros((count, ports, ports), complex)
    for (i, j), values in parameters.items():
        data[:, i - 1, j - 1] = values
    return np.asarray(frequencies, float), data


def _citi_number(path, number, text):
    try:
        return float(text)
    except ValueError:
        raise MeasurementFileError(path, number, "expected a number, found %r" % text) from None


def _citi_value(path, number, text, kind):
    fields = [f for f in re.split(r"[,\s]+", text) if f]
    values = [_citi_number(path, number, f) for f in fields]
    if kind == "MAG" and len(values) == 1:
        return complex(values[0])
    if len(values) != 2:
        raise MeasurementFileError(path, number, "expected two numbers for format %s, found %d"
                                   % (kind, len(values)))
    a, b = values
    if kind == "RI":
        return complex(a, b)
    if kind == "MAGANGLE":
        return a * complex(math.cos(math.radians(b)), math.sin(math.radians(b)))
    if kind == "DBANGLE":
        return 10.0 ** (a / 20.0) * complex(math.cos(math.radians(b)), math.sin(math.radians(b)))
    raise MeasurementFileError(path, number, "data format %s: expected RI, MAG, MAGANGLE or "
                               "DBANGLE" % kind)
