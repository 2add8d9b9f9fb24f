"""Units a scanner file may state, and numbers written with them.

Lengths end up in millimetres, frequencies in hertz, amplitudes linear and
phases in radians. A unit is looked up by its lower-case spelling, so `GHz`,
`ghz` and `GHZ` are the same; `dB`, `db`; `deg`, `degree`, `degrees`, `°`.
"""

import math
import re

LENGTH_MM = {"mm": 1.0, "millimetre": 1.0, "millimetres": 1.0, "millimeter": 1.0,
             "millimeters": 1.0, "m": 1000.0, "metre": 1000.0, "metres": 1000.0,
             "meter": 1000.0, "meters": 1000.0, "cm": 10.0, "in": 25.4, "inch": 25.4,
             "inches": 25.4, "um": 1e-3, "µm": 1e-3}
FREQUENCY_HZ = {"hz": 1.0, "khz": 1e3, "mhz": 1e6, "ghz": 1e9, "thz": 1e12}
AMPLITUDE = {"linear": "linear", "lin": "linear", "v/m": "linear", "vpm": "linear",
             "db": "dB", "dbv": "dB", "log": "dB"}
PHASE = {"rad": "rad", "radian": "rad", "radians": "rad", "deg": "deg", "degree": "deg",
         "degrees": "deg", "°": "deg"}
LENGTH_NAMES = ("mm", "m", "cm", "inch")
CANONICAL_LENGTH = {"mm": "mm", "millimetre": "mm", "millimetres": "mm", "millimeter": "mm",
                    "millimeters": "mm", "m": "m", "metre": "m", "metres": "m", "meter": "m",
                    "meters": "m", "cm": "cm", "in": "inch", "inch": "inch", "inches": "inch",
                    "um": "um", "µm": "um"}

# A number, then optionally a unit of letters (and °, µ, /): "10 GHz", "-0,5mm", "1e10".
_QUANTITY = re.compile(r"^\s*([-+]?(?:\d+(?:[.,]\d*)?|[.,]\d+)(?:[eE][-+]?\d+)?)\s*"
                       r"([A-Za-zµ°/]*)\s*$")


def parse_number(text, decimal_comma=False):
    """A float from `text`, or None. A decimal comma is read as a point when
    the file uses one."""
    text = text.strip().strip('"').strip("'")
    if decimal_comma:
        text = text.replace(",", ".")
    try:
        return float(text)
    except ValueError:
        return None


def parse_quantity(text, decimal_comma=False):
    """(value, unit) from "10 GHz", "90mm" or "1e10" (unit "" then), or None."""
    text = text.strip().strip('"').strip("'")
    match = _QUANTITY.match(text)
    if not match:
        return None
    number, unit = match.groups()
    if "," in number:
        if not decimal_comma and "." in number:
            return None
        number = number.replace(",", ".")
    try:
        return float(number), unit.lower()
    except ValueError:
        return None


def is_number(text, decimal_comma=False):
    return parse_quantity(text, decimal_comma) is not None


def length_scale(unit):
    """Millimetres per unit, or None for an unknown unit."""
    return LENGTH_MM.get(unit.lower()) if unit else None


def frequency_scale(unit):
    return FREQUENCY_HZ.get(unit.lower()) if unit else None


def format_frequency(hz):
    """10e9 -> '10 GHz', 9.5e9 -> '9.5 GHz', 300e6 -> '300 MHz'."""
    for unit, scale in (("THz", 1e12), ("GHz", 1e9), ("MHz", 1e6), ("kHz", 1e3)):
        if abs(hz) >= scale:
            return "%.9g %s" % (hz / scale, unit)
    return "%.9g Hz" % hz


def frequency_label(hz):
    """A folder name for a frequency: '10GHz', '9.5GHz'."""
    return format_frequency(hz).replace(" ", "")


def format_length(mm):
    return "%.6g mm" % mm


def finite(value):
    return value is not None and math.isfinite(value)
