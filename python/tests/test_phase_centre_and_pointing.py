"""Phase centre and beam pointing: on exact far-field maps (the algorithm
alone) and through both methods' transforms, with and without probe
correction, of exact scans."""


import numpy as np
import pytest

from conftest import FREQUENCY, METHODS, WAVELENGTH
from tavrel import probe as probes
from tavrel import synth
from tavrel.grid import ScanGrid
from tavrel.corrected_transform import corrected_transform
from tavrel.measurement import NearFieldMeasurement
from tavrel.patterns.beam_pointing import beam_pointing
from tavrel.patterns.phase_centre import phase_centre
from tavrel.transform import transform

THETA = np.linspace(-80, 80, 161)
PHI = np.linspace(0, 180, 181)


def displaced(antenna, offset_wavelengths):
    offset = np.asarray(offset_wavelengths) * WAVELENGTH
    positions = antenna.positions + offset
    return synth.DipoleArray(antenna.frequency, positions, antenna.moments,
                             antenna.name + " displaced"), offset


def exact_map(antenna, theta=THETA, phi=PHI):
    t, p = np.meshgrid(np.radians(theta), np.radians(phi), indexing="ij")
    return antenna.far_field(t, p)


def coordinates(centre):
    return np.array([np.nan if v is None else v for v in (centre.x_mm, centre.y_mm,
                                                           centre.z_mm)])


@pytest.mark.parametrize("polarisation, offset", [
    (0.0, (0.31, -0.22, -0.27)),
    (30.0, (-1.3, 0.8, 0.45)),        # several turns of phase across the beam
    ("rhcp", (0.0, 0.5, -0.6)),
])
def test_phase_centre_of_exact_maps(polarisation, offset):
    antenna, r0 = displaced(synth.planar_array(FREQUENCY, 3, 3, polarisation=polarisation),
                            offset)
    centres = phase_centre(THETA, PHI, *exact_map(antenna), FREQUENCY)
    expected = {"xz": [r0[0], np.nan, r0[2]], "yz": [np.nan, r0[1], r0[2]], "3d": r0}
    for name, centre in centres.items():
        np.testing.assert_allclose(coordinates(centre), expected[name], atol=1e-6 * WAVELENGTH)
        assert centre.residual_rms_deg < 1e-6 and centre.samples > 10


def test_phase_centre_edges():
    antenna, _ = displaced(synth.planar_array(FREQUENCY, 3, 3), (0.2, 0.1, 0.0))
    e_theta, e_phi = exact_map(antenna)
    # A map without a phi = 90 degree column has no yz-plane figure.
    half = np.linspace(0, 180, 7)
    centres = phase_centre(THETA, half[[0, 1, 2, 4, 5, 6]],
                           *exact_map(antenna, phi=half[[0, 1, 2, 4, 5, 6]]), FREQUENCY)
    assert centres["yz"] is None and centres["xz"] is not None
    with pytest.raises(ValueError, match="zero everywhere"):
        phase_centre(THETA, PHI, 0 * e_theta, 0 * e_phi, FREQUENCY)
    with pytest.raises(ValueError, match="negative number of dB"):
        phase_centre(THETA, PHI, e_theta, e_phi, FREQUENCY, level_db=3.0)


@pytest.mark.parametrize("theta, count", [(20.0, 8), (-7.3, 12), (0.0, 8)])
def test_beam_pointing_of_exact_maps(theta, count):
    """y-dipoles steered in the xz-plane: the peak and the -3 dB centroid lie
    exactly at the steering angle (the element pattern is flat in that plane
    and even across it)."""
    antenna = synth.steered_array(FREQUENCY, count, count, theta=theta, phi=0.0,
                                  polarisation=90.0)
    b = beam_pointing(THETA, PHI, *exact_map(antenna))
    expected = (abs(theta), 0.0 if theta >= 0 else 180.0)
    for got in ((b.peak_theta_deg, b.peak_phi_deg), (b.centroid_theta_deg, b.centroid_phi_deg)):
        assert got[0] == pytest.approx(expected[0], abs=0.005)
        if got[0] > 0.01:
            assert got[1] == pytest.approx(expected[1], abs=0.005)
    assert b.sample_peak_theta_deg == round(abs(theta))


def test_beam_pointing_refuses_an_open_contour_and_a_null_map():
    antenna = synth.steered_array(FREQUENCY, 8, 8, theta=76.0, phi=0.0, polarisation=90.0)
    b = beam_pointing(THETA, PHI, *exact_map(antenna))
    assert b.centroid_theta_deg is None and "not closed" in b.note
    with pytest.raises(ValueError, match="zero everywhere"):
        beam_pointing(THETA, PHI, np.zeros((161, 181)), np.zeros((161, 181)))


def _far_fields(antenna, grid, method):
    """The far-field map by the library's transform and probe-corrected."""
    ex, ey = antenna.scan(grid)
    plain = transform(NearFieldMeasurement.from_grid(grid, ex, ey, FREQUENCY), method,
                      library_outputs=False).far_field
    pair = probes.dipole_pair(FREQUENCY, 0.4)
    vx, vy = synth.probe_scan(antenna, grid, pair)
    corrected = corrected_transform(NearFieldMeasurement.from_grid(grid, vx, vy, FREQUENCY),
                                    method, pair,
                                    weights="taper" if method == "pw" else "rectangle")
    return {"library": plain, "probe-corrected": corrected.far_field}


@pytest.mark.physics
@pytest.mark.parametrize("method", METHODS)
def test_phase_centre_through_the_transforms(method):
    antenna, r0 = displaced(synth.planar_array(FREQUENCY, 3, 3), (0.31, -0.22, -0.27))
    grid = ScanGrid(41, 41, WAVELENGTH / 2, WAVELENGTH / 2, 3 * WAVELENGTH)
    for name, far in _far_fields(antenna, grid, method).items():
        centres = far.phase_centre()
        error = np.abs(coordinates(centres["3d"]) - r0) / WAVELENGTH
        assert error[0] < 1 / 50 and error[1] < 1 / 50 and error[2] < 1 / 20, (name, error)
        for plane, axis in (("xz", 0), ("yz", 1)):
            got = coordinates(centres[plane])
            assert abs(got[axis] - r0[axis]) < WAVELENGTH / 50, (name, plane)
            assert abs(got[2] - r0[2]) < WAVELENGTH / 20, (name, plane)


@pytest.mark.physics
@pytest.mark.parametrize("method", METHODS)
def test_beam_pointing_through_the_transforms(method):
    """The -3 dB centroid of a steered beam within 0.05 degrees. The peak
    follows the ripple that the scan's truncation leaves on the beam's top,
    so it is held to a looser bound."""
    antenna = synth.steered_array(FREQUENCY, 12, 12, theta=20.0, phi=0.0, polarisation=90.0,
                                  taper="cosine")
    grid = ScanGrid(51, 51, WAVELENGTH / 2, WAVELENGTH / 2, 2 * WAVELENGTH)
    for name, far in _far_fields(antenna, grid, method).items():
        b = far.beam_pointing()
        assert abs(b.centroid_theta_deg - 20.0) < 0.05 and abs(b.centroid_phi_deg) < 0.05, name
        assert abs(b.peak_theta_deg - 20.0) < 0.15 and abs(b.peak_phi_deg) < 0.05, name
