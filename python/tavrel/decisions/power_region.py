"""The radiated power that the samples determine.

A scan of steps dx, dy determines the plane-wave spectrum only inside the
principal zone |kx| <= pi / dx, |ky| <= pi / dy; outside it the sampled
spectrum repeats itself (the plane-wave method's is periodic) and counting
it as radiated power inflates the power by the aliased copies. On a scan
coarser than half a wavelength the power is therefore integrated over the
visible region inside the principal zone only, and the decision says how
much of the visible region that is.

With u = kx / k and v = sqrt(1 - u^2) sin s, the solid angle is
dOmega = du ds, so
    P = (1 / 2 eta0) Int du Int ds |F|^2
over |u| <= min(1, umax), |s| <= asin(min(1, vmax / sqrt(1 - u^2))),
umax = pi / (k dx), vmax = pi / (k dy): Gauss-Legendre in both, the u
interval split where the zone's edge meets the unit circle (a kink of the
inner limit). The node counts follow the field library's own rule for the
whole visible region (0.6 nodes per radian of the aperture's phase plus a
margin), scaled to the part of the region integrated.
"""

import math

import numpy as np

from ..constants import FREE_SPACE_IMPEDANCE, SPEED_OF_LIGHT
from .record import Decision

NODES_PER_RADIAN = 0.6
MARGIN_NODES = 24


def zone_limits(step_x, step_y, frequency):
    """(umax, vmax): the principal zone's half-widths in direction cosines."""
    wavelength = SPEED_OF_LIGHT / frequency * 1000.0
    return wavelength / (2.0 * abs(step_x)), wavelength / (2.0 * abs(step_y))


def _nodes(phase, share):
    return int(math.ceil(NODES_PER_RADIAN * phase * share + MARGIN_NODES))


def zone_rule(step_x, step_y, length_x, length_y, frequency):
    """(theta, phi, weights) in radians and steradians: the quadrature
    directions over the visible region inside the principal zone."""
    umax, vmax = zone_limits(step_x, step_y, frequency)
    k = 2.0 * math.pi * frequency / SPEED_OF_LIGHT / 1000.0
    u_edge = min(1.0, umax)
    breaks = [-u_edge, u_edge]
    if vmax < 1.0:
        kink = math.sqrt(1.0 - vmax * vmax)
        if kink < u_edge:
            breaks = [-u_edge, -kink, kink, u_edge]
    n_u = _nodes(k * (length_x + length_y), u_edge)
    n_s = _nodes(k * length_y, min(1.0, vmax))
    x_nodes, x_weights = np.polynomial.legendre.leggauss(n_s)
    us, ws = [], []
    for a, b in zip(breaks[:-1], breaks[1:]):
        count = max(8, int(math.ceil(n_u * (b - a) / (2.0 * u_edge))))
        t, w = np.polynomial.legendre.leggauss(count)
        us.append(0.5 * (b - a) * t + 0.5 * (a + b))
        ws.append(0.5 * (b - a) * w)
    u, wu = np.concatenate(us), np.concatenate(ws)
    root = np.sqrt(np.maximum(1.0 - u * u, 0.0))
    with np.errstate(divide="ignore"):
        s_max = np.arcsin(np.minimum(1.0, vmax / np.maximum(root, 1e-300)))
    s = s_max[:, None] * x_nodes[None, :]
    weights = wu[:, None] * s_max[:, None] * x_weights[None, :]
    uu = np.broadcast_to(u[:, None], s.shape)
    v = root[:, None] * np.sin(s)
    sine = np.minimum(1.0, np.hypot(uu, v))
    theta = np.arcsin(sine)
    phi = np.arctan2(v, uu)
    return theta.ravel(), phi.ravel(), weights.ravel()


def zone_power(far_field, step_x, step_y, length_x, length_y, frequency):
    """Watts over the visible region inside the principal zone; far_field:
    a callable (theta, phi) radians -> (e_theta, e_phi) volts."""
    theta, phi, weights = zone_rule(step_x, step_y, length_x, length_y, frequency)
    e_theta, e_phi = far_field(theta, phi)
    density = np.abs(e_theta) ** 2 + np.abs(e_phi) ** 2
    return float(np.sum(weights * np.where(np.isfinite(density), density, 0.0))
                 / (2.0 * FREE_SPACE_IMPEDANCE))


def covered_fraction(step_x, step_y, frequency):
    """The share of the visible region's solid angle (2 pi) inside the
    principal zone, and the largest theta (deg) up to which every direction
    lies inside it."""
    umax, vmax = zone_limits(step_x, step_y, frequency)
    if umax >= 1.0 and vmax >= 1.0:
        return 1.0, 90.0
    _, _, weights = zone_rule(step_x, step_y, 0.0, 0.0, frequency)
    return (min(1.0, float(weights.sum()) / (2.0 * math.pi)),
            math.degrees(math.asin(min(1.0, umax, vmax))))


def decide(method, step_x, step_y, frequency, confined=False, given=None):
    """The Decision "power_region": "visible" (the whole visible region, the
    field library's own quadrature) or "principal zone"."""
    fraction, theta = covered_fraction(step_x, step_y, frequency)
    details = {"visible_region_covered": fraction, "covered_up_to_theta_deg": theta}
    if given is not None:
        if given not in ("visible", "principal zone"):
            raise ValueError("power region must be 'visible' or 'principal zone', not %r"
                             % (given,))
        return Decision("power_region", given, "given", given=True, details=details)
    if fraction >= 1.0:
        return Decision("power_region", "visible",
                        "steps of half a wavelength or less: the samples determine the whole "
                        "visible region", details=details)
    if method == "srm" and confined:
        return Decision("power_region", "visible",
                        "steps above half a wavelength, but the sources are confined to the "
                        "antenna, which tells a beam from its alias: the sources' whole visible "
                        "spectrum (the samples' principal zone covers %.0f %% of the visible "
                        "region, every direction up to %.1f deg)" % (100 * fraction, theta),
                        details=details)
    return Decision("power_region", "principal zone",
                    "steps above half a wavelength: only the visible region inside the "
                    "principal zone |kx| <= pi/dx, |ky| <= pi/dy is counted (%.0f %% of the "
                    "visible region, every direction up to %.1f deg); beyond it the sampled "
                    "spectrum is an alias" % (100 * fraction, theta), details=details)
