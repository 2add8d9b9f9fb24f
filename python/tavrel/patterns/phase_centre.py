"""The phase centre of a far-field map: the point about which the phase of
the co-polar far field is flattest over the main beam.

With F = r E exp(+j k r) (time factor exp(+j omega t)), moving the phase
reference from the origin to r0 multiplies F by exp(-j k r^ . r0), so a
field radiated from about r0 has the phase psi0 + k r^ . r0. The phase
centre is the r0 of the least-squares fit of that model to the unwrapped
phase, weighted by |F|^2, over the directions within level_db of the peak
that are connected to it:

- per principal plane, phi = 0 (the xz-plane: x0, z0) and phi = 90 degrees
  (the yz-plane: y0, z0), from the map's columns there;
- in 3-D (x0, y0, z0) over the whole region, by Gauss-Newton steps on the
  wrapped residual, started from the planes' points.

The co-polar field is the component along the polarisation of the field at
the peak, in the Ludwig-3 basis (linear of any slant, or circular); the
residual phase that remains over the region is reported.
"""

import math
from dataclasses import dataclass

import numpy as np

from ..constants import SPEED_OF_LIGHT
from .map_interpolation import connected_region, direction_cosines

PLANES = {"xz": 0.0, "yz": 90.0}
ITERATIONS = 30


@dataclass(frozen=True)
class PhaseCentre:
    """A phase centre in mm in the scan's coordinates; a coordinate that the
    plane does not determine is None. residual_rms_deg, residual_max_deg: the
    |F|^2-weighted rms and the largest phase deviation left over the region."""

    plane: str
    x_mm: float
    y_mm: float
    z_mm: float
    residual_rms_deg: float
    residual_max_deg: float
    samples: int
    level_db: float

    def as_dict(self):
        return {"x_mm": self.x_mm, "y_mm": self.y_mm, "z_mm": self.z_mm,
                "residual_rms_deg": self.residual_rms_deg,
                "residual_max_deg": self.residual_max_deg, "samples": self.samples,
                "level_db": self.level_db}


def co_polar(theta_deg, phi_deg, e_theta, e_phi):
    """The complex field along the polarisation of the peak (Ludwig-3 basis)."""
    phi = np.radians(np.asarray(phi_deg, float))[None, :]
    e_theta, e_phi = np.asarray(e_theta, complex), np.asarray(e_phi, complex)
    x = np.cos(phi) * e_theta - np.sin(phi) * e_phi
    y = np.sin(phi) * e_theta + np.cos(phi) * e_phi
    power = np.abs(x) ** 2 + np.abs(y) ** 2
    k = np.unravel_index(int(np.nanargmax(power)), power.shape)
    norm = math.sqrt(power[k])
    if not norm > 0:
        raise ValueError("the far field is zero everywhere: it has no phase centre")
    px, py = x[k] / norm, y[k] / norm
    return np.conj(px) * x + np.conj(py) * y


def phase_centre(theta_deg, phi_deg, e_theta, e_phi, frequency, level_db=-10.0):
    """Phase centres of a far-field map [theta, phi] (signed theta, phi
    ascending, degrees; complex E_theta, E_phi; frequency in Hz): a dict
    with "xz", "yz" (per principal plane, None where the map has no such
    column or too little beam in it) and "3d" PhaseCentre results."""
    if not (math.isfinite(level_db) and level_db < 0):
        raise ValueError("the beam level must be a negative number of dB, not %r" % level_db)
    if not (math.isfinite(frequency) and frequency > 0):
        raise ValueError("the frequency must be a positive number of hertz")
    theta_deg, phi_deg = np.asarray(theta_deg, float), np.asarray(phi_deg, float)
    k = 2.0 * math.pi * frequency / SPEED_OF_LIGHT / 1000.0  # rad/mm
    co = co_polar(theta_deg, phi_deg, e_theta, e_phi)
    weight = np.abs(co) ** 2
    top = weight.max()
    with np.errstate(divide="ignore"):
        level = 10.0 * np.log10(weight / top)
    peak = np.unravel_index(int(np.argmax(weight)), weight.shape)
    region = connected_region(level >= level_db, peak, _closed(theta_deg, phi_deg))
    t, p = np.meshgrid(theta_deg, phi_deg, indexing="ij")
    u, v, w = direction_cosines(t, p)
    result = {}
    for name, plane_phi in PLANES.items():
        result[name] = _plane_fit(name, theta_deg, phi_deg, plane_phi, co, weight, level,
                                  level_db, k)
    start = [0.0, 0.0, 0.0]
    if result["xz"] is not None:
        start[0], start[2] = result["xz"].x_mm, result["xz"].z_mm
    if result["yz"] is not None:
        start[1] = result["yz"].y_mm
        start[2] = start[2] if result["xz"] is not None else result["yz"].z_mm
    directions = np.column_stack([u[region], v[region], w[region]])
    result["3d"] = _fit(co[region], weight[region], directions, k, start, "3d", level_db)
    return result


def _closed(theta_deg, phi_deg):
    step = theta_deg[1] - theta_deg[0]
    return bool(np.allclose(theta_deg, -theta_deg[::-1], atol=1e-6 * step)
                and abs(phi_deg[0]) < 1e-6 and abs(phi_deg[-1] - 180.0) < 1e-6)


def _plane_fit(name, theta_deg, phi_deg, plane_phi, co, weight, level, level_db, k):
    j = int(np.argmin(np.abs(phi_deg - plane_phi)))
    if abs(phi_deg[j] - plane_phi) > 1e-6 * max(1.0, abs(plane_phi)):
        return None
    column = level[:, j] >= level_db
    top = int(np.argmax(np.where(column, weight[:, j], -1.0)))
    segment = connected_region(column[:, None], (top, 0))[:, 0]
    if segment.sum() < 3:
        return None
    theta = np.radians(theta_deg[segment])
    # Unwrapped from the column's peak outward, so that no jump crosses the beam.
    phase = np.angle(co[segment, j])
    centre = top - int(np.argmax(segment))
    phase = np.concatenate([np.unwrap(phase[centre::-1])[::-1][:-1], np.unwrap(phase[centre:])])
    lateral = np.sin(theta)
    direction = [lateral, np.zeros_like(theta), np.cos(theta)] if name == "xz" \
        else [np.zeros_like(theta), lateral, np.cos(theta)]
    directions = np.column_stack(direction)
    fitted = _linear_fit(phase, weight[segment, j], directions, k, (0, 2) if name == "xz"
                         else (1, 2))
    coordinates = [None, None, None]
    for axis, value in zip((0, 2) if name == "xz" else (1, 2), fitted[1:]):
        coordinates[axis] = float(value)
    residual = phase - (fitted[0] + k * directions @ np.nan_to_num(
        np.array(coordinates, dtype=float)))
    return PhaseCentre(name, *coordinates, *_residual_figures(residual, weight[segment, j]),
                       int(segment.sum()), float(level_db))


def _linear_fit(phase, weight, directions, k, axes):
    """Weighted least squares of phase = psi0 + k (directions[:, axes] . r)."""
    columns = [np.ones_like(phase)] + [k * directions[:, a] for a in axes]
    matrix = np.column_stack(columns) * np.sqrt(weight)[:, None]
    solution, *_ = np.linalg.lstsq(matrix, phase * np.sqrt(weight), rcond=None)
    return solution


def _fit(values, weight, directions, k, start, name, level_db):
    if len(values) < 4:
        return None
    r0 = np.array(start, float)
    for _ in range(ITERATIONS):
        shifted = values * np.exp(-1j * k * directions @ r0)
        reference = np.sum(weight * shifted)
        residual = np.angle(shifted * np.conj(reference))
        step = _linear_fit(residual, weight, directions, k, (0, 1, 2))
        r0 = r0 + step[1:]
        if np.abs(step[1:]).max() * k < 1e-9:
            break
    shifted = values * np.exp(-1j * k * directions @ r0)
    residual = np.angle(shifted * np.conj(np.sum(weight * shifted)))
    return PhaseCentre(name, *(float(c) for c in r0), *_residual_figures(residual, weight),
                       int(len(values)), float(level_db))


def _residual_figures(residual, weight):
    residual = residual - np.sum(weight * residual) / np.sum(weight)
    rms = math.sqrt(float(np.sum(weight * residual ** 2) / np.sum(weight)))
    return math.degrees(rms), math.degrees(float(np.abs(residual).max()))
