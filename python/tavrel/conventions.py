"""What each library's inputs and outputs mean physically, and the physical
patterns derived from its outputs.

Measured on the exact fields of dipole arrays (python/tests/test_physics.py):

- Near-field component 2: tavrel_srm takes +Ey; tavrel_pw resolves its
  spectrum with the negated azimuth and takes -Ey. Fed the other sign, a
  library sees the antenna mirrored in the xz-plane: the principal planes and
  purely x-, y-polarised fields hide it, slant polarisations do not, and the
  circular hands swap.
- Output components (with each library fed its own sign): `directivity1` is
  the E_phi part and `directivity2` the E_theta part. As complex components,
  library component 1 is phi_sign * E_phi and component 2 is
  theta_sign * E_theta, up to a factor common to both (only the product of
  the two signs can be observed; the signs themselves follow the kernels'
  formulas): in both libraries the two signs differ, so
  `directivityCircularPlus` is the right-hand (IEEE) circular part,
  `directivityCircularMinus` the left-hand one, the tilt is measured from the
  E_phi axis towards the -E_theta axis, and rotation sense 0 is the right hand.
- Where a library's field is linear to rounding (a scan with one component
  zero, for instance), its ellipse routine may find the vanishing minor axis
  first, and its tilt is then noise: the session takes the sign of
  Re(E_theta conj(E_phi)) there from a shadow run (see Session).
- Absolute level: for a near field in V/m, `radiatedPower` and the gains of a
  cut come out 20 log10(300 c0) = 51.37 dB too high in tavrel_pw (c0 is the
  field-scale constant of its kernel) and 10 log10(120 pi eta0) = 51.52 dB in
  tavrel_srm (its far-field factor and its power sum use 120 pi).
- Reflection: tavrel_pw reads the reflection argument of
  tavrelGetFarFieldParameters as 20 log10 |Gamma|, tavrel_srm as
  10 log10 |Gamma|; the Python layer halves a return loss in dB for srm.
"""

import math
from dataclasses import dataclass

import numpy as np

# The field-scale constant of the plane-wave kernel, evaluated in the same order.
_PW_C0 = math.sqrt(math.sqrt(2.0) * 2.654418729438077 / 2.464)
_SRM_IMPEDANCE = 376.9911184307748  # 120 pi with the library's pi
FREE_SPACE_IMPEDANCE = 376.73031346177
# Axial ratio beyond which the minor axis is of rounding size (about 1e-16 of
# the major), so that the library's tilt is not to be trusted.
DEGENERATE_AXIAL_RATIO = 1e10
# Relative difference of the circular parts below which a field has no hand
# (single-precision maps round at about 1e-7).
LINEAR_HAND_MARGIN = 1e-6


@dataclass(frozen=True)
class Convention:
    method: str
    component2_sign: int   # the library gets component2_sign * Ey as component 2
    phi_sign: int          # library component 1 = phi_sign * E_phi (common factor aside)
    theta_sign: int        # library component 2 = theta_sign * E_theta
    power_offset_db: float  # library dBm minus physical dBm for a near field in V/m
    reflection_factor: float  # reflection in dB (20 log10 |Gamma|) times this goes to the library

    @property
    def amplitude_scale(self):
        """Factor on V/m amplitudes that makes the library's powers physical."""
        return 10.0 ** (-self.power_offset_db / 20.0)

    @property
    def plus_is_right_hand(self):
        return self.phi_sign * self.theta_sign < 0


CONVENTIONS = {
    "pw": Convention("pw", -1, +1, -1, 20.0 * math.log10(300.0 * _PW_C0), 1.0),
    "srm": Convention("srm", +1, -1, +1,
                      10.0 * math.log10(_SRM_IMPEDANCE * FREE_SPACE_IMPEDANCE), 0.5),
}


def convention(method):
    try:
        return CONVENTIONS[method]
    except KeyError:
        raise ValueError("method must be 'pw' or 'srm', not %r" % (method,)) from None


def linear(db):
    """dB to linear power ratio, in double precision."""
    return 10.0 ** (np.asarray(db, dtype=float) / 10.0)


def decibels(value):
    with np.errstate(divide="ignore", invalid="ignore"):
        return 10.0 * np.log10(value)


def degenerate_directions(raw):
    """Directions whose field the library left linear to rounding with both
    components present. Its ellipse routine may then take the field's line
    from the vanishing minor axis (the axis time it finds first falls there),
    so the reported tilt is noise and with it the sign of Re(A conj(B))."""
    with np.errstate(invalid="ignore"):
        ratio = np.asarray(raw["axial_ratio"], dtype=float)
        mixed = 2.0 * np.sqrt(linear(raw["directivity1"]) * linear(raw["directivity2"]))
        return (ratio > DEGENERATE_AXIAL_RATIO) & (mixed > 1e-6 * linear(raw["directivity"]))


def _stokes_s2(raw):
    """Stokes S2 = 2 Re(A conj(B)) in the library's component basis, from the
    ellipse: S0 cos(2 chi) sin(2 psi)."""
    ratio = np.asarray(raw["axial_ratio"], dtype=float)
    with np.errstate(over="ignore", invalid="ignore"):
        cos2chi = np.where(np.isinf(ratio), 1.0, (ratio ** 2 - 1.0) / (ratio ** 2 + 1.0))
        return linear(raw["directivity"]) * cos2chi * np.sin(2.0 * np.asarray(raw["tilt"], float))


def physical_patterns(conv, raw, shadow=None):
    """Physical maps from the library outputs `raw` (directivity,
    directivity1, directivity2, circular_plus, circular_minus, axial_ratio,
    tilt), all dB maps in dBi: theta, phi, rhcp, lhcp, the physical tilt
    (radians, from the theta unit vector towards the phi unit vector, in
    [-pi/2, pi/2)), the hand (+1 right, -1 left, 0 linear or no field) and
    cross = Re(E_theta conj(E_phi)) in the linear units of the maps.

    shadow: the outputs of the same call for a near field with a small
    quadrature perturbation; in degenerate_directions its ellipse supplies
    the sign of S2, whose size then follows from the maps."""
    right, left = ((raw["circular_plus"], raw["circular_minus"]) if conv.plus_is_right_hand
                   else (raw["circular_minus"], raw["circular_plus"]))
    psi = np.asarray(raw["tilt"], dtype=float)
    s2 = _stokes_s2(raw)
    if shadow is not None:
        degenerate = degenerate_directions(raw)
        p1, p2 = linear(raw["directivity1"]), linear(raw["directivity2"])
        s3 = linear(raw["circular_plus"]) - linear(raw["circular_minus"])
        size = np.sqrt(np.maximum(4.0 * p1 * p2 - s3 * s3, 0.0))
        s2 = np.where(degenerate, np.sign(_stokes_s2(shadow)) * size, s2)
        psi = np.where(degenerate, 0.5 * np.arctan2(s2, p1 - p2), psi)
    cross = conv.phi_sign * conv.theta_sign * 0.5 * s2
    # The major axis cos(psi) (comp-1 axis) + sin(psi) (comp-2 axis) in theta, phi parts.
    tilt = np.arctan2(conv.phi_sign * np.cos(psi), conv.theta_sign * np.sin(psi))
    tilt = (tilt + math.pi / 2.0) % math.pi - math.pi / 2.0
    right_lin, left_lin = linear(right), linear(left)
    with np.errstate(invalid="ignore"):
        # A linear field leaves only rounding between the two hands.
        handed = np.abs(right_lin - left_lin) > LINEAR_HAND_MARGIN * (right_lin + left_lin)
    hand = np.where(handed, np.sign(right_lin - left_lin), 0).astype(np.int8)
    return {
        "theta": np.asarray(raw["directivity2"], float),
        "phi": np.asarray(raw["directivity1"], float),
        "rhcp": np.asarray(right, float),
        "lhcp": np.asarray(left, float),
        "tilt": tilt,
        "hand": hand,
        "cross": cross,
    }


def ludwig3(theta_db, phi_db, cross, phi, reference_deg):
    """Ludwig-3 co- and cross-polar maps (dBi) for a reference polarisation at
    reference_deg from x towards y. The co-polar unit vector of direction
    (theta, phi) is cos(phi - ref) theta_hat - sin(phi - ref) phi_hat."""
    a = np.asarray(phi, dtype=float) - math.radians(reference_deg)
    c, s = np.cos(a), np.sin(a)
    p_theta, p_phi = linear(theta_db), linear(phi_db)
    co = c * c * p_theta + s * s * p_phi - 2.0 * c * s * cross
    cx = s * s * p_theta + c * c * p_phi + 2.0 * c * s * cross
    # Rounding can leave a tiny negative remainder where a part vanishes.
    return decibels(np.maximum(co, 0.0)), decibels(np.maximum(cx, 0.0))
