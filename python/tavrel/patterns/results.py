"""Far-field results: the complex far field and every physical pattern
derived from it (polarisation.py), plus, for comparison, the outputs of the
map library (tavrel/conventions.py says what they mean)."""

from dataclasses import dataclass

import numpy as np

from . import beam, polarisation
from .centre_and_pointing import CentreAndPointing

RAW_MAPS = ("directivity", "directivity1", "directivity2", "circular_plus", "circular_minus",
            "axial_ratio", "tilt")


@dataclass(frozen=True)
class Reconstruction:
    """How the source reconstruction went: the iterations run and the
    relative residual 100 ||b - A x|| / ||b|| (percent) after each of them,
    the last one being that of the sources kept."""

    iterations: int
    residuals_percent: np.ndarray
    stop_reason: str = ""

    @property
    def final_residual_percent(self):
        """The residual of the sources kept (nan if no iteration ran)."""
        values = self.residuals_percent
        return float(values[-1]) if len(values) else float("nan")

    def as_dict(self):
        return {"iterations": self.iterations,
                "final_residual_percent": self.final_residual_percent,
                "stop_reason": self.stop_reason}


class Pattern:
    """Quantities common to a full map and a cut, all from the complex
    components `e_theta`, `e_phi` (volts: r E exp(+j k r), time convention
    exp(+j omega t), IEEE unit vectors). Every dB pattern is in dBi relative
    to `reference_power` watts: the radiated power in a map, the input power
    in a cut (where they are gains). `raw` holds the map library's own
    outputs when they were asked for (else None)."""

    def __init__(self, method, e_theta, e_phi, azimuth_deg, reference_power, reference_polarisation,
                 raw, reconstruction, elapsed):
        self.method = method
        self.e_theta = e_theta
        self.e_phi = e_phi
        self._azimuth = azimuth_deg
        self.reference_power = reference_power
        self.reference_polarisation = reference_polarisation
        self.raw = raw
        self.reconstruction = reconstruction
        self.elapsed = elapsed
        # One measured channel: the figures that need the other are NaN.
        self.single_channel = False

    def _not_measured(self, values):
        return np.full(np.shape(values), np.nan) if self.single_channel else values

    def _db(self, component):
        return polarisation.directivity_db(component, self.reference_power)

    @property
    def intensity(self):
        """Radiation intensity, W/sr."""
        return polarisation.intensity(self.e_theta, self.e_phi)

    @property
    def directivity(self):
        """Total directivity (dBi)."""
        return polarisation.decibels(4.0 * np.pi * self.intensity / self.reference_power)

    @property
    def directivity_theta(self):
        """The E_theta part (dBi)."""
        return self._db(self.e_theta)

    @property
    def directivity_phi(self):
        """The E_phi part (dBi)."""
        return self._db(self.e_phi)

    def circular(self):
        """(E_R, E_L): the complex right- and left-hand components (volts)."""
        return polarisation.circular(self.e_theta, self.e_phi)

    @property
    def directivity_rhcp(self):
        """The right-hand circular part, IEEE (dBi); NaN for one channel."""
        return self._not_measured(self._db(self.circular()[0]))

    @property
    def directivity_lhcp(self):
        """The left-hand circular part (dBi); NaN for one channel."""
        return self._not_measured(self._db(self.circular()[1]))

    @property
    def axial_ratio(self):
        """Major over minor axis of the polarisation ellipse, linear; NaN for
        one channel."""
        return self._not_measured(polarisation.axial_ratio(self.e_theta, self.e_phi))

    @property
    def axial_ratio_db(self):
        with np.errstate(divide="ignore", invalid="ignore"):
            return 20.0 * np.log10(self.axial_ratio)

    @property
    def tilt(self):
        """Angle of the ellipse's major axis from the theta unit vector towards
        the phi unit vector, degrees in [-90, 90)."""
        return self._not_measured(polarisation.tilt(self.e_theta, self.e_phi))

    @property
    def hand(self):
        """+1 right-hand, -1 left-hand, 0 where the field is linear."""
        return self._not_measured(polarisation.hand(self.e_theta, self.e_phi))

    def ludwig3_fields(self, reference_deg):
        """(E_co, E_cross): the complex Ludwig-3 components (volts) for a
        reference polarisation at reference_deg from x towards y."""
        return polarisation.ludwig3(self.e_theta, self.e_phi, self._azimuth, reference_deg)

    def ludwig3(self, reference_deg):
        """(co, cross) Ludwig-3 patterns in dBi for a reference polarisation at
        reference_deg from x towards y (0: x-polarised, 90: y-polarised)."""
        return tuple(self._db(c) for c in self.ludwig3_fields(reference_deg))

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
        return self._not_measured(self.ludwig3(self.reference_polarisation)[1])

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
            maps["co"], maps["cross"] = self.co, self.cross
        maps["axial_ratio_db"] = self.axial_ratio_db
        maps["tilt_deg"] = self.tilt
        maps["hand"] = self.hand
        return maps


class FarField(Pattern, CentreAndPointing):
    """A full far-field map. Arrays are indexed [theta, phi]: `theta` is
    signed, from -80 to +80 degrees by default (a negative theta at phi is
    the direction of +|theta| at phi + 180 degrees, whose theta and phi unit
    vectors are the negatives of those there), `phi` from 0 to 180 degrees.

    Phases refer to the scan's coordinate origin; `frequency` (Hz) is set
    by Session.far_field (phase_centre needs it). The directivity is
    normalised by `radiated_power` (W): the power through the scan plane, or
    the sector power when the map was asked for with that normalisation.
    """

    def __init__(self, method, theta, phi, e_theta, e_phi, radiated_power,
                 reference_polarisation=None, raw=None, reconstruction=None, elapsed=0.0,
                 normalisation="scan plane"):
        self.theta = np.asarray(theta, float)
        self.phi = np.asarray(phi, float)
        self.radiated_power = float(radiated_power)
        self.normalisation = normalisation
        super().__init__(method, e_theta, e_phi, self.phi[None, :], self.radiated_power,
                         reference_polarisation, raw, reconstruction, elapsed)

    @property
    def radiated_power_dbm(self):
        return float(polarisation.decibels(self.radiated_power) + 30.0)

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
        return self.e_theta.shape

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
        return beam.peak(self.theta, self.phi, values)

    def column(self, phi_deg):
        """Index of the phi column nearest to phi_deg."""
        return int(np.argmin(np.abs(self.phi - phi_deg)))


class Cut(Pattern):
    """One phi cut of gains relative to an input power: theta (signed, as in
    a map) at azimuth phi, both in degrees."""

    def __init__(self, method, theta, phi, e_theta, e_phi, input_power_dbm,
                 reference_polarisation=None, raw=None, reconstruction=None, elapsed=0.0):
        self.theta = np.asarray(theta, float)
        self.phi = float(phi)
        self.input_power_dbm = float(input_power_dbm)
        input_power = 10.0 ** ((self.input_power_dbm - 30.0) / 10.0)
        super().__init__(method, e_theta, e_phi, np.full(self.theta.shape, self.phi), input_power,
                         reference_polarisation, raw, reconstruction, elapsed)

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
