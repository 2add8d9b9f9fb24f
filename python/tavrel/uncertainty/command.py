"""The command `tavrel uncertainty SCAN --model errors.toml --out DIR`: its
options (those of the nominal transform, the trials and where they run)
and the run of one or more measurements of a file."""

import argparse
import sys

from .. import command_options
from ..decisions import time_convention
from ..io import reader_options
from .analysis import DEFAULT_TRIALS, run_uncertainty
from .model import load_model
from .outputs import console_lines, write_outputs
from .settings import TransformSettings


def add_parser(commands):
    p = commands.add_parser(
        "uncertainty", help="Monte Carlo uncertainty of a measurement under an error model",
        description="Draws perturbed versions of the measured scan from an error model "
        "(TOML; see docs/uncertainty.md), transforms each with the options of the nominal "
        "transform, and writes the nominal value, standard uncertainty and 95 % interval "
        "of every pattern figure, the one-at-a-time budget and the pattern band into the "
        "output folder: uncertainty.json, uncertainty.csv, budget.csv, pattern_band.csv, "
        "principal_cuts.png.")
    p.add_argument("file", help="near-field measurement file")
    p.add_argument("--model", required=True, metavar="TOML", help="the error model")
    p.add_argument("--out", required=True, help="output folder")
    p.add_argument("--trials", type=int, default=DEFAULT_TRIALS, metavar="N",
                   help="trials of the combined model and of each term alone (default %d)"
                        % DEFAULT_TRIALS)
    p.add_argument("--seed", type=int, metavar="N",
                   help="seed of the random streams (default: the model's, else 0)")
    p.add_argument("--no-budget", action="store_true",
                   help="the combined result only, no one-at-a-time trials")
    p.add_argument("--workers", type=int, metavar="N",
                   help="local worker processes (default: the cores; 1: in this process)")
    p.add_argument("--scheduler", metavar="ADDRESS",
                   help="run on the Dask distributed cluster of this scheduler instead")
    p.add_argument("--threads", type=int, metavar="N",
                   help="the field library's threads per task (default: each local worker's "
                        "share of the cores)")
    command_options.add_method_and_directions(p)
    command_options.add_input_power(p)
    p.add_argument("--reference-polarisation", type=float, metavar="DEG",
                   help="Ludwig-3 co-polar reference (default: the major axis at the peak)")
    p.add_argument("--probe", metavar="PROBE",
                   help="correct for the probe: ideal, oewg:WR90 or a probe pattern file")
    p.add_argument("--probe-y", metavar="PROBE", help="a second probe for the y channel")
    p.add_argument("--weights", choices=("rectangle", "trapezoid", "taper"),
                   help="the plane-wave sum's weights (default: rectangle with --probe, "
                        "else the library's)")
    command_options.add_time_convention(p)
    p.add_argument("--antenna-size", type=float, nargs=2, metavar=("X_MM", "Y_MM"),
                   help="source reconstruction: confine the sources to it (centred under the "
                        "scan, a wavelength of margin)")
    p.add_argument("--noise-level", type=float, metavar="DB",
                   help="source reconstruction: rms noise of a sample relative to the largest "
                        "sample for the discrepancy rule")
    p.add_argument("--stopping-rule", type=_stopping_rule,
                   metavar="library|discrepancy|no-longer-falls",
                   help="source reconstruction's stopping rule (the field library's names)")
    p.add_argument("--source-divisor", type=int, metavar="N",
                   help="source reconstruction: scan step over source step, 1 ... 16")
    p.add_argument("--library", help="library file or folder (default: the installed "
                                     "libraries, $TAVREL_LIBRARY_DIR or <repository>/build/lib)")
    p.add_argument("--quiet", action="store_true", help="no progress bar on stderr")
    reader_options.add_reader_arguments(p)


PROBE_CORRECTED_ITERATIONS = 500  # the cap of the probe-corrected source reconstruction


def _noise_of(args, data):
    """The rms noise of a sample (V/m): --noise-level (dB of the largest
    sample), else the scan's own estimate, else None."""
    import numpy as np
    peak = max(np.abs(data.ex).max(), np.abs(data.ey).max())
    if args.noise_level is not None:
        return peak * 10.0 ** (args.noise_level / 20.0)
    from ..scan_validity import estimate_noise
    rms, _ = estimate_noise(data.ex, data.ey, data.step_x, data.step_y, data.scan_distance,
                            data.frequency, args.library)
    return rms


def _stopping_rule(text):
    """The field library's name of a stopping rule (or of its earlier name)."""
    from ..source_reconstruction import stopping_rule
    try:
        return stopping_rule(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def settings_of(args, data):
    """The TransformSettings of the options for one measurement."""
    region = noise = None
    rule = args.stopping_rule
    iterations = None
    if args.method == "srm":
        if args.probe is not None or args.probe_y is not None:
            # As `transform --probe`: the discrepancy rule where the noise is
            # known or can be estimated, else the residual's stagnation.
            noise = _noise_of(args, data)
            rule = rule or ("discrepancy" if noise is not None else "no-longer-falls")
            iterations = PROBE_CORRECTED_ITERATIONS
        if args.antenna_size is not None:
            from ..source_reconstruction import region_for_antenna
            region = region_for_antenna(args.antenna_size,
                                        (float(data.x[0] + data.x[-1]) / 2,
                                         float(data.y[0] + data.y[-1]) / 2), data.frequency)
        if args.noise_level is not None:
            noise = _noise_of(args, data)
            rule = rule or "discrepancy"
    elif args.antenna_size or args.noise_level is not None or args.stopping_rule \
            or args.source_divisor:
        raise ValueError("--antenna-size, --noise-level, --stopping-rule and --source-divisor "
                         "belong to --method srm")
    if args.reflection is not None and not args.reflection < 0:
        raise ValueError("--reflection must be negative (20 log10 |Gamma|)")
    for name in ("theta_count", "phi_count"):
        if getattr(args, name) < 3:
            raise ValueError("--%s must be at least 3" % name.replace("_", "-"))
    return TransformSettings(args.method, args.theta_count, args.phi_count, args.input_power,
                             args.reflection, args.reference_polarisation, args.probe,
                             args.probe_y, args.weights, rule, noise,
                             None if region is None else tuple(region), args.source_divisor,
                             args.library, iterations)


def run(args):
    model = load_model(args.model)
    if args.workers is not None and args.workers < 1:
        raise ValueError("--workers must be at least 1, not %d" % args.workers)
    if args.threads is not None and args.threads < 1:
        raise ValueError("--threads must be at least 1, not %d" % args.threads)
    for data in reader_options.read_selected(args.file, args):
        # The convention decided (or given) as transform decides it; the
        # trials then take the data as exp(+j omega t).
        convention = time_convention.decide(data.ex, data.ey, data.step_x, data.step_y,
                                            data.scan_distance, data.frequency,
                                            args.time_convention)
        print("%s; %s" % (data.read_info.line() if data.read_info is not None else args.file,
                          time_convention.describe(convention)))
        if convention.value == "-jwt":
            data.ex, data.ey = data.ex.conj(), data.ey.conj()
        result = run_uncertainty(data, model, settings_of(args, data), args.trials, args.seed,
                                 args.workers, args.scheduler, args.threads,
                                 budget=not args.no_budget, progress=not args.quiet)
        for note in result.notes:
            print("tavrel: %s" % note, file=sys.stderr)
        seconds = result.seconds
        runs = 1 + (len(result.terms) if result.budget is not None and len(result.terms) > 1
                    else 0)
        print("%s: %d trials x %d run%s in %.1f s (%.1f ms of work per trial); seed %d"
              % (args.method, result.trials, runs, "s" if runs > 1 else "", seconds["total"],
                 1000.0 * seconds["trial_tasks_cpu"] / (result.trials * runs), result.seed))
        for line in console_lines(result):
            print(line)
        for path in write_outputs(result, reader_options.output_folder(args.out, data, args)):
            print("wrote", path)
    return 0
