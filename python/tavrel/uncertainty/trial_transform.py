"""The transform of one trial scan, with the method and every option of the
nominal transform: the field library's transform set up once (grid,
probes, options) and given each trial's channels in turn."""

import math
from dataclasses import dataclass

import numpy as np

from .._native import field_native
from ..constants import SECTOR_LIMIT_DEG
from . import figures as trial_figures


@dataclass(frozen=True)
class ScanGeometry:
    """count_x x count_y samples, the first at (x0, y0), steps step_x,
    step_y (mm; negative: towards -x or -y), scan_distance mm from the
    antenna, at frequency Hz."""

    count_x: int
    count_y: int
    x0: float
    y0: float
    step_x: float
    step_y: float
    scan_distance: float
    frequency: float

    @classmethod
    def of(cls, measurement):
        m = measurement
        return cls(m.count_x, m.count_y, float(m.x0), float(m.y0), float(m.step_x),
                   float(m.step_y), float(m.scan_distance), float(m.frequency))

    @property
    def x(self):
        return self.x0 + np.arange(self.count_x) * self.step_x

    @property
    def y(self):
        return self.y0 + np.arange(self.count_y) * self.step_y


class TrialTransform:
    """settings: a TransformSettings; geometry: a ScanGeometry; threads:
    the field library's threads (None: its default)."""

    def __init__(self, settings, geometry, threads=None):
        self.settings = settings
        self.geometry = geometry
        g = geometry
        self.transform = t = field_native.FieldTransform(settings.method, settings.library)
        try:
            if threads:
                t.set_option(field_native.OPTION_THREAD_COUNT, int(threads))
            self._flip = (g.step_x < 0, g.step_y < 0)
            first = [o + (c - 1) * s if s < 0 else o for o, c, s in
                     zip((g.x0, g.y0), (g.count_x, g.count_y), (g.step_x, g.step_y))]
            t.set_grid(g.count_x, g.count_y, first[0] / 1000.0, first[1] / 1000.0,
                       abs(g.step_x) / 1000.0, abs(g.step_y) / 1000.0, g.scan_distance / 1000.0)
            self._configure()
        except BaseException:
            t.close()
            raise
        theta_step = 2.0 * SECTOR_LIMIT_DEG / (settings.theta_count - 1)
        self.theta_axis = (settings.theta_count, math.radians(-SECTOR_LIMIT_DEG),
                           math.radians(theta_step))
        self.phi_axis = (settings.phi_count, 0.0, math.pi / (settings.phi_count - 1))
        self.theta_deg = np.degrees(self.theta_axis[1] + np.arange(settings.theta_count)
                                    * self.theta_axis[2])
        self.phi_deg = np.degrees(np.arange(settings.phi_count) * self.phi_axis[2])
        self._parameters = None
        self.last = None  # (e_theta, e_phi, radiated power) of the latest run
        if settings.input_power_dbm is not None:
            from .._native.library_session import LibrarySession
            self._parameters = LibrarySession(settings.method, settings.library, "V/m", False)

    def _configure(self):
        s, t = self.settings, self.transform
        if s.probe is not None or s.probe_y is not None:
            from .. import probe as probes
            from ..plane_wave_transform import channel_elements
            f = self.geometry.frequency
            x_probe = probes.probe_from_word(s.probe or "ideal", f)
            y_probe = None if s.probe_y is None else probes.probe_from_word(s.probe_y, f)
            t.set_probe(*channel_elements(x_probe, y_probe))
            if s.method == "pw":
                t.set_option(field_native.OPTION_SAMPLE_WEIGHTS,
                             field_native.WEIGHTS[s.weights or "rectangle"])
        elif s.weights is not None and s.method == "pw":
            t.set_option(field_native.OPTION_SAMPLE_WEIGHTS, field_native.WEIGHTS[s.weights])
        if s.method == "srm":
            if s.stopping_rule is not None:
                t.set_option(field_native.OPTION_STOPPING_RULE,
                             field_native.STOPPING_RULES[s.stopping_rule])
            if s.noise_level is not None:
                t.set_option(field_native.OPTION_NOISE_LEVEL, s.noise_level)
            if s.maximum_iterations is not None:
                t.set_option(field_native.OPTION_MAXIMUM_ITERATIONS, s.maximum_iterations)
            if s.source_divisor is not None:
                t.set_option(field_native.OPTION_SOURCE_DIVISOR, s.source_divisor)
            if s.source_region is not None:
                t.set_source_region(*(v / 1000.0 for v in s.source_region))
                t.set_option(field_native.OPTION_INITIAL_SOURCES,
                             field_native.INITIAL_SOURCES["aperture"])

    def close(self):
        self.transform.close()
        if self._parameters is not None:
            self._parameters.close()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()
        return False

    def far_field(self):
        """The latest run's map as a tavrel FarField."""
        from ..patterns.results import FarField
        e_theta, e_phi, power = self.last
        return FarField(self.settings.method, self.theta_deg, self.phi_deg, e_theta, e_phi,
                        power, self.settings.reference_polarisation)

    def _library_order(self, values):
        flip_x, flip_y = self._flip
        return values[::-1 if flip_y else 1, ::-1 if flip_x else 1]

    def run(self, vx, vy, with_map=True):
        """(figures dict, directivity map float32 [theta, phi] or None) of
        the channels vx, vy (count_y, count_x, the scan's order)."""
        t = self.transform
        t.set_near_field(self.geometry.frequency, self._library_order(vx),
                         self._library_order(vy))
        t.execute()
        e_theta, e_phi = t.far_field_theta_phi(self.theta_axis, self.phi_axis)
        power = t.radiated_power()
        self.last = (e_theta, e_phi, power)
        result = trial_figures.figures(t.far_field, self.theta_deg, self.phi_deg, e_theta,
                                       e_phi, power, self.geometry.frequency,
                                       self.settings.reference_polarisation)
        directivity = trial_figures.directivity_map(e_theta, e_phi, power)
        if self._parameters is not None:
            reflection = self.settings.reflection_db
            values = self._parameters.parameters(
                directivity.astype(float), 10.0 * math.log10(power) + 30.0,
                self.settings.input_power_dbm, -math.inf if reflection is None else reflection)
            result.update(zip(("gain_dbi", "realized_gain_dbi", "eirp_dbm", "total_efficiency",
                               "radiation_efficiency"), values))
        return result, (directivity if with_map else None)
