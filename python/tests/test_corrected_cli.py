"""The probe-corrected command line: a scan recorded by an exact probe, its
pattern file, the corrected transform of both methods, the scan checks."""

import json

import numpy as np
import pytest

from tavrel.io import measurement
from tavrel.cli import main


@pytest.fixture(scope="module")
def recorded(tmp_path_factory):
    folder = tmp_path_factory.mktemp("probe-cli")
    scan, pattern = folder / "scan.csv", folder / "pair.csv"
    assert main(["synth", "--antenna", "steered", "--count-x", "6", "--count-y", "6",
                 "--steer-theta", "10", "--taper", "cosine", "--scan-count", "25",
                 "--probe", "pair", "--probe-pattern", str(pattern), "--out", str(scan)]) == 0
    return folder, scan, pattern


@pytest.mark.parametrize("method, probe", [("pw", "file"), ("pw", "oewg:WR90"),
                                           ("srm", "ideal"), ("srm", "file")])
def test_corrected_transform_files(recorded, tmp_path, capsys, method, probe):
    folder, scan, pattern = recorded
    out = tmp_path / "out"
    word = str(pattern) if probe == "file" else probe
    assert main(["transform", str(scan), "--method", method, "--probe", word, "--out", str(out),
                 "--theta-count", "41", "--phi-count", "37", "--antenna-size", "75", "75",
                 "--quiet"]) == 0
    printed = capsys.readouterr().out
    assert "probe-corrected" in printed and "valid angle" in printed
    summary = json.loads((out / "summary.json").read_text())
    assert summary["probe_correction"] and summary["antenna_size_source"] == "given"
    # 24 half-wavelength steps over a 75 mm antenna, 90 mm away.
    assert summary["valid_angle_deg"] == pytest.approx(np.degrees(np.arctan((360 - 75) / 180)))
    assert summary["beam_theta_deg"] == pytest.approx(10.0, abs=2.5)
    assert summary["time_convention_test"]["conclusive"] and summary["warnings"] == []
    if method == "srm":
        assert summary["reconstruction"]["iterations"] >= 1 and summary["solver"]["stop_reason"]
        assert (summary.get("probe_fit_misfit", 0.0) or 0.0) < 1e-3
    rows = (out / "far_field.csv").read_text().splitlines()
    assert rows[0].endswith("e_theta_re,e_theta_im,e_phi_re,e_phi_im,inside_valid_angle")
    assert len(rows) == 1 + 41 * 37
    assert {p.name for p in out.iterdir()} >= {"directivity_map.png", "principal_cuts.png",
                                               "axial_ratio.png"}


def test_other_time_convention_is_flagged_and_undone(recorded, tmp_path, capsys):
    folder, scan, pattern = recorded
    data = measurement.read_measurement(scan)
    data.ex, data.ey = np.conj(data.ex), np.conj(data.ey)
    flipped = tmp_path / "flipped.csv"
    measurement.write_measurement(flipped, data)
    args = ["transform", str(flipped), "--probe", str(pattern), "--theta-count", "41",
            "--phi-count", "37", "--quiet"]
    # By default the phase test finds the convention and the transform uses it.
    assert main(args + ["--out", str(tmp_path / "a")]) == 0
    captured = capsys.readouterr()
    assert "time convention exp(-j omega t), from the phase test" in captured.out
    assert "time convention" not in captured.err
    assert main(args + ["--out", str(tmp_path / "b"), "--time-convention=-jwt"]) == 0
    assert "time convention" not in capsys.readouterr().err
    for folder in "ab":
        summary = json.loads((tmp_path / folder / "summary.json").read_text())
        assert summary["time_convention"] == "-jwt"
        assert summary["decisions"]["time_convention"]["source"] == (
            "decided" if folder == "a" else "given")
        assert summary["beam_theta_deg"] == pytest.approx(10.0, abs=2.5)
    assert main(args + ["--out", str(tmp_path / "c"), "--time-convention=+jwt"]) == 0
    assert "look like the other time convention" in capsys.readouterr().err


def test_coarse_scan_warns_with_its_aliasing_level(tmp_path, capsys):
    scan = tmp_path / "coarse.csv"
    assert main(["synth", "--antenna", "broadside", "--count-x", "4", "--count-y", "4",
                 "--scan-count", "15", "--scan-step", "22.5", "--out", str(scan)]) == 0
    assert main(["transform", str(scan), "--probe", "ideal", "--out", str(tmp_path / "o"),
                 "--theta-count", "21", "--phi-count", "19", "--quiet"]) == 0
    err = capsys.readouterr().err
    assert err.count("above half a wavelength") == 2 and "aliasing level" in err


def test_antenna_size_confines_the_sources(tmp_path, capsys):
    """transform --method srm --antenna-size on a coarse scan: the sources
    are confined (summary.json names the region) on both paths, with and
    without --probe; a bad size is a one-line mistake."""
    scan = tmp_path / "coarse.csv"
    assert main(["synth", "--antenna", "steered", "--count-x", "8", "--count-y", "8",
                 "--taper", "cosine", "--scan-count", "17", "--scan-step", "22.5",
                 "--out", str(scan)]) == 0
    size = ["--antenna-size", "52.5", "52.5"]
    for probe in ([], ["--probe", "ideal"]):
        out = tmp_path / ("p" if probe else "l")
        assert main(["transform", str(scan), "--method", "srm", "--out", str(out),
                     "--theta-count", "21", "--phi-count", "19", "--quiet"] + size + probe) == 0
        text = (out / "summary.json").read_text()
        assert "52.5" in text
        if probe:
            solver = json.loads(text)["solver"]
            assert solver["start"] == "aperture"
            assert solver["source_region_mm"] == pytest.approx([-56.25, 56.25, -56.25, 56.25])
    assert main(["transform", str(scan), "--method", "srm", "--out", str(tmp_path / "b"),
                 "--quiet", "--antenna-size", "nan", "10"]) == 1
    err = capsys.readouterr().err
    assert "antenna size" in err and "Traceback" not in err


@pytest.mark.parametrize("extra, status, message", [
    (["--probe", "missing.csv"], 2, "missing.csv: cannot be read"),
    (["--probe", "oewg:WR-91"], 1, "unknown waveguide"),
    (["--probe", "ideal", "--stopping-rule", "stagnant"], 2,
     "the stopping rule must be one of library, discrepancy, no-longer-falls"),
    (["--probe", "ideal", "--method", "srm", "--stopping-rule", "discrepancy",
      "--source-divisor", "0"], 1, "whole number"),
])
def test_mistakes_are_one_line(recorded, tmp_path, capsys, extra, status, message):
    folder, scan, pattern = recorded
    extra = [str(folder / e) if e == "missing.csv" else e
             for e in extra]
    try:
        result = main(["transform", str(scan), "--out", str(tmp_path / "o"), "--quiet"]
                      + extra)
    except SystemExit as exit:       # argparse refuses a malformed option itself
        result = exit.code
    assert result == status
    err = capsys.readouterr().err
    assert message in err and "Traceback" not in err


def test_library_path_reports_the_valid_angle(method, recorded, tmp_path):
    """Without --probe the libraries transform as before; the summary and
    plots gain the scan's validity."""
    folder, scan, _ = recorded
    out = tmp_path / method
    assert main(["transform", str(scan), "--method", method, "--out", str(out),
                 "--theta-count", "41", "--phi-count", "37", "--quiet"]) == 0
    summary = json.loads((out / "summary.json").read_text())
    assert 0 < summary["valid_angle_deg"] < 90 and summary["time_convention"] == "+jwt"


@pytest.mark.parametrize("method", ["pw", "srm"])
def test_every_transform_option_works_with_a_probe(recorded, tmp_path, capsys, method):
    """--cut, --input-power and --reference-polarisation with --probe: the
    cut and the parameters of the probe-corrected field, whose peak is the
    map's (the same field, the same power)."""
    folder, scan, pattern = recorded
    out = tmp_path / method
    assert main(["transform", str(scan), "--method", method, "--probe", str(pattern),
                 "--out", str(out), "--theta-count", "41", "--phi-count", "37",
                 "--antenna-size", "75", "75", "--cut", "0", "--input-power", "20",
                 "--reference-polarisation", "90", "--quiet"]) == 0
    assert "probe-corrected" in capsys.readouterr().out
    summary = json.loads((out / "summary.json").read_text())
    assert summary["probe_correction"] and summary["input_power_dbm"] == 20
    assert summary["cut_phi_deg"] == 0
    assert summary["pattern"]["cross_polar_reference_deg"] == 90
    assert summary["pattern"]["cross_polar_reference"] == "given"
    # Gains against 20 dBm fed: the directivity shifted by the radiated
    # power over the input power, in the map and in the cut at phi 0, which
    # holds the beam (steered in that plane).
    shift = summary["radiated_power_dbm"] - 20
    assert summary["parameters"]["gain_dbi"] == pytest.approx(
        summary["peak_directivity_dbi"] + shift, abs=0.05)
    rows = np.loadtxt(out / "cut.csv", delimiter=",", skiprows=1, usecols=(0, 2))
    assert rows[np.argmax(rows[:, 1]), 0] == pytest.approx(summary["beam_theta_deg"], abs=4.1)
    assert rows[:, 1].max() == pytest.approx(summary["peak_directivity_dbi"] + shift, abs=0.2)
