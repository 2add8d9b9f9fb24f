"""Gain by insertion: one scan with a probe of known gain, the receiver's
reading normalised by the thru (the source connected straight to the
receiver).

The probe-corrected far field F (the receiver's units times metres, for a
probe whose pattern is scaled to a unit on-axis response in its principal
polarisation) is what a receiver would read, times r, with the probe on axis
facing the AUT at a distance r in the far zone. The transmission formula
there (Friis, with the mismatch factors) gives

    |F|^2 / |T|^2 = G_AUT G_p (lambda / 4 pi)^2 q(Gs, Ga) q(Gp, Gl) / q(Gs, Gl)

with T the thru reading, G_p the probe's on-axis gain, Gs, Ga, Gp, Gl the
reflection coefficients of source, AUT, probe and receiver and q the
mismatch factor of each pair. Hence

    G_AUT = |F|^2 / |T|^2 * (4 pi / lambda)^2 / G_p * q(Gs, Gl) / (q(Gs, Ga) q(Gp, Gl)).
"""

import math

from ..constants import SPEED_OF_LIGHT
from .gain_result import GainResult
from .mismatch import decibels, magnitude_db, mismatch_factor, reflection_loss
from .peak_level import peak_level

FORMULA = ("gain = far_field_peak_db - thru_db + transmission_db + probe_scale_db - "
           "probe_gain_dbi + thru_mismatch_db - aut_mismatch_db - probe_mismatch_db; "
           "realized = gain + aut_reflection_db")


def insertion_gain(aut_far, frequency, probe_gain_dbi, thru, gamma_aut=0j, gamma_probe=0j,
                   gamma_source=0j, gamma_receiver=0j, probe_scale=1.0):
    """A GainResult from the far-field map of the AUT (theta_deg, phi_deg,
    e_theta, e_phi; the near field in the receiver's units, lengths in
    metres inside), the probe's on-axis gain (dBi), the thru reading
    (complex, the receiver's units) and the reflection coefficients at
    `frequency` (Hz). probe_scale: the on-axis principal-polarisation
    response of the probe pattern the transform used (1 for a pattern scaled
    to unity on axis)."""
    wavelength = SPEED_OF_LIGHT / frequency
    level, theta, phi = peak_level(aut_far)
    if not abs(thru) > 0:
        raise ValueError("the thru reading is zero")
    factors = {"far_field_peak_db": level,
               "thru_db": magnitude_db(thru),
               "transmission_db": 20.0 * math.log10(4.0 * math.pi / wavelength),
               "probe_scale_db": magnitude_db(probe_scale),
               "probe_gain_dbi": float(probe_gain_dbi),
               "thru_mismatch_db": decibels(mismatch_factor(gamma_source, gamma_receiver)),
               "aut_mismatch_db": decibels(mismatch_factor(gamma_source, gamma_aut)),
               "probe_mismatch_db": decibels(mismatch_factor(gamma_probe, gamma_receiver)),
               "aut_reflection_db": decibels(reflection_loss(gamma_aut))}
    f = factors
    gain = (f["far_field_peak_db"] - f["thru_db"] + f["transmission_db"] + f["probe_scale_db"]
            - f["probe_gain_dbi"] + f["thru_mismatch_db"] - f["aut_mismatch_db"]
            - f["probe_mismatch_db"])
    loss = f["aut_reflection_db"]
    return GainResult("insertion", float(frequency), gain, gain + loss, theta, phi, factors,
                      FORMULA)
