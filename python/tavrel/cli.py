"""Command line: tavrel (or python3 -m tavrel) transform | gain | batch | aperture | report |
synth | demo | uncertainty."""

import argparse
import os
import sys
from pathlib import Path

from . import command_options, synth
from ._version import __version__
from .decisions import time_convention
from .elapsed_time import showing_elapsed
from .io import measurement, reader_options
from .errors import MeasurementFileError, TavrelError


def _add_transform(commands):
    p = commands.add_parser("transform", help="far field of a near-field measurement file",
                            description="Transforms a near-field file (plain text, or CSV for "
                            "a .csv suffix) and writes far_field.csv, summary.json and PNG "
                            "plots into the output folder.")
    p.add_argument("file", help="near-field measurement file")
    p.add_argument("--out", required=True, help="output folder")
    command_options.add_method_and_directions(p)
    p.add_argument("--cut", type=float, metavar="PHI_DEG", help="also write a gain cut at phi")
    p.add_argument("--report", action="store_true",
                   help="also write the aperture field and report.html, a page to look at "
                        "the result in a browser (see the report command)")
    command_options.add_input_power(p, "gains of the cut and the parameters")
    p.add_argument("--reference-polarisation", type=float, metavar="DEG",
                   help="Ludwig-3 co-polar reference, degrees from x towards y")
    p.add_argument("--field-unit", choices=("V/m", "arbitrary"),
                   help="unit of the near field, overriding the file's field_unit: V/m, or "
                        "arbitrary for a receiver's reading (a network analyser's ratio), "
                        "whose gain comes from `tavrel gain`")
    p.add_argument("--library", help="library file or folder (default: the installed "
                                     "libraries, $TAVREL_LIBRARY_DIR or <repository>/build/lib)")
    p.add_argument("--quiet", action="store_true", help="no progress on stderr")
    _add_format_option(p)
    reader_options.add_reader_arguments(p)
    _add_gain_options(p)
    _add_correction_options(p)


def _add_correction_options(p):
    """The options of probe correction, scan validity and the source
    reconstruction, for transform and batch alike."""
    from .transform_options import stopping_rule
    g = p.add_argument_group("probe correction and scan validity")
    g.add_argument("--probe", metavar="PROBE",
                   help="correct for the probe: ideal, oewg:WR90 (any preset, or oewg:AxB in "
                        "mm) or a probe pattern file (CSV); the file's x and y columns are then "
                        "the probe's x- and y-channel outputs")
    g.add_argument("--probe-y", metavar="PROBE",
                   help="a second probe for the y channel (default: the x-channel probe "
                        "turned +90 degrees about the scan axis)")
    command_options.add_time_convention(g)
    g.add_argument("--antenna-size", type=float, nargs=2, metavar=("X_MM", "Y_MM"),
                   help="antenna extent for the valid angle and, with --method srm, the "
                        "region of the sources (default: estimated from the back-propagated "
                        "aperture field where that is reliable)")
    g.add_argument("--antenna-centre", type=float, nargs=2, metavar=("X_MM", "Y_MM"),
                   help="centre of the antenna in the scan's coordinates, for the region of "
                        "the sources (default: estimated, not the scan's centre)")
    g.add_argument("--noise-level", type=float, metavar="DB",
                   help="rms noise of a sample relative to the largest sample (default: "
                        "estimated where the sampling allows)")
    g.add_argument("--stopping-rule", type=_checked(stopping_rule),
                   metavar="library|discrepancy|no-longer-falls",
                   help="source reconstruction: discrepancy (stop at the noise, known or "
                        "estimated; the default where there is one), no-longer-falls (stop "
                        "when the residual no longer falls: the default otherwise), or "
                        "library, the rule of tavrel_srm")
    g.add_argument("--weights", choices=("rectangle", "trapezoid", "taper"),
                   help="weights of the plane-wave sum (default: trapezoid, or rectangle "
                        "where the field at the scan's edge is high enough)")
    g.add_argument("--source-divisor", type=int, metavar="N",
                   help="source reconstruction with --probe: scan step over source step, 1 ... 16 "
                        "(default: down to half a wavelength)")


def _checked(convert):
    def argument(text):
        try:
            return convert(text)
        except ValueError as error:
            raise argparse.ArgumentTypeError(str(error)) from None
    return argument


def _add_gain_options(p):
    """The options of gain by comparison and by insertion (gain, transform)."""
    c = p.add_argument_group("gain by comparison")
    c.add_argument("--reference", metavar="FILE", help="near-field file of the reference antenna")
    c.add_argument("--reference-gain", metavar="FILE|DBI",
                   help="the reference's peak gain: a gain table against frequency or dBi")
    c.add_argument("--reference-reflection", metavar="FILE|DB",
                   help="reference's reflection: Touchstone/CITI file or 20 log10 |G| dB")
    i = p.add_argument_group("gain by insertion")
    i.add_argument("--thru", metavar="FILE|DB",
                   help="the receiver's reading with the source connected straight to it: "
                        "Touchstone/CITI file (S21) or dB")
    i.add_argument("--probe-gain", metavar="FILE|DBI",
                   help="the probe's on-axis gain: a gain table or dBi (default: gain_dbi in "
                        "the probe pattern file)")
    i.add_argument("--probe-reflection", metavar="FILE|DB", help="probe's reflection")
    i.add_argument("--receiver-reflection", metavar="FILE|DB",
                   help="receiver's reflection (default matched)")
    m = p.add_argument_group("mismatch")
    m.add_argument("--aut-reflection", metavar="FILE|DB", help="AUT's reflection")
    m.add_argument("--source-reflection", metavar="FILE|DB",
                   help="source's reflection (default matched)")


def _add_gain(commands):
    p = commands.add_parser("gain", help="absolute gain by comparison or by insertion",
                            description="Transforms every frequency of a near-field file of "
                            "the antenna under test, recorded as the receiver's reading (a "
                            "network analyser's ratio), and finds its gain by comparison with "
                            "a reference antenna of known gain scanned on the same range "
                            "(--reference, --reference-gain), by insertion with a probe of "
                            "known gain and the thru reading (--thru, --probe-gain), or both; "
                            "writes gain.json and gain.csv. A reflection or gain given as a "
                            "file is interpolated in frequency and refused outside its range.")
    p.add_argument("file", help="near-field file of the antenna under test")
    p.add_argument("--out", required=True, help="output folder")
    command_options.add_method_and_directions(p)
    p.add_argument("--probe", nargs="+", metavar="PROBE",
                   help="correct for the probe: ideal, oewg:WR90, or probe pattern files (one "
                        "per frequency); without it the data are taken as the ideal probe's")
    p.add_argument("--weights", choices=("rectangle", "trapezoid", "taper"), default="taper",
                   help="plane-wave sum with --probe (default taper: the least truncation error "
                        "at the beam peak)")
    command_options.add_time_convention(p)
    p.add_argument("--library", help="library file or folder")
    p.add_argument("--quiet", action="store_true", help="no progress on stderr")
    _add_gain_options(p)
    reader_options.add_reader_arguments(p, frequency=False)


def _add_aperture(commands):
    p = commands.add_parser("aperture", help="the field of a measurement propagated to a plane "
                                             "in front of the antenna (aperture diagnostics)",
                            description="Propagates a near-field file (plain text, or CSV for a "
                            ".csv suffix) to the plane z mm in front of the antenna's aperture "
                            "over the visible spectrum and writes aperture_field.csv (amplitude "
                            "in dB and phase in degrees of Ex and Ey at every sample) and "
                            "aperture_field.png into the output folder.")
    p.add_argument("file", help="near-field measurement file")
    p.add_argument("--out", required=True, help="output folder")
    p.add_argument("--z", type=float, default=0.0, metavar="MM",
                   help="plane in front of the aperture, mm (default 0: the aperture)")
    p.add_argument("--method", choices=("pw", "srm"), default="pw",
                   help="pw: plane-wave spectrum of the scan (default); srm: of the "
                        "reconstructed sources")
    p.add_argument("--library", help="library file or folder (default: the installed "
                                     "libraries, $TAVREL_LIBRARY_DIR or <repository>/build/lib)")
    p.add_argument("--quiet", action="store_true", help="no progress on stderr")
    reader_options.add_reader_arguments(p)


def _add_format_option(p):
    p.add_argument("--format", action="append", choices=("grd", "cut", "csv"), default=[],
                   help="also write the complex far field: grd (TICRA GRASP grid, theta-phi), "
                        "cut (GRASP polar cuts, one per phi sample), csv (plain complex CSV); "
                        "repeat for several")
    p.add_argument("--grd-grid", choices=("theta-phi", "u-v"), default="theta-phi",
                   help="directions of the .grd file: the map's own theta-phi grid (default) "
                        "or a u-v grid of as many points per side as theta samples")


def _add_batch(commands):
    p = commands.add_parser("batch", help="transform many files and frequencies into a campaign",
                            description="Transforms every frequency of every input file, each "
                            "independently, on local worker processes (default) or on a Dask "
                            "cluster, into OUT/campaign.h5 (HDF5), OUT/summary.csv, "
                            "OUT/summary.json and OUT/against_frequency.png. Ctrl-C stops the "
                            "batch and keeps what finished; run again into the same OUT, it "
                            "goes on where it stopped.")
    p.add_argument("inputs", nargs="+", metavar="INPUT", help="near-field measurement files")
    p.add_argument("--out", required=True, help="output folder")
    command_options.add_method_and_directions(p)
    command_options.add_input_power(p)
    p.add_argument("--reference-polarisation", type=float, metavar="DEG",
                   help="Ludwig-3 co-polar reference for the cross-polar discrimination "
                        "(default: the major axis of the field at the peak)")
    p.add_argument("--workers", type=int, metavar="N",
                   help="local worker processes (default: the cores; 1: in this process)")
    p.add_argument("--report", action="store_true",
                   help="also write OUT/report.html and a page per transform in OUT/reports "
                        "(see the report command)")
    p.add_argument("--scheduler", metavar="ADDRESS",
                   help="run on the Dask distributed cluster of this scheduler "
                        "(e.g. tcp://10.0.0.5:8786) instead of local workers")
    p.add_argument("--library", help="library file or folder (default: $TAVREL_LIBRARY_DIR "
                                     "or <repository>/build/lib)")
    p.add_argument("--quiet", action="store_true", help="no progress bar on stderr")
    p.add_argument("--overwrite", action="store_true",
                   help="replace the campaign in OUT (default: go on with it, keeping the "
                        "transforms finished with the same inputs and options)")
    _add_format_option(p)
    reader_options.add_reader_arguments(p, frequency=False)
    _add_gain_options(p)
    _add_correction_options(p)


def _add_report(commands):
    p = commands.add_parser("report", help="HTML pages to look at results in a browser",
                            description="Writes an HTML report of result folders that "
                            "transform or batch wrote: summary, cuts at any phi, u-v and "
                            "theta-phi maps, aperture and near field for a transform; figures "
                            "against frequency and per file, with a page per transform, for a "
                            "campaign. The pages open from the disk, offline; plotly.js is "
                            "written once beside them.")
    p.add_argument("folders", nargs="+", metavar="RESULT_DIR",
                   help="a transform's or a campaign's output folder")
    p.add_argument("--out", metavar="HTML",
                   help="the top page (default: RESULT_DIR/report.html for one folder, "
                        "report.html here for several, with a page in each folder)")
    p.add_argument("--quiet", action="store_true", help="no progress on stderr")


def _add_synth(commands):
    p = commands.add_parser("synth", help="write the exact near field of a dipole antenna",
                            description="Writes a measurement file with the exact near field "
                            "of elementary dipoles in the plane z = 0 on a centred scan grid.")
    p.add_argument("--antenna", choices=sorted(synth.ANTENNAS), default="broadside")
    p.add_argument("--frequency", type=float, default=10e9, help="Hz (default 10e9)")
    p.add_argument("--count-x", type=int, default=8, help="array elements along x")
    p.add_argument("--count-y", type=int, default=8, help="array elements along y")
    p.add_argument("--spacing", type=float, help="element spacing, mm (default lambda/2)")
    p.add_argument("--polarisation", default="0",
                   help="slant angle in degrees from x towards y, or rhcp / lhcp")
    p.add_argument("--taper", choices=("uniform", "cosine"), default="uniform")
    p.add_argument("--steer-theta", type=float, default=20.0, help="steered array: theta, deg")
    p.add_argument("--steer-phi", type=float, default=0.0, help="steered array: phi, deg")
    p.add_argument("--scan-count", type=int, default=41, help="scan samples along x and y")
    p.add_argument("--scan-step", type=float, help="scan spacing, mm (default lambda/2)")
    p.add_argument("--scan-distance", type=float, help="mm (default 3 lambda)")
    p.add_argument("--amplitude", choices=("linear", "dB"), default="linear")
    p.add_argument("--phase", choices=("rad", "deg"), default="deg")
    p.add_argument("--out", required=True, help="file to write (.csv for CSV)")
    p.add_argument("--probe", metavar="PROBE",
                   help="record the scan with an exact probe instead of the ideal one: "
                        "pair (two in-phase x-dipoles 0.4 wavelengths apart) or oewg:WR90 "
                        "(any preset, as elementary aperture dipoles)")
    p.add_argument("--probe-pattern", metavar="FILE",
                   help="also write that probe's closed-form pattern file (CSV)")


def _add_demo(commands):
    p = commands.add_parser("demo", help="synthesise a 10 GHz array and transform it with both "
                                         "libraries")
    p.add_argument("--out", default="tavrel-demo", help="output folder (default tavrel-demo)")
    p.add_argument("--library", help="library folder (default: the installed libraries, "
                                     "$TAVREL_LIBRARY_DIR or <repository>/build/lib)")
    p.add_argument("--quiet", action="store_true", help="no progress on stderr")


def _program_name():
    """`tavrel` for the installed command, `python3 -m tavrel` for the module."""
    name = os.path.basename(sys.argv[0]) if sys.argv else ""
    return "tavrel" if name == "tavrel" else "python3 -m tavrel"


def parser():
    top = argparse.ArgumentParser(prog=_program_name(),
                                  description="Planar near-field to far-field transformation.")
    top.add_argument("--version", action="version", version="%(prog)s " + __version__)
    commands = top.add_subparsers(dest="command", required=True)
    _add_transform(commands)
    _add_gain(commands)
    _add_aperture(commands)
    _add_batch(commands)
    _add_report(commands)
    _add_synth(commands)
    _add_demo(commands)
    from .uncertainty import command as uncertainty_command
    uncertainty_command.add_parser(commands)
    return top


def _polarisation(text):
    if text.lower() in ("rhcp", "lhcp"):
        return text.lower()
    try:
        return float(text)
    except ValueError:
        raise ValueError("--polarisation must be an angle in degrees, rhcp or lhcp, not %r"
                         % text) from None


def _warn(warnings):
    for text in warnings:
        print("tavrel: warning: %s" % text, file=sys.stderr)


def transform_options(args, convention=None):
    """The TransformOptions of a transform or batch command line; convention:
    the time convention decided already (a tavrel.decisions.Decision)."""
    from .transform_options import TransformOptions
    return TransformOptions(
        method=args.method, theta_count=args.theta_count, phi_count=args.phi_count,
        cut_phi_deg=getattr(args, "cut", None), input_power_dbm=args.input_power,
        reflection_db=args.reflection, reference_polarisation=args.reference_polarisation,
        probe=args.probe, probe_y=args.probe_y,
        time_convention=convention if convention is not None else args.time_convention,
        antenna_size=tuple(args.antenna_size) if args.antenna_size else None,
        antenna_centre=tuple(args.antenna_centre) if args.antenna_centre else None,
        noise_level_db=args.noise_level, stopping_rule=args.stopping_rule,
        weights=args.weights, source_divisor=args.source_divisor, library=args.library)



def _print_centre_and_pointing(far, data):
    from .patterns import centre_and_pointing
    summary = centre_and_pointing.centre_and_pointing_summary(far, data.frequency)
    for line in centre_and_pointing.centre_and_pointing_lines(summary):
        print(line)


def run_transform(args):
    from .gain import field_unit
    folders = []
    for data in _read_selected(args):
        convention = _time_convention(args, data)
        print("%s; %s" % (data.read_info.line(), time_convention.describe(convention)))
        if args.field_unit is not None:
            data.field_unit = args.field_unit
        if args.input_power is not None and not field_unit.is_absolute(data.field_unit):
            raise ValueError(field_unit.refuse_input_power(data.field_unit))
        folder = reader_options.output_folder(args.out, data, args)
        _transform_one(args, data, folder, convention)
        if args.report:
            _report_aperture(args, data, folder)
        folders.append(folder)
    if args.report:
        # Several frequencies: a page in each folder and an index above them.
        top = None if folders == [Path(args.out)] else Path(args.out) / "report.html"
        _write_reports(folders, top, args.quiet)


def _read_selected(args):
    """The measurements the options select, with the elapsed time of a
    long read."""
    with showing_elapsed("reading %s" % args.file, show=not args.quiet):
        return reader_options.read_selected(args.file, args)


def _time_convention(args, data):
    """The time convention of a measurement's phases (decided, or given)."""
    return time_convention.decide(data.ex, data.ey, data.step_x, data.step_y,
                                  data.scan_distance, data.frequency, args.time_convention)


def _report_aperture(args, data, folder):
    """The aperture field the report shows, computed as the aperture command does."""
    from .plots import aperture
    from .session import Session
    with Session(args.method, library=args.library, progress=not args.quiet) as session:
        session.load(data)
        field = session.aperture_field(0.0)
    for path in aperture.write_outputs(field, folder, "%s, %s" % (Path(args.file).name,
                                                                  args.method)):
        print("wrote", path)


def _write_reports(folders, out, quiet):
    from .report import write_reports
    paths = write_reports(folders, out, progress=None if quiet else
                          lambda line: print("tavrel: %s" % line, file=sys.stderr))
    pages = sum(p.suffix == ".html" for p in paths)
    print("wrote %s (%d page%s, plotly.js beside)" % (paths[0], pages, "s" if pages > 1 else ""))


def run_report(args):
    _write_reports(args.folders, args.out, args.quiet)


def _transform_one(args, data, out, convention=None):
    from .gain import field_unit
    from .transform import write_outputs
    from .transform_options import run
    options = transform_options(args, convention)
    if options.corrected and _wants_gain(args) and args.probe_y is not None:
        raise ValueError("a gain takes one probe for both channels: leave out --probe-y")
    prepared = _gain_inputs(args, data, args.probe or "ideal" if options.corrected else None)
    # One elapsed time for the whole step: its library calls show none.
    with showing_elapsed("%s: transforming %d x %d samples" % (args.method, data.ex.shape[1],
                                                               data.ex.shape[0]),
                         show=not args.quiet):
        outcome = run(data, options, progress=False)
    result = outcome.transformation
    _warn(outcome.summary.get("warnings", []))
    extra = {"input_file": str(Path(args.file).resolve()),
             "options": {k: v if v is None or isinstance(v, (str, int, float, bool, list))
                         else str(v) for k, v in sorted(vars(args).items()) if k != "command"}}
    extra.update(outcome.summary)
    gains, gain_summary = _transform_gains(prepared, result.far_field, data)
    if gain_summary is not None:
        extra["gain"] = gain_summary
    valid = outcome.checks.valid_angle["deg"]
    paths = write_outputs(result, out, extra=extra, valid_angle_deg=valid,
                          formats=args.format, grd_grid=args.grd_grid)
    far = result.far_field
    value, theta, phi = far.peak()
    if field_unit.is_absolute(data.field_unit):
        power = "radiated power %.2f dBm" % far.radiated_power_dbm
    else:
        power = "field in arbitrary units: radiated power not known"
    print("%s%s: peak directivity %.2f dBi at theta %.1f, phi %.1f deg; %s; valid angle "
          "%.1f deg" % (args.method, ", probe-corrected (%s)" % outcome.probe_name
                        if options.corrected else "", value, theta, phi, power, valid))
    _print_centre_and_pointing(far, data)
    for g in gains:
        print(g.line())
    if far.reconstruction is not None:
        print("source reconstruction: %d iterations, %s"
              % (far.reconstruction.iterations, far.reconstruction.stop_reason))
    if result.parameters is not None:
        p = result.parameters
        print("gain %.2f dBi, realized gain %.2f dBi, EIRP %.2f dBm, efficiency %.3f total, "
              "%.3f radiation" % (p.gain, p.realized_gain, p.eirp, p.total_efficiency,
                                  p.radiation_efficiency))
        from .patterns.beam_figures import efficiency_warnings
        for warning in efficiency_warnings(p):
            print("tavrel: warning: %s" % warning, file=sys.stderr)
    for path in paths:
        print("wrote", path)


GAIN_WORDS = ("reference", "reference_gain", "reference_reflection", "thru", "probe_gain",
              "probe_reflection", "receiver_reflection", "aut_reflection", "source_reflection")


def _wants_gain(args):
    return any(getattr(args, name, None) is not None for name in GAIN_WORDS)


def _gain_options(args, probe=None):
    """GainOptions from the gain options of the command line."""
    from .gain.gain_table import gain_table_from_word
    from .gain.measured_gain import GainOptions
    from .gain.vna_files import reflection_from_word, thru_from_word
    if args.reference is None and args.thru is None:
        raise ValueError("give --reference and --reference-gain (comparison), --thru and "
                         "--probe-gain (insertion), or both")
    if (args.reference is None) != (args.reference_gain is None):
        raise ValueError("gain by comparison needs both --reference and --reference-gain")
    if args.thru is None and (args.probe_gain or args.probe_reflection
                              or args.receiver_reflection):
        raise ValueError("--probe-gain, --probe-reflection and --receiver-reflection belong "
                         "to gain by insertion: give --thru too")
    reference = None if args.reference is None else measurement.read_measurements(
        args.reference, reader_options.options_of(args))

    def reflection(word, what):
        return None if word is None else reflection_from_word(word, what)

    return GainOptions(
        method=args.method, probe=probe, weights=getattr(args, "weights", "rectangle"),
        reference=reference,
        reference_gain=None if args.reference_gain is None
        else gain_table_from_word(args.reference_gain),
        thru=None if args.thru is None else thru_from_word(args.thru),
        probe_gain=None if args.probe_gain is None else gain_table_from_word(args.probe_gain),
        aut_reflection=reflection(args.aut_reflection, "--aut-reflection"),
        reference_reflection=reflection(args.reference_reflection, "--reference-reflection"),
        probe_reflection=reflection(args.probe_reflection, "--probe-reflection"),
        source_reflection=reflection(args.source_reflection, "--source-reflection"),
        receiver_reflection=reflection(args.receiver_reflection, "--receiver-reflection"),
        theta_count=args.theta_count, phi_count=args.phi_count,
        time_convention=getattr(args, "time_convention", None), library=args.library,
        progress=False)


def _gain_inputs(args, data, probe_word=None):
    """The gain options and inputs at data's frequency when gain options were
    given (checked before the transform runs), else None."""
    if not _wants_gain(args):
        return None
    from .gain.measured_gain import gain_inputs
    probe = None
    if probe_word is not None:
        from .probe import probe_from_word
        probe = probe_from_word(probe_word, data.frequency)
    options = _gain_options(args)
    return options, gain_inputs(options, data.frequency, probe)


def _transform_gains(prepared, far, data):
    """The gains of a transform's far field: (GainResults, their dicts) or ([], None)."""
    if prepared is None:
        return [], None
    from .gain.measured_gain import gains_of_far_field
    gains, warnings = gains_of_far_field(far, data.frequency, *prepared)
    _warn(warnings)
    return gains, [g.as_dict() for g in gains]


def run_gain(args):
    from .gain.gain_outputs import console_lines, write_gain_outputs
    from .gain.measured_gain import measured_gains
    with showing_elapsed("reading %s" % args.file, show=not args.quiet):
        aut = measurement.read_measurements(args.file, reader_options.options_of(args))
    options = _gain_options(args, args.probe)
    for data in aut:
        print(data.read_info.line())
    with showing_elapsed("gain (%s)" % args.method, show=not args.quiet):
        results = measured_gains(aut, options)
    for entry in results:
        _warn(entry.warnings)
    inputs = {k: v for k, v in sorted(vars(args).items()) if k != "command" and v is not None}
    paths = write_gain_outputs(results, args.out, inputs)
    for line in console_lines(results):
        print(line)
    for path in paths:
        print("wrote", path)


def run_aperture(args):
    from .plots import aperture
    from .session import Session
    for data in _read_selected(args):
        print(data.read_info.line())
        with Session(args.method, library=args.library, progress=not args.quiet) as session:
            session.load(data)
            field = session.aperture_field(args.z)
        label = "%s, %s" % (Path(args.file).name, args.method)
        for path in aperture.write_outputs(field, reader_options.output_folder(args.out, data,
                                                                               args), label):
            print("wrote", path)


def run_batch_command(args):
    from .campaign.batch import BatchOptions, CampaignExistsError, run_batch
    from .errors import OutputFileError
    options = BatchOptions(args.method, args.theta_count, args.phi_count, args.input_power,
                           args.reflection, args.reference_polarisation, args.library,
                           tuple(dict.fromkeys(args.format)), reader_options.options_of(args),
                           grd_grid=args.grd_grid,
                           gain=_gain_options(args) if _wants_gain(args) else None,
                           probe=args.probe, probe_y=args.probe_y,
                           time_convention=args.time_convention,
                           antenna_size=tuple(args.antenna_size) if args.antenna_size
                           else None, antenna_centre=tuple(args.antenna_centre)
                           if args.antenna_centre else None, noise_level_db=args.noise_level,
                           stopping_rule=args.stopping_rule, weights=args.weights,
                           source_divisor=args.source_divisor)
    try:
        report = run_batch(args.inputs, args.out, options, workers=args.workers,
                           scheduler=args.scheduler, progress=not args.quiet,
                           overwrite=args.overwrite)
    except CampaignExistsError as error:
        print("tavrel: error: %s" % error, file=sys.stderr)
        return 1
    except OutputFileError as error:
        report = getattr(error, "report", None)
        kept = "" if report is None else "; %d of %d transforms finished and kept in %s" % (
            len(report.results), report.total, report.paths[0])
        print("tavrel: error: %s%s" % (error, kept), file=sys.stderr)
        return 1
    finished = len(report.results)
    if report.cancelled:
        print("tavrel: batch cancelled: %d of %d transforms finished and kept in %s"
              % (finished, report.total, report.paths[0]), file=sys.stderr)
    else:
        print("tavrel: %d of %d transforms finished, %d failed; wrote %s"
              % (finished, report.total, len(report.failures),
                 ", ".join(str(p) for p in report.paths)), file=sys.stderr)
    if report.cancelled:
        return 128 + int(report.signal or 2)
    if args.report and report.results:
        _write_reports([args.out], None, args.quiet)
    return 1 if report.failures else 0


def run_synth(args):
    frequency = args.frequency
    if not frequency > 0:
        raise ValueError("--frequency must be positive")
    antenna = synth.antenna(args.antenna, frequency, args.count_x, args.count_y,
                            _polarisation(args.polarisation), args.spacing, args.taper,
                            args.steer_theta, args.steer_phi)
    grid = synth.scan_grid(args.scan_count, frequency, args.scan_step, args.scan_distance)
    step, distance = grid.step_x, grid.scan_distance
    name = antenna.name
    if args.probe:
        from .probe import exact_probe
        recording = exact_probe(args.probe, frequency)
        ex, ey = synth.probe_scan(antenna, grid, recording)
        name += ", recorded by " + recording.name
        if args.probe_pattern:
            synth.probe_pattern_file(recording, args.probe_pattern)
            print("wrote %s: pattern of %s" % (args.probe_pattern, recording.name))
    elif args.probe_pattern:
        raise ValueError("--probe-pattern needs --probe")
    else:
        ex, ey = antenna.scan(grid)
    data = measurement.NearFieldMeasurement.from_grid(grid, ex, ey, frequency, name)
    measurement.write_measurement(args.out, data, args.amplitude, args.phase)
    print("wrote %s: %s, %d x %d samples %g mm apart, %g mm away"
          % (args.out, antenna.name, grid.count_x, grid.count_y, step, distance))


class _StdoutWhileRead:
    """sys.stdout while a command runs: once its reader has gone (`| head`),
    what is printed is dropped and the work goes on to the end."""

    def __init__(self, stream):
        self.stream = stream
        self.read = True

    def write(self, text):
        if self.read:
            try:
                return self.stream.write(text)
            except BrokenPipeError:
                self._gone()
        return len(text)

    def flush(self):
        if self.read:
            try:
                self.stream.flush()
            except BrokenPipeError:
                self._gone()

    def _gone(self):
        self.read = False
        _silence_stdout()  # what the stream still holds goes nowhere at exit

    def __getattr__(self, name):
        return getattr(self.stream, name)


def main(argv=None):
    args = parser().parse_args(argv)
    stdout, sys.stdout = sys.stdout, _StdoutWhileRead(sys.stdout)
    try:
        return _run(args)
    finally:
        sys.stdout = stdout


def _run(args):
    try:
        if args.command == "batch":
            return run_batch_command(args)
        if args.command == "uncertainty":
            from .uncertainty import command as uncertainty_command
            return uncertainty_command.run(args)
        if args.command == "transform":
            run_transform(args)
        elif args.command == "gain":
            run_gain(args)
        elif args.command == "aperture":
            run_aperture(args)
        elif args.command == "synth":
            run_synth(args)
        elif args.command == "report":
            run_report(args)
        else:
            from .demo import run_demo
            run_demo(Path(args.out), args.library, progress=not args.quiet)
    except MeasurementFileError as error:
        print("tavrel: error: %s" % error, file=sys.stderr)
        return 2
    except BrokenPipeError:
        # The reader of stdout (e.g. head) has gone: nothing more to say.
        _silence_stdout()
        return 0
    except KeyboardInterrupt:
        print("tavrel: interrupted", file=sys.stderr)
        return 130
    except (TavrelError, ValueError, TypeError, OSError, RuntimeError) as error:
        print("tavrel: error: %s" % error, file=sys.stderr)
        return 1
    return 0


def _silence_stdout():
    import os
    try:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        os.close(devnull)
    except (OSError, ValueError):
        pass
