"""A session of one of the two map libraries (libtavrel_pw,
libtavrel_srm) through their seven calls, for their own outputs: the dB maps,
ellipse and parameters that Session offers beside the complex fields for
comparison (far.raw), and the figures of tavrelGetFarFieldParameters.

The fields are handed over as each library expects them (conventions.py):
component 2 with the library's sign of Ey, and with field_unit "V/m" the
amplitudes scaled so that the library's powers come out physical.
"""

import ctypes

import numpy as np

from .. import checks, conventions
from . import calls, native
from ..errors import TavrelError

_MAP_NAMES = ("directivity", "directivity1", "directivity2", "circular_plus", "circular_minus",
              "axial_ratio", "tilt")
_SRM_PI = 3.14159265358979  # the largest cut azimuth tavrel_srm accepts


class LibrarySession:
    """One SessionHandle of libtavrel_<method>; opened on first use."""

    def __init__(self, method, library=None, field_unit="V/m", show_progress=False):
        self.method = method
        self.convention = conventions.convention(method)
        self.field_unit = field_unit
        self.show_progress = show_progress
        self.library = native.load_library(method, library)
        self._handle = 0
        self._grid = None
        self._field = None
        self._loaded = False        # grid and field handed to the library
        self._sources_stored = False

    @property
    def handle(self):
        return self._handle

    def close(self):
        if self._handle:
            handle, self._handle = self._handle, 0
            self.library.tavrelClose(handle)

    def set_grid(self, grid):
        self._grid = grid
        self._loaded = self._sources_stored = False

    def set_near_field(self, ex, ey, frequency):
        """Physical Ex, Ey of shape (count_y, count_x) as the caller gave them."""
        self._field = (ex, ey, frequency)
        self._loaded = self._sources_stored = False

    def _run(self, label, function, arguments):
        return calls.run("%s (%s)" % (label, self.method), function, arguments,
                            show=self.show_progress)

    def _load(self):
        if self._loaded:
            return
        call = "tavrelSetSessionInfo"
        grid = self._grid
        for name, value in (("count_x", grid.count_x), ("count_y", grid.count_y)):
            if value > checks.UINT16_MAX:
                raise ValueError("%s: the outputs of tavrel_%s need %s <= %d, not %d"
                                 % (call, self.method, name, checks.UINT16_MAX, value))
        if not self._handle:
            handle = ctypes.c_int64(0)
            if self.library.tavrelOpen(ctypes.byref(handle)) != 0:
                raise TavrelError("tavrelOpen", "the session record could not be allocated "
                                                "(out of memory)")
            self._handle = handle.value
        if self.library.tavrelSetSessionInfo(self._handle, grid.count_x, grid.count_y,
                                             grid.step_x, grid.step_y,
                                             grid.scan_distance) != 0:
            raise TavrelError(call, "the per-cell arrays of a %d x %d grid could not be "
                                    "allocated (out of memory)" % (grid.count_x, grid.count_y))
        ex, ey, frequency = self._field
        scale = self.convention.amplitude_scale if self.field_unit == "V/m" else 1.0
        arrays = [np.ascontiguousarray(np.ravel(a), dtype=np.float32) for a in (
            np.abs(ex) * scale, np.angle(ex),
            np.abs(ey) * (scale * self.convention.component2_sign), np.angle(ey))]
        if not np.any(arrays[0]) and not np.any(arrays[2]):
            raise ValueError("tavrelSetNearField: the near field underflows single precision")
        if self.library.tavrelSetNearField(self._handle, *arrays, frequency) != 0:
            raise TavrelError("tavrelSetNearField", "the near-field arrays of %d samples could "
                                                    "not be allocated" % arrays[0].size)
        self._loaded = True
        self._sources_stored = False

    def far_field(self, theta_count, phi_count):
        """The library's map outputs as a dict of [theta, phi] arrays, with
        rotation_sense (255 where the library left it undefined), the sample
        angles theta_angles, phi_angles (radians, as returned) and
        radiated_power_dbm."""
        call = "tavrelGetFarField"
        for name, value in (("theta_count", theta_count), ("phi_count", phi_count)):
            checks.count(value, name, call)
        self._load()
        n = theta_count * phi_count
        maps = [np.empty(n, np.float32) for _ in range(7)]
        sense = np.full(n, 255, np.uint8)
        theta = np.empty(theta_count, np.float32)
        phi = np.empty(phi_count, np.float32)
        power = ctypes.c_float(0.0)
        status, elapsed = self._run(call, self.library.tavrelGetFarField, (
            self._handle, theta_count, phi_count, *maps, sense, theta, phi,
            ctypes.byref(power)))
        if status != 0:
            raise TavrelError(call, "tavrel_%s rejected the session or ran out of memory"
                              % self.method)
        self._sources_stored = True
        raw = {name: m.reshape(theta_count, phi_count) for name, m in zip(_MAP_NAMES, maps)}
        raw["rotation_sense"] = sense.reshape(theta_count, phi_count)
        raw["theta_angles"], raw["phi_angles"] = theta.astype(float), phi.astype(float)
        raw["radiated_power_dbm"] = float(power.value)
        raw["seconds"] = elapsed
        return raw

    def cut(self, phi_rad, point_count, input_power_dbm):
        """The library's cut outputs at azimuth phi_rad (any value), in the
        order of a cut at phi_rad (theta from -80 to +80 degrees). tavrel_srm
        radiates the sources of its last map: they are made for the current
        near field first if they are not."""
        call = "tavrelGetFarFieldLinearPolarizationBiSection"
        checks.count(point_count, "point_count", call)
        self._load()
        library_phi, reverse = phi_rad, False
        if self.method == "srm":
            if not self._sources_stored:
                self.far_field(2, 2)
            # srm accepts [0, pi] only: a cut at phi + pi is the same cut reversed.
            library_phi = np.fmod(library_phi, 2.0 * np.pi) % (2.0 * np.pi)
            if float(np.float32(library_phi)) > _SRM_PI:
                library_phi -= np.pi
                reverse = True
            library_phi = max(float(library_phi), 0.0)
        maps = [np.empty(point_count, np.float32) for _ in range(7)]
        sense = np.full(point_count, 255, np.uint8)
        theta = np.empty(point_count, np.float32)
        status, elapsed = self._run(call, self.library.tavrelGetFarFieldLinearPolarizationBiSection,
                                    (self._handle, point_count, library_phi, input_power_dbm,
                                     *maps, sense, theta))
        if status != 0:
            raise TavrelError(call, "tavrel_%s rejected the cut (phi %r rad) or ran out of "
                                    "memory" % (self.method, library_phi))
        raw = dict(zip(_MAP_NAMES, maps))
        raw["rotation_sense"] = sense
        raw["theta_angles"] = theta.astype(float)
        if reverse:
            raw = {name: value[::-1].copy() for name, value in raw.items()}
            raw["theta_angles"] = -raw["theta_angles"]
        raw["seconds"] = elapsed
        return raw

    def parameters(self, directivity, radiated_power_dbm, input_power_dbm, reflection_db):
        """tavrelGetFarFieldParameters of a directivity map [theta, phi] (dBi)
        and a radiated power (dBm), the reflection as 20 log10 |Gamma| (dB,
        negative, -inf for a matched antenna). Reads no session."""
        call = "tavrelGetFarFieldParameters"
        theta_count, phi_count = directivity.shape
        checks.count(theta_count, "theta_count", call)
        checks.count(phi_count, "phi_count", call)
        outputs = [ctypes.c_float(0.0) for _ in range(5)]
        status = self.library.tavrelGetFarFieldParameters(
            0, theta_count, phi_count, input_power_dbm,
            reflection_db * self.convention.reflection_factor, radiated_power_dbm,
            np.ascontiguousarray(np.ravel(directivity), np.float32),
            *(ctypes.byref(o) for o in outputs))
        if status != 0:
            raise TavrelError(call, "unexpected status %d" % status)
        return [float(o.value) for o in outputs]
