"""The command line, run in-process: synth writes a file that transform reads."""

import json

import pytest

from tavrel.cli import main


@pytest.fixture(scope="module")
def scan_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("cli") / "scan.csv"
    assert main(["synth", "--antenna", "steered", "--count-x", "4", "--count-y", "3",
                 "--polarisation", "45", "--steer-theta", "15", "--scan-count", "21",
                 "--scan-distance", "60", "--amplitude", "dB", "--out", str(path)]) == 0
    return path


def test_transform_writes_csv_json_and_plots(method, scan_file, tmp_path, capsys):
    out = tmp_path / method
    status = main(["transform", str(scan_file), "--method", method, "--out", str(out),
                   "--theta-count", "41", "--phi-count", "37", "--cut", "0",
                   "--input-power", "20", "--reflection", "-15",
                   "--reference-polarisation", "45", "--quiet"])
    assert status == 0
    printed = capsys.readouterr().out
    assert "peak directivity" in printed and "realized gain" in printed
    names = {p.name for p in out.iterdir()}
    assert names == {"far_field.csv", "summary.json", "directivity_map.png", "principal_cuts.png",
                     "axial_ratio.png", "cut.csv", "gain_cut.png"}
    summary = json.loads((out / "summary.json").read_text())
    assert summary["method"] == method
    assert summary["beam_theta_deg"] == pytest.approx(15.0, abs=4.0)
    assert summary["parameters"]["realized_gain_dbi"] < summary["peak_directivity_dbi"] + 30
    assert summary["input_power_dbm"] == 20 and summary["reflection_db"] == -15
    rows = (out / "far_field.csv").read_text().splitlines()
    assert len(rows) == 1 + 41 * 37
    assert rows[0].startswith("theta_deg,phi_deg,directivity_dbi,theta_dbi,phi_dbi,rhcp_dbi,"
                              "lhcp_dbi,co_dbi,cross_dbi")
    assert len((out / "cut.csv").read_text().splitlines()) == 1 + 41


def test_malformed_file_exits_with_file_and_line(tmp_path, capsys):
    path = tmp_path / "broken.txt"
    path.write_text("frequency_hz = 1e10\ncount_x = 2\ncount_y = 2\nstep_x_mm = 1\n"
                    "step_y_mm = 1\nscan_distance_mm = 9\n0 0 1 0 1 0\n1 0 1 0 1\n")
    assert main(["transform", str(path), "--out", str(tmp_path / "o"), "--quiet"]) == 2
    error = capsys.readouterr().err
    assert "%s:8: expected 6 fields" % path in error


def test_bad_values_are_errors_not_tracebacks(scan_file, tmp_path, capsys):
    assert main(["transform", str(scan_file), "--out", str(tmp_path), "--theta-count", "1",
                 "--quiet"]) == 1
    assert "theta_count = 1 is outside" in capsys.readouterr().err
    assert main(["synth", "--polarisation", "diagonal", "--out", str(tmp_path / "x.txt")]) == 1
    assert "--polarisation must be" in capsys.readouterr().err
