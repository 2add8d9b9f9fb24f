"""The numbers of a scanner file's samples: the used columns as floats (a
fast path for plain tables, units written in cells), the rows of each
frequency, and each component's complex field from amplitude and phase or
real and imaginary parts, with the checks that catch a wrong amplitude or
phase unit. Every function but _fast_values takes the file's ScanReading."""

import math

import numpy as np

from . import header_values, sample_block, units

# Linear amplitudes of a scan that vary this little may be dB values.
ASSUMED_LINEAR_SPAN_DB = 20.0


def values(state, rows, cell_lines, columns, used):
    """Float array of the used columns, with per-cell units applied to
    coordinate and frequency columns."""
    array = np.zeros((len(rows), len(columns)))
    comma = state.scan.comma_decimals
    count = len(columns)
    fast = sample_block.used_values(rows, count, used, state)
    if fast is None:
        fast = _fast_values(rows, count, used, comma)
    if fast is not None:
        array[:, [c.index for c in used]] = fast
        return array
    for r, (number, fields) in enumerate(rows):
        if len(fields) != count:
            state.fail(number, "expected %d fields (%s), found %d" % (
                count, " ".join(c.name for c in columns), len(fields)))
        for c in used:
            text = fields[c.index]
            value = units.parse_number(text, comma)
            if value is None:
                value = _cell_quantity(state, c, text, comma)
            if value is None or not math.isfinite(value):
                line = cell_lines[r, c.index] if cell_lines is not None else number
                state.fail(line, "column %d (%s): expected a %snumber, found %r"
                           % (c.index + 1, c.name, "finite " if value is not None else "",
                             text))
            array[r, c.index] = value
    return array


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


def _cell_quantity(state, column, text, comma):
    parsed = units.parse_quantity(text, comma)
    if parsed is None:
        return None
    value, unit = parsed
    if column.role == "frequency" and unit in units.FREQUENCY_HZ:
        return value * units.FREQUENCY_HZ[unit] / units.FREQUENCY_HZ[column.unit or "hz"]
    if column.role in ("x", "y", "z") and unit in units.LENGTH_MM:
        state.cell_length_units = True
        return value * units.LENGTH_MM[unit] / units.LENGTH_MM[state.length_unit()[0]]
    return None


def split_frequencies(state, groups, roles, values, lines):
    """{frequency: (row selection, {component: {role: Column}})}."""
    everything = np.arange(len(values))
    if None not in groups:
        state.sources["frequency"] = "column names"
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
                state.path, value, lines[selection[0]], "the frequency column's %.9g"
                % values[selection[0], column.index], bool(column.unit))
            result[float(np.mean(hz[selection]))] = (selection, components)
        state.sources["frequency"] = "frequency column"
        return result
    frequency = state.header_values.quantity("frequency", "frequency")
    state.sources["frequency"] = "header"
    if frequency is None and state.options.frequency is not None:
        state.sources["frequency"] = "option"
        return {float(state.options.frequency): (everything, components)}
    if frequency is None:
        listed = state.header_values.frequencies()
        if len(listed) == 1:
            frequency = (listed[0], True)
        else:
            state.fail(0, "the file states no frequency: expected a header line such as "
                          "'frequency = 10 GHz', a frequency column, or --frequency")
    return {frequency[0]: (everything, components)}


def field(state, slot, values, lines, unit_info, source):
    if "real" in slot:
        return values[:, slot["real"].index] + 1j * values[:, slot["imag"].index]
    amplitude_column, phase_column = slot["amplitude"], slot["phase"]
    amplitude = values[:, amplitude_column.index]
    phase = values[:, phase_column.index]
    a_unit, a_source = field_unit(state, amplitude_column, "amplitude", units.AMPLITUDE,
                                       ("linear", "dB"))
    if a_unit is None:
        a_unit, a_source = "linear", "assumed"
    p_unit, p_source = field_unit(state, phase_column, "phase", units.PHASE, ("rad", "deg"))
    largest = float(np.abs(phase).max())
    if p_unit is None:
        p_unit = "deg" if largest > 2 * math.pi * 1.01 else "rad"
        p_source = "inferred from values up to %.4g" % largest
    elif p_unit == "rad" and largest > 2 * math.pi * 1.01:
        r = int(np.argmax(np.abs(phase) > 2 * math.pi * 1.01))
        state.fail(lines[r], "column %d (%s): phase %.6g is more than 2 pi, but the phase "
                            "is taken in radians (%s); if it is in degrees, say so "
                            "(--phase deg)" % (phase_column.index + 1, phase_column.name,
                                               phase[r], p_source))
    if a_unit == "linear" and np.any(amplitude < 0):
        r = int(np.argmax(amplitude < 0))
        state.fail(lines[r], "column %d (%s): amplitude %.6g is negative, but amplitudes "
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
        if note not in state.notes:
            state.notes.append(note)
    for key, value, where in (("amplitude", a_unit, a_source), ("phase", p_unit, p_source)):
        if key in unit_info and unit_info[key] != value:
            state.fail(state.scan.names_line, "the field columns state different %s units "
                                            "(%s and %s)" % (key, unit_info[key], value))
        unit_info[key], source[key] = value, where
    if a_unit == "dB":
        amplitude = 10.0 ** (amplitude / 20.0)
    if p_unit == "deg":
        phase = np.radians(phase)
    return amplitude * np.exp(1j * phase)


def field_unit(state, column, key, table, shown):
    option = getattr(state.options, key)
    if option:
        return table[option.lower()], "option"
    if column.unit:
        return column.unit, "column name"
    header = state.header_values.choice(key, table, shown, "--" + key)
    if header:
        return header, "header"
    return None, None
