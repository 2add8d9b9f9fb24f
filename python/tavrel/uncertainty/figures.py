"""The figures of one transform that the uncertainty reports: those of the
summary (tavrel.patterns.beam_figures: beamwidths and first sidelobes in the
principal planes through the beam, polarisation at the peak) with the beam
peak found between the map's samples, so that peak directivity, pointing
and the polarisation at the peak vary smoothly with the field instead of
in steps of the map's grid.

Refinement: the far field is evaluated at a 3 x 3 stencil of directions,
one map step apart, about the map's largest sample (in the tangent plane
of that direction); the quadratic fitted to the directivity in dB there has
its maximum near the beam peak. Fits follow about each estimate, the
stencil shrunk to a quarter whenever the estimate lay inside the previous
one (else kept, the estimate moved up to REACH steps), until the stencil
is 4^-REFINEMENTS of a map step, so that the estimate no longer depends on
where the map's samples fall. The beamwidths and sidelobes are
taken in the principal planes through the refined peak.

The phase centre is the 3-D fit of tavrel.patterns.phase_centre (the point
about which the co-polar phase is flattest within 10 dB of the peak), in
the scan's coordinates.

Pointing is also given as azimuth-over-elevation angles, which stay smooth
through the z axis where phi does not: azimuth atan2(u, cos theta),
elevation asin(v), with u = sin theta cos phi, v = sin theta sin phi.
"""

import math

import numpy as np

from ..constants import FREE_SPACE_IMPEDANCE
from ..patterns import beam_figures as pattern_figures
from ..patterns import far_components
from ..patterns.phase_centre import phase_centre

FIGURES = (
    ("peak_directivity_dbi", "dBi"),
    ("radiated_power_dbm", "dBm"),
    ("beam_theta_deg", "deg"),
    ("beam_phi_deg", "deg"),
    ("beam_azimuth_deg", "deg"),
    ("beam_elevation_deg", "deg"),
    ("beamwidth_theta_plane_deg", "deg"),
    ("beamwidth_phi_plane_deg", "deg"),
    ("first_sidelobe_theta_plane_db", "dB"),
    ("first_sidelobe_phi_plane_db", "dB"),
    ("first_sidelobe_db", "dB"),
    ("cross_polar_discrimination_db", "dB"),
    ("circular_cross_polar_discrimination_db", "dB"),
    ("axial_ratio_at_peak_db", "dB"),
    ("phase_centre_x_mm", "mm"),
    ("phase_centre_y_mm", "mm"),
    ("phase_centre_z_mm", "mm"),
)
GAIN_FIGURES = (
    ("gain_dbi", "dBi"),
    ("realized_gain_dbi", "dBi"),
    ("eirp_dbm", "dBm"),
    ("total_efficiency", "1"),
    ("radiation_efficiency", "1"),
)
# Angles that wrap: their statistics are taken about the nominal value.
CIRCULAR = {"beam_phi_deg"}


def figure_names(with_gain):
    return [name for name, _ in FIGURES + (GAIN_FIGURES if with_gain else ())]


def units():
    return dict(FIGURES + GAIN_FIGURES)


def _direction(theta_deg, phi_deg):
    t, p = math.radians(theta_deg), math.radians(phi_deg)
    return np.array([math.sin(t) * math.cos(p), math.sin(t) * math.sin(p), math.cos(t)])


def _angles(r):
    """(theta >= 0, phi in (-180, 180]) in degrees of a unit vector."""
    theta = math.degrees(math.acos(max(-1.0, min(1.0, r[2]))))
    phi = math.degrees(math.atan2(r[1], r[0])) if theta > 1e-9 else 0.0
    return theta, phi


def _tangents(r):
    """Two unit vectors perpendicular to r and to each other."""
    helper = np.array([0.0, 0.0, 1.0]) if abs(r[2]) < 0.9 else np.array([1.0, 0.0, 0.0])
    first = np.cross(helper, r)
    first /= np.linalg.norm(first)
    return first, np.cross(r, first)


_STENCIL = np.array([(s, t) for s in (-1, 0, 1) for t in (-1, 0, 1)], float)
_DESIGN = np.column_stack([np.ones(9), _STENCIL[:, 0], _STENCIL[:, 1], _STENCIL[:, 0] ** 2,
                           _STENCIL[:, 0] * _STENCIL[:, 1], _STENCIL[:, 1] ** 2])


REFINEMENTS = 3
REACH = 2.0
MAXIMUM_FITS = 8


def _fit(far_field_at, r0, h):
    """(the quadratic's maximum about r0 with stencil spacing h (radians),
    whether it lies inside the stencil), or None."""
    first, second = _tangents(r0)
    points = r0[None, :] + h * (_STENCIL[:, :1] * first[None, :] + _STENCIL[:, 1:] * second)
    points /= np.linalg.norm(points, axis=1)[:, None]
    theta = np.arccos(np.clip(points[:, 2], -1.0, 1.0))
    phi = np.arctan2(points[:, 1], points[:, 0])
    e_theta, e_phi = far_field_at(theta, phi)
    power = np.abs(e_theta) ** 2 + np.abs(e_phi) ** 2
    if not np.all(power > 0):
        return None
    c = np.linalg.lstsq(_DESIGN, 10.0 * np.log10(power), rcond=None)[0]
    hessian = np.array([[2.0 * c[3], c[4]], [c[4], 2.0 * c[5]]])
    if not (hessian[0, 0] < 0 and np.linalg.det(hessian) > 0):
        return None
    s, t = np.linalg.solve(hessian, -c[1:3])
    reach = max(abs(s), abs(t))
    if reach > REACH:
        return None
    r = r0 + h * (s * first + t * second)
    return r / np.linalg.norm(r), reach <= 1.0


def refined_peak(far_field_at, theta_deg, phi_deg, step_deg):
    """(theta, phi) in degrees of the beam peak near the sample (theta_deg,
    phi_deg); far_field_at(theta_rad, phi_rad) -> (e_theta, e_phi)."""
    r = _direction(theta_deg, phi_deg)
    h = math.radians(step_deg)
    smallest = h / 4.0 ** REFINEMENTS
    for _ in range(MAXIMUM_FITS):
        fitted = _fit(far_field_at, r, h)
        if fitted is None:
            break
        r, inside = fitted
        if inside:
            if h <= smallest:
                break
            h /= 4.0
    return _angles(r)


def figures(far_field_at, theta_deg, phi_deg, e_theta, e_phi, radiated_power, frequency,
            reference_polarisation=None):
    """The figures (dict, None where one does not exist) of a map of
    complex components [theta, phi] on the axes theta_deg (signed), phi_deg,
    normalised by radiated_power (W); far_field_at evaluates the same far
    field at any directions (radians)."""
    components = far_components.FarFieldComponents(frequency, theta_deg, phi_deg, e_theta,
                                                   e_phi, radiated_power)
    power = np.abs(e_theta) ** 2 + np.abs(e_phi) ** 2
    i, j = np.unravel_index(int(np.nanargmax(power)), power.shape)
    theta, phi = refined_peak(far_field_at, theta_deg[i], phi_deg[j],
                              abs(theta_deg[1] - theta_deg[0]))
    e_t, e_p = far_field_at(np.array([math.radians(theta)]), np.array([math.radians(phi)]))
    e_t, e_p = complex(e_t[0]), complex(e_p[0])
    result = pattern_figures.beam_figures(components, theta, phi, abs(e_t) ** 2 + abs(e_p) ** 2,
                                          power)
    intensity = (abs(e_t) ** 2 + abs(e_p) ** 2) / (2.0 * FREE_SPACE_IMPEDANCE)
    result["peak_directivity_dbi"] = (10.0 * math.log10(4.0 * math.pi * intensity
                                                        / radiated_power)
                                      if intensity > 0 and radiated_power > 0 else None)
    result["radiated_power_dbm"] = (10.0 * math.log10(radiated_power) + 30.0
                                    if radiated_power > 0 else None)
    result["beam_theta_deg"], result["beam_phi_deg"] = theta, phi
    r = _direction(theta, phi)
    result["beam_azimuth_deg"] = math.degrees(math.atan2(r[0], r[2]))
    result["beam_elevation_deg"] = math.degrees(math.asin(max(-1.0, min(1.0, r[1]))))
    result.update(pattern_figures.peak_polarisation(e_t, e_p, phi, reference_polarisation))
    try:
        centre = phase_centre(theta_deg, phi_deg, e_theta, e_phi, frequency)["3d"]
    except ValueError:  # no beam to fit
        centre = None
    for axis in ("x", "y", "z"):
        result["phase_centre_%s_mm" % axis] = (None if centre is None
                                               else getattr(centre, "%s_mm" % axis))
    return result


def directivity_map(e_theta, e_phi, radiated_power):
    """Directivity in dBi [theta, phi], float32."""
    intensity = (np.abs(e_theta) ** 2 + np.abs(e_phi) ** 2) / (2.0 * FREE_SPACE_IMPEDANCE)
    with np.errstate(divide="ignore"):
        return (10.0 * np.log10(4.0 * math.pi * intensity / radiated_power)).astype(np.float32)
