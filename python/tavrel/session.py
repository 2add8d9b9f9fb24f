"""A measurement transformed by either method, numpy arrays in and complex
far fields out.

    with tavrel.Session("srm") as session:
        session.set_grid(41, 41, 15.0, 15.0, 90.0)          # counts, mm, mm, mm
        session.set_near_field(ex, ey, frequency=10e9)      # (count_y, count_x), V/m
        far = session.far_field()                           # 161 x 181 directions
        far.e_theta, far.e_phi                              # complex, volts, [theta, phi]
        cut = session.cut(0.0, 161, input_power_dbm=30.0)   # phi in degrees
        plane = session.aperture_field(z=0.0)               # the field on the aperture
        figures = session.parameters(far, input_power_dbm=30.0)

Every physical result comes from the complex far field of libtavrel_field
(_native/field_native.py): directivities, circular parts, Ludwig-3, the ellipse
(patterns/polarisation.py). Lengths are millimetres, angles degrees, frequencies
hertz. Far-field phases refer to the scan's coordinate origin: the grid
centre, unless set_grid is given the position of the first sample (load()
takes it from the file's x, y columns).

The map library of the method (libtavrel_pw or libtavrel_srm) stays
at hand for comparison: far_field(..., library_outputs=True) and
cut(..., library_outputs=True) also run it and put its own outputs into
`raw`; parameters() uses its formulas.
"""

import math
from pathlib import Path

import numpy as np

from . import checks, conventions, decisions
from .decisions import (channels, power_region as power_decision, sample_weights, source_region,
                        stopping_rule as rule_decision, time_convention as convention_decision)
from ._native import calls, field_native
from ._native.library_session import LibrarySession
from .constants import SECTOR_LIMIT_DEG
from .errors import TavrelError
from .grid import ScanGrid
from .io import aperture
from .patterns.results import Cut, FarField, Parameters, Reconstruction

FIELD_UNITS = ("V/m", "raw")
NORMALISATIONS = ("scan plane", "sector")


def _field_library(library):
    """libtavrel_field beside the map library the caller named (a
    folder, or the file of libtavrel_pw / libtavrel_srm), else found as
    that one is."""
    if library is None:
        return None
    path = Path(library)
    return path if path.is_dir() else path.parent


class Session:
    """One measurement transformed by one method ("pw" plane-wave spectrum,
    "srm" source reconstruction).

    library: a folder holding the libraries, or the file of the map
    library (default: the search of tavrel.find_library: the
    installed libraries, $TAVREL_LIBRARY_DIR, <repository>/build/lib).
    field_unit: "V/m" (default) or "raw"; only the map library's
    outputs depend on it ("raw" hands it the amplitudes unscaled, so that its
    powers are on its own scale). progress: show the elapsed time of long
    calls on stderr. threads: threads of the field library's parallel loops
    (default: the OpenMP default). maximum_iterations, residual_target
    (percent) and stagnation_limit (percentage points): the solver options
    of source reconstruction (defaults: those of tavrel_srm). stopping_rule:
    "discrepancy" (stop at the noise: noise_level, the rms noise of one
    complex sample of one component in V/m, or without it the library's
    estimate from the scan, tavrel.scan_validity.estimate_noise),
    "no-longer-falls", or "library" (the rule of tavrel_srm; also by its
    earlier name "specified"); by default decided (below);
    reconstruction().stop_reason says which test stopped.

    Without these options the session decides from the data, as the
    command line does (tavrel.decisions; `decisions` lists each decision
    with its reason): the time convention of the phases (time_convention
    "+jwt" or "-jwt" overrides), the plane-wave sample weights (weights),
    and for "srm" the stopping rule (the discrepancy rule at the library's
    noise estimate, else where the residual no longer falls), the source
    grid (source_divisor) and the source region (the antenna's extent
    estimated from the aperture field; antenna_size and antenna_centre in
    mm override it, set_source_region too), and on scans coarser than half
    a wavelength the power counted for the directivity (power_region
    "visible" or "principal zone"; confine_sources=False: no source region
    whatever the data, the probe-corrected front end's choice without a
    given extent). defaults="library" takes none of these
    decisions and keeps the field library's own defaults (exp(+j omega t),
    trapezoid weights, the rule of tavrel_srm, a cell per sample, no region,
    the whole visible region): the transform the map libraries compute.
    """

    def __init__(self, method="pw", library=None, field_unit="V/m", progress=False,
                 threads=None, maximum_iterations=None, residual_target=None,
                 stagnation_limit=None, stopping_rule=None, noise_level=None,
                 time_convention=None, weights=None, source_divisor=None, antenna_size=None,
                 antenna_centre=None, power_region=None, defaults="decided",
                 confine_sources=None):
        self.convention = conventions.convention(method)
        self.method = method
        if field_unit not in FIELD_UNITS:
            raise ValueError("Session: field_unit must be one of %s, not %r"
                             % (", ".join(FIELD_UNITS), field_unit))
        self.field_unit = field_unit
        self.progress = progress
        self._map_library = LibrarySession(method, library, field_unit, progress)
        self._worker = calls.Worker()
        self._field_library = _field_library(library)
        self._transform = field_native.FieldTransform(method, self._field_library)
        self.grid = None
        self.origin = None
        self.frequency = None
        self._flip = (False, False)
        self._field_loaded = False
        self._executed = False
        self._execute_seconds = 0.0
        self._reconstruction = None
        if defaults not in ("decided", "library"):
            raise ValueError("Session: defaults must be 'decided' or 'library', not %r"
                             % (defaults,))
        self._library_defaults = defaults == "library"
        # False: no source region whatever the data; None: decided.
        self._confine = confine_sources
        self._choices = {"time_convention": time_convention, "weights": weights,
                         "stopping_rule": stopping_rule, "noise_level": noise_level,
                         "source_divisor": source_divisor, "antenna_size": antenna_size,
                         "antenna_centre": antenna_centre, "power_region": power_region}
        self._decisions = decisions.Decisions()
        self._zone_power = None
        rule = None if stopping_rule is None else field_native.STOPPING_RULES.get(stopping_rule,
                                                                                  -1)
        options = ((field_native.OPTION_THREAD_COUNT, threads, "threads"),
                   (field_native.OPTION_STOPPING_RULE, rule, "stopping_rule"),
                   (field_native.OPTION_NOISE_LEVEL, noise_level, "noise_level"),
                   (field_native.OPTION_MAXIMUM_ITERATIONS, maximum_iterations,
                    "maximum_iterations"),
                   (field_native.OPTION_RESIDUAL_TARGET, residual_target, "residual_target"),
                   (field_native.OPTION_STAGNATION_LIMIT, stagnation_limit, "stagnation_limit"))
        try:
            if rule == -1:
                raise ValueError("Session: stopping_rule must be one of %s, not %r"
                                 % (", ".join(field_native.STOPPING_RULES), stopping_rule))
            for option, value, name in options:
                if value is not None:
                    if isinstance(value, bool) or not isinstance(value, (int, float)):
                        raise TypeError("Session: %s must be a number, not %r" % (name, value))
                    try:
                        self._transform.set_option(option, value)
                    except TavrelError as error:
                        raise ValueError("Session: %s = %r is refused: %s"
                                         % (name, value, error.cause)) from None
        except BaseException:
            self.close()
            raise

    # Lifecycle ------------------------------------------------------------

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()
        return False

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    @property
    def closed(self):
        return self._transform.closed

    @property
    def library(self):
        """The map library (ctypes) of the method."""
        return self._map_library.library

    @property
    def transform(self):
        """The libtavrel_field transform (field_native.FieldTransform)."""
        return self._transform

    def close(self):
        """Releases the transform and the map library's session;
        further calls raise TavrelError. Idempotent."""
        if hasattr(self, "_map_library"):
            self._map_library.close()
        if hasattr(self, "_transform"):
            self._transform.close()
        if hasattr(self, "_worker"):
            self._worker.close()

    def _require_open(self, call):
        if self.closed:
            raise TavrelError(call, "the session is closed")

    def _run(self, label, function, arguments=()):
        return calls.run("%s (%s)" % (label, self.method), function, arguments,
                            show=self.progress, worker=self._worker)

    # Grid and near field --------------------------------------------------

    def set_grid(self, count_x, count_y, step_x, step_y, scan_distance, origin=None):
        """The scan grid: count_x columns step_x mm apart along x, count_y rows
        step_y mm apart along y, scan_distance mm in front of the antenna's
        aperture. origin: (x, y) in mm of the first sample (column 0, row 0);
        default: the grid is centred on the z axis. Discards the near field."""
        call = "set_grid"
        self._require_open(call)
        count_x = checks.count(count_x, "count_x", call, maximum=None)
        count_y = checks.count(count_y, "count_y", call, maximum=None)
        step_x = checks.number(step_x, "step_x", call, nonzero=True)
        step_y = checks.number(step_y, "step_y", call, nonzero=True)
        scan_distance = checks.number(scan_distance, "scan_distance", call, positive=True)
        grid = ScanGrid(count_x, count_y, step_x, step_y, scan_distance)
        if origin is None:   # centred, as ScanGrid.x and .y are
            origin = (-(count_x - 1) / 2.0 * step_x, -(count_y - 1) / 2.0 * step_y)
        else:
            if len(origin) != 2:
                raise ValueError("%s: origin must be the pair (x, y) in mm" % call)
            origin = tuple(checks.number(v, name, call) for v, name in zip(origin, ("x", "y")))
        self._field_loaded = self._executed = False
        self._reconstruction = None
        self.grid, self.origin = None, None
        # The library takes positive steps: a scan running towards -x or -y
        # is handed over with its samples reordered.
        first = [o + (c - 1) * s if s < 0 else o
                 for o, c, s in zip(origin, (count_x, count_y), (step_x, step_y))]
        self._transform.set_grid(count_x, count_y, first[0] / 1000.0, first[1] / 1000.0,
                                 abs(step_x) / 1000.0, abs(step_y) / 1000.0,
                                 scan_distance / 1000.0)
        self._flip = (step_x < 0, step_y < 0)
        self.grid, self.origin = grid, origin
        self._map_library.set_grid(grid)

    def set_near_field(self, ex=None, ey=None, frequency=None, amplitude_x=None, phase_x=None,
                       amplitude_y=None, phase_y=None):
        """The measured field at `frequency` (Hz): either complex ex, ey, or
        linear amplitudes and phases in radians of the x and y components;
        every array of shape (count_y, count_x), x along the second axis, in
        V/m for physical results. Discards the results of the previous field."""
        call = "set_near_field"
        self._require_open(call)
        if self.grid is None:
            raise TavrelError(call, "no grid yet: call set_grid first")
        frequency = checks.number(frequency, "frequency", call, positive=True)
        shape = (self.grid.count_y, self.grid.count_x)
        polar = (amplitude_x, phase_x, amplitude_y, phase_y)
        if ex is not None or ey is not None:
            if ex is None or ey is None or any(v is not None for v in polar):
                raise ValueError("%s: give both ex and ey, or the four amplitude and phase "
                                 "arrays, not a mixture" % call)
            ex = checks.field_array(ex, "ex", call, shape).astype(complex)
            ey = checks.field_array(ey, "ey", call, shape).astype(complex)
        else:
            if any(v is None for v in polar):
                raise ValueError("%s: give ex and ey, or all of amplitude_x, phase_x, "
                                 "amplitude_y and phase_y" % call)
            amplitude_x = checks.field_array(amplitude_x, "amplitude_x", call, shape,
                                             allow_complex=False, non_negative=True)
            amplitude_y = checks.field_array(amplitude_y, "amplitude_y", call, shape,
                                             allow_complex=False, non_negative=True)
            phase_x = checks.field_array(phase_x, "phase_x", call, shape, allow_complex=False)
            phase_y = checks.field_array(phase_y, "phase_y", call, shape, allow_complex=False)
            ex = amplitude_x * np.exp(1j * phase_x)
            ey = amplitude_y * np.exp(1j * phase_y)
        if not (np.any(ex) or np.any(ey)):
            raise ValueError("%s: the near field is zero everywhere; there is no pattern "
                             "to compute" % call)
        self._field_loaded = self._executed = False
        self._reconstruction = None
        self._zone_power = None
        made = self._decide_convention(ex, ey, frequency)
        ex = convention_decision.in_plus_jwt(ex, made.value)
        ey = convention_decision.in_plus_jwt(ey, made.value)
        self._transform.set_near_field(frequency, self._library_order(ex),
                                       self._library_order(ey))
        self.frequency = frequency
        self._field_loaded = True
        self._map_library.set_near_field(ex, ey, frequency)
        self._decide(ex, ey)

    def _decide_convention(self, ex, ey, frequency):
        given = self._choices["time_convention"]
        if given is None and self._library_defaults:
            given = "+jwt"
        if isinstance(given, decisions.Decision):   # taken already (the command line's)
            made = given
        else:
            made = convention_decision.decide(ex, ey, self.grid.step_x, self.grid.step_y,
                                              self.grid.scan_distance, frequency, given)
        self._decisions = decisions.Decisions([made])
        return made

    def _decide(self, ex, ey):
        """The decisions that need the field (tavrel.decisions), applied to
        the transform."""
        grid, made = self.grid, self._decisions
        choose = self._choices
        confine = self._confine
        if not self._library_defaults:
            made.add(channels.decide(ex, ey))
        else:
            # What is not given stays the field library's own default.
            choose = dict(choose)
            for name, value in (("weights", "trapezoid"), ("power_region", "visible"),
                                ("stopping_rule", "library"), ("source_divisor", 1)):
                if choose[name] is None:
                    choose[name] = value
            confine = False
        if self.method == "pw":
            weights = made.add(sample_weights.decide(ex, ey, choose["weights"]))
            self._transform.set_option(field_native.OPTION_SAMPLE_WEIGHTS,
                                       field_native.WEIGHTS[weights.value])
            confined = False
        else:
            peak = rule_decision.peak_sample(ex, ey)
            if choose["stopping_rule"] is not None:
                # Set in __init__ as given; the library estimates the noise
                # itself where the rule needs one and none is given.
                made.add(decisions.given("stopping_rule", choose["stopping_rule"]))
                if choose["noise_level"] is not None:
                    made.add(decisions.given("noise_level", choose["noise_level"]))
            else:
                from . import scan_validity
                rule, noise = rule_decision.decide(
                    lambda: scan_validity.estimate_noise(ex, ey, grid.step_x, grid.step_y,
                                                         grid.scan_distance, self.frequency,
                                                         self._field_library),
                    peak, None, choose["noise_level"])
                made.add(rule)
                made.add(noise)
                self._transform.set_option(field_native.OPTION_STOPPING_RULE,
                                           field_native.STOPPING_RULES[rule.value])
                if noise.value is not None and noise.value > 0:
                    self._transform.set_option(field_native.OPTION_NOISE_LEVEL, noise.value)
            divisor = made.add(source_region.source_divisor(grid.step_x, grid.step_y,
                                                            self.frequency,
                                                            choose["source_divisor"]))
            self._transform.set_option(field_native.OPTION_SOURCE_DIVISOR, divisor.value)
            region = made.add(source_region.decide(
                ex, ey, self.origin[0], self.origin[1], grid.step_x, grid.step_y,
                grid.scan_distance, self.frequency, choose["antenna_size"],
                choose["antenna_centre"], confine))
            self._apply_region(region.value, None)
            confined = region.value is not None
        made.add(power_decision.decide(self.method, grid.step_x, grid.step_y, self.frequency,
                                       confined, choose["power_region"]))

    @property
    def decisions(self):
        """The decisions taken for the loaded field (tavrel.decisions.Decisions)."""
        return self._decisions

    def set_probe(self, probe, probe_y=None):
        """The probes whose outputs the near field holds (either method):
        `probe` records the x component, mounted as tavrel.probe describes;
        `probe_y` the y component (default: `probe` turned +90 degrees).
        Each is a tavrel.probe.Probe, or a word of tavrel.probe.probe_from_word
        ("ideal", "oewg:WR90", a pattern file) taken at the loaded field's
        frequency. The field library then corrects the far field, the
        radiated power and the directivity: direction by direction in the
        plane-wave method, by the probe inside the forward operator in the
        source reconstruction (its sources explain the probe outputs); the
        specified library's outputs (library_outputs=True) and the aperture
        field stay those of the probe outputs as given. "ideal" undoes it."""
        from . import probe as probes
        from .plane_wave_transform import channel_elements
        call = "set_probe"
        self._require_open(call)

        def resolve(p):
            if p is None or isinstance(p, probes.Probe):
                return p
            if getattr(self, "frequency", None) is None:
                raise TavrelError(call, "a probe named by a word needs the near field's "
                                        "frequency: call set_near_field first")
            return probes.probe_from_word(p, self.frequency)

        self._transform.set_probe(*channel_elements(resolve(probe), resolve(probe_y)))
        self._executed = False

    def set_source_region(self, region=None, start=None):
        """Source reconstruction ("srm" only): confines the sources to the
        rectangle region = (x_min, x_max, y_min, y_max) in mm of the scan's
        own coordinates (tavrel.source_reconstruction.region_for_antenna
        makes one from an antenna's size), None for no confinement; and
        where CGLS starts, start = "aperture" (the scan's aperture field;
        the default with a region) or "zero" (the default without). The
        remedy for scans coarser than half a wavelength, where a beam and
        its alias share the samples and unconfined sources split the power
        between them."""
        call = "set_source_region"
        self._require_open(call)
        if self.method != "srm":
            raise TavrelError(call, "a source region belongs to the source reconstruction "
                                    "(\"srm\"), not to %r" % self.method)
        if start is not None and start not in field_native.INITIAL_SOURCES:
            raise ValueError("%s: start must be one of %s, not %r"
                             % (call, ", ".join(field_native.INITIAL_SOURCES), start))
        if region is not None:
            if len(region) != 4:
                raise ValueError("%s: region must be (x_min, x_max, y_min, y_max) in mm" % call)
            region = tuple(checks.number(v, name, call) for v, name in
                           zip(region, ("x_min", "x_max", "y_min", "y_max")))
            if region[0] > region[1] or region[2] > region[3]:
                raise ValueError("%s: each minimum must be at most its maximum, not %r"
                                 % (call, tuple(region)))
        self._apply_region(region, start)
        self._decisions.add(decisions.given("source_region", None if region is None
                                            else list(region), "set_source_region"))
        if self._field_loaded and self._choices["power_region"] is None:
            self._decisions.add(power_decision.decide(self.method, self.grid.step_x,
                                                      self.grid.step_y, self.frequency,
                                                      region is not None))
        self._executed = False

    def _apply_region(self, region, start):
        if start is None:
            start = "zero" if region is None else "aperture"
        edges = ((-math.inf, math.inf, -math.inf, math.inf) if region is None
                 else tuple(v / 1000.0 for v in region))
        self._transform.set_source_region(*edges)
        self._transform.set_option(field_native.OPTION_INITIAL_SOURCES,
                                   field_native.INITIAL_SOURCES[start])
        self._zone_power = None

    def _library_order(self, values):
        """A (count_y, count_x) array in the library's sample order (positive
        steps), and back: the reordering is its own inverse."""
        flip_x, flip_y = self._flip
        return values[::-1 if flip_y else 1, ::-1 if flip_x else 1]

    def load(self, measurement):
        """Grid, origin and near field of a measurement
        (tavrel.measurement.NearFieldMeasurement): its phases then refer to
        the origin of the file's x, y coordinates."""
        self.set_grid(measurement.count_x, measurement.count_y, measurement.step_x,
                      measurement.step_y, measurement.scan_distance,
                      origin=(measurement.x0, measurement.y0))
        self.set_near_field(measurement.ex, measurement.ey, frequency=measurement.frequency)

    def _require_field(self, call):
        self._require_open(call)
        if self.grid is None or not self._field_loaded:
            raise TavrelError(call, "no near field for the current grid: call set_grid and "
                                    "set_near_field first")

    def _execute(self, call):
        """Runs the transform of the current near field unless it has run:
        every result therefore belongs to the field loaded last (a cut after
        a new set_near_field reconstructs that field's sources first).
        Returns the seconds spent now."""
        self._require_field(call)
        if self._executed:
            return 0.0
        label = "source reconstruction" if self.method == "srm" else "plane-wave spectrum"
        self._zone_power = None
        _, seconds = self._run(label, self._transform.execute)
        self._executed = True
        self._execute_seconds = seconds
        if self.method == "srm":
            self._reconstruction = Reconstruction(
                self._transform.iteration_count(), self._transform.residuals(),
                field_native.STOP_REASONS[self._transform.stop_reason()])
        return seconds

    @property
    def reconstruction(self):
        """Iterations and residuals of the source reconstruction of the
        current field (runs it if it has not run), or None for "pw"."""
        self._execute("reconstruction")
        return self._reconstruction

    def sources(self):
        """(sx, sy): the reconstructed sources (V/m, complex) at z = 0 on the
        source grid, (count_y, count_x) of the scan with a cell per sample,
        ((count_y - 1) q + 1, (count_x - 1) q + 1) with the divisor q of
        decisions["source_divisor"]; "srm" only."""
        if self.method != "srm":
            raise TavrelError("sources", "the plane-wave method has no sources; use "
                                         "Session('srm')")
        self._execute("sources")
        count_x, count_y = self._transform.source_grid()[:2]
        return tuple(self._library_order(s.reshape(count_y, count_x))
                     for s in self._transform.sources())

    # Far field ------------------------------------------------------------

    def far_field(self, theta_count=161, phi_count=181, reference_polarisation=None,
                  normalisation="scan plane", library_outputs=False,
                  theta_range=(-SECTOR_LIMIT_DEG, SECTOR_LIMIT_DEG), phi_range=(0.0, 180.0)):
        """The complex far field on theta_count x phi_count directions, theta
        (signed) and phi evenly spaced over theta_range and phi_range, both
        ends included, in degrees (default: the grid of the map
        libraries, theta -80..80, phi 0..180).

        reference_polarisation: degrees from x towards y of the Ludwig-3
        co-polar reference, or None. normalisation: "scan plane" divides the
        intensity by the power radiated through the scan plane (independent
        of the direction grid), "sector" by the sector sum over this map
        that the map library normalises its maps with. library_outputs:
        also run the map library on the same grid (far.raw)."""
        call = "far_field"
        self._require_field(call)
        theta_count = checks.count(theta_count, "theta_count", call, maximum=None)
        phi_count = checks.count(phi_count, "phi_count", call, maximum=None)
        if reference_polarisation is not None:
            checks.number(reference_polarisation, "reference_polarisation", call)
        if normalisation not in NORMALISATIONS:
            raise ValueError("%s: normalisation must be one of %s, not %r"
                             % (call, ", ".join(NORMALISATIONS), normalisation))
        if library_outputs and (tuple(theta_range) != (-SECTOR_LIMIT_DEG, SECTOR_LIMIT_DEG)
                                or tuple(phi_range) != (0.0, 180.0)):
            raise ValueError("%s: the outputs of tavrel_%s (library_outputs=True) come on "
                             "its own grid only, theta -80..80 and phi 0..180 degrees"
                             % (call, self.method))
        theta_axis = self._axis(theta_range, theta_count, "theta_range", call, -90.0, 90.0)
        phi_axis = self._axis(phi_range, phi_count, "phi_range", call)
        seconds = self._execute(call)
        (e_theta, e_phi), map_seconds = self._run(
            "far field", self._transform.far_field_theta_phi, (theta_axis, phi_axis))
        if normalisation == "sector":
            power = self._transform.sector_power(self.method, theta_axis, phi_axis[2],
                                                 e_theta, e_phi)
        else:
            power = self.radiated_power()
        raw = self._map_library.far_field(theta_count, phi_count) if library_outputs else None
        far = FarField(self.method, self._degrees(theta_axis), self._degrees(phi_axis), e_theta,
                       e_phi, power, reference_polarisation, raw, self._reconstruction,
                       seconds + map_seconds, normalisation)
        far.single_channel = channels.single(self._decisions)
        far.frequency = self.frequency
        return far

    def radiated_power(self):
        """Watts radiated through the scan plane as the directivity counts
        it: over the visible region, or on a coarse scan only over its part
        inside the principal zone (decisions["power_region"])."""
        self._execute("radiated_power")
        if self._decisions.get("power_region") != "principal zone":
            return self._transform.radiated_power()
        if self._zone_power is None:
            grid = self.grid
            self._zone_power = power_decision.zone_power(
                self._transform.far_field, grid.step_x, grid.step_y,
                abs(grid.step_x) * (grid.count_x - 1), abs(grid.step_y) * (grid.count_y - 1),
                self.frequency)
        return self._zone_power

    @staticmethod
    def _axis(bounds, count, name, call, low=-math.inf, high=math.inf):
        """(count, start, step) in radians of count samples over bounds (deg)."""
        if len(bounds) != 2:
            raise ValueError("%s: %s must be (first, last) in degrees" % (call, name))
        first, last = (checks.number(v, name, call) for v in bounds)
        if not (low <= first <= high and low <= last <= high):
            raise ValueError("%s: %s = %r must lie within [%g, %g] degrees"
                             % (call, name, tuple(bounds), low, high))
        start = math.radians(first)
        return count, start, (math.radians(last) - start) / (count - 1)

    @staticmethod
    def _degrees(axis):
        count, start, step = axis
        return np.degrees(start + np.arange(count) * step)

    def directions(self, theta, phi):
        """(e_theta, e_phi): the complex far field (volts) at any directions
        theta (signed, -90..90) and phi in degrees (arrays broadcast
        together; the results have their shape)."""
        call = "directions"
        theta, phi = np.broadcast_arrays(np.asarray(theta, float), np.asarray(phi, float))
        if not (np.all(np.isfinite(theta)) and np.all(np.isfinite(phi))):
            raise ValueError("%s: theta and phi must be finite" % call)
        if np.any(np.abs(theta) > 90.0):
            raise ValueError("%s: theta must lie within [-90, 90] degrees" % call)
        self._execute(call)
        e_theta, e_phi = self._transform.far_field(np.radians(theta), np.radians(phi))
        return e_theta.reshape(theta.shape), e_phi.reshape(theta.shape)

    def cut(self, phi, point_count=161, input_power_dbm=30.0, reference_polarisation=None,
            library_outputs=False):
        """Gains relative to input_power_dbm along the cut at azimuth phi
        (degrees; any value, a cut at phi + 180 is the same cut with theta
        reversed), point_count theta samples from -80 to +80 degrees.
        library_outputs: also run the map library's cut (cut.raw)."""
        call = "cut"
        self._require_field(call)
        point_count = checks.count(point_count, "point_count", call, maximum=None)
        phi = checks.number(phi, "phi", call)
        input_power_dbm = checks.number(input_power_dbm, "input_power_dbm", call)
        if reference_polarisation is not None:
            checks.number(reference_polarisation, "reference_polarisation", call)
        theta = self._degrees(self._axis((-SECTOR_LIMIT_DEG, SECTOR_LIMIT_DEG), point_count,
                                         "theta", call))
        seconds = self._execute(call)
        (e_theta, e_phi), cut_seconds = self._run(
            "cut", self._transform.far_field, (np.radians(theta),
                                               np.full(point_count, math.radians(phi))))
        raw = (self._map_library.cut(math.radians(phi), point_count, input_power_dbm)
               if library_outputs else None)
        cut = Cut(self.method, theta, phi, e_theta, e_phi, input_power_dbm,
                  reference_polarisation, raw, self._reconstruction, seconds + cut_seconds)
        cut.single_channel = channels.single(self._decisions)
        return cut

    # Aperture -------------------------------------------------------------

    def aperture_field(self, z=0.0, spectrum_limit=1.0):
        """The field propagated to the plane z mm in front of the aperture
        (0: the aperture itself; the scan plane is at scan_distance), at the
        scan's samples: an aperture.ApertureField. spectrum_limit: the part of
        the spectrum kept, kx^2 + ky^2 <= (spectrum_limit k)^2 (1: the visible
        spectrum; more keeps that much of the evanescent part, inf all of it)."""
        call = "aperture_field"
        z = checks.number(z, "z", call)
        if z < 0:
            raise ValueError("%s: z = %r must be >= 0 (the plane lies in front of the "
                             "aperture, z = 0)" % (call, z))
        if not (isinstance(spectrum_limit, (int, float)) and spectrum_limit > 0):
            raise ValueError("%s: spectrum_limit must be a positive number, not %r"
                             % (call, spectrum_limit))
        self._execute(call)
        (ex, ey, _), _ = self._run("propagation", self._transform.propagate,
                                   (z / 1000.0, float(spectrum_limit)))
        shape = (self.grid.count_y, self.grid.count_x)
        x = self.origin[0] + np.arange(self.grid.count_x) * self.grid.step_x
        y = self.origin[1] + np.arange(self.grid.count_y) * self.grid.step_y
        return aperture.ApertureField(x, y, z, self._library_order(ex.reshape(shape)),
                                      self._library_order(ey.reshape(shape)), self.frequency)

    # Parameters -----------------------------------------------------------

    def parameters(self, far_field, input_power_dbm, reflection_db=None):
        """Peak gain, realized gain, EIRP and efficiencies, by the formulas of
        the map library, from a far_field() result (its directivity and
        radiated power), the input power (dBm) and the input reflection (dB,
        return loss as 20 log10 |Gamma|, negative; None for a matched
        antenna)."""
        call = "parameters"
        self._require_open(call)
        if not isinstance(far_field, FarField):
            raise TypeError("%s: far_field must be the result of Session.far_field()" % call)
        if far_field.method != self.method:
            raise ValueError("%s: the map comes from method %s; this session's parameters "
                             "are those of tavrel_%s, whose formulas differ"
                             % (call, far_field.method, self.method))
        input_power_dbm = checks.number(input_power_dbm, "input_power_dbm", call)
        if reflection_db is None:
            reflection_db = -math.inf
        reflection_db = checks.number(reflection_db, "reflection_db", call,
                                      allow_minus_infinity=True)
        if reflection_db >= 0:
            raise ValueError("%s: reflection_db = %r must be negative (a passive antenna "
                             "reflects less than all of its input)" % (call, reflection_db))
        return Parameters(*self._map_library.parameters(far_field.directivity,
                                                      far_field.radiated_power_dbm,
                                                      input_power_dbm, reflection_db))
