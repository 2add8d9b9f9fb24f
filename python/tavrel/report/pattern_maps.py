"""The patterns a report draws, from the complex far field of a result: the
total directivity and its theta, phi, right- and left-hand circular and
Ludwig-3 co- and cross-polar parts (dBi), the axial ratio (dB), on the map's
theta-phi grid (the page resamples them in u-v itself: transform.js).

Each part's directivity is the total's times its share of |E|^2, so that it
needs no radiated power: the total is what the result folder holds.
"""

import math

import numpy as np

from ..patterns import polarisation

# name -> (label, unit); the order of the report's choices.
PATTERNS = {
    "directivity": ("total directivity", "dBi"),
    "co": ("co-polar (Ludwig-3)", "dBi"),
    "cross": ("cross-polar (Ludwig-3)", "dBi"),
    "theta": ("E-theta part", "dBi"),
    "phi": ("E-phi part", "dBi"),
    "rhcp": ("right-hand circular part", "dBi"),
    "lhcp": ("left-hand circular part", "dBi"),
    "axial_ratio": ("axial ratio", "dB"),
}
AXIAL_RATIO_CEILING_DB = 40.0


def reference_polarisation(summary):
    """The Ludwig-3 reference of a result (degrees from x towards y): the
    one given, else the one its figures chose (the major axis at the
    peak), else 0; with the words that say which."""
    options = summary.get("options") or {}
    given = options.get("reference_polarisation")
    if isinstance(given, (int, float)):
        return float(given), "given"
    pattern = summary.get("pattern") or summary
    chosen = pattern.get("cross_polar_reference_deg")
    if isinstance(chosen, (int, float)) and math.isfinite(chosen):
        return float(chosen), pattern.get("cross_polar_reference") or "chosen by the figures"
    return 0.0, "x (none recorded)"


def patterns(far, reference_deg):
    """name -> array [theta, phi] of every pattern in PATTERNS."""
    e_theta, e_phi = far.e_theta, far.e_phi
    total = np.abs(e_theta) ** 2 + np.abs(e_phi) ** 2
    def part(component):
        return far.directivity_dbi + 10.0 * np.log10(np.abs(component) ** 2 / total)
    with np.errstate(divide="ignore", invalid="ignore"):
        right, left = polarisation.circular(e_theta, e_phi)
        co, cross = polarisation.ludwig3(e_theta, e_phi, far.phi_deg[None, :], reference_deg)
        ratio = 20.0 * np.log10(polarisation.axial_ratio(e_theta, e_phi))
        return {"directivity": far.directivity_dbi, "co": part(co), "cross": part(cross),
                "theta": part(e_theta), "phi": part(e_phi), "rhcp": part(right),
                "lhcp": part(left), "axial_ratio": np.minimum(ratio, AXIAL_RATIO_CEILING_DB)}
