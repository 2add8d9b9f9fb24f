"""The checks every transformation runs first (tavrel.transform_options.run):
the time convention of the data (conjugating exp(-j omega t) data), coarse
steps with their aliasing level, and the valid angle from the scan extent
and the antenna size (given, or estimated).

The channels of the file (the columns amplitude_x/phase_x and
amplitude_y/phase_y) are taken as the probe's x- and y-channel outputs,
mounted as tavrel.probe describes; with the ideal probe they are Ex and Ey.
"""

from dataclasses import dataclass

import numpy as np

from . import scan_validity
from .io import export

TIME_CONVENTIONS = ("+jwt", "-jwt")


@dataclass
class ScanChecks:
    """The channels in exp(+j omega t) and what the scan's validity checks found."""

    vx: np.ndarray
    vy: np.ndarray
    valid_angle: dict
    antenna_size: tuple
    size_source: str
    convention: dict
    warnings: list

    def summary(self, time_convention):
        return export._clean({
            "valid_angle_deg": self.valid_angle["deg"],
            "valid_angle_x_deg": self.valid_angle["x_deg"],
            "valid_angle_y_deg": self.valid_angle["y_deg"],
            "antenna_size_mm": list(self.antenna_size),
            "antenna_size_source": self.size_source,
            "time_convention": time_convention,
            "time_convention_test": self.convention,
            "warnings": self.warnings})


def scan_checks(measurement, time_convention="+jwt", antenna_size=None):
    """Conjugates exp(-j omega t) data, tests the time convention, warns of
    coarse steps (with the aliasing level) and finds the valid angle from the
    scan extent and the antenna size (given, or estimated)."""
    if time_convention not in TIME_CONVENTIONS:
        raise ValueError("time convention must be +jwt or -jwt, not %r" % time_convention)
    m = measurement
    vx, vy = np.asarray(m.ex, complex), np.asarray(m.ey, complex)
    if time_convention == "-jwt":
        vx, vy = np.conj(vx), np.conj(vy)
    args = (m.step_x, m.step_y, m.scan_distance, m.frequency)
    warnings = []
    convention = scan_validity.time_convention_test(vx, vy, *args)
    if convention["looks_conjugated"]:
        warnings.append("the data look like the other time convention (radial phase test "
                        "score %.3f < 0: phases rise away from the beam centre); %s"
                        % (convention["score"], "pass --time-convention -jwt if they are "
                           "exp(-j omega t) data" if time_convention == "+jwt"
                           else "they may be exp(+j omega t) data after all"))
    warnings += [w["message"] for w in scan_validity.sampling_warnings(vx, vy, m.step_x,
                                                                       m.step_y, m.frequency)]
    if antenna_size is None:
        size = scan_validity.antenna_extent(vx, vy, *args)
        size_source = "estimated from the back-propagated aperture field"
    else:
        size = tuple(float(v) for v in antenna_size)
        size_source = "given"
    scan_extent = (abs(m.step_x) * (m.count_x - 1), abs(m.step_y) * (m.count_y - 1))
    valid = scan_validity.valid_angle(scan_extent, size, m.scan_distance)
    return ScanChecks(vx, vy, valid, tuple(size), size_source, convention, warnings)
