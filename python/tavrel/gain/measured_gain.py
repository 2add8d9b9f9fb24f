"""Gain at every frequency of a scan: the transforms of the AUT's (and the
reference's) scans, the gain tables, reflections and thru readings at each
frequency, and the gains by comparison and by insertion."""

from dataclasses import dataclass, field

from .comparison import comparison_gain
from .gain_table import GainTable
from .insertion import insertion_gain
from .vna_files import Reflection

FREQUENCY_TOLERANCE = 1e-6


@dataclass
class GainOptions:
    """How the scans are transformed and what the gains need.

    probe: None (no probe correction: the data are taken as the ideal
    probe's), a tavrel.probe.Probe, a word of probe_from_word, a list of
    pattern files (one per frequency) or a function of the frequency that
    gives a Probe. reference: the reference antenna's scans (a list of
    NearFieldMeasurement) with reference_gain (a GainTable); thru (a
    Reflection of the thru reading) with probe_gain (a GainTable, or None to
    take `gain_dbi` from the probe pattern file). Reflections: Reflection
    objects, None for matched."""

    method: str = "pw"
    probe: object = None
    reference: list = None
    reference_gain: GainTable = None
    thru: Reflection = None
    probe_gain: GainTable = None
    aut_reflection: Reflection = None
    reference_reflection: Reflection = None
    probe_reflection: Reflection = None
    source_reflection: Reflection = None
    receiver_reflection: Reflection = None
    theta_count: int = 161
    phi_count: int = 181
    time_convention: str = None  # "+jwt", "-jwt" or None: decided for each scan
    weights: str = "rectangle"
    library: str = None
    progress: bool = False

    def describe(self):
        """Where each input of the gains comes from, as text (for a record)."""
        words = {"method": self.method, "weights": self.weights}
        if self.reference is not None:
            words["reference"] = "%d scans at %s GHz" % (len(self.reference), ", ".join(
                "%.9g" % (m.frequency / 1e9) for m in self.reference))
        for name in ("reference_gain", "thru", "probe_gain") + tuple(
                n + "_reflection" for n in ("aut", "reference", "probe", "source", "receiver")):
            value = getattr(self, name)
            if value is not None:
                words[name] = value.source
        return words


@dataclass
class FrequencyGain:
    """One frequency: the AUT's far field and the gains found there."""

    frequency: float
    far_field: object
    gains: list = field(default_factory=list)
    warnings: list = field(default_factory=list)


def _probe_at(probe, frequency):
    from .. import probe as probes
    if probe is None or isinstance(probe, probes.Probe):
        return probe
    if callable(probe):
        return probe(frequency)
    if isinstance(probe, (list, tuple)):
        if len(probe) == 1:
            return _probe_at(probe[0], frequency)
        found = [probes.read_pattern_file(p) for p in probe]
        for candidate in found:
            if abs(candidate.frequency - frequency) <= FREQUENCY_TOLERANCE * frequency:
                return candidate
        raise ValueError("no probe pattern file is for %.9g GHz (they are for %s GHz)"
                         % (frequency / 1e9, ", ".join("%.9g" % (p.frequency / 1e9)
                                                       for p in found)))
    return probes.probe_from_word(probe, frequency)


def far_field(measurement, options, probe=None):
    """The far-field map of one scan: probe-corrected with `probe`, else by
    the library's transform (the data taken as the ideal probe's)."""
    if probe is not None:
        from ..corrected_transform import corrected_transform
        result = corrected_transform(measurement, options.method, probe, None,
                                     options.time_convention, weights=options.weights,
                                     theta_count=options.theta_count,
                                     phi_count=options.phi_count, progress=options.progress)
        return result.far_field, list(result.warnings)
    from ..transform import transform
    # The convention given, or decided from the scan as a transform decides it.
    choices = {} if options.time_convention is None else \
        {"time_convention": options.time_convention}
    result = transform(measurement, options.method, options.theta_count, options.phi_count,
                       library=options.library, progress=options.progress,
                       library_outputs=False, **choices)
    far = result.far_field
    far.frequency = measurement.frequency
    return far, []


def _matching(measurements, frequency, what):
    for m in measurements:
        if abs(m.frequency - frequency) <= FREQUENCY_TOLERANCE * frequency:
            return m
    raise ValueError("%s holds no scan at %.9g GHz (its frequencies: %s GHz)"
                     % (what, frequency / 1e9, ", ".join("%.9g" % (m.frequency / 1e9)
                                                         for m in measurements)))


def _gamma(reflection, frequency):
    return 0j if reflection is None else reflection.at(frequency)


def _probe_gain(options, probe, frequency):
    if options.probe_gain is not None:
        return options.probe_gain.at(frequency)
    value = getattr(probe, "metadata", {}).get("gain_dbi") if probe is not None else None
    if value is None:
        raise ValueError("gain by insertion needs the probe's gain: give --probe-gain (dBi or "
                         "a gain table), or a probe pattern file with '# gain_dbi = ...'")
    try:
        return float(value)
    except ValueError:
        raise ValueError("the probe pattern file's gain_dbi = %r is not a number" % value) \
            from None


def _check(options):
    if options.reference is None and options.thru is None:
        raise ValueError("a gain needs a reference scan (comparison) or a thru reading "
                         "(insertion)")
    if options.reference is not None and options.reference_gain is None:
        raise ValueError("gain by comparison needs the reference antenna's gain")


@dataclass
class _Inputs:
    """What the gains at one frequency need besides the AUT's far field."""

    gamma: dict
    probe: object
    reference_scan: object = None
    reference_gain: float = None
    probe_gain: float = None
    thru: complex = None


def _inputs(options, frequency, probe=None):
    """Everything that depends on the frequency alone, checked before a transform runs."""
    gamma = {name: _gamma(getattr(options, name + "_reflection"), frequency)
             for name in ("aut", "reference", "probe", "source", "receiver")}
    inputs = _Inputs(gamma, probe if probe is not None else _probe_at(options.probe, frequency))
    if options.reference is not None:
        inputs.reference_scan = _matching(options.reference, frequency, "the reference scan")
        inputs.reference_gain = options.reference_gain.at(frequency)
    if options.thru is not None:
        inputs.probe_gain = _probe_gain(options, inputs.probe, frequency)
        inputs.thru = options.thru.at(frequency)
    return inputs


def _gains(far, frequency, options, inputs):
    gamma, probe = inputs.gamma, inputs.probe
    gains, warnings = [], []
    if inputs.reference_scan is not None:
        reference_far, more = far_field(inputs.reference_scan, options, probe)
        warnings += ["reference: " + w for w in more]
        gains.append(comparison_gain(far, reference_far, frequency, inputs.reference_gain,
                                     gamma["aut"], gamma["reference"], gamma["source"]))
    if inputs.thru is not None:
        # A pattern file or the waveguide model is scaled to unity on axis; dipoles keep theirs.
        scale = 1.0 if probe is None else abs(complex(probe.pattern_cartesian(0.0, 0.0, 1.0)[0]))
        gains.append(insertion_gain(far, frequency, inputs.probe_gain, inputs.thru,
                                    gamma["aut"], gamma["probe"], gamma["source"],
                                    gamma["receiver"], scale))
    for g in gains:
        g.sources = options.describe()
    return gains, warnings


def gain_inputs(options, frequency, probe=None):
    """What the gains at `frequency` need besides the AUT's far field, every
    table and file read there (a ValueError outside their frequencies), so
    that a mistake shows before the AUT's transform runs. probe: the
    tavrel.probe.Probe of the AUT's transform, None for none."""
    _check(options)
    return _inputs(options, frequency, probe) if probe is not None else \
        _inputs(_without_probe(options), frequency)


def _without_probe(options):
    from dataclasses import replace
    return replace(options, probe=None)


def gains_of_far_field(far, frequency, options, inputs):
    """(gains, warnings) of an AUT far field already transformed, with the
    gain_inputs of its frequency: the reference scan, when given, is
    transformed the same way (with inputs.probe, or without probe
    correction)."""
    return _gains(far, frequency, options, inputs)


def measured_gains(measurements, options):
    """A FrequencyGain for every scan in `measurements` (the AUT's), with the
    gain by comparison when options.reference is given and by insertion when
    options.thru is given (both when both are)."""
    _check(options)
    results = []
    for m in measurements:
        inputs = _inputs(options, m.frequency)
        far, warnings = far_field(m, options, inputs.probe)
        gains, more = _gains(far, m.frequency, options, inputs)
        results.append(FrequencyGain(m.frequency, far, gains, warnings + more))
    return results
