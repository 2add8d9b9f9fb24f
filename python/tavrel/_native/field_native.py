"""ctypes binding of libtavrel_field (include/tavrel_field.h): complex far
fields, radiated power, propagated near fields and equivalent sources.

A thin layer: SI units and radians as in the header, numpy arrays of
complex128 in and out (the header's interleaved doubles are exactly numpy's
complex layout), a status other than 0 raised as TavrelError with the
library's own message. The library is found as the two map libraries are
(native.find_library): the path given, else $TAVREL_LIBRARY_DIR, else
<repository>/build/lib.
"""

import ctypes

import numpy as np
from numpy.ctypeslib import ndpointer

from . import native
from ..errors import TavrelError

LIBRARY_FILE = "libtavrel_field.so"
VERSION_MAJOR = 0

PLANE_WAVE = 0
SOURCE_RECONSTRUCTION = 1
METHODS = {"pw": PLANE_WAVE, "srm": SOURCE_RECONSTRUCTION}

OPTION_THREAD_COUNT = 1
OPTION_MAXIMUM_ITERATIONS = 2
OPTION_RESIDUAL_TARGET = 3
OPTION_STAGNATION_LIMIT = 4
OPTION_SAMPLE_WEIGHTS = 5
OPTION_STOPPING_RULE = 6
OPTION_NOISE_LEVEL = 7
OPTION_SOURCE_DIVISOR = 8
OPTION_INITIAL_SOURCES = 9

# Where the reconstruction starts (OPTION_INITIAL_SOURCES).
INITIAL_SOURCES = {"zero": 0, "aperture": 1}

# The source reconstruction's stopping rules (OPTION_STOPPING_RULE) and the
# reasons a run stopped (tavrelFieldStopReason), as in the header.
# "library" (tavrel_srm's own rule) is also accepted by its earlier name "specified".
STOPPING_RULES = {"library": 0, "specified": 0, "discrepancy": 1, "no-longer-falls": 2}
STOP_REASONS = {0: "residual target reached", 1: "stagnation limit reached",
                2: "iteration cap reached", 3: "residual not a number",
                4: "zero field, nothing to fit", 5: "discrepancy principle: residual at the "
                "noise norm", 6: "the residual no longer falls (less than 0.1 % over 5 "
                "iterations)"}

# The plane-wave method's sample weights (OPTION_SAMPLE_WEIGHTS).
WEIGHTS = {"trapezoid": 0, "rectangle": 1, "taper": 2}

PROBE_ELEMENT_DOUBLES = 15

ERROR_NOISE = -18

SECTOR_RULES = {"pw": 0, "srm": 1}

_COMPLEX = ndpointer(dtype=np.complex128, flags="C_CONTIGUOUS")
_DOUBLES = ndpointer(dtype=np.float64, flags="C_CONTIGUOUS")
_OUT_COMPLEX = ndpointer(dtype=np.complex128, flags=("C_CONTIGUOUS", "WRITEABLE"))
_HANDLE = ctypes.c_void_p
_I32 = ctypes.c_int32
_I64 = ctypes.c_int64
_F64 = ctypes.c_double
_GRID = [_I64, _F64, _F64, _I64, _F64, _F64]


class _OptionalComplex:
    """An output array or None (passed as a null pointer)."""

    @classmethod
    def from_param(cls, value):
        if value is None:
            return None
        return _OUT_COMPLEX.from_param(value)


class _OptionalDoubles:
    """An input array of doubles or None (passed as a null pointer)."""

    @classmethod
    def from_param(cls, value):
        if value is None:
            return None
        return _DOUBLES.from_param(value)


def probe_elements(positions, electric, magnetic=None):
    """The (K, 15) element array of tavrelFieldSetProbe from positions in
    metres (K, 3), electric moments in A m (K, 3, complex) and magnetic
    current moments in V m (K, 3, complex, or None), all in the probe's
    frame."""
    positions = np.atleast_2d(np.asarray(positions, float))
    electric = np.ascontiguousarray(np.atleast_2d(np.asarray(electric, complex)))
    magnetic = (np.zeros(positions.shape, complex) if magnetic is None
                else np.ascontiguousarray(np.atleast_2d(np.asarray(magnetic, complex))))
    if positions.shape[1:] != (3,) or electric.shape != positions.shape \
            or magnetic.shape != positions.shape:
        raise ValueError("probe elements: positions and moments must be (K, 3); got %s, %s "
                         "and %s" % (positions.shape, electric.shape, magnetic.shape))
    return np.ascontiguousarray(np.column_stack(
        [positions, electric.view(float).reshape(-1, 6), magnetic.view(float).reshape(-1, 6)]))


_PROTOTYPES = {
    "tavrelFieldVersion": ([], _I32),
    "tavrelFieldStatusMessage": ([_I32], ctypes.c_char_p),
    "tavrelFieldCreate": ([_I32, ctypes.POINTER(_HANDLE)], _I32),
    "tavrelFieldDestroy": ([_HANDLE], _I32),
    "tavrelFieldSetOption": ([_HANDLE, _I32, _F64], _I32),
    "tavrelFieldGetOption": ([_HANDLE, _I32, ctypes.POINTER(_F64)], _I32),
    "tavrelFieldSetGrid": ([_HANDLE, _I64, _I64, _F64, _F64, _F64, _F64, _F64], _I32),
    "tavrelFieldSetNearField": ([_HANDLE, _F64, _COMPLEX, _COMPLEX], _I32),
    "tavrelFieldSetProbe": ([_HANDLE, _I64, _OptionalDoubles, _I64, _OptionalDoubles], _I32),
    "tavrelFieldSetSourceRegion": ([_HANDLE, _F64, _F64, _F64, _F64], _I32),
    "tavrelFieldExecute": ([_HANDLE], _I32),
    "tavrelFieldEstimateNoise": ([_HANDLE, ctypes.POINTER(_F64), ctypes.POINTER(_I64)], _I32),
    "tavrelFieldFarField": ([_HANDLE, _I64, _DOUBLES, _DOUBLES, _OUT_COMPLEX, _OUT_COMPLEX],
                            _I32),
    "tavrelFieldFarFieldThetaPhi": ([_HANDLE] + _GRID + [_OUT_COMPLEX, _OUT_COMPLEX], _I32),
    "tavrelFieldFarFieldUV": ([_HANDLE] + _GRID + [_OUT_COMPLEX, _OUT_COMPLEX], _I32),
    "tavrelFieldFarFieldAzEl": ([_HANDLE] + _GRID + [_OUT_COMPLEX, _OUT_COMPLEX], _I32),
    "tavrelFieldRadiatedPower": ([_HANDLE, ctypes.POINTER(_F64)], _I32),
    "tavrelFieldSectorPower": ([_I32, _I64, _F64, _F64, _I64, _F64, _COMPLEX, _COMPLEX,
                                ctypes.POINTER(_F64)], _I32),
    "tavrelFieldPropagate": ([_HANDLE, _F64, _F64, _OUT_COMPLEX, _OUT_COMPLEX,
                              _OptionalComplex], _I32),
    "tavrelFieldSources": ([_HANDLE, _OUT_COMPLEX, _OUT_COMPLEX], _I32),
    "tavrelFieldSourceGrid": ([_HANDLE, ctypes.POINTER(_I64), ctypes.POINTER(_I64),
                               ctypes.POINTER(_F64), ctypes.POINTER(_F64)], _I32),
    "tavrelFieldIterationCount": ([_HANDLE, ctypes.POINTER(_I64)], _I32),
    "tavrelFieldResiduals": ([_HANDLE, _I64, _DOUBLES], _I32),
    "tavrelFieldStopReason": ([_HANDLE, ctypes.POINTER(_I32)], _I32),
}


def library_path(path=None):
    """The file load_library would open."""
    return native.find_library(LIBRARY_FILE, path)


def load_library(path=None):
    """The ctypes library with every call declared and its version checked."""
    library = native.open_library(LIBRARY_FILE, path)
    if getattr(library, "_tavrel_declared", False):
        return library
    for name, (arguments, result) in _PROTOTYPES.items():
        try:
            function = getattr(library, name)
        except AttributeError:
            raise TavrelError("loading %s" % library._name,
                              "it does not export %s; is it a tavrel_field library of this "
                              "version?" % name) from None
        function.argtypes = arguments
        function.restype = result
    version = library.tavrelFieldVersion()
    if version // 10000 != VERSION_MAJOR:
        raise TavrelError("loading %s" % library._name,
                          "it is version %d.%d.%d; this package needs major version %d"
                          % (version // 10000, version // 100 % 100, version % 100,
                             VERSION_MAJOR))
    library._tavrel_declared = True
    return library


def version(path=None):
    """(major, minor, patch) of the loaded library."""
    value = load_library(path).tavrelFieldVersion()
    return value // 10000, value // 100 % 100, value % 100


def _complex(count):
    return np.empty(count, np.complex128)


class FieldTransform:
    """One transform of libtavrel_field (method "pw" or "srm"). Lengths in
    metres, angles in radians, as in the header; closes with close() or as
    a context manager."""

    def __init__(self, method, library=None):
        if method not in METHODS:
            raise ValueError("method must be 'pw' or 'srm', not %r" % (method,))
        self._library = load_library(library)
        self.method = method
        self._count = None
        handle = _HANDLE()
        self._check("tavrelFieldCreate", self._library.tavrelFieldCreate(METHODS[method],
                                                                         ctypes.byref(handle)))
        self._handle = handle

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

    def close(self):
        handle = getattr(self, "_handle", None)
        if handle:
            self._handle = None
            self._library.tavrelFieldDestroy(handle)

    @property
    def closed(self):
        return not self._handle

    def _check(self, call, status):
        if status != 0:
            message = self._library.tavrelFieldStatusMessage(status).decode()
            raise TavrelError(call, "%s (status %d)" % (message, status))

    def _call(self, name, *arguments):
        if not self._handle:
            raise TavrelError(name, "the transform is closed")
        self._check(name, getattr(self._library, name)(self._handle, *arguments))

    # Options, grid and near field --------------------------------------------

    def set_option(self, option, value):
        self._call("tavrelFieldSetOption", option, float(value))

    def get_option(self, option):
        value = _F64()
        self._call("tavrelFieldGetOption", option, ctypes.byref(value))
        return value.value

    def set_grid(self, count_x, count_y, origin_x, origin_y, step_x, step_y, scan_distance):
        self._call("tavrelFieldSetGrid", count_x, count_y, origin_x, origin_y, step_x, step_y,
                   scan_distance)
        self._count = (count_x, count_y)

    def set_near_field(self, frequency, ex, ey):
        """ex, ey: complex, count_x * count_y values each (x fastest)."""
        arrays = [np.ascontiguousarray(np.ravel(a), np.complex128) for a in (ex, ey)]
        if self._count is not None and any(a.size != self._count[0] * self._count[1]
                                           for a in arrays):
            raise ValueError("tavrelFieldSetNearField: ex and ey need %d values each"
                             % (self._count[0] * self._count[1]))
        self._call("tavrelFieldSetNearField", frequency, *arrays)

    def set_probe(self, elements_x=None, elements_y=None):
        """The probes of the x and y channel (either method) as element
        arrays of probe_elements; None for x is the ideal probe (no
        correction), None for y the x channel's probe turned +90 degrees."""
        arrays = [None if e is None else np.ascontiguousarray(np.asarray(e, float).reshape(
            -1, PROBE_ELEMENT_DOUBLES)) for e in (elements_x, elements_y)]
        counts = [0 if a is None else len(a) for a in arrays]
        self._call("tavrelFieldSetProbe", counts[0], arrays[0], counts[1], arrays[1])

    def set_source_region(self, x_min=-np.inf, x_max=np.inf, y_min=-np.inf, y_max=np.inf):
        """Source reconstruction: confines the sources to the rectangle
        (metres, aperture plane; infinite edges leave a side open, all four
        the default of no confinement)."""
        self._call("tavrelFieldSetSourceRegion", float(x_min), float(x_max), float(y_min),
                   float(y_max))

    def execute(self):
        self._call("tavrelFieldExecute")

    def estimate_noise(self):
        """(rms, bins): the library's estimate of the rms noise of one
        complex sample of one component from the loaded near field, and the
        spectrum bins it used; rms is None where too few bins lie beyond the
        evanescent cut-off (status NOISE)."""
        if not self._handle:
            raise TavrelError("tavrelFieldEstimateNoise", "the transform is closed")
        rms, bins = _F64(), _I64()
        status = self._library.tavrelFieldEstimateNoise(self._handle, ctypes.byref(rms),
                                                        ctypes.byref(bins))
        if status == ERROR_NOISE:
            return None, bins.value
        self._check("tavrelFieldEstimateNoise", status)
        return rms.value, bins.value

    # Far field -----------------------------------------------------------------

    def far_field(self, theta, phi):
        """(e_theta, e_phi) at the directions (theta[i], phi[i])."""
        theta, phi = (np.ascontiguousarray(np.ravel(a), np.float64)
                      for a in np.broadcast_arrays(theta, phi))
        e_theta, e_phi = _complex(theta.size), _complex(theta.size)
        self._call("tavrelFieldFarField", theta.size, theta, phi, e_theta, e_phi)
        return e_theta, e_phi

    def _grid(self, name, first, second, shape):
        """A grid call with the axes (count, start, step) in the header's
        argument order; the results reshaped to `shape` [slow, fast]."""
        count = first[0] * second[0]
        e_theta, e_phi = _complex(count), _complex(count)
        self._call(name, *first, *second, e_theta, e_phi)
        return e_theta.reshape(shape), e_phi.reshape(shape)

    def far_field_theta_phi(self, theta, phi):
        """(e_theta, e_phi) indexed [theta, phi] on the axes theta and phi,
        each (count, start, step)."""
        return self._grid("tavrelFieldFarFieldThetaPhi", theta, phi, (theta[0], phi[0]))

    def far_field_uv(self, u, v):
        """(e_theta, e_phi) indexed [v, u]; NaN outside the unit circle."""
        return self._grid("tavrelFieldFarFieldUV", u, v, (v[0], u[0]))

    def far_field_az_el(self, azimuth, elevation):
        """(e_theta, e_phi) indexed [elevation, azimuth]."""
        return self._grid("tavrelFieldFarFieldAzEl", azimuth, elevation,
                          (elevation[0], azimuth[0]))

    def radiated_power(self):
        """Watts through the scan plane (for a near field in V/m)."""
        watts = _F64()
        self._call("tavrelFieldRadiatedPower", ctypes.byref(watts))
        return watts.value

    def sector_power(self, rule, theta, phi_step, e_theta, e_phi):
        """The sector sum of libtavrel_pw (rule "pw") or libtavrel_srm ("srm")
        over a theta-phi map [theta, phi]; theta = (count, start, step)."""
        e_theta = np.ascontiguousarray(e_theta, np.complex128)
        e_phi = np.ascontiguousarray(e_phi, np.complex128)
        watts = _F64()
        self._check("tavrelFieldSectorPower", self._library.tavrelFieldSectorPower(
            SECTOR_RULES[rule], theta[0], theta[1], theta[2], e_theta.shape[1], phi_step,
            e_theta, e_phi, ctypes.byref(watts)))
        return watts.value

    # Near field on another plane, sources --------------------------------------

    def propagate(self, z, spectrum_limit=1.0, with_ez=False):
        """(ex, ey, ez or None) on the plane at height z (metres) at the scan's
        samples, each of count_x * count_y values (x fastest)."""
        count = self._count[0] * self._count[1]
        ex, ey = _complex(count), _complex(count)
        ez = _complex(count) if with_ez else None
        self._call("tavrelFieldPropagate", z, spectrum_limit, ex, ey, ez)
        return ex, ey, ez

    def stop_reason(self):
        """Why the last reconstruction stopped: a key of STOP_REASONS."""
        reason = _I32()
        self._call("tavrelFieldStopReason", ctypes.byref(reason))
        return reason.value

    def source_grid(self):
        """(count_x, count_y, step_x, step_y) of the last reconstruction's
        cells (metres; the first under the first sample)."""
        cx, cy, sx, sy = _I64(), _I64(), _F64(), _F64()
        self._call("tavrelFieldSourceGrid", ctypes.byref(cx), ctypes.byref(cy),
                   ctypes.byref(sx), ctypes.byref(sy))
        return cx.value, cy.value, sx.value, sy.value

    def sources(self):
        """(sx, sy) of the cells of source_grid(), x fastest."""
        count_x, count_y = self.source_grid()[:2]
        count = count_x * count_y
        sx, sy = _complex(count), _complex(count)
        self._call("tavrelFieldSources", sx, sy)
        return sx, sy

    def iteration_count(self):
        count = _I64()
        self._call("tavrelFieldIterationCount", ctypes.byref(count))
        return count.value

    def residuals(self):
        """The relative residual in percent after each iteration."""
        count = self.iteration_count()
        values = np.empty(count, np.float64)
        self._call("tavrelFieldResiduals", count, values)
        return values
