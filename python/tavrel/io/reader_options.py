"""Command-line options that say how to read a measurement file, for every
command that reads one (add_reader_arguments), and the measurements they
select (read_selected)."""

import argparse
from pathlib import Path

from . import measurement, units
from .scan_reader import ReaderOptions


def _choice(table, shown):
    def convert(text):
        value = table.get(text.strip().lower())
        if value is None:
            raise argparse.ArgumentTypeError("expected one of %s, not %r"
                                             % (" | ".join(shown), text))
        return value
    return convert


def frequency_argument(text):
    """'all', or a frequency in Hz from '10e9', '10 GHz' or '10GHz'."""
    if text.strip().lower() == "all":
        return "all"
    parsed = units.parse_quantity(text)
    scale = units.frequency_scale(parsed[1] or "hz") if parsed else None
    if parsed is None or scale is None or not parsed[0] > 0:
        raise argparse.ArgumentTypeError("expected a frequency such as 10e9 or '10 GHz', or "
                                         "all, not %r" % text)
    return parsed[0] * scale


def length_argument(text):
    """A length in mm from '20', '20 mm' or '0.02 m'."""
    parsed = units.parse_quantity(text)
    scale = units.length_scale(parsed[1] or "mm") if parsed else None
    if parsed is None or scale is None:
        raise argparse.ArgumentTypeError("expected a length in mm such as 20, or with its "
                                         "unit ('0.02 m'), not %r" % text)
    return parsed[0] * scale


def step_argument(text):
    """(x, y) steps in mm from '15' or '15,16.5' (each with its unit if wished)."""
    parts = [p for p in text.split(",") if p.strip()]
    if not 1 <= len(parts) <= 2:
        raise argparse.ArgumentTypeError("expected one step or two, comma-separated "
                                         "(15 or 15,16.5), not %r" % text)
    steps = [length_argument(p) for p in parts]
    return steps[0], steps[-1]


def add_reader_arguments(parser, frequency=True):
    """Adds the options that override what a file says about itself."""
    group = parser.add_argument_group(
        "reading the file", "What the file does not say, or says wrongly; each option "
        "overrides the file. The reader prints what it took the file to hold.")
    group.add_argument("--columns", metavar="NAMES",
                       help="the name of every column, comma-separated, in file order, "
                            "e.g. x_mm,y_mm,amp_x_dB,phase_x_deg,amp_y_dB,phase_y_deg or "
                            "point,x,y,z,re_x,im_x; 'skip' for a column to leave out")
    group.add_argument("--units", "--length-unit", dest="length_unit",
                       type=_choice(units.CANONICAL_LENGTH, ("mm", "m", "cm", "inch")),
                       metavar="mm|m|cm|inch", help="unit of the coordinates; also confirms "
                       "a unit that makes the scan implausible for its frequency")
    group.add_argument("--amplitude", type=_choice(units.AMPLITUDE, ("linear", "dB")),
                       metavar="linear|dB", help="amplitudes linear or in dB (20 log10)")
    group.add_argument("--phase", type=_choice(units.PHASE, ("rad", "deg")),
                       metavar="rad|deg", help="phases in radians or degrees")
    group.add_argument("--component", type=_choice({"x": "x", "ex": "x", "y": "y", "ey": "y"},
                                                   ("x", "y")), metavar="x|y",
                       help="the field component of a file that holds one without naming it")
    group.add_argument("--scan-distance", type=length_argument, metavar="MM",
                       help="distance of the scan plane from the antenna, mm (or with its "
                            "unit: '0.06 m')")
    group.add_argument("--step", type=step_argument, metavar="DX[,DY]",
                       help="the grid's step, mm: one for both axes, or x and y "
                            "comma-separated (15,16.5)")
    group.add_argument("--first-position", type=length_argument, nargs=2,
                       metavar=("X_MM", "Y_MM"), help="the grid's first node, mm")
    group.add_argument("--frequency", type=frequency_argument, metavar="F" if not frequency
                       else "F|all",
                       help="the frequency of the scan (Hz, or with its unit: '10 GHz'): "
                            "supplies or overrides the frequency of a file of one, "
                            "chooses one of a file of several" + (
                                "; all: every one (one output folder each)" if frequency
                                else ""))


def options_of(args):
    """The ReaderOptions of the command line; refuses values no scan has."""
    if args.scan_distance is not None and not args.scan_distance > 0:
        raise ValueError("--scan-distance must be a positive number of mm")
    step = args.step
    if step is not None and not all(s > 0 for s in step):
        raise ValueError("--step: expected positive steps in mm, not %g, %g" % step)
    frequency = getattr(args, "frequency", None)
    if frequency == "all":
        frequency = None
    return ReaderOptions(columns=args.columns, length_unit=args.length_unit,
                         amplitude=args.amplitude, phase=args.phase, component=args.component,
                         scan_distance=args.scan_distance, frequency=frequency, step=step,
                         first_position=tuple(args.first_position)
                         if args.first_position else None)


def read_selected(path, args):
    """The measurements the options select: [one], or every frequency for
    --frequency all."""
    measurements = measurement.read_measurements(path, options_of(args))
    choice = getattr(args, "frequency", None)
    if choice == "all":
        return measurements
    return [measurement.select_frequency(path, measurements, choice)]


def output_folder(out, data, args):
    """The folder for one measurement: `out` itself, or out/<frequency> with
    --frequency all (e.g. out/10GHz)."""
    if getattr(args, "frequency", None) == "all":
        return Path(out) / units.frequency_label(data.frequency)
    return Path(out)

