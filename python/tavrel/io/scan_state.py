"""The state of one file's reading that its steps share: the split text,
the user's options, the header values, the notes for the record, the failure
with the file's line, and the coordinate unit with where it came from."""

from . import header_values, units
from ..errors import MeasurementFileError


class ScanReading:
    def __init__(self, scan, options):
        self.scan = scan
        self.options = options
        self.path = scan.path
        self.notes = []
        self.sources = {}               # value -> where it came from, for the record
        self.column_length = None       # the unit the x and y column names state
        self.cell_length_units = False  # positions written with their unit: "-150 mm"
        self.grid_length = None         # the unit the header's start/stop/step lines state
        self.header_grid = False        # positions made from the header's start/stop/step
        self.header_values = header_values.HeaderValues(scan, self.length_unit)

    def fail(self, line, message):
        raise MeasurementFileError(self.path, line, message)

    def length_unit(self):
        """(unit, where it came from): the option, the x and y column names,
        the header, or assumed millimetres."""
        if self.options.length_unit:
            return units.CANONICAL_LENGTH[self.options.length_unit.lower()], "option"
        stated = self.column_length
        if stated:
            return stated, "column name"
        unit = self.header_values.choice("length_unit", units.CANONICAL_LENGTH,
                                         ("mm", "m", "cm", "inch"), lenient=True)
        if unit:
            return unit, "header"
        if self.grid_length:
            return self.grid_length, "header"
        return "mm", "assumed"
