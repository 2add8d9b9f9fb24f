"""A probe-corrected transformation of a measurement file with either method,
the scan's validity checks, and its output files.

The channels of the file (the columns amplitude_x/phase_x and
amplitude_y/phase_y) are taken as the probe's x- and y-channel outputs,
mounted as tavrel.probe describes; with the ideal probe they are Ex and Ey.
"""

import math
import time
from dataclasses import dataclass, field
from pathlib import Path

import numpy as np

from . import probe as probes, scan_validity
from .constants import FREE_SPACE_IMPEDANCE, SECTOR_LIMIT_DEG
from .io import export
from .patterns.beam import beam_summary, peak
from .gain import field_unit
from .patterns.centre_and_pointing import CentreAndPointing, centre_and_pointing_summary
from .plane_wave_transform import PlaneWaveTransform
from .plots import far_field as plot
from .source_reconstruction import SourceReconstruction

TIME_CONVENTIONS = ("+jwt", "-jwt")


@dataclass
class FieldMap(CentreAndPointing):
    """A far-field map [theta, phi] (signed theta, phi 0..180 degrees) of
    complex E_theta, E_phi (volts for V/m fields, r E exp(+j k r), time
    factor exp(+j omega t)) and its directivity (dBi, by the spectrum
    quadrature), with what the plot functions need."""

    method: str
    theta_deg: np.ndarray
    phi_deg: np.ndarray
    e_theta: np.ndarray
    e_phi: np.ndarray
    directivity: np.ndarray
    radiated_power_dbm: float
    elapsed: float = 0.0
    frequency: float = None

    @property
    def theta(self):
        return np.radians(self.theta_deg)

    @property
    def phi(self):
        return np.radians(self.phi_deg)

    @property
    def shape(self):
        return self.directivity.shape

    def uv(self):
        t, p = np.meshgrid(self.theta, self.phi, indexing="ij")
        return np.sin(t) * np.cos(p), np.sin(t) * np.sin(p)

    def peak(self, values=None):
        return peak(self.theta_deg, self.phi_deg, self.directivity if values is None else values)

    def column(self, phi_deg):
        return int(np.argmin(np.abs(self.phi_deg - phi_deg)))

    def part(self, values):
        """Directivity (dBi) of one part of the field, |values|^2 of the total."""
        total = np.abs(self.e_theta) ** 2 + np.abs(self.e_phi) ** 2
        with np.errstate(divide="ignore", invalid="ignore"):
            return self.directivity + 10.0 * np.log10(np.abs(values) ** 2 / total)

    @property
    def axial_ratio_db(self):
        """Axial ratio of the polarisation ellipse, dB, from the complex field."""
        rhcp = np.abs(self.e_theta + 1j * self.e_phi)
        lhcp = np.abs(self.e_theta - 1j * self.e_phi)
        with np.errstate(divide="ignore", invalid="ignore"):
            return 20.0 * np.log10((rhcp + lhcp) / np.abs(rhcp - lhcp))


@dataclass
class CorrectedTransformation:
    measurement: object
    far_field: FieldMap
    probe_name: str
    probe_y_name: str
    valid_angle: dict
    antenna_size_mm: tuple
    antenna_size_source: str
    time_convention: str
    time_convention_test: dict
    warnings: list = field(default_factory=list)
    solver: object = None
    weights: str = None
    probe_fit_misfit: float = None
    decisions: object = None

    def summary(self):
        far = self.far_field
        m = self.measurement
        result = {
            "method": far.method,
            "probe_correction": True,
            "probe": self.probe_name,
            "probe_y": self.probe_y_name,
            "frequency_hz": m.frequency,
            "scan": "%d x %d samples, steps %g x %g mm, %g mm from the antenna"
                    % (m.count_x, m.count_y, m.step_x, m.step_y, m.scan_distance),
            "theta_count": far.shape[0],
            "phi_count": far.shape[1],
            "radiated_power_dbm": far.radiated_power_dbm,
            "valid_angle_deg": self.valid_angle["deg"],
            "valid_angle_x_deg": self.valid_angle["x_deg"],
            "valid_angle_y_deg": self.valid_angle["y_deg"],
            "antenna_size_mm": list(self.antenna_size_mm),
            "antenna_size_source": self.antenna_size_source,
            "time_convention": self.time_convention,
            "time_convention_test": self.time_convention_test,
            "warnings": self.warnings,
            "far_field_seconds": far.elapsed,
        }
        if self.weights:
            result["scan_weights"] = self.weights
        if self.decisions is not None:
            result["decisions"] = self.decisions.as_dict()
        if self.probe_fit_misfit is not None:
            result["probe_fit_misfit"] = self.probe_fit_misfit
        if self.solver is not None:
            result["solver"] = self.solver.as_dict()
            result["iterations"] = self.solver.iterations
            result["final_residual"] = self.solver.relative_residual
        result.update(beam_summary(far.theta_deg, far.phi_deg, far.directivity))
        result.update(centre_and_pointing_summary(far))
        return export._clean(field_unit.relabel_summary(result, m.field_unit))


@dataclass
class ScanChecks:
    """The channels in exp(+j omega t) and what the scan's validity checks found."""

    vx: np.ndarray
    vy: np.ndarray
    valid_angle: dict
    antenna_size: tuple
    size_source: str
    convention: dict
    warnings: list

    def summary(self, time_convention):
        return export._clean({
            "valid_angle_deg": self.valid_angle["deg"],
            "valid_angle_x_deg": self.valid_angle["x_deg"],
            "valid_angle_y_deg": self.valid_angle["y_deg"],
            "antenna_size_mm": list(self.antenna_size),
            "antenna_size_source": self.size_source,
            "time_convention": time_convention,
            "time_convention_test": self.convention,
            "warnings": self.warnings})


def scan_checks(measurement, time_convention="+jwt", antenna_size=None):
    """Conjugates exp(-j omega t) data, tests the time convention, warns of
    coarse steps (with the aliasing level) and finds the valid angle from the
    scan extent and the antenna size (given, or estimated)."""
    if time_convention not in TIME_CONVENTIONS:
        raise ValueError("time convention must be +jwt or -jwt, not %r" % time_convention)
    m = measurement
    vx, vy = np.asarray(m.ex, complex), np.asarray(m.ey, complex)
    if time_convention == "-jwt":
        vx, vy = np.conj(vx), np.conj(vy)
    args = (m.step_x, m.step_y, m.scan_distance, m.frequency)
    warnings = []
    convention = scan_validity.time_convention_test(vx, vy, *args)
    if convention["looks_conjugated"]:
        warnings.append("the data look like the other time convention (radial phase test "
                        "score %.3f < 0: phases rise away from the beam centre); %s"
                        % (convention["score"], "pass --time-convention -jwt if they are "
                           "exp(-j omega t) data" if time_convention == "+jwt"
                           else "they may be exp(+j omega t) data after all"))
    warnings += [w["message"] for w in scan_validity.sampling_warnings(vx, vy, m.step_x,
                                                                       m.step_y, m.frequency)]
    if antenna_size is None:
        size = scan_validity.antenna_extent(vx, vy, *args)
        size_source = "estimated from the back-propagated aperture field"
    else:
        size = tuple(float(v) for v in antenna_size)
        size_source = "given"
    scan_extent = (abs(m.step_x) * (m.count_x - 1), abs(m.step_y) * (m.count_y - 1))
    valid = scan_validity.valid_angle(scan_extent, size, m.scan_distance)
    return ScanChecks(vx, vy, valid, tuple(size), size_source, convention, warnings)


def _say(progress, text):
    if progress:
        import sys
        print("tavrel: " + text, file=sys.stderr, flush=True)


def corrected_transform(measurement, method="pw", probe="ideal", probe_y=None,
                        time_convention=None, antenna_size=None, noise_level_db=None,
                        rule=None, weights=None, source_divisor=None,
                        theta_count=161, phi_count=181, max_iterations=500, progress=False,
                        antenna_centre=None):
    """Probe-corrected far-field map of a NearFieldMeasurement.

    probe, probe_y: a tavrel.probe.Probe or a word of probe_from_word
    ("ideal", "oewg:WR90", a pattern file); probe_y defaults to the x-channel
    probe turned +90 degrees. time_convention: "+jwt" or "-jwt" (the data
    are conjugated on reading; every output stays exp(+j omega t)), a
    tavrel.decisions.Decision, or None to decide by the radial phase test.
    antenna_size, antenna_centre: (x, y) mm for the valid angle and the
    region of the source reconstruction's sources, else estimated from the
    back-propagated aperture field (tavrel.decisions.source_region).
    noise_level_db: rms noise of a sample relative to the largest sample, dB
    (else estimated where the sampling allows). rule: the source
    reconstruction's stopping rule (default: discrepancy where the noise is
    known, otherwise stagnation). weights: the plane-wave sum's (default
    decided from the scan's edge field, tavrel.decisions.sample_weights)."""
    from . import decisions
    from .decisions import (channels, power_region, sample_weights, source_region,
                            time_convention as conventions)
    if method not in ("pw", "srm"):
        raise ValueError("method must be pw or srm, not %r" % method)
    m = measurement
    if not isinstance(time_convention, decisions.Decision):
        time_convention = conventions.decide(m.ex, m.ey, m.step_x, m.step_y, m.scan_distance,
                                             m.frequency, time_convention)
    made = decisions.Decisions([time_convention])
    time_convention = time_convention.value
    frequency = m.frequency
    checks = scan_checks(m, time_convention, antenna_size)
    vx, vy = checks.vx, checks.vy
    measured = made.add(channels.decide(vx, vy))
    if len(measured.value) == 1:
        present = measured.value[0]
        missing = "y" if present == "x" else "x"
        checks.warnings.append(
            "only the %s channel was measured: the probe's principal polarisation is taken "
            "along the scan's %s axis (the file's component, or --component) and the %s "
            "channel's output as zero, which the correction assumes of the field; polarisation "
            "figures are not measured" % (present, present, missing))
    args = (m.step_x, m.step_y, m.scan_distance, frequency)
    x_probe = probe if isinstance(probe, probes.Probe) else probes.probe_from_word(probe, frequency)
    y_probe = None
    if probe_y is not None:
        y_probe = probe_y if isinstance(probe_y, probes.Probe) \
            else probes.probe_from_word(probe_y, frequency)
    started = time.perf_counter()
    solver = None
    if method == "pw":
        weights = made.add(sample_weights.decide(vx, vy, weights)).value
        transform = PlaneWaveTransform(vx, vy, m.x, m.y, m.scan_distance, frequency, x_probe,
                                       y_probe, weights)
    else:
        peak_sample = max(np.abs(vx).max(), np.abs(vy).max())
        if noise_level_db is not None:
            noise, noise_source = peak_sample * 10.0 ** (noise_level_db / 20.0), "given"
        else:
            noise, how = scan_validity.estimate_noise(vx, vy, *args)
            noise_source = how
            if noise is None and rule == "discrepancy":
                raise ValueError("the discrepancy rule needs a noise level: %s; give "
                                 "--noise-level" % how)
        # With a probe the sources explain the probe outputs; an estimated
        # extent (of the uncorrected image) confines them only when asked.
        given_extent = antenna_size is not None or antenna_centre is not None
        region = made.add(source_region.decide(vx, vy, float(m.x[0]), float(m.y[0]),
                                               float(m.x[1] - m.x[0]), float(m.y[1] - m.y[0]),
                                               m.scan_distance, frequency, antenna_size,
                                               antenna_centre,
                                               None if given_extent else False)).value
        _say(progress, "source reconstruction of %d x %d samples ..." % (m.count_x, m.count_y))
        transform = SourceReconstruction(vx, vy, m.x, m.y, m.scan_distance, frequency, x_probe,
                                         y_probe, source_divisor, noise, noise_source, rule,
                                         max_iterations, source_region=region)
        solver = transform.report
        made.add(decisions.Decision("stopping_rule", solver.rule,
                                    "given" if rule is not None else
                                    "stop at the noise (discrepancy principle)"
                                    if solver.rule == "discrepancy" else
                                    "fallback: no noise level to stop at, so the "
                                    "reconstruction stops where the residual no longer falls",
                                    given=rule is not None))
        _say(progress, "%d iterations, %s" % (solver.iterations, solver.reason))
    theta = np.linspace(-SECTOR_LIMIT_DEG, SECTOR_LIMIT_DEG, theta_count)
    phi = np.linspace(0.0, 180.0, phi_count)
    confined = method == "srm" and transform.source_region is not None
    counted = made.add(power_region.decide(method, m.step_x, m.step_y, frequency, confined))
    if counted.value == "principal zone":
        power = power_region.zone_power(
            lambda t, p: transform.far_field(np.degrees(t), np.degrees(p)), m.step_x, m.step_y,
            abs(m.step_x) * (m.count_x - 1), abs(m.step_y) * (m.count_y - 1), frequency)
    else:
        power = transform.radiated_power()
    e_theta, e_phi = transform.far_field(theta[:, None], phi[None, :])
    intensity = (np.abs(e_theta) ** 2 + np.abs(e_phi) ** 2) / (2.0 * FREE_SPACE_IMPEDANCE)
    with np.errstate(divide="ignore"):
        directivity = 10.0 * np.log10(4.0 * math.pi * intensity / power)
        power_dbm = 10.0 * math.log10(power) + 30.0 if power > 0 else float("-inf")
    far = FieldMap(method, theta, phi, e_theta, e_phi, directivity, power_dbm,
                   time.perf_counter() - started, frequency)
    # Both methods take pattern files as the elementary dipoles fitted to them.
    misfits = [p.fit_misfit for p in (x_probe, y_probe) if isinstance(p, probes.PatternProbe)]
    misfit = max(misfits) if misfits else None
    if misfit is not None and misfit > probes.FIT_TOLERANCE:
        checks.warnings.append("the probe pattern is matched by elementary dipoles only to "
                               "%.2g relative rms; the probe correction is that approximate"
                               % misfit)
    return CorrectedTransformation(m, far, x_probe.name, (y_probe or x_probe).name,
                                   checks.valid_angle, checks.antenna_size, checks.size_source,
                                   time_convention, checks.convention, checks.warnings, solver,
                                   weights if method == "pw" else None, misfit, made)


def write_far_field_csv(path, result):
    far = result.far_field
    theta, phi = np.meshgrid(far.theta_deg, far.phi_deg, indexing="ij")
    valid = (np.abs(theta) <= result.valid_angle["deg"]).astype(int)
    columns = [("theta_deg", theta), ("phi_deg", phi), ("directivity_dbi", far.directivity),
               ("theta_dbi", far.part(far.e_theta)), ("phi_dbi", far.part(far.e_phi)),
               ("e_theta_re", far.e_theta.real), ("e_theta_im", far.e_theta.imag),
               ("e_phi_re", far.e_phi.real), ("e_phi_im", far.e_phi.imag),
               ("inside_valid_angle", valid)]
    export._write_rows(path, [(name, np.ravel(values), "%.10g" if name.startswith("e_") else "%.7g")
                              for name, values in columns])


def write_outputs(result, directory, exact=None, extra=None):
    """far_field.csv, summary.json (with the entries of `extra` added) and
    the plots (valid angle marked) in `directory`; returns the paths."""
    directory = Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    far = result.far_field
    valid = result.valid_angle["deg"]
    from .transform import figure_label
    label = "%s, probe-corrected (%s)" % (figure_label(result.measurement, far.method),
                                          result.probe_name)
    paths = [directory / "far_field.csv", directory / "summary.json",
             directory / "directivity_map.png", directory / "principal_cuts.png",
             directory / "axial_ratio.png"]
    write_far_field_csv(paths[0], result)
    summary = result.summary()
    summary.update(extra or {})
    export.write_summary_json(paths[1], summary)
    plot.directivity_map(far, paths[2], valid_angle_deg=valid, label=label)
    plot.principal_cuts(far, paths[3], exact=exact, label=label, valid_angle_deg=valid)
    made = result.decisions
    if made is not None and "channels" in made and len(made["channels"].value) == 1:
        paths.pop()   # one channel measured: no ellipse to draw
    else:
        plot.axial_ratio_map(far, paths[4], valid_angle_deg=valid, label=label)
    return paths
