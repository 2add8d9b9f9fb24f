"""Calibration of the uncertainty against the truth: an exact dipole-array
scan, drawn many times with errors from the model (outer draws); each draw
is what a range would have measured, and gets the uncertainty run it would
get (inner trials); the 95 % intervals must then contain the error-free
result in 95 % of the draws.

A worker task (draw_coverage) takes a block of outer draws and returns, per
draw, whether each figure's interval and each direction's band holds the
error-free value."""

import math

import numpy as np

from tavrel import measurement, synth
from tavrel.uncertainty import TransformSettings, parse_model, run_uncertainty
from tavrel.uncertainty.context import PerturbationContext
from tavrel.uncertainty.perturbation import Perturbation
from tavrel.uncertainty.trial_transform import ScanGeometry, TrialTransform
from tavrel.uncertainty.trials import generators

FREQUENCY = 10e9
# A map of 2 x 2.5 degree steps: coarser maps make the sidelobe figure, a
# maximum over the interpolated cut, too rough a function of the field.
SETTINGS = TransformSettings(theta_count=81, phi_count=73)
# Every random term at a size where it matters but leaves the figures
# close to linear in the errors.
MODEL = """
seed = 1
[position]
random_x_mm = 0.1
random_y_mm = 0.1
periodic_x_mm = 0.1
periodic_x_period_mm = 20.0
periodic_y_mm = 0.05
periodic_y_period_mm = 35.0
[planarity]
rms_mm = 0.1
correlation_mm = 40.0
[noise]
level_db = -45.0
amplitude_db = 0.05
phase_deg = 0.5
[drift]
amplitude_db = 0.1
phase_deg = 1.0
walk_amplitude_db = 0.05
walk_phase_deg = 0.5
[receiver]
nonlinearity_db_per_db = 0.002
leakage_db = -55.0
[reflections]
level_db = -40.0
[cable]
phase_deg = 1.0
amplitude_db = 0.05
[probe]
gain_db = 0.05
mismatch_db = 0.03
polarisation_ratio_db = -30.0
pattern_db = 0.2
"""
# Figures that the calibration checks: every one that the summary computes
# and that is finite for this antenna.
FIGURES = ("peak_directivity_dbi", "radiated_power_dbm", "beam_theta_deg", "beam_phi_deg",
           "beam_azimuth_deg", "beam_elevation_deg", "beamwidth_theta_plane_deg",
           "beamwidth_phi_plane_deg", "first_sidelobe_theta_plane_db",
           "first_sidelobe_phi_plane_db", "first_sidelobe_db", "cross_polar_discrimination_db",
           "circular_cross_polar_discrimination_db", "axial_ratio_at_peak_db",
           "phase_centre_x_mm", "phase_centre_y_mm", "phase_centre_z_mm")
WITHIN_DB = 20.0


def antenna():
    """A 6 x 6 array steered to theta 12, phi 30 degrees, its elements
    elliptically polarised (axial ratio about 8 dB), so that every figure
    is finite and smooth."""
    array = synth.steered_array(FREQUENCY, 6, 6, theta=12.0, phi=30.0)
    array.moments = array.moments[:, :1] * np.array([[1.0, 0.4j, 0.0]])
    return array


def exact_scan(count=25):
    wavelength = synth.wavelength_mm(FREQUENCY)
    grid = synth.ScanGrid(count, count, wavelength / 2, wavelength / 2, 3 * wavelength)
    ex, ey = antenna().scan(grid)
    return measurement.NearFieldMeasurement.from_grid(grid, ex, ey, FREQUENCY, "calibration")


def truth(scan):
    """The error-free figures and directivity map."""
    with TrialTransform(SETTINGS, ScanGeometry.of(scan)) as transform:
        return transform.run(scan.ex, scan.ey)


def draw_coverage(first, last, inner_trials, outer_seed=12345, count=25):
    """For outer draws first ... last - 1: (figure hits (draws, figures),
    direction hits (draws, directions), the directions' mask)."""
    scan = exact_scan(count)
    model = parse_model(MODEL)
    figures, true_map = truth(scan)
    mask = true_map >= np.max(true_map) - WITHIN_DB
    geometry = ScanGeometry.of(scan)
    context = PerturbationContext(scan.ex, scan.ey, geometry.x, geometry.y,
                                  geometry.scan_distance, FREQUENCY, model)
    terms = model.active_terms()
    perturbation = Perturbation(context, terms)
    figure_hits = np.zeros((last - first, len(FIGURES)), bool)
    direction_hits = np.zeros((last - first, int(mask.sum())), bool)
    for n, draw in enumerate(range(first, last)):
        vx, vy = perturbation.scan(generators(outer_seed, draw, terms))
        measured = measurement.NearFieldMeasurement(FREQUENCY, scan.step_x, scan.step_y,
                                                    scan.scan_distance, vx, vy, scan.x0,
                                                    scan.y0)
        result = run_uncertainty(measured, model, SETTINGS, trials=inner_trials,
                                 seed=1_000_003 + draw, workers=1, threads=1, budget=False)
        for k, name in enumerate(FIGURES):
            low, high = result.figures[name]["interval_95"]
            value = figures[name]
            if name == "beam_phi_deg":
                value = result.figures[name]["nominal"] + (
                    (value - result.figures[name]["nominal"] + 180.0) % 360.0 - 180.0)
            figure_hits[n, k] = low <= value <= high
        inside = (result.band_low <= true_map) & (true_map <= result.band_high)
        direction_hits[n] = inside[mask]
    return figure_hits, direction_hits, mask


def binomial_spread(coverage, draws):
    return math.sqrt(coverage * (1.0 - coverage) / draws)
