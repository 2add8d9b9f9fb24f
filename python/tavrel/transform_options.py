"""Every option of one transformation and the transformation they ask for.

The command line's transform and every job of a batch run through run():
the scan's checks (time convention, sampling, valid angle), the probe
correction, the source reconstruction's stopping rule, noise and source
region, then the far field, the cut and the parameters of one Session. A
campaign therefore gives, bit for bit, what transform gives for each file
and frequency.

The stopping rules are the field library's: "library" (the rule of
tavrel_srm), "discrepancy" (stop at the noise) and "no-longer-falls";
"specified" and "stagnation", their earlier names, are taken for them.
Defaults: without a probe the library's own rule (discrepancy when a noise
level is given); with one, discrepancy where the noise is given or can be
estimated, else no-longer-falls, at most 500 iterations, rectangle weights
and a source step of at most half a wavelength.
"""

from dataclasses import dataclass, field, replace

import numpy as np

from .source_reconstruction import EARLIER_NAMES, STOPPING_RULES, stopping_rule  # noqa: F401

CORRECTED_ITERATIONS = 500  # the cap of a probe-corrected reconstruction


@dataclass(frozen=True)
class TransformOptions:
    """What a user asks of one transformation (the command line's options)."""
    method: str = "pw"
    theta_count: int = 161
    phi_count: int = 181
    cut_phi_deg: float = None
    input_power_dbm: float = None
    reflection_db: float = None
    reference_polarisation: float = None
    probe: object = None          # a tavrel.probe.Probe or a word: ideal, oewg:WR90, a file
    probe_y: object = None
    time_convention: str = "+jwt"
    antenna_size: tuple = None    # (x, y) mm
    noise_level_db: float = None  # rms noise of a sample relative to the largest one
    stopping_rule: str = None
    weights: str = None           # plane-wave sum: rectangle | trapezoid | taper
    source_divisor: int = None
    library: str = None
    threads: int = None

    @property
    def corrected(self):
        return self.probe is not None or self.probe_y is not None


@dataclass
class Outcome:
    """A transformation (tavrel.transform.Transformation), the scan's checks
    (corrected_transform.ScanChecks) and what the summary adds to it."""
    transformation: object
    checks: object
    summary: dict = field(default_factory=dict)
    probe_name: str = None


def run(measurement, options, progress=False, library_outputs=True):
    """The Outcome of one measurement under `options`."""
    from . import probe as probes
    from .scan_checks import scan_checks
    from .source_reconstruction import default_divisor, library_stopping_rule, region_for_scan
    from .transform import transform
    o = options
    if o.method not in ("pw", "srm"):
        raise ValueError("method must be pw or srm, not %r" % o.method)
    rule = stopping_rule(o.stopping_rule)
    checks = scan_checks(measurement, o.time_convention, o.antenna_size)
    data = replace(measurement, ex=checks.vx, ey=checks.vy)
    frequency = data.frequency

    def resolve(word):
        if word is None or isinstance(word, probes.Probe):
            return word
        return probes.probe_from_word(word, frequency)

    x_probe = resolve(o.probe if o.probe is not None else "ideal") if o.corrected else None
    y_probe = resolve(o.probe_y)
    noise = weights = divisor = iterations = region = None
    solver = {}
    if o.method == "pw":
        weights = o.weights or ("rectangle" if o.corrected else None)
    else:
        if o.corrected:
            noise, noise_source = _noise(o, checks, data, rule)
            rule = rule or ("discrepancy" if noise is not None else "no-longer-falls")
            divisor = o.source_divisor if o.source_divisor is not None else max(
                default_divisor(data.step_x, frequency), default_divisor(data.step_y, frequency))
            if rule != "library":
                iterations = CORRECTED_ITERATIONS
        else:
            rule, noise = library_stopping_rule("srm", rule, o.noise_level_db, data,
                                                checks.vx, checks.vy)
            noise_source = "given" if o.noise_level_db is not None else "estimated"
            divisor = o.source_divisor
        if o.antenna_size is not None:
            region = region_for_scan(o.antenna_size, data)
        solver = {"rule": rule or "library", "noise_rms": noise,
                  "noise_source": noise_source if noise is not None else "",
                  "source_divisor": divisor, "start": "aperture" if region else "zero",
                  "source_region_mm": list(region) if region else None}
    if divisor is not None and (int(divisor) != divisor or not 1 <= divisor <= 16):
        raise ValueError("--source-divisor must be a whole number 1 ... 16, not %r" % divisor)
    result = transform(data, o.method, o.theta_count, o.phi_count, o.cut_phi_deg,
                       o.input_power_dbm, o.reflection_db, o.reference_polarisation, o.library,
                       progress=progress, library_outputs=library_outputs and not o.corrected,
                       stopping_rule=rule, noise_level=noise if noise and noise > 0 else None,
                       source_region=region, threads=o.threads, probe=x_probe,
                       probe_y=y_probe, sample_weights=weights, source_divisor=divisor,
                       maximum_iterations=iterations)
    summary = checks.summary(o.time_convention)
    summary["probe_correction"] = o.corrected
    name = None
    if o.corrected:
        name = x_probe.name
        summary.update(probe=x_probe.name, probe_y=(y_probe or x_probe).name)
        misfits = [p.fit_misfit for p in (x_probe, y_probe) if isinstance(p, probes.PatternProbe)]
        if misfits:
            summary["probe_fit_misfit"] = max(misfits)
            if max(misfits) > probes.FIT_TOLERANCE:
                summary["warnings"] = summary.get("warnings", []) + [
                    "the probe pattern is matched by elementary dipoles only to %.2g relative "
                    "rms; the probe correction is that approximate" % max(misfits)]
    if weights:
        summary["scan_weights"] = weights
    if solver:
        reconstruction = result.far_field.reconstruction
        if reconstruction is not None:
            solver.update(iterations=reconstruction.iterations,
                          stop_reason=reconstruction.stop_reason)
        summary["solver"] = solver
    result.far_field.frequency = frequency
    result.warnings = list(summary.get("warnings", []))
    return Outcome(result, checks, summary, name)


def _noise(options, checks, data, rule):
    """(rms noise of a sample or None, where it came from) for a corrected
    reconstruction."""
    from . import scan_validity
    if options.noise_level_db is not None:
        peak = max(np.abs(checks.vx).max(), np.abs(checks.vy).max())
        return peak * 10.0 ** (options.noise_level_db / 20.0), "given"
    noise, how = scan_validity.estimate_noise(checks.vx, checks.vy, data.step_x, data.step_y,
                                              data.scan_distance, data.frequency)
    if noise is None and rule == "discrepancy":
        raise ValueError("the discrepancy rule needs a noise level: %s; give --noise-level"
                         % how)
    return noise, how
