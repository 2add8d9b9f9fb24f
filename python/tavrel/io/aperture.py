"""Aperture diagnostics: the field of a scan propagated to a plane parallel
to it (z = 0 is the antenna's aperture), and its CSV file (the figure:
plots/aperture.py).

The CSV holds one row per sample, x fastest: x_mm, y_mm, then for each of
Ex and Ey its amplitude in dB (20 log10 of the field in its unit: dB V/m for
a scan in V/m) and its phase in degrees.
"""

from dataclasses import dataclass
from pathlib import Path

import numpy as np

from .output_file import replacing

COLUMNS = ("x_mm", "y_mm", "ex_db", "ex_phase_deg", "ey_db", "ey_phase_deg")


@dataclass
class ApertureField:
    """Ex and Ey (complex, shape (count_y, count_x), x along the second axis)
    on the plane z mm in front of the aperture, at the columns x and rows y
    (mm) of the scan grid."""

    x: np.ndarray
    y: np.ndarray
    z: float
    ex: np.ndarray
    ey: np.ndarray
    frequency: float
    field_unit: str = "V/m"

    @property
    def amplitude_db(self):
        """(Ex, Ey) amplitudes in dB of the field unit (-inf where zero)."""
        with np.errstate(divide="ignore"):
            return tuple(20.0 * np.log10(np.abs(c)) for c in (self.ex, self.ey))

    @property
    def phase_deg(self):
        """(Ex, Ey) phases in degrees, (-180, 180]."""
        return tuple(np.degrees(np.angle(c)) for c in (self.ex, self.ey))


def _format(value):
    if np.isnan(value):
        return ""
    if np.isinf(value):
        return "-inf" if value < 0 else "inf"
    return "%.7g" % value


def write_csv(path, field):
    """One row per sample, x fastest, COLUMNS."""
    gx, gy = np.meshgrid(field.x, field.y)
    (ax, ay), (px, py) = field.amplitude_db, field.phase_deg
    columns = [c.ravel() for c in (gx, gy, ax, px, ay, py)]
    with replacing(path) as out:
        out.write("# aperture field at z = %g mm, %g Hz, amplitudes in dB %s\n"
                  % (field.z, field.frequency, field.field_unit))
        out.write(",".join(COLUMNS) + "\n")
        for row in zip(*columns):
            out.write(",".join(_format(v) for v in row) + "\n")
    return Path(path)
