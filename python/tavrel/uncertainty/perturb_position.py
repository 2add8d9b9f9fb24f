"""Probe position errors, applied physically: the perturbed sample is the
field at the displaced probe position, from the scan's own plane-wave
spectrum (scan_spectrum), as a Taylor series in the displacement whose
derivatives are exact spectral derivatives of the band-limited scan:

    V(r + d) = sum over a + b + c <= N of dx^a dy^b dz^c / (a! b! c!) D^(a,b,c) V(r)

The order N of a trial is the smallest whose remainder bound
(K |d|)^(N+1) / (N+1)!, with K the largest wavenumber of the spectrum's
bins above a millionth of its largest (ScanSpectrum.largest_wavenumber)
and |d| = |dx| + |dy| + |dz| the trial's largest displacement, is below
TAYLOR_TOLERANCE of the field. A model whose displacements could need more
than MODEL_ORDER (SIGMAS standard deviations plus every fixed amplitude)
is refused: they approach a wavelength, and the series too many terms.

Terms: position_random (independent x and y errors at every sample),
position_periodic (x error periodic along x and y error along y, each
a sin(2 pi s / period + phase) with a random phase: a lead screw),
planarity_random (a random z surface with a Gaussian correlation of the
given length: correlation coefficient exp(-r^2 / (2 L^2)) between samples r
apart), planarity_map (a measured flatness map times a factor N(0, scale)).
"""

import math

import numpy as np

TAYLOR_TOLERANCE = 1e-6
MODEL_ORDER = 12
MAXIMUM_ORDER = 16
SIGMAS = 6.0

POSITION_TERMS = ("position_random", "position_periodic", "planarity_random", "planarity_map")


def displacement_bound(model, planarity_map=None):
    """A bound (mm) of |d| at any sample in any trial."""
    p, z = model.position, model.planarity
    bound = SIGMAS * math.sqrt(p.random_x_mm ** 2 + p.random_y_mm ** 2 + z.rms_mm ** 2)
    bound += p.periodic_x_mm + p.periodic_y_mm
    if planarity_map is not None:
        bound += SIGMAS * z.map_scale * float(np.abs(planarity_map).max())
    return bound


def taylor_order(wavenumber, bound, limit=MAXIMUM_ORDER):
    """The order N of the series for displacements up to `bound` mm."""
    x = wavenumber * bound
    for order in range(1, limit + 1):
        if x ** (order + 1) / math.factorial(order + 1) < TAYLOR_TOLERANCE:
            return order
    raise ValueError("the probe position errors (up to %.3g mm) are too large for the "
                     "Taylor series of the field at the displaced point: %.2g wavelengths; "
                     "position errors of the model must stay well below a wavelength"
                     % (bound, x / (2.0 * math.pi)))


def _correlated_surface(context, rms, correlation, rng):
    """A Gaussian random surface of rms `rms` (exactly, in expectation) with
    correlation exp(-r^2 / (2 L^2)), on the samples."""
    count_y, count_x = context.shape
    if correlation <= 0:
        return rms * rng.standard_normal(context.shape)
    sx, sy = abs(context.step_x), abs(context.step_y)
    # Periodic padding of four correlation lengths keeps the wrap-around
    # correlation below exp(-8).
    py = count_y + int(math.ceil(4.0 * correlation / sy))
    px = count_x + int(math.ceil(4.0 * correlation / sx))
    kx = 2.0 * math.pi * np.fft.fftfreq(px, d=sx)
    ky = 2.0 * math.pi * np.fft.fftfreq(py, d=sy)
    filt = np.exp(-0.25 * correlation ** 2 * (kx[None, :] ** 2 + ky[:, None] ** 2))
    white = rng.standard_normal((py, px))
    surface = np.fft.ifft2(np.fft.fft2(white) * filt).real
    # The variance of filtered unit white noise: mean of |filter|^2.
    scale = rms / math.sqrt(float(np.mean(filt ** 2)))
    return scale * surface[:count_y, :count_x]


def displacements(context, generators):
    """(dx, dy, dz) in mm at every sample from the position terms present
    in `generators` (term name -> numpy Generator)."""
    model = context.model
    p, z = model.position, model.planarity
    shape = context.shape
    dx, dy, dz = np.zeros(shape), np.zeros(shape), np.zeros(shape)
    rng = generators.get("position_random")
    if rng is not None:
        dx += p.random_x_mm * rng.standard_normal(shape)
        dy += p.random_y_mm * rng.standard_normal(shape)
    rng = generators.get("position_periodic")
    if rng is not None:
        phase_x, phase_y = rng.uniform(0.0, 2.0 * math.pi, 2)
        if p.periodic_x_mm > 0:
            dx += p.periodic_x_mm * np.sin(2.0 * math.pi * context.mesh_x
                                           / p.periodic_x_period_mm + phase_x)
        if p.periodic_y_mm > 0:
            dy += p.periodic_y_mm * np.sin(2.0 * math.pi * context.mesh_y
                                           / p.periodic_y_period_mm + phase_y)
    rng = generators.get("planarity_random")
    if rng is not None:
        dz += _correlated_surface(context, z.rms_mm, z.correlation_mm, rng)
    rng = generators.get("planarity_map")
    if rng is not None:
        dz += z.map_scale * rng.standard_normal() * model.planarity_map
    return dx, dy, dz


class PositionErrors:
    """The Taylor series of one scan."""

    def __init__(self, context):
        self.context = context
        model = context.model
        if model.planarity_map is not None and model.planarity_map.shape != context.shape:
            raise ValueError("the planarity map has %d x %d values; the scan has %d x %d "
                             "samples (rows x columns)" % (*model.planarity_map.shape,
                                                           *context.shape))
        self.with_z = model.planarity.rms_mm > 0 or model.planarity_map is not None
        self.wavenumber = context.spectrum.largest_wavenumber()
        bound = displacement_bound(model, model.planarity_map)
        self.model_order = taylor_order(self.wavenumber, bound, MODEL_ORDER) if bound > 0 else 0

    def terms(self, order):
        return [(a, b, n - a - b) for n in range(1, order + 1) for a in range(n + 1)
                for b in range(n + 1 - a) if self.with_z or a + b == n]

    def change(self, dx, dy, dz):
        """(delta vx, delta vy): the field at the displaced points minus the
        field at the samples."""
        spectrum = self.context.spectrum
        change_x = np.zeros(self.context.shape, complex)
        change_y = np.zeros(self.context.shape, complex)
        largest = float(np.max(np.abs(dx) + np.abs(dy) + np.abs(dz)))
        if largest == 0.0:
            return change_x, change_y
        order = taylor_order(self.wavenumber, largest)
        powers = {}

        def power(values, name, n):
            key = (name, n)
            if key not in powers:
                powers[key] = values ** n / math.factorial(n) if n else None
            return powers[key]
        for a, b, c in self.terms(order):
            weight = None
            for values, name, n in ((dx, "x", a), (dy, "y", b), (dz, "z", c)):
                if n:
                    weight = power(values, name, n) if weight is None \
                        else weight * power(values, name, n)
            gx, gy = spectrum.derivative(a, b, c)
            change_x += weight * gx
            change_y += weight * gy
        return change_x, change_y
