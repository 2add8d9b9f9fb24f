"""The geometry of a scanner file's samples: the grid from the positions,
checked against the wavelength and the header's counts and steps, its
description, and the scan distance from the option, the header or the z
column."""

import numpy as np

from . import grid_inference, units
from ..constants import wavelength_mm

# A step outside [lambda/1000, 10 lambda] is no scan of this frequency: the
# coordinate unit must be something else than what was assumed.
MIN_STEP_WAVELENGTHS = 1e-3
MAX_STEP_WAVELENGTHS = 10.0
# A scan plane nearer than lambda/100 or farther than 1000 lambda: the unit is wrong.
MIN_DISTANCE_WAVELENGTHS = 1e-2
MAX_DISTANCE_WAVELENGTHS = 1e3
# Inside the step limits but unusual: the reading says so in its notes.
NOTE_STEP_WAVELENGTHS = (1.0 / 20.0, 1.0)
# In a unit the file states (not one the user confirms on the command line):
# a step below lambda/100, above 10 lambda, or a scan plane narrower than
# half a wavelength sampled finer than lambda/20 is no scan of this
# frequency, but a coordinate unit written wrongly (metres in an x_mm column).
STATED_STEP_WAVELENGTHS = (1e-2, 10.0)
MIN_EXTENT_WAVELENGTHS = 0.5


def grid(state, x, y, lines, frequency, length, length_source):
    scale = units.LENGTH_MM[length]

    def in_unit(mm):
        return "%.6g %s" % (mm / scale, length)

    try:
        grid = grid_inference.infer_grid(x, y, in_unit)
    except grid_inference.GridError as error:
        line = int(lines[error.index]) if error.index is not None else 0
        state.fail(line, str(error))
    wavelength = wavelength_mm(frequency)
    for axis, step in (("x", grid.step_x), ("y", grid.step_y)):
        ratio = step / wavelength
        if length_source == "assumed" and not (
                MIN_STEP_WAVELENGTHS <= ratio <= MAX_STEP_WAVELENGTHS):
            state.fail(int(lines[0]), "the %s positions step by %s, read as millimetres: "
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
            if note not in state.notes:
                state.notes.append(note)
    _check_plausible(state, grid, lines, frequency, length, length_source)
    check_header_grid(state, grid, in_unit, scale)
    return grid


def _check_plausible(state, grid, lines, frequency, length, length_source):
    """Refuses a grid that no scan of this frequency has in the unit the
    file states, with the unit it probably is in; a unit given on the
    command line is the user's confirmation and passes."""
    if length_source == "option":
        return
    wavelength = wavelength_mm(frequency)
    scale = units.LENGTH_MM[length]
    extents = {"x": (grid.count_x - 1) * grid.step_x, "y": (grid.count_y - 1) * grid.step_y}
    steps = {"x": grid.step_x, "y": grid.step_y}
    axis = max(extents, key=extents.get)
    problem = None
    finest = min(steps.values()) / wavelength
    if extents[axis] < MIN_EXTENT_WAVELENGTHS * wavelength and \
            finest < NOTE_STEP_WAVELENGTHS[0]:
        problem = "span", axis, extents[axis]
    else:
        for a in ("x", "y"):
            ratio = steps[a] / wavelength
            if not STATED_STEP_WAVELENGTHS[0] <= ratio <= STATED_STEP_WAVELENGTHS[1]:
                problem = "step by", a, steps[a]
                break
    if problem is None:
        return
    verb, axis, mm = problem
    likely = _likely_units(grid, wavelength, length)
    where = {"column name": state.scan.names_line,
             "header": _unit_line(state)}.get(length_source, 0) or int(lines[0])
    state.fail(where, "the %s positions %s %.6g %s = %.3g λ at %s (%s): %s "
               "give --units %s (or --units %s to confirm them)" % (
                   axis, verb, mm / scale, length, mm / wavelength,
                   units.format_frequency(frequency),
                   "the file states no unit" if length_source == "assumed"
                   else "unit %s from the %s" % (length, length_source),
                   "are they in %s?" % " or ".join(_UNIT_WORDS[u] for u in likely)
                   if likely else "which unit are they in?",
                   "|".join(likely) or "UNIT", length))


_UNIT_WORDS = {"m": "metres", "cm": "centimetres", "mm": "millimetres", "inch": "inches"}


def _likely_units(grid, wavelength, length):
    """The length units in which this grid is a usual scan (steps of lambda/20
    to two wavelengths, at least two wavelengths wide)."""
    likely = []
    for unit in ("m", "cm", "inch", "mm"):
        if unit == length:
            continue
        factor = units.LENGTH_MM[unit] / units.LENGTH_MM[length]
        step = max(grid.step_x, grid.step_y) * factor / wavelength
        extent = max((grid.count_x - 1) * grid.step_x,
                     (grid.count_y - 1) * grid.step_y) * factor / wavelength
        if NOTE_STEP_WAVELENGTHS[0] <= step <= 2.0 and extent >= 2.0:
            likely.append(unit)
    return likely


def _unit_line(state):
    entry = state.scan.header.get("length_unit")
    return entry.line if entry else 0


def check_header_grid(state, grid, in_unit, scale):
    header = state.scan.header
    for key, found, axis in (("count_x", grid.count_x, "x"), ("count_y", grid.count_y, "y")):
        stated = state.header_values.count(key)
        if stated is not None and stated != found:
            swapped = state.header_values.count("count_y" if axis == "x" else "count_x")
            hint = (" (x and y swapped?)" if swapped is not None and swapped == found
                    and stated == (grid.count_y if axis == "x" else grid.count_x) else "")
            state.fail(header[key].line, "%s = %d, but the samples lie at %d distinct %s "
                       "positions%s" % (header[key].written, stated, found, axis, hint))
    for key, found, axis in (("step_x", grid.step_x, "x"), ("step_y", grid.step_y, "y")):
        if key in header and not state.header_grid:
            stated = abs(state.header_values.quantity(key, "length")[0])
            if abs(stated - found) > 1e-3 * found + 1e-9:
                state.fail(header[key].line, "%s = %s, but the %s positions step by %s" % (
                    header[key].written, header[key].value, axis, in_unit(found)))


def grid_text(grid, length):
    scale = units.LENGTH_MM[length]
    return "%d x %d samples, steps %.6g x %.6g %s, x %.6g..%.6g, y %.6g..%.6g %s" % (
        grid.count_x, grid.count_y, grid.step_x / scale, grid.step_y / scale, length,
        grid.x0 / scale, (grid.x0 + (grid.count_x - 1) * grid.step_x) / scale,
        grid.y0 / scale, (grid.y0 + (grid.count_y - 1) * grid.step_y) / scale, length)


def scan_distance(state, roles, values, mm, grid, lines, grid_frequency):
    """(distance in mm, how it was found)."""
    z = values[:, roles["z"].index] * mm if "z" in roles else None
    if z is not None:
        spread = float(np.ptp(z))
        limit = grid_inference.JITTER_LIMIT * 2 * min(grid.step_x, grid.step_y)
        if spread > limit:
            r = int(np.argmax(np.abs(z - np.median(z))))
            state.fail(int(lines[r]), "z = %g mm here, but the scan is planar: z spreads "
                                     "over %g mm, more than 20 %% of a step" % (
                                         z[r], spread))
    if state.options.scan_distance is not None:
        return float(state.options.scan_distance), "%g mm (option)" % \
            state.options.scan_distance
    stated = state.header_values.quantity("scan_distance", "length")
    wavelength = wavelength_mm(grid_frequency)
    assumed = state.length_unit()[1] == "assumed"
    if stated is not None:
        entry = state.scan.header["scan_distance"]
        if not stated[0] > 0:
            state.fail(entry.line, "%s: expected a positive distance, found %r"
                       % (entry.written, entry.value))
        if assumed and not stated[1] and not (
                MIN_DISTANCE_WAVELENGTHS <= stated[0] / wavelength
                <= MAX_DISTANCE_WAVELENGTHS):
            state.fail(entry.line, "%s = %s, read as millimetres, is %.3g wavelengths at "
                       "%s: no scan distance; state its unit (e.g. '%s m' or '%s mm')"
                       % (entry.written, entry.value, stated[0] / wavelength,
                         units.format_frequency(grid_frequency), entry.value,
                         entry.value))
        return stated[0], "%g mm (header)" % stated[0]
    if z is not None:
        distance = float(np.mean(z))
        if not distance > 0:
            state.fail(int(lines[0]), "the z column holds %g mm, no distance in front of the "
                                     "antenna; state the scan distance (header line "
                                     "'scan_distance = 90 mm' or --scan-distance)" % distance)
        return distance, "%g mm (z column)" % distance
    state.fail(0, "the file states no scan distance: expected a header line such as "
                  "'scan_distance = 90 mm', a z column, or --scan-distance")
