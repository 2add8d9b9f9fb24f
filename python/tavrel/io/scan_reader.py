"""From the text of a scanner file to one near-field scan per frequency.

scan_text splits the file, column_mapping names the columns, grid_inference
finds the grid; this module puts them together: units, frequencies, field
components, the checks that keep a plausible-looking wrong reading out (a
coordinate unit that makes the step implausible for the wavelength, header
counts and steps that disagree with the positions), and the record of what
was inferred.
"""

import math
from dataclasses import dataclass

import numpy as np

from . import column_mapping, grid_inference, header_values, scan_text, units
from . import row_layout
from .read_info import ReadInfo
from ..constants import wavelength_mm
from ..errors import MeasurementFileError

# A step outside [lambda/1000, 10 lambda] is no scan of this frequency: the
# coordinate unit must be something else than what was assumed.
MIN_STEP_WAVELENGTHS = 1e-3
MAX_STEP_WAVELENGTHS = 10.0
# A scan plane nearer than lambda/100 or farther than 1000 lambda: the unit is wrong.
MIN_DISTANCE_WAVELENGTHS = 1e-2
MAX_DISTANCE_WAVELENGTHS = 1e3
# Linear amplitudes of a scan that vary this little may be dB values.
ASSUMED_LINEAR_SPAN_DB = 20.0
# Inside the step limits but unusual: the reading says so in its notes.
NOTE_STEP_WAVELENGTHS = (1.0 / 20.0, 1.0)
FIELD_ROLES = ("amplitude", "phase", "real", "imag")


@dataclass
class ReaderOptions:
    """What a user states on the command line, overriding the file."""
    columns: str = None        # explicit column names, comma-separated
    length_unit: str = None    # mm | m | cm | inch
    amplitude: str = None      # linear | dB
    phase: str = None          # rad | deg
    component: str = None      # x | y: the component of a file holding one, unnamed
    scan_distance: float = None  # mm


def read_scans(path, text, options):
    """[(frequency, ex, ey, grid, scan distance mm, ReadInfo, header)] sorted
    by frequency; ex or ey is None where the file lacks that component."""
    scan = scan_text.read_scan_text(path, text, column_mapping.known_name)
    return _Reader(scan, options or ReaderOptions()).read()


class _Reader:
    def __init__(self, scan, options):
        self.scan = scan
        self.options = options
        self.path = scan.path
        self.notes = []
        self._column_length = None      # the unit the x and y column names state
        self._cell_length_units = False  # positions written with their unit: "-150 mm"
        self.header_values = header_values.HeaderValues(scan, self.length_unit)

    def fail(self, line, message):
        raise MeasurementFileError(self.path, line, message)

    # Header ---------------------------------------------------------------

    def length_unit(self):
        """(unit, where it came from): the option, the x and y column names,
        the header, or assumed millimetres."""
        if self.options.length_unit:
            return units.CANONICAL_LENGTH[self.options.length_unit.lower()], "option"
        stated = self._column_length
        if stated:
            return stated, "column name"
        unit = self.header_values.choice("length_unit", units.CANONICAL_LENGTH,
                                  ("mm", "m", "cm", "inch"))
        if unit:
            return unit, "header"
        return "mm", "assumed"

    # Columns --------------------------------------------------------------

    def table(self):
        """(names, rows [(line, fields)], cell line numbers or None, layout)."""
        scan = self.scan
        if scan.blocks:
            return row_layout.as_samples(scan)
        names = None
        if self.options.columns:
            names = [c.name for c in column_mapping.explicit_columns(self.options.columns)]
            if scan.names:
                self.notes.append("column names of the file (line %d) replaced by --columns"
                                  % scan.names_line)
        elif scan.names:
            names = scan.names
        else:
            first_line, first = scan.rows[0]
            names = column_mapping.default_names(len(first),
                                                 len(self.header_values.frequencies()))
            if names is None:
                self.fail(first_line, "no column-name row before the first sample, and %d "
                                      "fields per line fit no layout without one; expected a "
                                      "row of column names (e.g. x_mm,y_mm,amp_x_dB,"
                                      "phase_x_deg,amp_y_dB,phase_y_deg) or --columns"
                          % len(first))
            self.notes.append("no column names in the file: read as %s" % ", ".join(names))
        return names, scan.rows, None, "one sample per line"

    def map_columns(self, names):
        columns = column_mapping.parse_columns(names)
        roles = {}
        for c in columns:
            if c.role in ("x", "y", "z", "frequency", "point"):
                if c.role in roles:
                    self.fail(self.scan.names_line, "two columns hold %s: %r and %r"
                              % (c.role, roles[c.role].name, c.name))
                roles[c.role] = c
        ignored = [c.name for c in columns if c.role in ("unknown", "skip")]
        fields = [c for c in columns if c.role in FIELD_ROLES]
        for axis in ("x", "y"):
            if axis not in roles:
                self.fail(self.scan.names_line, "no column holds the %s position; the columns "
                          "are %s. Name it (e.g. %s_mm) or give --columns"
                          % (axis, ", ".join(repr(n) for n in names), axis))
        if not fields:
            self.fail(self.scan.names_line, "no column holds the field: expected amplitude "
                      "and phase (e.g. amp_x_dB, phase_x_deg) or real and imaginary parts "
                      "(e.g. Re(Ex), Im(Ex)); the columns are %s%s"
                      % (", ".join(repr(n) for n in names),
                         "; not understood: %s" % ", ".join(ignored) if ignored else ""))
        stated = {roles[a].unit for a in ("x", "y") if roles[a].unit}
        if len(stated) > 1:
            self.fail(self.scan.names_line, "the x and y columns state different units (%s)"
                      % " and ".join(sorted(stated)))
        self._column_length = stated.pop() if stated else None
        return columns, roles, fields, ignored

    def resolve_components(self, fields):
        unnamed = [c for c in fields if c.component is None]
        if not unnamed:
            return
        component = self.options.component or self.header_values.choice(
            "component", {"x": "x", "ex": "x", "y": "y", "ey": "y"}, ("x", "y"))
        if component is None:
            self.fail(self.scan.names_line, "the columns %s do not say which field component "
                      "they hold; state it with --component x|y or a header line "
                      "'component = x'" % ", ".join(repr(c.name) for c in unnamed))
        if len(unnamed) != len(fields):
            self.fail(self.scan.names_line, "some field columns name their component and "
                      "some (%s) do not" % ", ".join(repr(c.name) for c in unnamed))
        for c in unnamed:
            c.component = component
        self.notes.append("field component E%s: %s" % (
            component, "option" if self.options.component else "header"))

    def resolve_frequencies(self, fields, has_column):
        """Each field column's frequency (Hz), or None for a single one."""
        header = self.header_values.frequencies()
        occurrences = {}
        for c in fields:
            if c.frequency is None and c.label is None:
                k = occurrences.get((c.role, c.component), 0)
                occurrences[(c.role, c.component)] = k + 1
                c.order = k
        repeated = max(occurrences.values(), default=0) > 1
        for c in fields:
            if c.frequency is not None:
                continue
            if c.label is not None:
                entry = self.scan.labels.get(c.label)
                n = int(c.label[1:])
                if entry is not None:
                    c.frequency = self.header_values.parse(entry, entry.value, "frequency")[0]
                elif 1 <= n <= len(header):
                    c.frequency = header[n - 1]
                else:
                    self.fail(self.scan.names_line, "column %r names frequency %s, but the "
                              "header lists %d frequencies and has no line '%s = ...'"
                              % (c.name, c.label, len(header), c.label))
            elif repeated:
                if len(header) != max(occurrences.values()):
                    self.fail(self.scan.names_line, "the field columns repeat %d times, so "
                              "they hold %d frequencies, but the header lists %d; expected "
                              "a header line such as 'frequencies = 9, 10, 11 GHz'"
                              % (max(occurrences.values()), max(occurrences.values()),
                                 len(header)))
                c.frequency = header[c.order]
        carried = [c for c in fields if c.frequency is not None]
        if carried and len(carried) != len(fields):
            self.fail(self.scan.names_line, "some field columns name a frequency and some "
                      "(%s) do not" % ", ".join(repr(c.name) for c in fields
                                                if c.frequency is None))
        if carried and has_column:
            self.fail(self.scan.names_line, "the file has a frequency column and field "
                                            "columns that name their frequency")

    def groups(self, fields):
        """{frequency or None: {component: {role: Column}}}, each complete."""
        groups = {}
        for c in fields:
            slot = groups.setdefault(c.frequency, {}).setdefault(c.component, {})
            if c.role in slot:
                self.fail(self.scan.names_line, "two columns hold the %s of E%s%s: %r and %r"
                          % (c.role, c.component, " at " + units.format_frequency(c.frequency)
                             if c.frequency else "", slot[c.role].name, c.name))
            slot[c.role] = c
        forms = set()
        for frequency, components in groups.items():
            for component, slot in components.items():
                form = ("amplitude", "phase") if {"amplitude", "phase"} & set(slot) \
                    else ("real", "imag")
                missing = [r for r in form if r not in slot]
                if missing or len(slot) != 2:
                    have = ", ".join(repr(c.name) for c in slot.values())
                    self.fail(self.scan.names_line, "the columns %s need a matching %s column "
                              "of E%s (expected amplitude with phase, or real with imaginary)"
                              % (have, " and ".join(missing) or "pair", component))
                forms.add(form)
        sets = {tuple(sorted(c)) for c in groups.values()}
        if len(sets) > 1:
            self.fail(self.scan.names_line, "the frequencies do not all hold the same field "
                                            "components")
        return groups, forms

    # Values ---------------------------------------------------------------

    def values(self, rows, cell_lines, columns, used):
        """Float array of the used columns, with per-cell units applied to
        coordinate and frequency columns."""
        array = np.zeros((len(rows), len(columns)))
        comma = self.scan.comma_decimals
        count = len(columns)
        fast = self._fast_values(rows, count, used, comma)
        if fast is not None:
            array[:, [c.index for c in used]] = fast
            return array
        for r, (number, fields) in enumerate(rows):
            if len(fields) != count:
                self.fail(number, "expected %d fields (%s), found %d" % (
                    count, " ".join(c.name for c in columns), len(fields)))
            for c in used:
                text = fields[c.index]
                value = units.parse_number(text, comma)
                if value is None:
                    value = self._cell_quantity(c, text, comma)
                if value is None or not math.isfinite(value):
                    line = cell_lines[r, c.index] if cell_lines is not None else number
                    self.fail(line, "column %d (%s): expected a %snumber, found %r"
                              % (c.index + 1, c.name, "finite " if value is not None else "",
                                 text))
                array[r, c.index] = value
        return array

    @staticmethod
    def _fast_values(rows, count, used, comma):
        """The used columns converted in one go, or None when any line needs
        the careful path (a field count, a unit, a non-number)."""
        if any(len(fields) != count for _, fields in rows):
            return None
        indices = [c.index for c in used]
        table = [[fields[i] for i in indices] for _, fields in rows]
        if comma:
            table = [[t.replace(",", ".") for t in row] for row in table]
        try:
            values = np.array(table, dtype=float)
        except ValueError:
            return None
        return values if np.all(np.isfinite(values)) else None

    def _cell_quantity(self, column, text, comma):
        parsed = units.parse_quantity(text, comma)
        if parsed is None:
            return None
        value, unit = parsed
        if column.role == "frequency" and unit in units.FREQUENCY_HZ:
            return value * units.FREQUENCY_HZ[unit] / units.FREQUENCY_HZ[column.unit or "hz"]
        if column.role in ("x", "y", "z") and unit in units.LENGTH_MM:
            self._cell_length_units = True
            return value * units.LENGTH_MM[unit] / units.LENGTH_MM[self.length_unit()[0]]
        return None

    # Reading --------------------------------------------------------------

    def read(self):
        names, rows, cell_lines, layout = self.table()
        columns, roles, fields, ignored = self.map_columns(names)
        self.resolve_components(fields)
        self.resolve_frequencies(fields, "frequency" in roles)
        groups, forms = self.groups(fields)
        used = [c for c in columns if c.role in ("x", "y", "z", "frequency") or c in fields]
        values = self.values(rows, cell_lines, columns, used)
        lines = np.array([n for n, _ in rows])
        length, length_source = self.length_unit()
        if self._cell_length_units and length_source == "assumed":
            length_source = "values"
        mm = units.LENGTH_MM[length]
        unit_info, source = {"coordinates": length}, {"coordinates": length_source}
        complex_field = {}
        per_frequency = self.split_frequencies(groups, roles, values, lines)
        for frequency, (selection, components) in per_frequency.items():
            complex_field[frequency] = {
                comp: self.field(slot, values[selection], lines[selection], unit_info, source)
                for comp, slot in components.items()}
        first = next(iter(complex_field.values()))
        present = sorted(first)
        if present == ["x", "y"]:
            components = "Ex and Ey"
        else:
            other = "y" if present == ["x"] else "x"
            components = "E%s only (E%s, the cross-polar part, unknown: taken as zero)" % (
                present[0], other)
        info = dict(path=str(self.path), layout=layout, separator=self.scan.separator,
                    decimal_comma=self.scan.decimal_comma,
                    columns=[c.describe() for c in columns if c.role not in ("unknown", "skip")],
                    short_columns=[c.short() for c in columns
                                   if c.role not in ("unknown", "skip")],
                    ignored=ignored, ignored_header=list(self.scan.ignored),
                    units=unit_info, source=source,
                    field_form="real and imaginary" if ("real", "imag") in forms
                    else "amplitude and phase", components=components)
        results = []
        frequencies = sorted(per_frequency)
        for frequency in frequencies:
            selection, _ = per_frequency[frequency]
            x = values[selection, roles["x"].index] * mm
            y = values[selection, roles["y"].index] * mm
            grid = self.grid(x, y, lines[selection], frequency, length, length_source)
            distance, distance_text = self.scan_distance(roles, values[selection], mm,
                                                         grid, lines[selection], frequency)
            shape = (grid.count_y, grid.count_x)
            placed = {}
            for comp in ("x", "y"):
                data = complex_field[frequency].get(comp)
                if data is None:
                    placed[comp] = None
                else:
                    array = np.zeros(grid.count_x * grid.count_y, complex)
                    array[grid.cell] = data
                    placed[comp] = array.reshape(shape)
            read_info = ReadInfo(**info, order=grid.order, grid=self.grid_text(grid, length),
                                 jitter=grid.jitter, frequencies=frequencies,
                                 frequency=frequency, scan_distance=distance_text,
                                 notes=list(self.notes))
            results.append((frequency, placed["x"], placed["y"], grid, distance, read_info,
                            {k: e.value for k, e in self.scan.header.items()}))
        return results

    def split_frequencies(self, groups, roles, values, lines):
        """{frequency: (row selection, {component: {role: Column}})}."""
        everything = np.arange(len(values))
        if None not in groups:
            return {f: (everything, components) for f, components in groups.items()}
        components = groups[None]
        if "frequency" in roles:
            column = roles["frequency"]
            unit = column.unit or "hz"
            hz = values[:, column.index] * units.FREQUENCY_HZ[unit]
            distinct = []
            for value in np.unique(hz):
                if not distinct or value > distinct[-1] * (1 + 1e-9):
                    distinct.append(value)
            result = {}
            for value in distinct:
                selection = np.flatnonzero(np.abs(hz - value) <= value * 1e-9)
                header_values.check_frequency(
                    self.path, value, lines[selection[0]], "the frequency column's %.9g"
                    % values[selection[0], column.index], bool(column.unit))
                result[float(np.mean(hz[selection]))] = (selection, components)
            return result
        frequency = self.header_values.quantity("frequency", "frequency")
        if frequency is None:
            listed = self.header_values.frequencies()
            if len(listed) == 1:
                frequency = (listed[0], True)
            else:
                self.fail(0, "the file states no frequency: expected a header line such as "
                             "'frequency = 10 GHz' or a frequency column")
        return {frequency[0]: (everything, components)}

    def field(self, slot, values, lines, unit_info, source):
        if "real" in slot:
            return values[:, slot["real"].index] + 1j * values[:, slot["imag"].index]
        amplitude_column, phase_column = slot["amplitude"], slot["phase"]
        amplitude = values[:, amplitude_column.index]
        phase = values[:, phase_column.index]
        a_unit, a_source = self.field_unit(amplitude_column, "amplitude", units.AMPLITUDE,
                                           ("linear", "dB"))
        if a_unit is None:
            a_unit, a_source = "linear", "assumed"
        p_unit, p_source = self.field_unit(phase_column, "phase", units.PHASE, ("rad", "deg"))
        largest = float(np.abs(phase).max())
        if p_unit is None:
            p_unit = "deg" if largest > 2 * math.pi * 1.01 else "rad"
            p_source = "inferred from values up to %.4g" % largest
        elif p_unit == "rad" and largest > 2 * math.pi * 1.01:
            r = int(np.argmax(np.abs(phase) > 2 * math.pi * 1.01))
            self.fail(lines[r], "column %d (%s): phase %.6g is more than 2 pi, but the phase "
                                "is taken in radians (%s); if it is in degrees, say so "
                                "(--phase deg)" % (phase_column.index + 1, phase_column.name,
                                                   phase[r], p_source))
        if a_unit == "linear" and np.any(amplitude < 0):
            r = int(np.argmax(amplitude < 0))
            self.fail(lines[r], "column %d (%s): amplitude %.6g is negative, but amplitudes "
                                "are taken as linear (%s); if they are in dB, say so (a "
                                "column name such as amp_x_dB, a header line 'amplitude = "
                                "dB', or --amplitude dB)" % (
                                    amplitude_column.index + 1, amplitude_column.name,
                                    amplitude[r], a_source))
        if a_source == "assumed" and amplitude.min() > 0 and \
                20 * math.log10(amplitude.max() / amplitude.min()) < ASSUMED_LINEAR_SPAN_DB:
            note = ("the amplitudes of %s, assumed linear, span only %.1f dB: if they are dB "
                    "values, say --amplitude dB" % (
                        amplitude_column.name,
                        20 * math.log10(amplitude.max() / amplitude.min())))
            if note not in self.notes:
                self.notes.append(note)
        for key, value, where in (("amplitude", a_unit, a_source), ("phase", p_unit, p_source)):
            if key in unit_info and unit_info[key] != value:
                self.fail(self.scan.names_line, "the field columns state different %s units "
                                                "(%s and %s)" % (key, unit_info[key], value))
            unit_info[key], source[key] = value, where
        if a_unit == "dB":
            amplitude = 10.0 ** (amplitude / 20.0)
        if p_unit == "deg":
            phase = np.radians(phase)
        return amplitude * np.exp(1j * phase)

    def field_unit(self, column, key, table, shown):
        option = getattr(self.options, key)
        if option:
            return table[option.lower()], "option"
        if column.unit:
            return column.unit, "column name"
        header = self.header_values.choice(key, table, shown)
        if header:
            return header, "header"
        return None, None

    # Grid -----------------------------------------------------------------

    def grid(self, x, y, lines, frequency, length, length_source):
        scale = units.LENGTH_MM[length]

        def in_unit(mm):
            return "%.6g %s" % (mm / scale, length)

        try:
            grid = grid_inference.infer_grid(x, y, in_unit)
        except grid_inference.GridError as error:
            line = int(lines[error.index]) if error.index is not None else 0
            self.fail(line, str(error))
        wavelength = wavelength_mm(frequency)
        for axis, step in (("x", grid.step_x), ("y", grid.step_y)):
            ratio = step / wavelength
            if length_source == "assumed" and not (
                    MIN_STEP_WAVELENGTHS <= ratio <= MAX_STEP_WAVELENGTHS):
                self.fail(int(lines[0]), "the %s positions step by %s, read as millimetres: "
                          "%.3g wavelengths at %s. A scan steps by lambda/1000 to 10 lambda, so "
                          "the coordinates are probably in another unit (%s); state it: a "
                          "column name such as %s(%s), a header line 'length_unit = %s' or "
                          "--length-unit %s" % (
                              axis, "%.6g" % step, ratio, units.format_frequency(frequency),
                              "metres" if ratio < MIN_STEP_WAVELENGTHS else "not mm",
                              axis.upper(), "m" if ratio < 1 else "mm",
                              "m" if ratio < 1 else "mm", "m" if ratio < 1 else "mm"))
            if not NOTE_STEP_WAVELENGTHS[0] <= ratio <= NOTE_STEP_WAVELENGTHS[1]:
                note = ("the %s step is %.3g wavelengths at %s in %s; if that is not the "
                        "scan, %s" % (
                            axis, ratio, units.format_frequency(frequency),
                            "assumed millimetres" if length_source == "assumed"
                            else "the stated unit (%s)" % length,
                            "state the unit" if length_source == "assumed"
                            else "check the unit"))
                if note not in self.notes:
                    self.notes.append(note)
        self.check_header_grid(grid, in_unit, scale)
        return grid

    def check_header_grid(self, grid, in_unit, scale):
        header = self.scan.header
        for key, found, axis in (("count_x", grid.count_x, "x"), ("count_y", grid.count_y, "y")):
            stated = self.header_values.count(key)
            if stated is not None and stated != found:
                swapped = self.header_values.count("count_y" if axis == "x" else "count_x")
                hint = (" (x and y swapped?)" if swapped is not None and swapped == found
                        and stated == (grid.count_y if axis == "x" else grid.count_x) else "")
                self.fail(header[key].line, "%s = %d, but the samples lie at %d distinct %s "
                          "positions%s" % (header[key].written, stated, found, axis, hint))
        for key, found, axis in (("step_x", grid.step_x, "x"), ("step_y", grid.step_y, "y")):
            if key in header:
                stated = abs(self.header_values.quantity(key, "length")[0])
                if abs(stated - found) > 1e-3 * found + 1e-9:
                    self.fail(header[key].line, "%s = %s, but the %s positions step by %s" % (
                        header[key].written, header[key].value, axis, in_unit(found)))

    def grid_text(self, grid, length):
        scale = units.LENGTH_MM[length]
        return "%d x %d samples, steps %.6g x %.6g %s, x %.6g..%.6g, y %.6g..%.6g %s" % (
            grid.count_x, grid.count_y, grid.step_x / scale, grid.step_y / scale, length,
            grid.x0 / scale, (grid.x0 + (grid.count_x - 1) * grid.step_x) / scale,
            grid.y0 / scale, (grid.y0 + (grid.count_y - 1) * grid.step_y) / scale, length)

    def scan_distance(self, roles, values, mm, grid, lines, grid_frequency):
        """(distance in mm, how it was found)."""
        z = values[:, roles["z"].index] * mm if "z" in roles else None
        if z is not None:
            spread = float(np.ptp(z))
            limit = grid_inference.JITTER_LIMIT * 2 * min(grid.step_x, grid.step_y)
            if spread > limit:
                r = int(np.argmax(np.abs(z - np.median(z))))
                self.fail(int(lines[r]), "z = %g mm here, but the scan is planar: z spreads "
                                         "over %g mm, more than 20 %% of a step" % (
                                             z[r], spread))
        if self.options.scan_distance is not None:
            return float(self.options.scan_distance), "%g mm (option)" % \
                self.options.scan_distance
        stated = self.header_values.quantity("scan_distance", "length")
        wavelength = wavelength_mm(grid_frequency)
        assumed = self.length_unit()[1] == "assumed"
        if stated is not None:
            entry = self.scan.header["scan_distance"]
            if not stated[0] > 0:
                self.fail(entry.line, "%s: expected a positive distance, found %r"
                          % (entry.written, entry.value))
            if assumed and not stated[1] and not (
                    MIN_DISTANCE_WAVELENGTHS <= stated[0] / wavelength
                    <= MAX_DISTANCE_WAVELENGTHS):
                self.fail(entry.line, "%s = %s, read as millimetres, is %.3g wavelengths at "
                          "%s: no scan distance; state its unit (e.g. '%s m' or '%s mm')"
                          % (entry.written, entry.value, stated[0] / wavelength,
                             units.format_frequency(grid_frequency), entry.value,
                             entry.value))
            return stated[0], "%g mm (header)" % stated[0]
        if z is not None:
            distance = float(np.mean(z))
            if not distance > 0:
                self.fail(int(lines[0]), "the z column holds %g mm, no distance in front of the "
                                         "antenna; state the scan distance (header line "
                                         "'scan_distance = 90 mm' or --scan-distance)" % distance)
            return distance, "%g mm (z column)" % distance
        self.fail(0, "the file states no scan distance: expected a header line such as "
                     "'scan_distance = 90 mm', a z column, or --scan-distance")
