"""What each column of a scanner file holds, from its name.

A name is read word by word, case-insensitively, with any unit it carries:
`x`, `X(mm)`, `x_m`, `Pos X [inch]` are the x position; `amp_x_dB`, `|Ex| (dB)`,
`Ex_mag` an amplitude of Ex; `phase_y_deg`, `arg(Ey)` a phase of Ey;
`Re(Ex)`, `Ex_real`, `Im(Ey)` real and imaginary parts; `freq (GHz)` a
frequency column; `Point`, `index` a running sample number. A field name may
carry its frequency (`Re(Ex) 9.5 GHz`, `Im_10GHz`) or a label (`Re(f1)`)
that a header line (`f1 = 9 GHz`, or `frequencies = 9, 10, 11 GHz`)
resolves; field pairs repeated without either take the header's frequencies
in order. Names this package does not understand are ignored and reported.

An explicit column list (`--columns x,y,skip,amp_x_dB,...`) uses the same
names, with `skip` (or `-`) for a column to leave out.
"""

import re
from dataclasses import dataclass

from . import units

_WORD = re.compile(r"\d+(?:[.,]\d+)?(?:e[-+]?\d+)?|[a-zµ°]+")
REAL = {"re", "real"}
IMAG = {"im", "imag", "imaginary"}
AMPLITUDE = {"amp", "ampl", "amplitude", "mag", "magnitude", "abs", "db", "dbv", "lin",
             "linear", "vpm", "modulus", "log"}
PHASE = {"phase", "ph", "arg", "ang", "angle", "deg", "degree", "degrees", "rad", "radian",
         "radians", "°"}
POINT = {"point", "pt", "index", "idx", "n", "no", "nr", "sample", "number", "num"}
FREQUENCY = {"freq", "frequency", "f"}
COMPONENT = {"x": "x", "ex": "x", "y": "y", "ey": "y"}
AXES = {"x", "y", "z"}
FILLER = {"e", "pos", "position", "coord", "coordinate", "axis", "scan", "probe", "field",
          "value", "part", "of", "s", "at", "nf", "near", "in"}
SKIP = {"skip", "-", "ignore", "none", "_"}


@dataclass
class Column:
    index: int
    name: str                 # as written
    role: str                 # x y z frequency point amplitude phase real imag skip unknown
    component: str = None     # 'x' | 'y' for field columns
    unit: str = ""            # as stated by the name (canonical), '' if none
    frequency: float = None   # Hz, when the name carries it
    label: str = None         # 'f1' when the name carries a label
    order: int = 0            # how many columns of this role and component come before

    def short(self):
        """'X(mm)=x', 'Re(f1)=Re Ex@9 GHz': for a one-line summary."""
        if self.role in ("skip", "unknown"):
            return "%s=ignored" % self.name
        what = {"amplitude": "|E%s|", "phase": "arg E%s", "real": "Re E%s",
                "imag": "Im E%s"}.get(self.role, self.role)
        if "%s" in what:
            what %= self.component
        if self.frequency:
            what += "@" + units.format_frequency(self.frequency)
        return "%s=%s" % (self.name, what)

    def describe(self):
        if self.role in ("skip", "unknown"):
            return "%s: ignored" % self.name
        what = self.role
        if self.component:
            what += " E" + self.component
        if self.frequency:
            what += " at " + units.format_frequency(self.frequency)
        elif self.label:
            what += " at " + self.label
        if self.unit:
            what += " (%s)" % self.unit
        return "%s: %s" % (self.name, what)


def _words(name):
    text = name.lower().replace("v/m", " vpm ").replace("°", " deg ")
    return _WORD.findall(text)


def parse_name(index, name):
    """The Column a name describes (role 'unknown' if it is not understood)."""
    if name.strip().lower() in SKIP:
        return Column(index, name, "skip")
    words = _words(name)
    column = Column(index, name, "unknown")
    if not words:
        return column
    frequency, label, rest = _frequency_marker(words)
    kinds = set(rest)
    known = REAL | IMAG | AMPLITUDE | PHASE | POINT | FREQUENCY | set(COMPONENT) | AXES \
        | FILLER | set(units.LENGTH_MM) | set(units.FREQUENCY_HZ)
    if any(w not in known and not w[0].isdigit() for w in rest):
        return column
    if "|" in name:
        kinds.add("abs")
    role = None
    if kinds & REAL:
        role = "real"
    elif kinds & IMAG:
        role = "imag"
    elif kinds & AMPLITUDE:
        role = "amplitude"
    elif kinds & (PHASE - {"°"}):
        role = "phase"
    if role:
        components = {COMPONENT[w] for w in rest if w in COMPONENT}
        if len(components) > 1:
            return column
        column.role = role
        column.component = components.pop() if components else None
        column.frequency, column.label = frequency, label
        if role == "amplitude":
            stated = [units.AMPLITUDE[w] for w in rest if w in units.AMPLITUDE]
            column.unit = stated[-1] if stated else ""
        elif role == "phase":
            stated = [units.PHASE[w] for w in rest if w in units.PHASE]
            column.unit = stated[-1] if stated else ""
        return column
    if frequency is not None or label is not None:
        return column
    axes = [w for w in rest if w in AXES]
    if len(axes) == 1:
        stated = [units.CANONICAL_LENGTH[w] for w in rest if w in units.CANONICAL_LENGTH
                  and w != "in"] or (["inch"] if rest[-1] == "in" and len(rest) > 1 else [])
        column.role, column.unit = axes[0], stated[-1] if stated else ""
        return column
    if kinds & FREQUENCY:
        stated = [w for w in rest if w in units.FREQUENCY_HZ]
        column.role, column.unit = "frequency", stated[-1] if stated else ""
        return column
    if kinds & POINT and not axes:
        column.role = "point"
    return column


def _frequency_marker(words):
    """(frequency in Hz, label, remaining words) of a name's words: '9.5 ghz'
    or '9.5ghz' gives a frequency, 'f 1' a label."""
    rest, frequency, label = [], None, None
    i = 0
    while i < len(words):
        word = words[i]
        following = words[i + 1] if i + 1 < len(words) else ""
        if word[0].isdigit() and following in units.FREQUENCY_HZ:
            frequency = float(word.replace(",", ".")) * units.FREQUENCY_HZ[following]
            i += 2
            continue
        if word == "f" and following[:1].isdigit():
            label = "f%d" % int(float(following))
            i += 2
            continue
        rest.append(word)
        i += 1
    return frequency, label, rest


def known_name(name):
    return parse_name(0, name).role not in ("unknown",)


def parse_columns(names):
    return [parse_name(i, n) for i, n in enumerate(names)]


def explicit_columns(text):
    """The names of --columns (comma-separated, or white space)."""
    names = [n.strip() for n in re.split(r"[,;\s]+", text.strip()) if n.strip()]
    if len(names) < 3:
        raise ValueError("--columns: expected the name of every column, comma-separated "
                         "(e.g. x_mm,y_mm,amp_x_dB,phase_x_deg,amp_y_dB,phase_y_deg), found %r"
                         % text)
    columns = parse_columns(names)
    unknown = [c.name for c in columns if c.role == "unknown"]
    if unknown:
        raise ValueError("--columns: %s not understood; use names such as x, y, z, "
                         "frequency, point, amp_x, phase_x, re_x, im_x (with units: x_mm, "
                         "amp_x_dB, phase_x_deg, frequency_GHz) or skip"
                         % ", ".join(repr(n) for n in unknown))
    return columns


# The columns of a file without a column-name row.
DEFAULT_NAMES = ("x", "y", "amplitude_x", "phase_x", "amplitude_y", "phase_y")


def default_names(field_count, frequency_count):
    """Column names assumed for a file without a column-name row: six fields
    are tavrel's own order; 4 + 2 n fields with n frequencies in the header
    are a network-analyser export (point, x, y, z, then Re and Im per
    frequency)."""
    if field_count == len(DEFAULT_NAMES):
        return list(DEFAULT_NAMES)
    if frequency_count and field_count == 4 + 2 * frequency_count:
        return ["point", "x", "y", "z"] + ["re", "im"] * frequency_count
    return None
