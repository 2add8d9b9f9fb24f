"""The error model of a planar range: which error terms act on a scan and
how large each is, read from a TOML file (Python's tomllib).

Every table and every key is optional; a term that is absent, or whose size
is zero, does not act. Each size is a standard deviation (one sigma) of a
zero-mean error unless its description says otherwise; random phases are
uniform over a full turn. Units are part of every key's name (_mm, _db,
_deg, _db_per_db). docs/uncertainty.md explains what each term does and
does not cover.

    seed = 20270104                 # trials are reproducible from it

    [acquisition]
    order = "rows"                  # rows | rows-serpentine | columns | columns-serpentine

    [position]                      # probe x/y position in the scan plane
    random_x_mm = 0.02              # independent at every sample
    random_y_mm = 0.02
    periodic_x_mm = 0.01            # amplitude of a x error periodic along x ...
    periodic_x_period_mm = 25.0     # ... with this period (a lead screw); random phase
    periodic_y_mm = 0.01
    periodic_y_period_mm = 25.0

    [planarity]                     # probe z position (scan-plane flatness)
    rms_mm = 0.02                   # a random surface ...
    correlation_mm = 40.0           # ... with a Gaussian correlation of this length (0: white)
    map = "planarity.csv"           # a measured flatness map (mm, + away from the antenna) ...
    map_scale = 1.0                 # ... applied times N(0, map_scale) in each trial

    [noise]
    level_db = -60.0                # additive complex noise of a sample, rms, dB of the
                                    # largest sample; "estimate": from the scan (the default
                                    # when the table has no level_db)
    amplitude_db = 0.01             # multiplicative amplitude noise of a sample
    phase_deg = 0.1                 # phase noise of a sample

    [drift]                         # along the acquisition order, end relative to start
    amplitude_db = 0.05             # linear
    phase_deg = 0.5
    walk_amplitude_db = 0.02        # random walk (its rms at the end)
    walk_phase_deg = 0.2
    tie_scan = "ties.csv"           # measured drift: fraction, amplitude_db, phase_deg rows ...
    tie_scan_scale = 1.0            # ... applied times N(0, tie_scan_scale) per trial

    [receiver]
    nonlinearity_db_per_db = 0.002  # level error per dB below the largest sample
    leakage_db = -70.0              # a constant complex term in each channel, dB of the
                                    # largest sample; random phase

    [reflections]                   # multiple reflections between probe and antenna
    level_db = -40.0                # the twice-reflected wave relative to the direct one
    distance_mm = 90.0              # probe-antenna distance (default: the scan distance)

    [cable]                         # cable flexing, proportional to the probe's travel
    phase_deg = 0.3                 # rms at the scan's corners
    amplitude_db = 0.01

    [probe]
    gain_db = 0.05                  # probe gain calibration
    mismatch_db = 0.02              # mismatch factors of probe and antenna
    polarisation_ratio_db = -35.0   # the probe's response to the other channel's field
    pattern_db = 0.1                # the probe pattern's error at 90 degrees, growing as sin^2

    [systematic]                    # comparisons, not random trials
    truncation_samples = 3          # transform a scan shrunk by this many samples per edge
    aliasing = true                 # and a scan with every other sample
"""

import math
from dataclasses import dataclass, field, fields
from pathlib import Path

import numpy as np

ORDERS = ("rows", "rows-serpentine", "columns", "columns-serpentine")

# Every random term, in a fixed order: each has its own random stream
# (see trials.term_generator), keyed by its position here, so that adding
# or removing one term leaves the draws of the others unchanged.
TERMS = ("position_random", "position_periodic", "planarity_random", "planarity_map",
         "noise_additive", "noise_amplitude", "noise_phase", "drift_linear", "drift_walk",
         "receiver_nonlinearity", "receiver_leakage", "reflections", "cable",
         "probe_gain", "probe_mismatch", "probe_polarisation", "probe_pattern",
         "drift_tie_scan")

TERM_LABELS = {
    "position_random": "probe x/y position, random",
    "position_periodic": "probe x/y position, periodic",
    "planarity_random": "probe z position (planarity), random surface",
    "planarity_map": "probe z position (planarity), measured map",
    "noise_additive": "random noise, additive",
    "noise_amplitude": "random noise, amplitude",
    "noise_phase": "random noise, phase",
    "drift_linear": "drift, linear",
    "drift_walk": "drift, random walk",
    "drift_tie_scan": "drift, from tie scans",
    "receiver_nonlinearity": "receiver non-linearity",
    "receiver_leakage": "leakage",
    "reflections": "multiple reflections",
    "cable": "cable flexing",
    "probe_gain": "probe gain",
    "probe_mismatch": "mismatch",
    "probe_polarisation": "probe polarisation ratio",
    "probe_pattern": "probe pattern",
    "truncation": "scan-area truncation",
    "aliasing": "aliasing (sampling)",
}


class ModelError(ValueError):
    """An error model that cannot be used, with the key at fault."""


@dataclass(frozen=True)
class Position:
    random_x_mm: float = 0.0
    random_y_mm: float = 0.0
    periodic_x_mm: float = 0.0
    periodic_x_period_mm: float = 0.0
    periodic_y_mm: float = 0.0
    periodic_y_period_mm: float = 0.0


@dataclass(frozen=True)
class Planarity:
    rms_mm: float = 0.0
    correlation_mm: float = 0.0
    map: str = ""
    map_scale: float = 1.0


@dataclass(frozen=True)
class Noise:
    level_db: object = None   # dB, "estimate", or None (no additive noise)
    amplitude_db: float = 0.0
    phase_deg: float = 0.0


@dataclass(frozen=True)
class Drift:
    amplitude_db: float = 0.0
    phase_deg: float = 0.0
    walk_amplitude_db: float = 0.0
    walk_phase_deg: float = 0.0
    tie_scan: str = ""
    tie_scan_scale: float = 1.0


@dataclass(frozen=True)
class Receiver:
    nonlinearity_db_per_db: float = 0.0
    leakage_db: float = -math.inf


@dataclass(frozen=True)
class Reflections:
    level_db: float = -math.inf
    distance_mm: float = None


@dataclass(frozen=True)
class Cable:
    phase_deg: float = 0.0
    amplitude_db: float = 0.0


@dataclass(frozen=True)
class ProbeErrors:
    gain_db: float = 0.0
    mismatch_db: float = 0.0
    polarisation_ratio_db: float = -math.inf
    pattern_db: float = 0.0


@dataclass(frozen=True)
class Systematic:
    truncation_samples: int = 0
    aliasing: bool = False


@dataclass(frozen=True)
class Acquisition:
    order: str = "rows"


@dataclass(frozen=True)
class ErrorModel:
    """The terms of a model; ErrorModel() has none. planarity_map: the
    measured map's values (mm, shape (count_y, count_x)) once loaded."""

    seed: int = None
    acquisition: Acquisition = field(default_factory=Acquisition)
    position: Position = field(default_factory=Position)
    planarity: Planarity = field(default_factory=Planarity)
    noise: Noise = field(default_factory=Noise)
    drift: Drift = field(default_factory=Drift)
    receiver: Receiver = field(default_factory=Receiver)
    reflections: Reflections = field(default_factory=Reflections)
    cable: Cable = field(default_factory=Cable)
    probe: ProbeErrors = field(default_factory=ProbeErrors)
    systematic: Systematic = field(default_factory=Systematic)
    planarity_map: np.ndarray = None
    tie_scan_drift: np.ndarray = None  # (fraction, amplitude dB, phase deg) rows once read
    source: str = ""

    def active_terms(self):
        """The random terms that act, in TERMS order."""
        p, z, n, d, r = self.position, self.planarity, self.noise, self.drift, self.receiver
        acting = {
            "position_random": p.random_x_mm > 0 or p.random_y_mm > 0,
            "position_periodic": p.periodic_x_mm > 0 or p.periodic_y_mm > 0,
            "planarity_random": z.rms_mm > 0,
            "planarity_map": self.planarity_map is not None and z.map_scale > 0,
            "noise_additive": n.level_db is not None,
            "noise_amplitude": n.amplitude_db > 0,
            "noise_phase": n.phase_deg > 0,
            "drift_linear": d.amplitude_db > 0 or d.phase_deg > 0,
            "drift_walk": d.walk_amplitude_db > 0 or d.walk_phase_deg > 0,
            "drift_tie_scan": self.tie_scan_drift is not None and d.tie_scan_scale > 0,
            "receiver_nonlinearity": r.nonlinearity_db_per_db > 0,
            "receiver_leakage": r.leakage_db > -math.inf,
            "reflections": self.reflections.level_db > -math.inf,
            "cable": self.cable.phase_deg > 0 or self.cable.amplitude_db > 0,
            "probe_gain": self.probe.gain_db > 0,
            "probe_mismatch": self.probe.mismatch_db > 0,
            "probe_polarisation": self.probe.polarisation_ratio_db > -math.inf,
            "probe_pattern": self.probe.pattern_db > 0,
        }
        return [t for t in TERMS if acting[t]]

    def systematic_terms(self):
        s = self.systematic
        return (["truncation"] if s.truncation_samples > 0 else []) + \
            (["aliasing"] if s.aliasing else [])


_TABLES = {"acquisition": Acquisition, "position": Position, "planarity": Planarity,
           "noise": Noise, "drift": Drift, "receiver": Receiver, "reflections": Reflections,
           "cable": Cable, "probe": ProbeErrors, "systematic": Systematic}

# Keys whose value is a level in dB (may be -inf: "off"), not a size >= 0.
_LEVELS = {("receiver", "leakage_db"), ("reflections", "level_db"),
           ("probe", "polarisation_ratio_db"), ("noise", "level_db")}


def _number(table, key, value, where):
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise ModelError("%s: [%s] %s must be a number, not %r" % (where, table, key, value))
    value = float(value)
    if (table, key) in _LEVELS:
        if math.isnan(value) or not value < 0:
            raise ModelError("%s: [%s] %s must be a level below 0 dB (-inf: off), not %r"
                             % (where, table, key, value))
        return value
    if not (math.isfinite(value) and value >= 0):
        raise ModelError("%s: [%s] %s must be a finite number >= 0, not %r"
                         % (where, table, key, value))
    return value


def _table(name, values, where):
    kind = _TABLES[name]
    if not isinstance(values, dict):
        raise ModelError("%s: %s must be a table ([%s])" % (where, name, name))
    known = {f.name for f in fields(kind)}
    unknown = sorted(set(values) - known)
    if unknown:
        raise ModelError("%s: [%s] has no key %s; it takes %s"
                         % (where, name, ", ".join(unknown), ", ".join(sorted(known))))
    settings = {}
    for key, value in values.items():
        if (name, key) == ("acquisition", "order"):
            if value not in ORDERS:
                raise ModelError("%s: [acquisition] order must be one of %s, not %r"
                                 % (where, ", ".join(ORDERS), value))
            settings[key] = value
        elif (name, key) in (("planarity", "map"), ("drift", "tie_scan")):
            if not isinstance(value, str) or not value:
                raise ModelError("%s: [%s] %s must be a file name" % (where, name, key))
            settings[key] = value
        elif (name, key) == ("noise", "level_db") and value == "estimate":
            settings[key] = value
        elif (name, key) == ("systematic", "aliasing"):
            if not isinstance(value, bool):
                raise ModelError("%s: [systematic] aliasing must be true or false" % where)
            settings[key] = value
        elif (name, key) == ("systematic", "truncation_samples"):
            if isinstance(value, bool) or not isinstance(value, int) or value < 0:
                raise ModelError("%s: [systematic] truncation_samples must be a whole "
                                 "number >= 0, not %r" % (where, value))
            settings[key] = value
        elif (name, key) == ("reflections", "distance_mm"):
            value = _number(name, key, value, where)
            if not value > 0:
                raise ModelError("%s: [reflections] distance_mm must be positive" % where)
            settings[key] = value
        else:
            settings[key] = _number(name, key, value, where)
    if name == "noise" and "level_db" not in values and values:
        settings["level_db"] = "estimate"
    for axis in ("x", "y"):
        if name == "position" and settings.get("periodic_%s_mm" % axis, 0) > 0 \
                and not settings.get("periodic_%s_period_mm" % axis, 0) > 0:
            raise ModelError("%s: [position] periodic_%s_mm needs periodic_%s_period_mm > 0"
                             % (where, axis, axis))
    return kind(**settings)


def model_from_dict(values, where="error model", folder=None):
    """An ErrorModel from the dict of a parsed TOML file; folder: where a
    planarity map's relative path starts."""
    if not isinstance(values, dict):
        raise ModelError("%s: the model must be a table" % where)
    unknown = sorted(set(values) - set(_TABLES) - {"seed"})
    if unknown:
        raise ModelError("%s: no table or key %s; the model takes seed and the tables %s"
                         % (where, ", ".join(unknown), ", ".join(_TABLES)))
    seed = values.get("seed")
    if seed is not None and (isinstance(seed, bool) or not isinstance(seed, int) or seed < 0):
        raise ModelError("%s: seed must be a whole number >= 0, not %r" % (where, seed))
    tables = {name: _table(name, values[name], where) for name in _TABLES if name in values}
    model = ErrorModel(seed=seed, source=where, **tables)
    from dataclasses import replace

    def beside(name):
        path = Path(name)
        return Path(folder) / path if folder is not None and not path.is_absolute() else path
    if model.planarity.map:
        model = replace(model, planarity_map=read_planarity_map(beside(model.planarity.map)))
    if model.drift.tie_scan:
        model = replace(model, tie_scan_drift=read_tie_scan(beside(model.drift.tie_scan)))
    return model


def _numbers(path, what):
    """Rows of numbers of a text file (commas or blanks, # comments)."""
    try:
        text = Path(path).read_text(encoding="utf-8", errors="replace")
    except OSError as error:
        raise ModelError("%s %s: %s" % (what, path, error.strerror or error)) from None
    rows = []
    for number, line in enumerate(text.splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        try:
            rows.append([float(v) for v in line.replace(",", " ").split()])
        except ValueError:
            raise ModelError("%s %s, line %d: not a row of numbers: %r"
                             % (what, path, number, line)) from None
    if not rows or len({len(r) for r in rows}) != 1:
        raise ModelError("%s %s: needs rows of equal length" % (what, path))
    values = np.array(rows)
    if not np.all(np.isfinite(values)):
        raise ModelError("%s %s: holds values that are not finite" % (what, path))
    return values


def read_tie_scan(path):
    """The drift that tie scans measured: rows of (fraction of the
    acquisition 0 ... 1, amplitude change dB, phase change deg) relative to
    the start, in time order."""
    values = _numbers(path, "tie-scan drift")
    if values.shape[1] != 3 or len(values) < 2:
        raise ModelError("tie-scan drift %s: needs two or more rows of fraction, "
                         "amplitude_db, phase_deg" % path)
    if np.any(np.diff(values[:, 0]) <= 0) or values[0, 0] < 0 or values[-1, 0] > 1:
        raise ModelError("tie-scan drift %s: the fractions must rise from 0 to at most 1"
                         % path)
    return values


def read_planarity_map(path):
    """A flatness map: count_y lines of count_x numbers (mm, positive where
    the probe lies farther from the antenna than the nominal plane), in the
    scan's sample order, separated by commas or blanks; # starts a comment."""
    return _numbers(path, "planarity map")


def _toml():
    # Python 3.11's reader; the rest of the package runs on older versions.
    try:
        import tomllib
    except ImportError:
        raise ModelError("reading an error model needs Python 3.11 or later (tomllib)") from None
    return tomllib


def load_model(path):
    """An ErrorModel from a TOML file."""
    path = Path(path)
    tomllib = _toml()
    try:
        with path.open("rb") as stream:
            values = tomllib.load(stream)
    except OSError as error:
        raise ModelError("error model %s: %s" % (path, error.strerror or error)) from None
    except tomllib.TOMLDecodeError as error:
        raise ModelError("error model %s: not valid TOML: %s" % (path, error)) from None
    return model_from_dict(values, str(path), path.parent)


def parse_model(text, where="error model"):
    """An ErrorModel from TOML text."""
    tomllib = _toml()
    try:
        values = tomllib.loads(text)
    except tomllib.TOMLDecodeError as error:
        raise ModelError("%s: not valid TOML: %s" % (where, error)) from None
    return model_from_dict(values, where)
