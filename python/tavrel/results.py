"""Far-field results: the library's own outputs and the physical patterns
derived from them (see conventions.py for what the library outputs mean)."""

from dataclasses import dataclass

import numpy as np

from . import beam, conventions

RAW_MAPS = ("directivity", "directivity1", "directivity2", "circular_plus", "circular_minus",
            "axial_ratio", "tilt")


class Pattern:
    """Quantities common to a full map and a cut. Every pattern array is in
    dBi (a gain relative to the input power in a cut); `raw` holds the
    library's outputs as returned (`rotation_sense` 255 where the library
    left it undefined)."""

    def __init__(self, method, raw, azimuth, reference_polarisation=None, elapsed=0.0,
                 shadow=None):
        self.method = method
        self.convention = conventions.convention(method)
        self.raw = raw
        self.elapsed = elapsed
        self._azimuth = azimuth
        self._physical = conventions.physical_patterns(self.convention, raw, shadow)
        self.reference_polarisation = reference_polarisation

    @property
    def directivity(self):
        """Total directivity (dBi)."""
        return self.raw["directivity"].astype(float)

    @property
    def directivity_theta(self):
        """The E_theta part (dBi)."""
        return self._physical["theta"]

    @property
    def directivity_phi(self):
        """The E_phi part (dBi)."""
        return self._physical["phi"]

    @property
    def directivity_rhcp(self):
        """The right-hand circular part (IEEE: the field turns counter-clockwise
        seen from behind the antenna looking along the wave) (dBi)."""
        return self._physical["rhcp"]

    @property
    def directivity_lhcp(self):
        """The left-hand circular part (dBi)."""
        return self._physical["lhcp"]

    @property
    def axial_ratio(self):
        """Major over minor axis of the polarisation ellipse, linear."""
        return self.raw["axial_ratio"].astype(float)

    @property
    def axial_ratio_db(self):
        with np.errstate(divide="ignore", invalid="ignore"):
            return 20.0 * np.log10(self.axial_ratio)

    @property
    def tilt(self):
        """Angle of the ellipse's major axis from the theta unit vector towards
        the phi unit vector, degrees in [-90, 90)."""
        return np.degrees(self._physical["tilt"])

    @property
    def hand(self):
        """+1 right-hand, -1 left-hand, 0 where both circular parts are equal."""
        return self._physical["hand"]

    def ludwig3(self, reference_deg):
        """(co, cross) Ludwig-3 patterns in dBi for a reference polarisation at
        reference_deg from x towards y (0: x-polarised, 90: y-polarised)."""
        return conventions.ludwig3(self.directivity_theta, self.directivity_phi,
                                   self._physical["cross"], self._azimuth, reference_deg)

    @property
    def co(self):
        """Ludwig-3 co-polar pattern for `reference_polarisation`, or None."""
        if self.reference_polarisation is None:
            return None
        return self.ludwig3(self.reference_polarisation)[0]

    @property
    def cross(self):
        """Ludwig-3 cross-polar pattern for `reference_polarisation`, or None."""
        if self.reference_polarisation is None:
            return None
        return self.ludwig3(self.reference_polarisation)[1]

    def physical_maps(self):
        """Name -> array of every physical pattern, in a fixed order."""
        maps = {
            "directivity": self.directivity,
            "theta": self.directivity_theta,
            "phi": self.directivity_phi,
            "rhcp": self.directivity_rhcp,
            "lhcp": self.directivity_lhcp,
        }
        if self.reference_polarisation is not None:
            maps["co"], maps["cross"] = self.ludwig3(self.reference_polarisation)
        maps["axial_ratio_db"] = self.axial_ratio_db
        maps["tilt_deg"] = self.tilt
        maps["hand"] = self.hand
        return maps


class FarField(Pattern):
    """A full far-field map. Arrays are indexed [theta, phi]: theta is signed,
    from -80 to +80 degrees (a negative theta at phi is the direction of
    +|theta| at phi + 180 degrees), phi from 0 to 180 degrees; `theta` and
    `phi` are the sample angles in degrees (the library's radians are in
    raw["theta_angles"], raw["phi_angles"])."""

    def __init__(self, method, raw, theta, phi, radiated_power_dbm, reference_polarisation=None,
                 elapsed=0.0, shadow=None):
        self.theta = np.degrees(theta)
        self.phi = np.degrees(phi)
        raw["theta_angles"], raw["phi_angles"] = theta, phi
        self.radiated_power_dbm = radiated_power_dbm
        super().__init__(method, raw, phi[None, :], reference_polarisation, elapsed, shadow)

    @property
    def theta_deg(self):
        """The same as theta (degrees)."""
        return self.theta

    @property
    def phi_deg(self):
        """The same as phi (degrees)."""
        return self.phi

    @property
    def shape(self):
        return self.raw["directivity"].shape

    def uv(self):
        """Direction cosines u = sin(theta) cos(phi), v = sin(theta) sin(phi)
        of every direction, each shaped like the maps."""
        t, p = np.meshgrid(np.radians(self.theta), np.radians(self.phi), indexing="ij")
        return np.sin(t) * np.cos(p), np.sin(t) * np.sin(p)

    def peak(self, values=None):
        """(value, theta_deg, phi_deg) of the largest value of a map (the total
        directivity by default), the direction given with theta >= 0 and phi in
        (-180, 180]."""
        values = self.directivity if values is None else values
        return beam.peak(self.theta_deg, self.phi_deg, values)

    def column(self, phi_deg):
        """Index of the phi column nearest to phi_deg."""
        return int(np.argmin(np.abs(self.phi_deg - phi_deg)))


class Cut(Pattern):
    """One phi cut of gains relative to an input power: theta from -80 to
    +80 degrees at azimuth phi, both in degrees."""

    def __init__(self, method, raw, theta, phi, input_power_dbm, reference_polarisation=None,
                 elapsed=0.0, shadow=None):
        self.theta = np.degrees(theta)
        self.phi = phi
        raw["theta_angles"] = theta
        self.input_power_dbm = input_power_dbm
        super().__init__(method, raw, np.full(theta.shape, np.radians(phi)),
                         reference_polarisation, elapsed, shadow)

    @property
    def theta_deg(self):
        """The same as theta (degrees)."""
        return self.theta

    @property
    def gain(self):
        """Total gain relative to the input power (dBi)."""
        return self.directivity


@dataclass(frozen=True)
class Parameters:
    """Headline figures: gains in dBi, EIRP in dBm, efficiencies linear."""

    gain: float
    realized_gain: float
    eirp: float
    total_efficiency: float
    radiation_efficiency: float

    def as_dict(self):
        return {
            "gain_dbi": self.gain,
            "realized_gain_dbi": self.realized_gain,
            "eirp_dbm": self.eirp,
            "total_efficiency": self.total_efficiency,
            "radiation_efficiency": self.radiation_efficiency,
        }
