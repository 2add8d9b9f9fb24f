"""Where a beam points: its peak found between the samples of the map, and
the centroid of its -3 dB contour.

Both are found in direction cosines (u, v): the contour's centroid is that of
the area it encloses in the u-v plane, where a steered planar array's beam is
the broadside beam shifted, so that a symmetric beam's centroid is its axis.
The peak is the maximum of the map's cubic interpolant in dB, searched on
ever finer u-v grids around the largest sample.
"""

import math
from dataclasses import dataclass

import numpy as np

from .map_interpolation import (MapInterpolator, connected_region, direction_cosines,
                                folded, signed_direction)

FLOOR_DB = -200.0
ZOOM_POINTS = 11
ZOOM_LEVELS = 6
CONTOUR_POINTS = 301


@dataclass(frozen=True)
class BeamPointing:
    """Directions in degrees, theta >= 0 and phi in (-180, 180]. peak_db: the
    interpolated peak of 10 log10(|E_theta|^2 + |E_phi|^2) in the map's
    units (dB of V^2 for a field in V/m); sample_peak_*: the largest sample.
    centroid_*: of the area inside the contour level_db below the peak (None
    when that contour is not closed inside the map)."""

    peak_theta_deg: float
    peak_phi_deg: float
    peak_db: float
    centroid_theta_deg: float
    centroid_phi_deg: float
    sample_peak_theta_deg: float
    sample_peak_phi_deg: float
    level_db: float
    note: str = ""

    @property
    def offset_deg(self):
        """Angle between the peak and the contour's centroid (None without a centroid)."""
        if self.centroid_theta_deg is None:
            return None
        a = np.array(direction_cosines(self.peak_theta_deg, self.peak_phi_deg))
        b = np.array(direction_cosines(self.centroid_theta_deg, self.centroid_phi_deg))
        return float(np.degrees(np.arccos(np.clip(a @ b, -1.0, 1.0))))

    def as_dict(self):
        return {"peak_theta_deg": self.peak_theta_deg, "peak_phi_deg": self.peak_phi_deg,
                "peak_db": self.peak_db,
                "centroid_theta_deg": self.centroid_theta_deg,
                "centroid_phi_deg": self.centroid_phi_deg,
                "contour_level_db": self.level_db,
                "peak_to_centroid_deg": self.offset_deg,
                "sample_peak_theta_deg": self.sample_peak_theta_deg,
                "sample_peak_phi_deg": self.sample_peak_phi_deg,
                "note": self.note or None}


def power_db(e_theta, e_phi):
    """10 log10(|E_theta|^2 + |E_phi|^2), floored far below any beam."""
    power = np.abs(np.asarray(e_theta)) ** 2 + np.abs(np.asarray(e_phi)) ** 2
    top = float(np.nanmax(power)) if np.any(power > 0) else 0.0
    if not top > 0:
        raise ValueError("the far field is zero everywhere: it has no beam")
    with np.errstate(divide="ignore"):
        db = 10.0 * np.log10(power)
    return np.where(np.isfinite(db), db, 10.0 * math.log10(top) + FLOOR_DB)


def interpolated_peak(theta_deg, phi_deg, db, interpolator=None):
    """(value, theta, phi) of the maximum of the cubic interpolant of a dB
    map near its largest sample, the direction signed as the map's."""
    theta_deg, phi_deg = np.asarray(theta_deg, float), np.asarray(phi_deg, float)
    interpolator = interpolator or MapInterpolator(theta_deg, phi_deg, db)
    i, j = np.unravel_index(int(np.nanargmax(db)), db.shape)
    u0, v0, _ = direction_cosines(theta_deg[i], phi_deg[j])
    span = math.radians(max(interpolator.theta_step, interpolator.phi_step))
    limit = math.sin(math.radians(interpolator.theta_max))
    best = float(db[i, j]), float(u0), float(v0)
    offsets = np.linspace(-1.0, 1.0, ZOOM_POINTS)
    for _ in range(ZOOM_LEVELS):
        gu, gv = np.meshgrid(best[1] + span * offsets, best[2] + span * offsets)
        inside = np.hypot(gu, gv) <= limit
        values = np.where(inside, interpolator.at_uv(gu, gv), -np.inf)
        k = np.unravel_index(int(np.argmax(values)), values.shape)
        if values[k] > best[0]:
            best = float(values[k]), float(gu[k]), float(gv[k])
        span *= 2.0 / (ZOOM_POINTS - 1)
    theta, phi = signed_direction(best[1], best[2])
    return best[0], float(theta), float(phi)


def beam_pointing(theta_deg, phi_deg, e_theta, e_phi, level_db=-3.0):
    """The beam pointing of a far-field map [theta, phi] (signed theta, phi
    ascending, degrees; complex E_theta and E_phi): a BeamPointing with the
    interpolated peak and the centroid of the contour level_db below it."""
    if not (math.isfinite(level_db) and level_db < 0):
        raise ValueError("the contour level must be a negative number of dB, not %r" % level_db)
    theta_deg, phi_deg = np.asarray(theta_deg, float), np.asarray(phi_deg, float)
    db = power_db(e_theta, e_phi)
    interpolator = MapInterpolator(theta_deg, phi_deg, db)
    i, j = np.unravel_index(int(np.nanargmax(db)), db.shape)
    sample = folded(theta_deg[i], phi_deg[j])
    peak_value, peak_theta, peak_phi = interpolated_peak(theta_deg, phi_deg, db, interpolator)
    threshold = peak_value + level_db
    centroid, note = _contour_centroid(theta_deg, phi_deg, db, (i, j), threshold, interpolator,
                                       (peak_theta, peak_phi))
    if centroid is None:
        centroid_theta = centroid_phi = None
    else:
        centroid_theta, centroid_phi = folded(*signed_direction(*centroid))
    return BeamPointing(*folded(peak_theta, peak_phi), peak_value, centroid_theta, centroid_phi,
                        *sample, float(level_db), note)


def _contour_centroid(theta_deg, phi_deg, db, peak_index, threshold, interpolator, peak):
    """Centroid (u, v) of the area inside the contour, or (None, reason)."""
    coarse = connected_region(db >= threshold, peak_index, interpolator.closed)
    t, p = np.meshgrid(theta_deg, phi_deg, indexing="ij")
    u, v, _ = direction_cosines(t[coarse], p[coarse])
    # One sample step of margin: the contour lies between the samples.
    margin = 1.5 * math.radians(max(interpolator.theta_step, interpolator.phi_step))
    box = (u.min() - margin, u.max() + margin, v.min() - margin, v.max() + margin)
    limit = math.sin(math.radians(interpolator.theta_max))
    gu, gv = np.meshgrid(np.linspace(box[0], box[1], CONTOUR_POINTS),
                         np.linspace(box[2], box[3], CONTOUR_POINTS))
    inside_map = np.hypot(gu, gv) <= limit
    values = np.where(inside_map, interpolator.at_uv(gu, gv), -np.inf)
    pu, pv, _ = direction_cosines(*peak)
    start = np.unravel_index(int(np.argmin((gu - pu) ** 2 + (gv - pv) ** 2)), gu.shape)
    region = connected_region(values >= threshold, start)
    if not region.any():
        return None, "no contour around the peak"
    edge = np.zeros_like(region)
    edge[0, :] = edge[-1, :] = edge[:, 0] = edge[:, -1] = True
    if np.any(region & (edge | ~_interior(inside_map))):
        return None, "the contour is not closed inside the map"
    return (float(gu[region].mean()), float(gv[region].mean())), ""


def _interior(mask):
    """Points of mask whose four neighbours are in mask too."""
    inner = mask.copy()
    inner[1:, :] &= mask[:-1, :]
    inner[:-1, :] &= mask[1:, :]
    inner[:, 1:] &= mask[:, :-1]
    inner[:, :-1] &= mask[:, 1:]
    return inner
