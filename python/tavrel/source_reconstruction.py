"""Equivalent-source reconstruction of two probe channels, computed by the
field library (libtavrel_field): CGLS on the exact near-zone operator of a
sheet of cells in the aperture plane z = 0, with the probe inside the
forward operator (tavrelFieldSetProbe: the exact output of each mounted
channel's elementary dipoles for a unit source of each cell), so that the
sources explain the probe outputs and the far field they radiate is the
probe-corrected one. A probe known by its pattern file enters as the
elementary dipoles fitted to it (tavrel.probe.fit_elementary).

Sources on a grid of their own (TAVREL_FIELD_OPTION_SOURCE_DIVISOR): the
scan step divided by a whole number, by default the smallest that brings it
to half a wavelength or less (a scan at 0.75 wavelengths gets cells 0.375
apart), or the caller's divisor.

Coarse scans (steps above half a wavelength) cannot tell a beam from its
alias, a direction whose transverse wavenumber differs by a multiple of
2 pi / step. From zero sources CGLS shares the power between the two (the
sources of least norm). source_region, (x_min, x_max, y_min, y_max) mm,
confines the sources to the antenna's extent (region_for_antenna: its size
with a wavelength of margin on each side), and with it the reconstruction
starts by default from the scan's aperture field (start="aperture": the
visible spectrum of the scan propagated back to the aperture), so that
where the data do not decide it keeps the plane-wave method's assumption of
no spectrum beyond the sampling band, and fits the rest.

Stopping rules, by the field library's names (TAVREL_FIELD_RULE_*; the
one vocabulary of the package and the command line):
  "discrepancy" (default when the noise is known or estimated): the first
      iteration whose residual norm is at most the noise norm (rms noise of
      a sample times the square root of twice the sample count);
  "no-longer-falls" (also taken by its earlier name "stagnation"): when the
      residual has fallen by less than 0.1 % over the last five iterations;
  "library" (also taken by its earlier name "specified"): the rule of
      the tavrel_srm library (relative residual 0.1 %, or from the third
      iteration on a fall of 0.01 percentage points or less, at most 10000
      iterations).
Every rule but "library" also stops when the residual no longer falls, at
a relative residual of 1e-5 (100 dB below the data) and at max_iterations;
`report` says which test stopped it, with the residual of every iteration.
Degrees and millimetres here; the library's SI units inside.
"""

import math
from dataclasses import dataclass, field

import numpy as np

from ._native import field_native
from .constants import SPEED_OF_LIGHT
from .plane_wave_transform import LibraryFarField, channel_elements

STOPPING_RULES = ("library", "discrepancy", "no-longer-falls")
EARLIER_NAMES = {"specified": "library", "stagnation": "no-longer-falls"}
RULES = STOPPING_RULES + tuple(EARLIER_NAMES)   # every word taken


def stopping_rule(word):
    """The field library's name of a stopping rule (or of its earlier name);
    None stays None."""
    if word is None:
        return None
    name = EARLIER_NAMES.get(word, word)
    if name not in STOPPING_RULES:
        raise ValueError("the stopping rule must be one of %s, not %r"
                         % (", ".join(STOPPING_RULES), word))
    return name


@dataclass
class SolverReport:
    """How the reconstruction ended: iterations run, the relative residual
    (percent) of every iteration, the rule and the reason it stopped, and
    the noise the rule used."""

    rule: str
    iterations: int = 0
    residuals: list = field(default_factory=list)
    reason: str = ""
    noise_rms: float = None
    noise_source: str = ""
    start: str = "zero"
    source_region: tuple = None

    @property
    def relative_residual(self):
        return self.residuals[-1] / 100.0 if self.residuals else float("nan")

    def as_dict(self):
        return {"rule": self.rule, "iterations": self.iterations,
                "relative_residual": self.relative_residual, "stop_reason": self.reason,
                "noise_rms": self.noise_rms, "noise_source": self.noise_source,
                "start": self.start,
                "source_region_mm": None if self.source_region is None
                else list(self.source_region)}


def region_for_antenna(size_mm, centre_mm, frequency, margin_wavelengths=1.0):
    """The source region (x_min, x_max, y_min, y_max) mm of an antenna
    size_mm = (x, y) centred at centre_mm, with margin_wavelengths on each
    side for the field at its rim (the aperture field of the outermost
    elements spreads about a wavelength beyond them)."""
    margin = margin_wavelengths * SPEED_OF_LIGHT / frequency * 1000.0
    (sx, sy), (cx, cy) = size_mm, centre_mm
    if not (np.isfinite([sx, sy, cx, cy]).all() and sx >= 0 and sy >= 0):
        raise ValueError("the antenna size must be two numbers >= 0 mm, not %r" % (size_mm,))
    return (cx - sx / 2 - margin, cx + sx / 2 + margin, cy - sy / 2 - margin,
            cy + sy / 2 + margin)


def region_for_scan(size_mm, measurement):
    """region_for_antenna for an antenna of size_mm = (x, y) centred under
    the scan of `measurement`."""
    return region_for_antenna(size_mm, (float(measurement.x[0] + measurement.x[-1]) / 2,
                                        float(measurement.y[0] + measurement.y[-1]) / 2),
                              measurement.frequency)


def library_stopping_rule(method, rule, noise_level_db, measurement, vx, vy):
    """The field library's stopping rule and noise level (V/m) for method
    srm without a probe: stopping_rule as given (stagnation is the library's
    "no-longer-falls"), the noise from noise_level_db (dB of the largest
    sample) or estimated from the data vx, vy for the discrepancy rule;
    (None, None) for pw or when neither is given."""
    if method != "srm" or (rule is None and noise_level_db is None):
        return None, None
    from . import scan_validity
    how = "given"
    if noise_level_db is not None:
        peak = max(np.abs(vx).max(), np.abs(vy).max())
        noise = peak * 10.0 ** (noise_level_db / 20.0)
    else:
        noise, how = scan_validity.estimate_noise(vx, vy, measurement.step_x, measurement.step_y,
                                                  measurement.scan_distance,
                                                  measurement.frequency)
    rule = stopping_rule(rule) or "discrepancy"
    if rule == "discrepancy" and noise is None:
        raise ValueError("the discrepancy rule needs a noise level: %s; give --noise-level"
                         % how)
    return rule, noise


def default_divisor(step_mm, frequency):
    """Smallest whole number n with step / n at most half a wavelength."""
    half = SPEED_OF_LIGHT / frequency * 1000.0 / 2.0
    return max(1, int(math.ceil(abs(step_mm) / half - 1e-9)))


class SourceReconstruction(LibraryFarField):
    """Sources reconstructed from two probe channels by the field library.

    vx, vy: probe outputs (count_y, count_x); x_mm, y_mm: sample coordinates
    (1-D, ascending, evenly spaced); distance_mm: scan plane above the
    source plane; probe (x channel) and probe_y (y channel, default the same
    probe turned +90 degrees): tavrel.probe probes with an elementary form;
    divisor: one whole number 1 ... 16, scan step over source step on both
    axes (default: the smallest that brings both to half a wavelength);
    noise_rms: rms noise amplitude of one sample in the unit of vx (None: no
    noise known); rule: see the module text; start: "aperture" or "zero"
    (default: "aperture" with a source region, else "zero");
    source_region: (x_min, x_max, y_min, y_max) mm or None (the whole
    sheet)."""

    def __init__(self, vx, vy, x_mm, y_mm, distance_mm, frequency, probe, probe_y=None,
                 divisor=None, noise_rms=None, noise_source="given", rule=None,
                 max_iterations=500, library=None, start=None, source_region=None):
        self.frequency = float(frequency)
        vx, vy = np.asarray(vx, complex), np.asarray(vy, complex)
        x, y = np.asarray(x_mm, float), np.asarray(y_mm, float)
        if vy.shape != vx.shape or vx.shape != (len(y), len(x)) or len(x) < 2 or len(y) < 2:
            raise ValueError("SourceReconstruction: vx and vy must be (count_y, count_x), "
                             "both counts at least 2")
        step_x, step_y = x[1] - x[0], y[1] - y[0]
        if divisor is None:
            divisor = max(default_divisor(step_x, frequency), default_divisor(step_y, frequency))
        elif not np.isscalar(divisor):
            if len(set(int(d) for d in divisor)) != 1:
                raise ValueError("SourceReconstruction: the library takes one divisor for "
                                 "both axes")
            divisor = int(divisor[0])
        if int(divisor) != divisor or not 1 <= int(divisor) <= 16:
            raise ValueError("SourceReconstruction: the divisor must be a whole number "
                             "1 ... 16, not %r" % (divisor,))
        self.divisor = (int(divisor), int(divisor))
        rule = stopping_rule(rule) or ("discrepancy" if noise_rms is not None
                                       else "no-longer-falls")
        if rule == "discrepancy" and noise_rms is None:
            raise ValueError("the discrepancy rule needs the noise level (given or estimated)")
        if start is None:
            start = "zero" if source_region is None else "aperture"
        if start not in field_native.INITIAL_SOURCES:
            raise ValueError("start must be one of %s, not %r"
                             % (", ".join(field_native.INITIAL_SOURCES), start))
        self.start = start
        if source_region is not None:
            source_region = tuple(float(v) for v in source_region)
            if len(source_region) != 4 or np.isnan(source_region).any() \
                    or source_region[0] > source_region[1] or source_region[2] > source_region[3]:
                raise ValueError("source_region must be (x_min, x_max, y_min, y_max) mm with "
                                 "each minimum at most its maximum, not %r" % (source_region,))
        self.source_region = source_region
        elements = channel_elements(probe, probe_y)
        self._transform = t = field_native.FieldTransform("srm", library)
        t.set_option(field_native.OPTION_SOURCE_DIVISOR, self.divisor[0])
        t.set_option(field_native.OPTION_INITIAL_SOURCES, field_native.INITIAL_SOURCES[start])
        if source_region is not None:
            t.set_source_region(*(v / 1000.0 for v in source_region))
        t.set_option(field_native.OPTION_STOPPING_RULE,
                     field_native.STOPPING_RULES[rule])
        if rule != "library":
            t.set_option(field_native.OPTION_MAXIMUM_ITERATIONS, int(max_iterations))
        if noise_rms is not None and noise_rms > 0:
            t.set_option(field_native.OPTION_NOISE_LEVEL, float(noise_rms))
        t.set_grid(len(x), len(y), x[0] / 1000.0, y[0] / 1000.0, step_x / 1000.0,
                   step_y / 1000.0, float(distance_mm) / 1000.0)
        t.set_probe(*elements)
        t.set_near_field(self.frequency, vx, vy)
        t.execute()
        self._power = t.radiated_power()
        count_x, count_y, cell_x, cell_y = t.source_grid()
        self.source_count = (count_x, count_y)
        self.source_step = (cell_x * 1000.0, cell_y * 1000.0)
        self.source_x = x[0] + np.arange(count_x) * self.source_step[0]
        self.source_y = y[0] + np.arange(count_y) * self.source_step[1]
        sx, sy = t.sources()
        self.sources = np.stack([sx.reshape(count_y, count_x), sy.reshape(count_y, count_x)])
        self.report = SolverReport(rule, t.iteration_count(), list(t.residuals()),
                                   field_native.STOP_REASONS[t.stop_reason()],
                                   noise_rms, noise_source if noise_rms is not None else "",
                                   start, source_region)
