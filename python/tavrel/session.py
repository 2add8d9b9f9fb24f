"""A session of either library, with numpy arrays in and physical patterns out.

    with tavrel.Session("pw") as session:
        session.set_grid(41, 41, 15.0, 15.0, 90.0)          # counts, mm, mm, mm
        session.set_near_field(ex, ey, frequency=10e9)      # (count_y, count_x), V/m
        far = session.far_field()                           # 161 x 181 directions
        cut = session.cut(0.0, 161, input_power_dbm=30.0)   # phi in radians
        figures = session.parameters(far, input_power_dbm=30.0)

Ex and Ey are the physical field components along x and y; the session hands
each library the sign of Ey that it expects (conventions.py). With
field_unit="V/m" (the default) the amplitudes are scaled so that radiated
power, gains and efficiencies come out physical; field_unit="raw" hands them
over unchanged, so that the powers are on the library's own scale.
"""

import ctypes
import math

import numpy as np

from . import checks, conventions, native, progress
from .errors import TavrelError
from .results import Cut, FarField, Parameters
from .synth import ScanGrid

FIELD_UNITS = ("V/m", "raw")
_SRM_PI = 3.14159265358979  # the largest cut azimuth tavrel_srm accepts
_MAP_NAMES = ("directivity", "directivity1", "directivity2", "circular_plus", "circular_minus",
              "axial_ratio", "tilt")
# Large enough to survive single precision, small enough to change no
# pattern value beyond rounding (it only decides signs).
SHADOW_PERTURBATION = 1e-5


class Session:
    """One measurement in one library (method "pw" or "srm").

    library: a library file or a folder holding it (default: the search of
    tavrel.native.find_library: the installed libraries, $TAVREL_LIBRARY_DIR,
    <repository>/build/lib). progress: show the elapsed time of long calls on
    stderr.
    """

    def __init__(self, method="pw", library=None, field_unit="V/m", progress=False):
        self.convention = conventions.convention(method)
        self.method = method
        if field_unit not in FIELD_UNITS:
            raise ValueError("Session: field_unit must be one of %s, not %r"
                             % (", ".join(FIELD_UNITS), field_unit))
        self.field_unit = field_unit
        self.progress = progress
        self._library_argument = library
        self._library = native.load_library(method, library)
        self._handle = 0
        self.grid = None
        self.frequency = None
        self._field_loaded = False
        self._sources_stored = False
        self._near_field = None
        self._shadow = None
        handle = ctypes.c_int64(0)
        if self._library.tavrelOpen(ctypes.byref(handle)) != 0:
            raise TavrelError("tavrelOpen", "the session record could not be allocated "
                                            "(out of memory)")
        self._handle = handle.value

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
        return self._handle == 0

    @property
    def handle(self):
        """The C SessionHandle (0 once closed)."""
        return self._handle

    @property
    def library(self):
        """The loaded ctypes library."""
        return self._library

    def close(self):
        """Releases the session; further calls raise TavrelError. Idempotent."""
        self._drop_shadow()
        if self._handle:
            handle, self._handle = self._handle, 0
            if self._library.tavrelClose(handle) != 0:
                raise TavrelError("tavrelClose", "the library refused the handle")

    def _require_open(self, call):
        if self._handle == 0:
            raise TavrelError(call, "the session is closed")

    # Grid and near field --------------------------------------------------

    def set_grid(self, count_x, count_y, step_x, step_y, scan_distance):
        """The scan grid: count_x columns step_x mm apart along x, count_y rows
        step_y mm apart along y, scan_distance mm in front of the antenna."""
        call = "tavrelSetSessionInfo"
        self._require_open(call)
        count_x = checks.count(count_x, "count_x", call)
        count_y = checks.count(count_y, "count_y", call)
        step_x = checks.number(step_x, "step_x", call, nonzero=True)
        step_y = checks.number(step_y, "step_y", call, nonzero=True)
        scan_distance = checks.number(scan_distance, "scan_distance", call, positive=True)
        if self.grid is not None and (self.grid.count_x, self.grid.count_y) != (count_x, count_y):
            self._field_loaded = False
        self._sources_stored = False
        self._drop_shadow()
        status = self._library.tavrelSetSessionInfo(self._handle, count_x, count_y, step_x,
                                                    step_y, scan_distance)
        self.grid = ScanGrid(count_x, count_y, step_x, step_y, scan_distance)
        if status != 0:
            raise TavrelError(call, "the per-cell arrays of a %d x %d grid could not be "
                                    "allocated (out of memory)" % (count_x, count_y))

    def set_near_field(self, ex=None, ey=None, frequency=None, amplitude_x=None, phase_x=None,
                       amplitude_y=None, phase_y=None):
        """The measured field at `frequency` (Hz): either complex ex, ey, or
        linear amplitudes and phases in radians of the x and y components;
        every array of shape (count_y, count_x), x along the second axis."""
        call = "tavrelSetNearField"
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
            ex = checks.field_array(ex, "ex", call, shape)
            ey = checks.field_array(ey, "ey", call, shape)
            amplitude_x, phase_x = np.abs(ex), np.angle(ex)
            amplitude_y, phase_y = np.abs(ey), np.angle(ey)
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
        if not (np.any(amplitude_x) or np.any(amplitude_y)):
            raise ValueError("%s: the near field is zero everywhere; there is no pattern "
                             "to compute" % call)
        scale = self.convention.amplitude_scale if self.field_unit == "V/m" else 1.0
        # A negative amplitude negates the component exactly, phase untouched.
        arrays = [np.ascontiguousarray(np.ravel(a), dtype=np.float32) for a in (
            amplitude_x * scale, phase_x,
            amplitude_y * (scale * self.convention.component2_sign), phase_y)]
        if not np.any(arrays[0]) and not np.any(arrays[2]):
            raise ValueError("%s: the near field underflows single precision" % call)
        self._field_loaded = False
        self._drop_shadow()
        status = self._library.tavrelSetNearField(self._handle, *arrays, frequency)
        self.frequency = frequency
        if status != 0:
            raise TavrelError(call, "the near-field arrays of %d samples could not be "
                                    "allocated (out of memory)" % arrays[0].size)
        self._field_loaded = True
        self._near_field = (amplitude_x * np.exp(1j * phase_x), amplitude_y * np.exp(1j * phase_y))

    def load(self, measurement):
        """Grid and near field of a measurement (tavrel.measurement.NearFieldMeasurement)."""
        self.set_grid(measurement.count_x, measurement.count_y, measurement.step_x,
                      measurement.step_y, measurement.scan_distance)
        self.set_near_field(measurement.ex, measurement.ey, frequency=measurement.frequency)

    def _require_field(self, call):
        self._require_open(call)
        if self.grid is None or not self._field_loaded:
            raise TavrelError(call, "no near field for the current grid: call set_grid and "
                                    "set_near_field first")

    def _run(self, label, function, arguments):
        return progress.run("%s (%s)" % (label, self.method), function, arguments,
                            show=self.progress)

    # Far field ------------------------------------------------------------

    def far_field(self, theta_count=161, phi_count=181, reference_polarisation=None):
        """The full map on theta_count x phi_count directions (theta from -80
        to +80 degrees, phi from 0 to 180 degrees). reference_polarisation: the
        angle in degrees from x towards y of the Ludwig-3 co-polar reference,
        or None."""
        call = "tavrelGetFarField"
        self._require_field(call)
        theta_count = checks.count(theta_count, "theta_count", call)
        phi_count = checks.count(phi_count, "phi_count", call)
        if reference_polarisation is not None:
            checks.number(reference_polarisation, "reference_polarisation", call)
        raw, theta, phi, power, elapsed = self._map(theta_count, phi_count)
        shadow = None
        if conventions.degenerate_directions(raw).any():
            shadow = self._shadow_session()._map(theta_count, phi_count)[0]
        return FarField(self.method, raw, theta, phi, power, reference_polarisation, elapsed,
                        shadow)

    def _map(self, theta_count, phi_count):
        call = "tavrelGetFarField"
        n = theta_count * phi_count
        maps = [np.empty(n, np.float32) for _ in range(7)]
        sense = np.full(n, 255, np.uint8)
        theta = np.empty(theta_count, np.float32)
        phi = np.empty(phi_count, np.float32)
        power = ctypes.c_float(0.0)
        status, elapsed = self._run(call, self._library.tavrelGetFarField, (
            self._handle, theta_count, phi_count, *maps, sense, theta, phi,
            ctypes.byref(power)))
        if status != 0:
            raise TavrelError(call, self._far_field_cause())
        self._sources_stored = True
        raw = {name: m.reshape(theta_count, phi_count) for name, m in zip(_MAP_NAMES, maps)}
        raw["rotation_sense"] = sense.reshape(theta_count, phi_count)
        return raw, theta.astype(float), phi.astype(float), float(power.value), elapsed

    def _shadow_session(self):
        """A second session of the same library whose near field carries a
        quadrature perturbation of relative size SHADOW_PERTURBATION. Where
        this session's field comes out linear to rounding, the library's
        ellipse says nothing about the sign of Re(E_theta conj(E_phi)); the
        shadow's field is elliptical there and says it (conventions.py)."""
        if self._shadow is None:
            shadow = Session(self.method, self._library_argument, self.field_unit)
            try:
                grid = self.grid
                shadow.set_grid(grid.count_x, grid.count_y, grid.step_x, grid.step_y,
                                grid.scan_distance)
                ex, ey = self._near_field
                delta = 1j * SHADOW_PERTURBATION
                shadow.set_near_field(ex - delta * ey, ey + delta * ex, frequency=self.frequency)
            except BaseException:
                shadow.close()
                raise
            self._shadow = shadow
        return self._shadow

    def _drop_shadow(self):
        shadow, self._shadow = getattr(self, "_shadow", None), None
        if shadow is not None:
            shadow.close()

    def _far_field_cause(self):
        grid = self.grid
        return ("the library rejected the session or ran out of memory (grid %d x %d, "
                "steps %g and %g mm, frequency %g Hz)"
                % (grid.count_x, grid.count_y, grid.step_x, grid.step_y, self.frequency))

    def cut(self, phi, point_count=161, input_power_dbm=30.0, reference_polarisation=None):
        """Gains relative to input_power_dbm along the cut at azimuth phi
        (radians; any value, a cut at phi + pi is the same cut with theta
        reversed), point_count theta samples from -80 to +80 degrees.
        tavrel_srm radiates the sources of its last far_field on this session."""
        call = "tavrelGetFarFieldLinearPolarizationBiSection"
        self._require_field(call)
        point_count = checks.count(point_count, "point_count", call)
        phi = checks.number(phi, "phi", call)
        input_power_dbm = checks.number(input_power_dbm, "input_power_dbm", call)
        if reference_polarisation is not None:
            checks.number(reference_polarisation, "reference_polarisation", call)
        library_phi, reverse = phi, False
        if self.method == "srm":
            if not self._sources_stored:
                raise TavrelError(call, "tavrel_srm cuts radiate the sources of the last "
                                        "far_field() on this session; call far_field first")
            # srm accepts [0, pi] only: fold onto it, a cut at phi + pi being the
            # same directions in reverse theta order.
            library_phi = math.fmod(phi, 2.0 * math.pi) % (2.0 * math.pi)
            if float(np.float32(library_phi)) > _SRM_PI:
                library_phi -= math.pi
                reverse = True
            library_phi = max(library_phi, 0.0)
        raw, theta, elapsed = self._cut(point_count, library_phi, input_power_dbm)
        shadow = None
        if conventions.degenerate_directions(raw).any():
            other = self._shadow_session()
            if self.method == "srm" and not other._sources_stored:
                other._map(2, 2)
            shadow = other._cut(point_count, library_phi, input_power_dbm)[0]
        if reverse:
            raw = {name: value[::-1].copy() for name, value in raw.items()}
            shadow = shadow and {name: value[::-1].copy() for name, value in shadow.items()}
            theta = -theta[::-1]
        return Cut(self.method, raw, theta, float(np.float32(phi)), input_power_dbm,
                   reference_polarisation, elapsed, shadow)

    def _cut(self, point_count, phi, input_power_dbm):
        call = "tavrelGetFarFieldLinearPolarizationBiSection"
        maps = [np.empty(point_count, np.float32) for _ in range(7)]
        sense = np.full(point_count, 255, np.uint8)
        theta = np.empty(point_count, np.float32)
        status, elapsed = self._run(call, self._library.tavrelGetFarFieldLinearPolarizationBiSection,
                                    (self._handle, point_count, phi, input_power_dbm,
                                     *maps, sense, theta))
        if status != 0:
            raise TavrelError(call, "the library rejected the cut (phi %r rad) or ran out of "
                                    "memory" % phi)
        raw = dict(zip(_MAP_NAMES, maps))
        raw["rotation_sense"] = sense
        return raw, theta.astype(float), elapsed

    def parameters(self, far_field, input_power_dbm, reflection_db=None):
        """Peak gain, realized gain, EIRP and efficiencies from a far_field()
        result, the input power (dBm) and the input reflection (dB, return
        loss as 20 log10 |Gamma|, negative; None for a matched antenna)."""
        call = "tavrelGetFarFieldParameters"
        self._require_open(call)
        if not isinstance(far_field, FarField):
            raise TypeError("%s: far_field must be the result of Session.far_field()" % call)
        if far_field.method != self.method:
            raise ValueError("%s: the map comes from tavrel_%s; this session is tavrel_%s, "
                             "whose parameters use other formulas"
                             % (call, far_field.method, self.method))
        input_power_dbm = checks.number(input_power_dbm, "input_power_dbm", call)
        if reflection_db is None:
            reflection_db = -math.inf
        reflection_db = checks.number(reflection_db, "reflection_db", call,
                                      allow_minus_infinity=True)
        if reflection_db >= 0:
            raise ValueError("%s: reflection_db = %r must be negative (a passive antenna "
                             "reflects less than all of its input)" % (call, reflection_db))
        directivity = np.ascontiguousarray(far_field.raw["directivity"].ravel(), np.float32)
        theta_count, phi_count = far_field.shape
        outputs = [ctypes.c_float(0.0) for _ in range(5)]
        status = self._library.tavrelGetFarFieldParameters(
            self._handle, theta_count, phi_count, input_power_dbm,
            reflection_db * self.convention.reflection_factor, far_field.radiated_power_dbm,
            directivity, *(ctypes.byref(o) for o in outputs))
        if status != 0:
            raise TavrelError(call, "unexpected status %d" % status)
        return Parameters(*(float(o.value) for o in outputs))
