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
What the options leave open (the time convention, the sample weights, the
stopping rule and noise, the source grid and region, the power counted)
the Session decides from the data (tavrel.decisions, docs/defaults.md),
with a probe or without; a probe-corrected reconstruction runs at most 500
iterations and confines its sources only to an extent given.
"""

from dataclasses import dataclass, field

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
    time_convention: object = None  # +jwt | -jwt | a Decision; None: decided
    antenna_size: tuple = None    # (x, y) mm
    antenna_centre: tuple = None  # (x, y) mm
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
    """The Outcome of one measurement under `options`. What the options
    leave open the Session decides from the data (tavrel.decisions), the
    same with a probe or without; the result's `decisions` say what was
    used and why."""
    from . import probe as probes
    from .decisions import Decision, stopping_rule as rule_decision
    from .decisions import time_convention as conventions
    from .scan_checks import scan_checks
    from .transform import transform
    o = options
    m = measurement
    if o.method not in ("pw", "srm"):
        raise ValueError("method must be pw or srm, not %r" % o.method)
    rule = stopping_rule(o.stopping_rule)
    if o.source_divisor is not None and (int(o.source_divisor) != o.source_divisor
                                         or not 1 <= o.source_divisor <= 16):
        raise ValueError("--source-divisor must be a whole number 1 ... 16, not %r"
                         % (o.source_divisor,))
    convention = o.time_convention
    if not isinstance(convention, Decision):
        convention = conventions.decide(m.ex, m.ey, m.step_x, m.step_y, m.scan_distance,
                                        m.frequency, convention)
    checks = scan_checks(m, convention.value, o.antenna_size)

    def resolve(word):
        if word is None or isinstance(word, probes.Probe):
            return word
        return probes.probe_from_word(word, m.frequency)

    x_probe = resolve(o.probe if o.probe is not None else "ideal") if o.corrected else None
    y_probe = resolve(o.probe_y)
    noise = None
    if o.noise_level_db is not None:
        noise = rule_decision.peak_sample(m.ex, m.ey) * 10.0 ** (o.noise_level_db / 20.0)
    iterations = confine = None
    if o.corrected:
        # The sources explain the probe outputs: an extent estimated from
        # them (the uncorrected image) confines nothing unless given.
        if o.antenna_size is None and o.antenna_centre is None:
            confine = False
        if o.method == "srm" and rule != "library":
            iterations = CORRECTED_ITERATIONS
    result = transform(m, o.method, o.theta_count, o.phi_count, o.cut_phi_deg,
                       o.input_power_dbm, o.reflection_db, o.reference_polarisation, o.library,
                       progress=progress, library_outputs=library_outputs and not o.corrected,
                       stopping_rule=rule, noise_level=noise, threads=o.threads,
                       probe=x_probe, probe_y=y_probe, time_convention=convention,
                       weights=o.weights, source_divisor=o.source_divisor,
                       antenna_size=o.antenna_size, antenna_centre=o.antenna_centre,
                       maximum_iterations=iterations, confine_sources=confine)
    made = result.decisions
    summary = checks.summary(convention.value)
    summary["probe_correction"] = o.corrected
    name = None
    if o.corrected:
        name = x_probe.name
        summary.update(probe=x_probe.name, probe_y=(y_probe or x_probe).name)
        warnings = summary.setdefault("warnings", [])
        measured = made["channels"].value if made is not None and "channels" in made else None
        if measured is not None and len(measured) == 1:
            present = measured[0]
            missing = "y" if present == "x" else "x"
            warnings.append(
                "only the %s channel was measured: the probe's principal polarisation is "
                "taken along the scan's %s axis (the file's component, or --component) and "
                "the %s channel's output as zero, which the correction assumes of the field; "
                "polarisation figures are not measured" % (present, present, missing))
        misfits = [p.fit_misfit for p in (x_probe, y_probe) if isinstance(p, probes.PatternProbe)]
        if misfits:
            summary["probe_fit_misfit"] = max(misfits)
            if max(misfits) > probes.FIT_TOLERANCE:
                warnings.append("the probe pattern is matched by elementary dipoles only to "
                                "%.2g relative rms; the probe correction is that approximate"
                                % max(misfits))
    if made is not None and "sample_weights" in made:
        summary["scan_weights"] = made["sample_weights"].value
    reconstruction = result.far_field.reconstruction
    if o.method == "srm" and made is not None:
        region = made["source_region"].value if "source_region" in made else None
        summary["solver"] = {
            "rule": made["stopping_rule"].value if "stopping_rule" in made else rule,
            "noise_rms": made["noise_level"].value if "noise_level" in made else noise,
            "source_divisor": made["source_divisor"].value if "source_divisor" in made
            else o.source_divisor,
            "start": "aperture" if region else "zero",
            "source_region_mm": list(region) if region else None,
            "iterations": reconstruction.iterations if reconstruction else None,
            "stop_reason": reconstruction.stop_reason if reconstruction else None}
    result.far_field.frequency = m.frequency
    result.warnings = list(summary.get("warnings", []))
    return Outcome(result, checks, summary, name)
