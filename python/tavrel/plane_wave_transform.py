"""The probe-corrected plane-wave transform of two probe channels, computed
by the field library (libtavrel_field, tavrelFieldSetProbe): the two-channel
inversion of the transmission equation direction by direction, at every
direction asked for and at the nodes of the library's power quadrature.

The library takes probes as elementary dipoles in the probe's own frame;
every tavrel.probe.Probe has them (`elementary()`): an ElementaryProbe is
itself, the open-ended waveguide model its TE10 aperture currents on a
midpoint grid, a pattern file the elements fitted to it (their misfit is
the probe's `fit_misfit`). Frames and mounting are those of tavrel.probe.
Degrees and millimetres here; the library's SI units inside.
"""

import math

import numpy as np

from ._native import field_native
from .constants import FREE_SPACE_IMPEDANCE

WEIGHTS = tuple(field_native.WEIGHTS)


def probe_elements(probe):
    """The library's element array of a tavrel.probe.Probe, or None for the
    ideal probe (a unit x-dipole at the origin: no correction)."""
    elements = probe.elementary()
    if elements is None:
        raise ValueError("the probe %r has no elementary-dipole form for the field library"
                         % getattr(probe, "name", probe))
    ideal = (len(elements.positions) == 1 and not np.any(elements.positions)
             and np.array_equal(elements.electric[0], [1.0, 0.0, 0.0])
             and not np.any(elements.magnetic))
    if ideal:
        return None
    return field_native.probe_elements(elements.positions / 1000.0, elements.electric,
                                       elements.magnetic)


def channel_elements(probe, probe_y=None):
    """(x, y) element arrays of tavrelFieldSetProbe for the probe of the x
    channel and, unless None, a probe of its own for the y channel."""
    elements_x = probe_elements(probe)
    elements_y = None if probe_y is None else probe_elements(probe_y)
    if elements_x is None and elements_y is not None:
        # The ideal x channel as an element, beside a y probe of its own.
        elements_x = field_native.probe_elements([[0.0, 0.0, 0.0]], [[1.0, 0.0, 0.0]])
    return elements_x, elements_y


class LibraryFarField:
    """The far field, power and directivity of an executed field-library
    transform (self._transform, self._power)."""

    def far_field(self, theta_deg, phi_deg):
        """(E_theta, E_phi), complex volts, at directions in degrees (signed
        theta as the maps use it; arrays broadcast together)."""
        theta, phi = np.broadcast_arrays(np.asarray(theta_deg, float), np.asarray(phi_deg, float))
        e_theta, e_phi = self._transform.far_field(np.radians(theta).ravel(),
                                                   np.radians(phi).ravel())
        return e_theta.reshape(theta.shape), e_phi.reshape(theta.shape)

    def radiated_power(self):
        """Power through the scan plane, W (for fields in V/m), from the
        library's spectrum quadrature."""
        return self._power

    def intensity(self, theta_deg, phi_deg):
        """Radiation intensity, W/sr."""
        e_theta, e_phi = self.far_field(theta_deg, phi_deg)
        return (np.abs(e_theta) ** 2 + np.abs(e_phi) ** 2) / (2.0 * FREE_SPACE_IMPEDANCE)

    def directivity(self, theta_deg, phi_deg, power=None):
        """Directivity in dBi at directions in degrees."""
        power = self._power if power is None else power
        with np.errstate(divide="ignore", invalid="ignore"):
            return 10.0 * np.log10(4.0 * math.pi * self.intensity(theta_deg, phi_deg) / power)


class PlaneWaveTransform(LibraryFarField):
    """vx, vy: the probe outputs (count_y, count_x) of the x and y channel;
    x_mm, y_mm: the sample coordinates (1-D, ascending, evenly spaced);
    distance_mm: scan plane to antenna aperture; probe: a tavrel.probe.Probe
    for the x channel; probe_y: a second probe for the y channel (default:
    the same probe turned +90 degrees); weights: "rectangle" (default),
    "trapezoid" or "taper" (TAVREL_FIELD_WEIGHTS_*). The library runs once
    here; far fields are evaluated on request."""

    def __init__(self, vx, vy, x_mm, y_mm, distance_mm, frequency, probe, probe_y=None,
                 weights="rectangle", library=None):
        if weights not in field_native.WEIGHTS:
            raise ValueError("weights must be one of %s, not %r" % (", ".join(WEIGHTS), weights))
        vx = np.asarray(vx, complex)
        x = np.asarray(x_mm, float)
        y = np.asarray(y_mm, float)
        if vx.shape != (len(y), len(x)) or np.shape(vy) != vx.shape:
            raise ValueError("PlaneWaveTransform: vx and vy must be (count_y, count_x) = (%d, %d)"
                             % (len(y), len(x)))
        self.frequency = float(frequency)
        self.weights = weights
        elements = channel_elements(probe, probe_y)
        self._transform = field_native.FieldTransform("pw", library)
        t = self._transform
        t.set_option(field_native.OPTION_SAMPLE_WEIGHTS, field_native.WEIGHTS[weights])
        t.set_grid(len(x), len(y), x[0] / 1000.0, y[0] / 1000.0,
                   (x[1] - x[0]) / 1000.0 if len(x) > 1 else 1.0,
                   (y[1] - y[0]) / 1000.0 if len(y) > 1 else 1.0, float(distance_mm) / 1000.0)
        t.set_probe(*elements)
        t.set_near_field(self.frequency, vx, np.asarray(vy, complex))
        t.execute()
        self._power = t.radiated_power()
