"""A numpy reference of the equivalent-source reconstruction with the probe
inside the forward operator, kept beside the tests as an oracle of the field
library's (tavrel.source_reconstruction): its operator is checked here
against a literal sum of exact fields and its adjoint.

Sources: the tangential electric field E_t of the antenna's aperture plane
z = 0 (the plane the scan distance is measured from), sampled on a grid of
its own: by default the scan area at the scan step divided by the smallest
whole number that brings it to half a wavelength or less (a scan at 0.75
wavelengths gets sources at 0.375), or the caller's divisor. By the
equivalence theorem (perfect electric conductor behind the plane) each source
cell radiates as a magnetic dipole M = 2 (E_t x z) dA, exactly (all terms).

Forward operator: what the probe records. The output of channel c at the
scan point P is sum over cells s and source components o of
h_co(P - s) E_o(s), where h_co is the exact response of the mounted probe
(its elementary electric and magnetic dipoles, by reciprocity
V = sum p . E - m . H) to the unit cell: a convolution on the source grid,
applied with FFTs on the zero-padded grid, the adjoint as the correlation.
So the sources explain the probe outputs, and the far field they radiate is
probe-corrected. A probe known by its pattern file enters as elementary
dipoles fitted to that pattern (tavrel.probe.fit_elementary).

Solver: CGLS from zero sources. Stopping rules:
  "discrepancy" (default when the noise is known or can be estimated): the
      first iteration whose residual norm is at most the noise norm
      (rms noise of a sample times the square root of the sample count);
  "stagnation": when the residual has fallen by less than 0.1 % over the
      last five iterations;
  "specified": the rule of the tavrel_srm library (relative residual 0.1 %,
      or from the third iteration on a fall of 0.01 percentage points or
      less, at most 10000 iterations).
Every rule but "specified" also stops at stagnation, when the relative
residual reaches `tolerance` (default 1e-5, 100 dB below the data, beneath
any measurement's noise) and at max_iterations;
`report` says which test stopped it, with the residual of every iteration.
"""

import math
from dataclasses import dataclass, field

import numpy as np

from plane_wave_spectrum_reference import FarFieldSpectrum, planar_sum
from tavrel.constants import SPEED_OF_LIGHT
from tavrel.synth import elementary_fields

RULES = ("discrepancy", "stagnation", "specified")
STAGNATION_WINDOW = 5
STAGNATION_FALL = 1e-3


@dataclass
class SolverReport:
    """How the reconstruction ended: iterations run, the residual norm of
    every iteration (index 0 = the data norm), the relative final residual,
    the rule and the reason it stopped, and the noise the rule used."""

    rule: str
    iterations: int = 0
    residuals: list = field(default_factory=list)
    reason: str = ""
    noise_rms: float = None
    noise_source: str = ""

    @property
    def relative_residual(self):
        return self.residuals[-1] / self.residuals[0] if self.residuals and self.residuals[0] \
            else float("nan")

    def as_dict(self):
        return {"rule": self.rule, "iterations": self.iterations,
                "relative_residual": self.relative_residual, "stop_reason": self.reason,
                "noise_rms": self.noise_rms, "noise_source": self.noise_source}


def default_divisor(step_mm, frequency):
    """Smallest whole number n with step / n at most half a wavelength."""
    half = SPEED_OF_LIGHT / frequency * 1000.0 / 2.0
    return max(1, int(math.ceil(abs(step_mm) / half - 1e-9)))


class SourceReconstruction(FarFieldSpectrum):
    """Sources reconstructed from two probe channels.

    vx, vy: probe outputs (count_y, count_x); x_mm, y_mm: sample coordinates
    (1-D, regular); distance_mm: scan plane above the source plane;
    probe (x channel) and probe_y (y channel, default the same probe turned
    +90 degrees): tavrel.probe probes with an elementary form;
    divisor: (nx, ny) or one number, scan step over source step (default:
    down to half a wavelength); noise_rms: rms noise amplitude of one sample
    in the unit of vx (None: no noise known); rule: see the module text;
    source_region: (x_min, x_max, y_min, y_max) in mm, sources only there
    (default the whole scan area): confining them to the antenna's extent is
    a strong regulariser on coarse or noisy scans."""

    def __init__(self, vx, vy, x_mm, y_mm, distance_mm, frequency, probe, probe_y=None,
                 divisor=None, noise_rms=None, noise_source="given", rule=None,
                 max_iterations=500, tolerance=1e-5, source_region=None, progress=None):
        self.frequency = float(frequency)
        vx, vy = np.asarray(vx, complex), np.asarray(vy, complex)
        self.x_mm, self.y_mm = np.asarray(x_mm, float), np.asarray(y_mm, float)
        ny, nx = vx.shape
        if vy.shape != vx.shape or (ny, nx) != (len(self.y_mm), len(self.x_mm)) \
                or nx < 2 or ny < 2:
            raise ValueError("SourceReconstruction: vx and vy must be (count_y, count_x), "
                             "both counts at least 2")
        step_x, step_y = self.x_mm[1] - self.x_mm[0], self.y_mm[1] - self.y_mm[0]
        if divisor is None:
            divisor = (default_divisor(step_x, frequency), default_divisor(step_y, frequency))
        elif np.isscalar(divisor):
            divisor = (int(divisor), int(divisor))
        self.divisor = (int(divisor[0]), int(divisor[1]))
        if min(self.divisor) < 1:
            raise ValueError("SourceReconstruction: the divisor must be a whole number >= 1")
        qx, qy = self.divisor
        self.source_step = (step_x / qx, step_y / qy)
        self.source_count = ((nx - 1) * qx + 1, (ny - 1) * qy + 1)
        self.source_x = self.x_mm[0] + np.arange(self.source_count[0]) * self.source_step[0]
        self.source_y = self.y_mm[0] + np.arange(self.source_count[1]) * self.source_step[1]
        self.distance_mm = float(distance_mm)
        gx, gy = np.meshgrid(self.source_x, self.source_y)
        if source_region is None:
            self._mask = None
        else:
            x_min, x_max, y_min, y_max = (float(v) for v in source_region)
            self._mask = ((gx >= x_min) & (gx <= x_max) & (gy >= y_min) & (gy <= y_max))
            if not self._mask.any():
                raise ValueError("SourceReconstruction: the source region holds no source cell")
        self.extent_mm = max(np.ptp(self.x_mm), np.ptp(self.y_mm))
        probes = {"x": probe.elementary(), "y": (probe_y or probe).elementary()}
        if probes["x"] is None or probes["y"] is None:
            raise ValueError("source reconstruction needs a probe with an elementary form "
                             "(ideal, a dipole cluster, the open-ended waveguide model or a "
                             "pattern file); this one has none: use the plane-wave method")
        if rule is None:
            rule = "discrepancy" if noise_rms is not None else "stagnation"
        if rule not in RULES:
            raise ValueError("rule must be one of %s, not %r" % (", ".join(RULES), rule))
        if rule == "discrepancy" and noise_rms is None:
            raise ValueError("the discrepancy rule needs the noise level (given or estimated)")
        self._kernels = self._kernel_spectra(probes)
        self.report = SolverReport(rule, noise_rms=noise_rms,
                                   noise_source=noise_source if noise_rms is not None else "")
        self.sources = self._solve(np.stack([vx, vy]), rule, noise_rms, max_iterations,
                                   tolerance, progress)

    # Operator ----------------------------------------------------------------------

    def _kernel_spectra(self, probes):
        mx, my = self.source_count
        sx, sy = self.source_step
        self._fft_shape = (2 * my, 2 * mx)
        ox = np.arange(-(mx - 1), mx) * sx
        oy = np.arange(-(my - 1), my) * sy
        gx, gy = np.meshgrid(ox, oy)
        cell = abs(sx * sy) / 1e6
        # Unit E_t along x and y: M = 2 dA (E_t x z) = -2 dA y^ and +2 dA x^.
        moments = {"x": np.array([[0.0, -2.0 * cell, 0.0]]),
                   "y": np.array([[2.0 * cell, 0.0, 0.0]])}
        spectra = np.empty((2, 2) + self._fft_shape, complex)
        iy = np.arange(-(my - 1), my) % self._fft_shape[0]
        ix = np.arange(-(mx - 1), mx) % self._fft_shape[1]
        for c, channel in enumerate("xy"):
            positions, electric, magnetic = probes[channel].mounted(channel)
            for o, orientation in enumerate("xy"):
                h = np.zeros(gx.shape, complex)
                for r, p, m in zip(positions, electric, magnetic):
                    e, hh = elementary_fields(self.frequency, [[0.0, 0.0, 0.0]], None,
                                              moments[orientation], gx + r[0], gy + r[1],
                                              self.distance_mm + r[2])
                    h += p[0] * e[0] + p[1] * e[1] + p[2] * e[2]
                    if np.any(m):
                        h -= m[0] * hh[0] + m[1] * hh[1] + m[2] * hh[2]
                padded = np.zeros(self._fft_shape, complex)
                padded[np.ix_(iy, ix)] = h
                spectra[c, o] = np.fft.fft2(padded)
        return spectra

    def _samples(self):
        mx, my = self.source_count
        qx, qy = self.divisor
        return slice(0, my, qy), slice(0, mx, qx)

    def forward(self, sources):
        """Probe outputs (2, count_y, count_x) of sources (2, my, mx)."""
        mx, my = self.source_count
        if self._mask is not None:
            sources = sources * self._mask
        s = np.fft.fft2(sources, s=self._fft_shape)
        out = np.fft.ifft2(np.einsum("coyx,oyx->cyx", self._kernels, s))
        rows, cols = self._samples()
        return out[:, rows, cols][:, :, :]

    def adjoint(self, outputs):
        """The adjoint of forward: sources (2, my, mx) from outputs."""
        mx, my = self.source_count
        up = np.zeros((2,) + self._fft_shape, complex)
        rows, cols = self._samples()
        up[:, rows, cols] = outputs
        r = np.fft.fft2(up)
        out = np.fft.ifft2(np.einsum("coyx,cyx->oyx", np.conj(self._kernels), r))[:, :my, :mx]
        return out if self._mask is None else out * self._mask

    # Solver ------------------------------------------------------------------------

    def _solve(self, data, rule, noise_rms, max_iterations, tolerance, progress):
        report = self.report
        cap = 10000 if rule == "specified" else int(max_iterations)
        norm_b = float(np.linalg.norm(data))
        x = np.zeros((2,) + self.source_count[::-1], complex)
        report.residuals = [norm_b]
        if norm_b == 0.0:
            report.reason = "the data are zero"
            return x
        target = noise_rms * math.sqrt(data.size) if rule == "discrepancy" else None
        r = data.copy()
        s = self.adjoint(r)
        p = s.copy()
        gamma = float(np.vdot(s, s).real)
        for iteration in range(1, cap + 1):
            q = self.forward(p)
            qq = float(np.vdot(q, q).real)
            if qq == 0.0 or not math.isfinite(qq):
                report.reason = "the search direction vanished (exact solution or breakdown)"
                break
            alpha = gamma / qq
            x += alpha * p
            r -= alpha * q
            rho = float(np.linalg.norm(r))
            report.residuals.append(rho)
            report.iterations = iteration
            if progress is not None:
                progress(iteration, rho / norm_b)
            if not math.isfinite(rho):
                report.reason = "the residual is not a number"
                break
            if rule == "specified":
                previous = report.residuals[-2]
                if rho / norm_b <= 1e-3:
                    report.reason = "relative residual at most 0.1 %"
                    break
                if iteration >= 3 and (previous - rho) / norm_b <= 1e-4:
                    report.reason = "residual fell by 0.01 percentage points or less"
                    break
            else:
                if target is not None and rho <= target:
                    report.reason = ("discrepancy principle: residual %.4g at or below the "
                                     "noise norm %.4g" % (rho, target))
                    break
                if rho <= tolerance * norm_b:
                    report.reason = "converged: relative residual at most %g" % tolerance
                    break
                if iteration > STAGNATION_WINDOW and \
                        rho > (1.0 - STAGNATION_FALL) * report.residuals[-1 - STAGNATION_WINDOW]:
                    report.reason = ("the residual no longer falls (less than %g %% over %d "
                                     "iterations)" % (100 * STAGNATION_FALL, STAGNATION_WINDOW))
                    break
            s = self.adjoint(r)
            gamma_new = float(np.vdot(s, s).real)
            p = s + (gamma_new / gamma) * p
            gamma = gamma_new
        else:
            report.reason = "iteration cap (%d) reached" % cap
        return x

    # Radiation ---------------------------------------------------------------------

    def _far_field(self, theta, phi):
        k = self.wavenumber
        st, ct, sp, cp = np.sin(theta), np.cos(theta), np.sin(phi), np.cos(phi)
        kx, ky = k * st * cp, k * st * sp
        cell = abs(self.source_step[0] * self.source_step[1]) / 1e6
        ax = cell * planar_sum(self.sources[0], self.source_x, self.source_y, kx, ky)
        ay = cell * planar_sum(self.sources[1], self.source_x, self.source_y, kx, ky)
        factor = 1j * k / (2.0 * math.pi)
        return factor * (ax * cp + ay * sp), factor * ct * (ay * cp - ax * sp)
