"""What the inputs and outputs of the two map libraries mean
physically: how Session feeds them and how to read their own outputs
(far.raw) beside the complex fields.

Measured on the exact fields of dipole arrays (python/tests/test_library_outputs.py):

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

from .constants import FREE_SPACE_IMPEDANCE


# The field-scale constant of the plane-wave kernel, evaluated in the same order.
_PW_C0 = math.sqrt(math.sqrt(2.0) * 2.654418729438077 / 2.464)
_SRM_IMPEDANCE = 376.9911184307748  # 120 pi with the library's pi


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
