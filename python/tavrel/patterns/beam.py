"""Beam figures of a pattern: peak, beam direction and -3 dB beamwidths."""

import math

import numpy as np

PRINCIPAL_PLANES = (0.0, 90.0)


def fold_direction(theta_deg, phi_deg):
    """(theta, phi) in degrees with theta >= 0 and phi in (-180, 180]."""
    theta_deg, phi_deg = float(theta_deg), float(phi_deg)
    if theta_deg < 0:
        theta_deg, phi_deg = -theta_deg, phi_deg + 180.0
    if abs(theta_deg) < 1e-3:  # the middle theta sample is 2^-25 rad, not 0
        phi_deg = 0.0
    phi_deg = math.fmod(phi_deg, 360.0) % 360.0
    return theta_deg, phi_deg - 360.0 if phi_deg > 180.0 + 1e-9 else phi_deg


def peak(theta_deg, phi_deg, pattern_db):
    """(value, theta_deg, phi_deg) of the largest value of a map [theta, phi],
    the direction given with theta >= 0 and phi in (-180, 180]."""
    i, j = np.unravel_index(np.nanargmax(pattern_db), pattern_db.shape)
    return (float(pattern_db[i, j]), *fold_direction(theta_deg[i], phi_deg[j]))


def beamwidth(theta_deg, pattern_db, level_db=-3.0):
    """Width in degrees of the lobe around the maximum of a cut, between the
    points where it first falls level_db below the maximum (linear
    interpolation in dB between samples), or None when the lobe does not
    fall that far inside the cut."""
    pattern_db = np.asarray(pattern_db, dtype=float)
    theta_deg = np.asarray(theta_deg, dtype=float)
    finite = np.where(np.isfinite(pattern_db), pattern_db, -np.inf)
    if not np.isfinite(finite).any():
        return None
    top = int(np.argmax(finite))
    threshold = pattern_db[top] + level_db

    def crossing(step):
        i = top
        while 0 <= i + step < len(pattern_db):
            j = i + step
            if not pattern_db[j] > threshold:
                if not np.isfinite(pattern_db[j]):
                    return theta_deg[j]
                fraction = (pattern_db[i] - threshold) / (pattern_db[i] - pattern_db[j])
                return theta_deg[i] + fraction * (theta_deg[j] - theta_deg[i])
            i = j
        return None

    low, high = crossing(-1), crossing(+1)
    if low is None or high is None:
        return None
    return float(abs(high - low))


def beam_direction(theta_deg, phi_deg, pattern_db):
    """Peak directivity and its direction of a map [theta, phi]."""
    value, theta, phi = peak(theta_deg, phi_deg, pattern_db)
    return {"peak_directivity_dbi": value, "beam_theta_deg": theta, "beam_phi_deg": phi}


def beam_summary(theta_deg, phi_deg, pattern_db):
    """beam_direction and the -3 dB beamwidths in the phi = 0 and 90 degree
    cuts through the axis (the xz- and yz-planes) of a map [theta, phi]:
    what the demo compares with the exact pattern. The widths through the
    beam peak, robust to ripple, are tavrel.patterns.beam_figures'."""
    result = beam_direction(theta_deg, phi_deg, pattern_db)
    widths = [beamwidth(theta_deg, pattern_db[:, int(np.argmin(np.abs(phi_deg - plane)))])
              for plane in PRINCIPAL_PLANES]
    result.update(beamwidth_phi0_deg=widths[0], beamwidth_phi90_deg=widths[1])
    return result
