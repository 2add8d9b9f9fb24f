"""Header values of a scanner file, with their units: lengths in mm,
frequencies in Hz, counts, choices and the list of frequencies of a sweep."""

import math
import re

import numpy as np

from . import units
from ..errors import MeasurementFileError

FREQUENCY_RANGE = (1e6, 1e13)  # Hz; outside it a unit is missing or wrong


def check_frequency(path, hz, line, found, stated):
    """Refuses a frequency outside FREQUENCY_RANGE: its unit is missing or wrong."""
    if not FREQUENCY_RANGE[0] <= hz <= FREQUENCY_RANGE[1]:
        raise MeasurementFileError(path, line, "%s is %s%s: expected a frequency from 1 MHz to "
                                   "10 THz, with its unit (e.g. 10 GHz)" % (
                                       found, units.format_frequency(hz),
                                       "" if stated else " (read as Hz)"))


class HeaderValues:
    """The values of a ScanText's header. length_unit() gives the unit of a
    length written without one: (unit, where it came from)."""

    def __init__(self, scan, length_unit):
        self.scan = scan
        self.path = scan.path
        self.length_unit = length_unit

    def fail(self, line, message):
        raise MeasurementFileError(self.path, line, message)

    def quantity(self, key, kind):
        """(value in mm for kind 'length' or Hz for 'frequency', whether its
        unit was written), or None without the key."""
        entry = self.scan.header.get(key)
        if entry is None:
            return None
        return self.parse(entry, entry.value, kind)

    def parse(self, entry, text, kind):
        parsed = units.parse_quantity(text, decimal_comma=True)
        if parsed is None or not math.isfinite(parsed[0]):
            self.fail(entry.line, "%s: expected a %s such as %s, found %r" % (
                entry.written, "length" if kind == "length" else "frequency",
                "90 mm" if kind == "length" else "10 GHz", text))
        value, unit = parsed
        unit = unit or entry.unit.lower()
        if kind == "length":
            if not unit:
                return value * units.LENGTH_MM[self.length_unit()[0]], False
            scale = units.length_scale(unit)
            if scale is None:
                self.fail(entry.line, "%s: unit %r is no length unit; expected mm, m, cm or "
                                      "inch" % (entry.written, unit))
            return value * scale, True
        if not unit:
            unit = "hz"
            stated = False
        else:
            stated = True
        scale = units.frequency_scale(unit)
        if scale is None:
            self.fail(entry.line, "%s: unit %r is no frequency unit; expected Hz, kHz, MHz or "
                                  "GHz" % (entry.written, unit))
        hz = value * scale
        check_frequency(self.path, hz, entry.line, "%s = %s" % (entry.written, text), stated)
        return hz, stated

    def count(self, key, minimum=2, what="samples"):
        entry = self.scan.header.get(key)
        if entry is None:
            return None
        value = units.parse_number(entry.value, decimal_comma=True)
        if value is None or value != int(value) or not minimum <= value <= 65535:
            self.fail(entry.line, "%s: expected a whole number of %s from %d to 65535, "
                                  "found %r" % (entry.written, what, minimum, entry.value))
        return int(value)

    def choice(self, key, table, shown, option=None, lenient=False):
        """The header's choice for key, or None without it. A value not in
        the table is refused (naming the option that overrides it), or,
        lenient, taken for another meaning of the key: kept as metadata."""
        entry = self.scan.header.get(key)
        if entry is None:
            return None
        choice = table.get(entry.value.strip().lower())
        if choice is None and lenient:
            note = "header line %d (%s: %s) is no %s: kept as metadata" % (
                entry.line, entry.written, entry.value, key.replace("_", " "))
            self.scan.notes.append(note)
            self.scan.keep("%s: %s" % (entry.written, entry.value))
            del self.scan.header[key]
            return None
        if choice is None:
            self.fail(entry.line, "%s: expected one of %s, found %r%s"
                      % (entry.written, " | ".join(shown), entry.value,
                         " (or give %s)" % option if option else ""))
        return choice

    def frequencies(self):
        """The frequencies the header lists, in order (Hz)."""
        header = self.scan.header
        if "frequencies" in header:
            entry = header["frequencies"]
            items = re.findall(r"[-+]?(?:\d+(?:[.,]\d+)?|[.,]\d+)(?:[eE][-+]?\d+)?\s*"
                               r"(?:[kKmMgGtT]?[hH][zZ])?",
                               entry.value if ";" in entry.value or ", " in entry.value
                               or "," not in entry.value else entry.value.replace(",", " "))
            unit_match = re.search(r"([kKmMgGtT]?[hH][zZ])\s*$", entry.value)
            trailing = unit_match.group(1) if unit_match else entry.unit
            result = []
            for item in items:
                item = item.strip()
                if not re.search(r"[hH][zZ]$", item) and trailing:
                    item += " " + trailing
                result.append(self.parse(entry, item, "frequency")[0])
            if not result:
                self.fail(entry.line, "%s: expected a list of frequencies such as "
                                      "'9, 10, 11 GHz', found %r" % (entry.written, entry.value))
            return result
        if "start_frequency" in header and "stop_frequency" in header:
            start = self.quantity("start_frequency", "frequency")[0]
            stop = self.quantity("stop_frequency", "frequency")[0]
            count = (self.count("frequency_count", 1, "frequency points")
                     if "frequency_count" in header else None)
            if count is None:
                self.fail(header["stop_frequency"].line, "a start and a stop frequency, but no "
                          "number of frequency points (e.g. 'frequency_points = 3')")
            return list(np.linspace(start, stop, count))
        return []
