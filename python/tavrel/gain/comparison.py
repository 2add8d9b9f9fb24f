"""Gain by comparison (substitution): the reference antenna of known gain and
the antenna under test scanned on the same range with the same probe,
receiver chain and source level.

With U the peak far-field intensity of each transform (the same units for
both, whatever they are), q the mismatch factor of each antenna against the
source, G_R the reference's gain at its peak:

    G_AUT = G_R * (U_AUT / U_R) * (q_R / q_AUT)
    G_AUT,realized = G_AUT * (1 - |G_AUT reflection|^2)
"""

from .gain_result import GainResult
from .mismatch import decibels, mismatch_factor, reflection_loss
from .peak_level import peak_level

FORMULA = ("gain = reference_gain_dbi + intensity_ratio_db + reference_mismatch_db - "
           "aut_mismatch_db; realized = gain + aut_reflection_db")


def comparison_gain(aut_far, reference_far, frequency, reference_gain_dbi, gamma_aut=0j,
                    gamma_reference=0j, gamma_source=0j):
    """A GainResult from the far-field maps of the AUT and the reference
    (objects with theta_deg, phi_deg, e_theta, e_phi), the reference's gain
    (dBi) and the complex reflection coefficients of the AUT, the reference
    and the source at `frequency` (Hz)."""
    aut_level, theta, phi = peak_level(aut_far)
    reference_level = peak_level(reference_far)[0]
    q_aut = decibels(mismatch_factor(gamma_source, gamma_aut))
    q_reference = decibels(mismatch_factor(gamma_source, gamma_reference))
    ratio = aut_level - reference_level
    gain = float(reference_gain_dbi) + ratio + q_reference - q_aut
    loss = decibels(reflection_loss(gamma_aut))
    factors = {"reference_gain_dbi": float(reference_gain_dbi),
               "aut_peak_db": aut_level, "reference_peak_db": reference_level,
               "intensity_ratio_db": ratio, "reference_mismatch_db": q_reference,
               "aut_mismatch_db": q_aut, "aut_reflection_db": loss}
    return GainResult("comparison", float(frequency), gain, gain + loss, theta, phi, factors,
                      FORMULA)
