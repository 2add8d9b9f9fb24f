"""The defaults decided from the data (tavrel.decisions) against exact
dipole-array fields, one realistic defect per case: through the defaults
alone the source reconstruction is within 1.5 times (or 0.02 dB) of the
better of the plane-wave method and a rectangle-weight FFT transform in
rms, the plane-wave directivity of a coarse scan whose beam lies inside the
principal zone is within 0.3 dB of the exact one, an exp(-j omega t) scan
gives its twin's pattern, and a single-channel scan reports no
polarisation figure of the channel it did not measure. Errors are in dB
within 30 dB of the exact peak, inside the valid angle."""

import functools
import json
import math

import numpy as np
import pytest

from tavrel import Session, scan_validity, synth
from tavrel.cli import main
from tavrel.corrected_transform import corrected_transform
from tavrel.grid import ScanGrid
from tavrel.io import measurement

from conftest import FREQUENCY, WAVELENGTH

pytestmark = pytest.mark.physics


def _array(kind):
    if kind == "cosine":
        return synth.planar_array(FREQUENCY, 12, 12, taper="cosine")
    return synth.planar_array(FREQUENCY, 8, 8, steer_theta=20.0, steer_phi=30.0)


# name: (antenna, scan samples per side, step and distance in wavelengths,
#        noise dB of the peak sample, antenna offset along x in wavelengths)
CASES = {
    "noise -30 dB": ("cosine", 35, 0.5, 3.0, -30.0, 0.0),
    "noise -40 dB": ("cosine", 35, 0.5, 3.0, -40.0, 0.0),
    "steps 0.75": ("steered", 24, 0.75, 3.0, None, 0.0),
    "steps 0.9": ("cosine", 20, 0.9, 3.0, None, 0.0),
    # Its aperture image has ghosts: the antenna's box is the part joined to the peak.
    "steps 0.9, steered": ("steered", 20, 0.9, 3.0, None, 0.0),
    "truncated": ("cosine", 17, 0.5, 3.0, None, 0.0),
    "off-centre": ("cosine", 35, 0.5, 3.0, None, 2.0),
    "close scan": ("cosine", 35, 0.5, 0.5, None, 0.0),
}


@functools.lru_cache(maxsize=None)
def scan(name):
    kind, count, step, distance, noise_db, offset = CASES[name]
    antenna = _array(kind)
    antenna.positions = antenna.positions + np.array([offset * WAVELENGTH, 0.0, 0.0])
    grid = ScanGrid(count, count, step * WAVELENGTH, step * WAVELENGTH, distance * WAVELENGTH)
    ex, ey = antenna.scan(grid)
    if noise_db is not None:
        rng = np.random.default_rng(7)
        sigma = max(np.abs(ex).max(), np.abs(ey).max()) * 10 ** (noise_db / 20) / math.sqrt(2)
        ex = ex + sigma * (rng.standard_normal(ex.shape) + 1j * rng.standard_normal(ex.shape))
        ey = ey + sigma * (rng.standard_normal(ey.shape) + 1j * rng.standard_normal(ey.shape))
    return antenna, grid, ex, ey


def far_field(name, method, **options):
    antenna, grid, ex, ey = scan(name)
    with Session(method, **options) as session:
        session.set_grid(grid.count_x, grid.count_y, grid.step_x, grid.step_y, grid.scan_distance)
        session.set_near_field(ex, ey, frequency=FREQUENCY)
        return session.far_field(81, 91), session.decisions


def errors(name, far):
    """(rms dB within 30 dB of the peak inside the valid angle, peak error dB)."""
    antenna, grid, _, _ = scan(name)
    t, p = np.meshgrid(np.radians(far.theta), np.radians(far.phi), indexing="ij")
    exact = 10 * np.log10(4 * math.pi * antenna.intensity(t, p) / antenna.sector_power(90.0))
    extent = (grid.step_x * (grid.count_x - 1), grid.step_y * (grid.count_y - 1))
    size = np.ptp(antenna.positions[:, 0]), np.ptp(antenna.positions[:, 1])
    valid = scan_validity.valid_angle(extent, size, grid.scan_distance)["deg"]
    region = (exact > exact.max() - 30) & (np.abs(np.degrees(t)) <= valid)
    difference = far.directivity - exact
    return (float(np.sqrt(np.mean(difference[region] ** 2))),
            float(np.nanmax(far.directivity) - exact.max()))


@pytest.mark.parametrize("name", list(CASES))
def test_default_source_reconstruction_matches_the_better_fft_transform(name):
    srm, made = far_field(name, "srm")
    references = [errors(name, far_field(name, "pw", **options)[0])[0]
                  for options in ({}, {"weights": "rectangle", "power_region": "visible"})]
    rms = errors(name, srm)[0]
    best = min(references)
    assert rms <= max(1.5 * best, best + 0.02), (rms, references, made.as_dict())
    assert made["stopping_rule"].value in ("discrepancy", "no-longer-falls")
    assert made["source_divisor"].value >= 1 and made["stopping_rule"].reason


@pytest.mark.parametrize("name", ["steps 0.75", "steps 0.9"])
def test_coarse_scan_directivity_counts_only_the_principal_zone(name):
    far, made = far_field(name, "pw")
    assert made["power_region"].value == "principal zone"
    covered = made["power_region"].details["visible_region_covered"]
    assert 0.2 < covered < 1.0
    assert abs(errors(name, far)[1]) < 0.3
    everything, _ = far_field(name, "pw", power_region="visible")
    assert errors(name, everything)[1] < -2.0   # the aliased power, counted, costs dB
    # The probe-corrected path counts the same power.
    antenna, grid, ex, ey = scan(name)
    data = measurement.NearFieldMeasurement.from_grid(grid, ex, ey, FREQUENCY, name)
    corrected = corrected_transform(data, "pw", "ideal", theta_count=81, phi_count=91)
    assert corrected.decisions["power_region"].value == "principal zone"
    assert corrected.far_field.peak()[0] == pytest.approx(np.nanmax(far.directivity), abs=0.05)


def test_off_centre_antenna_gets_its_own_centre(tmp_path):
    _, made = far_field("off-centre", "srm")
    region = made["source_region"].value
    centre = (region[0] + region[1]) / 2
    assert centre == pytest.approx(2.0 * WAVELENGTH, abs=WAVELENGTH / 2)
    # A size alone takes the estimated centre, not the scan's; a given
    # centre wins; both are recorded as given.
    for extra, expected in (([], centre), (["--antenna-centre", "10", "-5"], 10.0)):
        _, grid, ex, ey = scan("off-centre")
        data = measurement.NearFieldMeasurement.from_grid(grid, ex, ey, FREQUENCY, "off")
        path = tmp_path / "off.txt"
        measurement.write_measurement(path, data)
        out = tmp_path / ("c" if extra else "s")
        assert main(["transform", str(path), "--method", "srm", "--out", str(out), "--quiet",
                     "--theta-count", "21", "--phi-count", "19",
                     "--antenna-size", "180", "180"] + extra) == 0
        made = json.loads((out / "summary.json").read_text())["decisions"]["source_region"]
        box = made["value"]
        assert made["source"] == "given" and box[1] - box[0] == pytest.approx(180 + 4 * 30.0)
        assert (box[0] + box[1]) / 2 == pytest.approx(expected)


def test_other_time_convention_is_found_and_transformed_as_such():
    antenna, grid, ex, ey = scan("off-centre")
    maps = {}
    for label, fields in (("+jwt", (ex, ey)), ("-jwt", (np.conj(ex), np.conj(ey)))):
        with Session("srm") as session:
            session.set_grid(grid.count_x, grid.count_y, grid.step_x, grid.step_y,
                             grid.scan_distance)
            session.set_near_field(*fields, frequency=FREQUENCY)
            maps[label] = session.far_field(41, 37)
            assert session.decisions["time_convention"].value == label
    assert np.allclose(maps["-jwt"].directivity, maps["+jwt"].directivity, atol=1e-9)
    with Session("pw", time_convention="+jwt") as session:   # an override is obeyed
        session.set_grid(grid.count_x, grid.count_y, grid.step_x, grid.step_y,
                         grid.scan_distance)
        session.set_near_field(np.conj(ex), np.conj(ey), frequency=FREQUENCY)
        made = session.decisions["time_convention"]
        assert made.given and "points to -jwt" in made.reason


@pytest.mark.parametrize("name, weights", [("truncated", "rectangle"),
                                           ("noise -40 dB", "trapezoid")])
def test_sample_weights_follow_the_edge_field(name, weights):
    _, made = far_field(name, "pw")
    assert made["sample_weights"].value == weights


@pytest.mark.parametrize("name", ["noise -40 dB", "truncated", "close scan"])
def test_library_defaults_remain_at_hand(name):
    _, made = far_field(name, "srm", defaults="library")
    assert made["stopping_rule"].value == "library" and made["source_region"].value is None
    assert made["source_divisor"].value == 1


@pytest.mark.parametrize("probe", [[], ["--probe", "ideal"]], ids=["plain", "probe"])
def test_co_polar_only_scan_reports_no_polarisation_figure(tmp_path, capsys, probe):
    antenna = synth.planar_array(FREQUENCY, 4, 4)
    grid = ScanGrid(21, 21, WAVELENGTH / 2, WAVELENGTH / 2, 3 * WAVELENGTH)
    ex, _ = antenna.scan(grid)
    data = measurement.NearFieldMeasurement.from_grid(grid, ex, np.zeros_like(ex), FREQUENCY,
                                                      "x only")
    path = tmp_path / "scan.txt"
    measurement.write_measurement(path, data)
    out = tmp_path / "out"
    polarisation = [] if probe else ["--reference-polarisation", "0"]
    assert main(["transform", str(path), "--out", str(out), "--theta-count", "41",
                 "--phi-count", "37", "--quiet"] + polarisation + probe) == 0
    summary = json.loads((out / "summary.json").read_text())
    text = json.dumps({k: v for k, v in summary.items() if k != "decisions"})
    for name in ("axial_ratio", "cross_polar", "hand"):
        assert name not in text
    assert summary["decisions"]["channels"]["value"] == ["x"]
    assert not (out / "axial_ratio.png").exists()
    captured = capsys.readouterr()
    assert "time convention exp(+j omega t)" in captured.out
    if probe:
        # The correction says what it assumed of the channel it did not get.
        assert "only the x channel was measured" in captured.err
        assert "y channel's output as zero" in captured.err
        return
    rows = (out / "far_field.csv").read_text().splitlines()
    names = rows[0].split(",")
    first = dict(zip(names, rows[len(rows) // 2].split(",")))
    assert first["rhcp_dbi"] in ("", "nan") and first["cross_dbi"] in ("", "nan")  # NaN cells
    assert float(first["co_dbi"]) > 0
    assert main(["batch", str(path), "--out", str(tmp_path / "b"), "--quiet",
                 "--workers", "1"]) == 0
    captured = capsys.readouterr()
    assert "XPD not measured; AR not measured" in captured.out + captured.err
    campaign = json.loads((tmp_path / "b" / "summary.json").read_text())["transforms"][0]
    assert "axial_ratio_at_peak_db" not in campaign and "hand_at_peak" not in campaign


def test_command_line_and_batch_share_the_decisions(tmp_path, capsys):
    """One exp(-j omega t) file: transform and batch both find the
    convention, record the same decisions, and give the same peak."""
    antenna = synth.planar_array(FREQUENCY, 6, 6, taper="cosine")
    grid = ScanGrid(25, 25, WAVELENGTH / 2, WAVELENGTH / 2, 3 * WAVELENGTH)
    ex, ey = antenna.scan(grid)
    data = measurement.NearFieldMeasurement.from_grid(grid, np.conj(ex), np.conj(ey),
                                                      FREQUENCY, "exp(-jwt)")
    path = tmp_path / "conjugated.txt"
    measurement.write_measurement(path, data)
    common = ["--method", "srm", "--theta-count", "41", "--phi-count", "37", "--quiet"]
    assert main(["transform", str(path), "--out", str(tmp_path / "t")] + common) == 0
    single = json.loads((tmp_path / "t" / "summary.json").read_text())
    assert main(["batch", str(path), "--out", str(tmp_path / "b"), "--workers", "1"]
                + common) == 0
    campaign = json.loads((tmp_path / "b" / "summary.json").read_text())["transforms"][0]
    for made in (single["decisions"], campaign["decisions"]):
        assert made["time_convention"]["value"] == "-jwt"
        assert made["time_convention"]["source"] == "decided"
        assert made["stopping_rule"]["value"] in ("discrepancy", "no-longer-falls")
    assert {k: v["value"] for k, v in campaign["decisions"].items()} == \
        {k: v["value"] for k, v in single["decisions"].items()}
    assert campaign["peak_directivity_dbi"] == pytest.approx(single["peak_directivity_dbi"],
                                                             abs=1e-6)
    assert abs(campaign["beam_theta_deg"]) < 1.0
