"""Figures of a far field from its complex components: beam direction, -3 dB
beamwidths and first sidelobes in the two principal planes through the beam
peak, cross-polar discrimination and axial ratio at the peak.

The principal planes are the two great circles through the beam direction b
along the theta and phi unit vectors there: the "theta plane" holds b and the
z axis (for a beam on the axis: the xz-plane, phi = 0), the "phi plane" is
perpendicular to it through b (for a beam on the axis: the yz-plane). Pattern
values along them are interpolated in the map (bilinearly in power over
signed theta and phi), CUT_STEPS_PER_SAMPLE points per map step.

Beamwidth: walking outwards from the peak, the pattern may ripple about the
-3 dB level (truncation ripple on a broad beam). The edge of the beam is the
outermost -3 dB crossing before the pattern first falls RIPPLE_MARGIN_DB
below that level (or leaves the computed sector), so a ripple that dips and
recovers does not end the beam. First sidelobe: past the beam edge, the
first minimum out of which the pattern rises by more than RIPPLE_MARGIN_DB,
then the highest point before the pattern falls RIPPLE_MARGIN_DB below it
again; its level relative to the peak in dB.
"""

import math

import numpy as np

CUT_STEPS_PER_SAMPLE = 4
RIPPLE_MARGIN_DB = 3.0
BEAMWIDTH_LEVEL_DB = -3.0
ON_AXIS_DEG = 1e-3  # a beam closer to the axis than this takes phi = 0 for its planes
# Beyond this axial ratio the hand is rounding (maps in single precision).
LINEAR_AXIAL_RATIO_DB = 60.0


def _decibels(value):
    with np.errstate(divide="ignore", invalid="ignore"):
        return 10.0 * np.log10(value)


def _fold(theta_deg, phi_deg):
    theta_deg, phi_deg = float(theta_deg), float(phi_deg)
    if theta_deg < 0:
        theta_deg, phi_deg = -theta_deg, phi_deg + 180.0
    if theta_deg < ON_AXIS_DEG:
        return theta_deg, 0.0
    phi_deg = math.fmod(phi_deg, 360.0) % 360.0
    return theta_deg, phi_deg - 360.0 if phi_deg > 180.0 + 1e-9 else phi_deg


class _MapInterpolator:
    """Bilinear interpolation of a map [theta, phi] on a regular grid of
    signed theta and phi in [0, 180] degrees at arbitrary unit vectors.

    numpy computes arccos and arctan2 by vector code, or by the C library's
    scalar functions, which differ in the last bit, when it finds an input's
    extent (stride times length) touching the output's memory. For a strided
    view that extent reaches past its last element, so the choice then depends
    on where the allocator puts the output, and the figures on the process.
    Contiguous coordinates never take that branch."""

    def __init__(self, theta_deg, phi_deg, values):
        self.theta = np.asarray(theta_deg, float)
        self.phi = np.asarray(phi_deg, float)
        self.values = np.asarray(values, float)

    def __call__(self, x, y, z):
        x, y, z = (np.ascontiguousarray(c, float) for c in (x, y, z))
        theta = np.degrees(np.arccos(np.clip(z, -1.0, 1.0)))
        phi = np.degrees(np.arctan2(y, x))
        negative = phi < 0.0
        phi = np.where(negative, phi + 180.0, phi)
        theta = np.where(negative, -theta, theta)
        # phi = 180 exactly is phi = 0 with theta negated; keep it on the grid.
        t0, t1 = self.theta[0], self.theta[-1]
        inside = (theta >= t0 - 1e-9) & (theta <= t1 + 1e-9)
        ti = np.clip((theta - t0) / (self.theta[1] - self.theta[0]), 0, len(self.theta) - 1)
        pi = np.clip((phi - self.phi[0]) / (self.phi[1] - self.phi[0]), 0, len(self.phi) - 1)
        i0 = np.minimum(np.floor(ti).astype(int), len(self.theta) - 2)
        j0 = np.minimum(np.floor(pi).astype(int), len(self.phi) - 2)
        ft, fp = ti - i0, pi - j0
        v = self.values
        result = ((1 - ft) * (1 - fp) * v[i0, j0] + ft * (1 - fp) * v[i0 + 1, j0]
                  + (1 - ft) * fp * v[i0, j0 + 1] + ft * fp * v[i0 + 1, j0 + 1])
        return np.where(inside, result, np.nan)


def _unit(theta_deg, phi_deg):
    t, p = math.radians(theta_deg), math.radians(phi_deg)
    r = np.array([math.sin(t) * math.cos(p), math.sin(t) * math.sin(p), math.cos(t)])
    th = np.array([math.cos(t) * math.cos(p), math.cos(t) * math.sin(p), -math.sin(t)])
    ph = np.array([-math.sin(p), math.cos(p), 0.0])
    return r, th, ph


def principal_cut(interpolate, beam, tangent, step_deg, span_deg=180.0):
    """(angle_deg, pattern) along the great circle through unit vector `beam`
    in the direction `tangent`, angle 0 at the beam, NaN outside the map."""
    n = int(math.ceil(span_deg / step_deg))
    angle = np.arange(-n, n + 1) * step_deg
    a = np.radians(angle)[None, :]
    # x, y and z as contiguous rows: see _MapInterpolator.
    d = np.cos(a) * beam[:, None] + np.sin(a) * tangent[:, None]
    return angle, interpolate(d[0], d[1], d[2])


def _side(angle, level_db, start, step):
    """Walks one side of a cut (dB relative to the peak) outwards from index
    start: (beam edge angle or None, first sidelobe level in dB or None)."""
    threshold = BEAMWIDTH_LEVEL_DB
    floor = threshold - RIPPLE_MARGIN_DB
    n = len(level_db)
    edge, below = None, None
    i = start
    while 0 <= i + step < n:
        j = i + step
        value = level_db[j]
        if np.isnan(value):
            break  # the computed sector ends here
        if level_db[i] > threshold >= value:  # the latest downward crossing wins
            fraction = (level_db[i] - threshold) / (level_db[i] - value)
            edge = float(angle[i] + (fraction if np.isfinite(fraction) else 0.0)
                         * (angle[j] - angle[i]))
        if value < floor:
            below = j
            break
        i = j
    if edge is None or below is None:
        return edge, None
    low, top, k = level_db[below], None, below
    while 0 <= k + step < n and not np.isnan(level_db[k + step]):
        k += step
        value = level_db[k]
        if top is None:
            if value < low:
                low = value
            elif value > low + RIPPLE_MARGIN_DB:
                top = value
        elif value > top:
            top = value
        elif value < top - RIPPLE_MARGIN_DB:
            return edge, float(top)
    return edge, None  # no sidelobe that rises and falls inside the sector


def plane_figures(angle, pattern):
    """(beamwidth_deg or None, first sidelobe dB or None) of a cut of linear
    power with the beam at angle 0 (the middle sample)."""
    middle = len(angle) // 2
    level = _decibels(pattern / pattern[middle])
    low, side_low = _side(angle, level, middle, -1)
    high, side_high = _side(angle, level, middle, +1)
    width = float(high - low) if low is not None and high is not None else None
    sides = [s for s in (side_low, side_high) if s is not None]
    return width, (max(sides) if sides else None)


def _ratio_db(a, b):
    with np.errstate(divide="ignore", invalid="ignore"):
        return float(20.0 * np.log10(a / b)) if b > 0 else math.inf


POLARISATION_FIGURES = ("axial_ratio_at_peak_db", "hand_at_peak",
                        "circular_cross_polar_discrimination_db",
                        "cross_polar_discrimination_db", "cross_polar_reference_deg",
                        "cross_polar_reference")


def figures(components, reference_polarisation=None, single_channel=False):
    """Figures of FarFieldComponents as a dict (angles in degrees, levels in
    dB; None where a figure does not exist inside the computed sector).
    single_channel: one channel measured; the polarisation figures, which
    need the other, are left out."""
    result = _figures(components, reference_polarisation)
    if single_channel:
        for name in POLARISATION_FIGURES:
            result.pop(name, None)
    return result


def _figures(components, reference_polarisation):
    power = np.abs(components.e_theta) ** 2 + np.abs(components.e_phi) ** 2
    i, j = np.unravel_index(int(np.nanargmax(power)), power.shape)
    theta0, phi0 = _fold(components.theta_deg[i], components.phi_deg[j])
    result = {"beam_theta_deg": theta0, "beam_phi_deg": phi0}
    result.update(beam_figures(components, theta0, phi0, power[i, j], power))
    result.update(peak_polarisation(components.e_theta[i, j], components.e_phi[i, j],
                                    components.phi_deg[j], reference_polarisation))
    return result


def beam_figures(components, theta_deg, phi_deg, peak_power, power=None):
    """-3 dB beamwidths and first sidelobes in the two principal planes
    through the beam direction (theta_deg, phi_deg), whose |E|^2 is
    peak_power (V^2), the map interpolated along them. power: the map's
    |E|^2, when the caller has it."""
    if power is None:
        power = np.abs(components.e_theta) ** 2 + np.abs(components.e_phi) ** 2
    beam, t_theta, t_phi = _unit(*_fold(theta_deg, phi_deg))
    step = abs(components.theta_deg[1] - components.theta_deg[0]) / CUT_STEPS_PER_SAMPLE
    interpolate = _MapInterpolator(components.theta_deg, components.phi_deg, power)
    result = {}
    for name, tangent in (("theta_plane", t_theta), ("phi_plane", t_phi)):
        angle, cut = principal_cut(interpolate, beam, tangent, step)
        middle = len(angle) // 2
        cut[middle] = peak_power
        width, sidelobe = plane_figures(angle, cut)
        result["beamwidth_%s_deg" % name] = width
        result["first_sidelobe_%s_db" % name] = sidelobe
    sides = [result[k] for k in ("first_sidelobe_theta_plane_db", "first_sidelobe_phi_plane_db")
             if result[k] is not None]
    result["first_sidelobe_db"] = max(sides) if sides else None
    return result


def peak_polarisation(e_t, e_p, phi_deg, reference_polarisation=None):
    """Axial ratio, hand and cross-polar discriminations (dB) of the field
    (E_theta, E_phi) of one direction at azimuth phi_deg; the Ludwig-3
    reference is the given one, or the major axis of the field there."""
    result = {}
    right = abs(e_t + 1j * e_p) / math.sqrt(2.0)
    left = abs(e_t - 1j * e_p) / math.sqrt(2.0)
    major, minor = right + left, abs(right - left)
    result["axial_ratio_at_peak_db"] = _ratio_db(major, minor)
    result["hand_at_peak"] = ("linear" if not result["axial_ratio_at_peak_db"]
                              < LINEAR_AXIAL_RATIO_DB else "right" if right > left else "left")
    result["circular_cross_polar_discrimination_db"] = _ratio_db(max(right, left),
                                                                 min(right, left))
    if reference_polarisation is None:
        # The reference that makes the peak field most co-polar: the ellipse's
        # major axis, expressed as a Ludwig-3 reference angle.
        tilt = 0.5 * math.atan2(2.0 * (e_t * np.conj(e_p)).real, abs(e_t) ** 2 - abs(e_p) ** 2)
        # Major axis cos(tilt) theta_hat + sin(tilt) phi_hat = Ludwig-3 co vector
        # cos(a) theta_hat - sin(a) phi_hat with a = phi - reference.
        reference = math.degrees(math.radians(phi_deg) + tilt)
        reference = (reference + 90.0) % 180.0 - 90.0
        chosen = "major axis at the peak"
    else:
        reference, chosen = float(reference_polarisation), "given"
    a = math.radians(phi_deg - reference)
    co = math.cos(a) * e_t - math.sin(a) * e_p
    cx = math.sin(a) * e_t + math.cos(a) * e_p
    result["cross_polar_discrimination_db"] = _ratio_db(abs(co), abs(cx))
    result["cross_polar_reference_deg"] = reference
    result["cross_polar_reference"] = chosen
    return result


LOW_EFFICIENCY = 0.01


def efficiency_warnings(parameters):
    """Messages for efficiencies above 1 in a Parameters (or its dict): a
    passive antenna cannot radiate more than it is fed, so the input power or
    the reflection given is wrong, or the scan misses part of the field; and
    for a total efficiency below LOW_EFFICIENCY, the mark of a field that is
    not in V/m."""
    values = parameters.as_dict() if hasattr(parameters, "as_dict") else dict(parameters or {})
    high = ["%s %.3f" % (key.replace("_", " "), values[key])
            for key in ("total_efficiency", "radiation_efficiency")
            if values.get(key) is not None and math.isfinite(values[key]) and values[key] > 1.0]
    total = values.get("total_efficiency")
    if total is not None and math.isfinite(total) and 0 <= total < LOW_EFFICIENCY:
        # A receiver's ratio taken for V/m radiates next to nothing.
        return ["total efficiency %.2g: the near field is most likely not in V/m (a "
                "network analyser's ratio?); give --field-unit arbitrary and find the gain "
                "with `tavrel gain`" % total]
    if not high:
        return []
    return ["%s above 1: the antenna radiates more than the input power given "
            "(check --input-power and --reflection)" % " and ".join(high)]
