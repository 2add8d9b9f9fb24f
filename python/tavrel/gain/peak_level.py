"""The far-field level at the beam peak, between the samples of a map."""

from ..patterns.beam_pointing import interpolated_peak, power_db
from ..patterns.map_interpolation import folded


def peak_level(far):
    """(10 log10 |F|^2 at the interpolated peak, theta, phi) of a far-field
    map with theta_deg, phi_deg, e_theta, e_phi (directions folded to
    theta >= 0, phi in (-180, 180])."""
    db = power_db(far.e_theta, far.e_phi)
    value, theta, phi = interpolated_peak(far.theta_deg, far.phi_deg, db)
    return (value, *folded(theta, phi))
