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
    if method == "srm":
        run = summary["reconstruction"]
        assert run["iterations"] >= 3 and 0 < run["final_residual_percent"] < 100
    else:
        assert "reconstruction" not in summary
    rows = (out / "far_field.csv").read_text().splitlines()
    assert len(rows) == 1 + 41 * 37
    assert rows[0].startswith("theta_deg,phi_deg,directivity_dbi,theta_dbi,phi_dbi,rhcp_dbi,"
                              "lhcp_dbi,co_dbi,cross_dbi")
    names = rows[0].split(",")
    assert {"e_theta_re", "e_theta_im", "e_phi_re", "e_phi_im", "library_directivity1_dbi",
            "library_rotation_sense"} <= set(names)
    assert len((out / "cut.csv").read_text().splitlines()) == 1 + 41


@pytest.mark.parametrize("options, reasons", [
    (["--stopping-rule", "discrepancy", "--noise-level", "-30"], ("discrepancy",)),
    # An exact field: the fit reaches 1e-5 of the data before it stalls.
    (["--stopping-rule", "no-longer-falls"], ("the residual no longer falls",
                                               "residual target")),
    # The rule's earlier name is still taken.
    (["--stopping-rule", "stagnation"], ("the residual no longer falls", "residual target")),
    # By default: the discrepancy rule at the library's noise estimate, or
    # where that is not to be had, where the residual no longer falls.
    ([], ("discrepancy", "the residual no longer falls")),
    (["--stopping-rule", "library"], ("stagnation limit reached", "residual target"))])
def test_transform_passes_the_stopping_rule_to_the_field_library(scan_file, tmp_path, options,
                                                                  reasons):
    out = tmp_path / "srm"
    assert main(["transform", str(scan_file), "--method", "srm", "--out", str(out),
                 "--theta-count", "21", "--phi-count", "19", "--quiet"] + options) == 0
    run = json.loads((out / "summary.json").read_text())["reconstruction"]
    assert run["stop_reason"].startswith(reasons), run


def test_aperture_writes_the_propagated_field(scan_file, tmp_path, capsys):
    out = tmp_path / "aperture"
    assert main(["aperture", str(scan_file), "--out", str(out), "--z", "5", "--quiet"]) == 0
    assert "aperture_field.png" in capsys.readouterr().out
    lines = (out / "aperture_field.csv").read_text().splitlines()
    assert lines[0].startswith("# aperture field at z = 5 mm")
    assert lines[1] == "x_mm,y_mm,ex_db,ex_phase_deg,ey_db,ey_phase_deg"
    assert len(lines) == 2 + 21 * 21
    assert (out / "aperture_field.png").read_bytes()[:4] == b"\x89PNG"
    assert main(["aperture", str(scan_file), "--out", str(out), "--z", "-1", "--quiet"]) == 1
    assert "z = -1.0 must be >= 0" in capsys.readouterr().err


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
    assert "theta_count = 1 must be at least 2" in capsys.readouterr().err
    assert main(["synth", "--polarisation", "diagonal", "--out", str(tmp_path / "x.txt")]) == 1
    assert "--polarisation must be" in capsys.readouterr().err


@pytest.fixture(scope="module")
def sweep_file(tmp_path_factory):
    """Two frequencies in one file, a frequency column with its unit, the
    coordinates in metres as the column names say."""
    from tavrel import synth
    from tavrel.grid import ScanGrid
    grid = ScanGrid(15, 13, 15.0, 15.0, 60.0)
    lines = ["scan_distance = 60 mm", "Freq (GHz), X (m), Y (m), Re(Ex), Im(Ex), Re(Ey), Im(Ey)"]
    for frequency in (9e9, 10e9):
        antenna = synth.planar_array(frequency, 2, 2, spacing=15.0, polarisation=45.0)
        ex, ey = antenna.scan(grid)
        gx, gy = grid.mesh()
        for row in zip(gx.ravel(), gy.ravel(), ex.ravel(), ey.ravel()):
            lines.append(", ".join("%.12g" % v for v in (
                frequency / 1e9, row[0] / 1000, row[1] / 1000, row[2].real, row[2].imag,
                row[3].real, row[3].imag)))
    path = tmp_path_factory.mktemp("sweep") / "sweep.csv"
    path.write_text("\n".join(lines) + "\n")
    return path


def test_every_frequency_gets_its_own_folder_and_its_reading(sweep_file, tmp_path, capsys):
    status = main(["transform", str(sweep_file), "--out", str(tmp_path), "--frequency", "all",
                   "--theta-count", "21", "--phi-count", "19", "--quiet"])
    assert status == 0
    printed = capsys.readouterr().out.splitlines()
    readings = [line for line in printed if line.startswith("read ")]
    assert len(readings) == 2
    assert "15 x 13 samples, steps 0.015 x 0.015 m" in readings[0]
    assert "9 GHz (1 of 2)" in readings[0] and "10 GHz (2 of 2)" in readings[1]
    assert "coordinates m (column name)" in readings[0]
    for folder, frequency in (("9GHz", 9e9), ("10GHz", 10e9)):
        summary = json.loads((tmp_path / folder / "summary.json").read_text())
        assert summary["frequency_hz"] == frequency
        assert summary["read"]["frequency_hz"] == frequency
        assert summary["read"]["units"]["coordinates"] == "m (column name)"
        assert summary["read"]["order"] == "x fastest"


def test_one_frequency_by_its_unit(sweep_file, tmp_path, capsys):
    assert main(["transform", str(sweep_file), "--out", str(tmp_path), "--frequency", "10 GHz",
                 "--theta-count", "21", "--phi-count", "19", "--quiet"]) == 0
    assert json.loads((tmp_path / "summary.json").read_text())["frequency_hz"] == 10e9


@pytest.mark.parametrize("options, status, message", [
    ([], 2, "sweep.csv: holds 2 frequencies (9 GHz, 10 GHz); choose one (--frequency F, or all)"),
    (["--frequency", "11GHz"], 2, "holds no scan at 11 GHz; its frequencies are 9 GHz, 10 GHz"),
    (["--frequency", "ten"], 2, "argument --frequency: expected a frequency such as 10e9"),
    (["--frequency", "all", "--columns", "f,x,y,colour,im_x,re_y,im_y"], 1,
     "--columns: 'colour' not understood"),
    (["--frequency", "all", "--amplitude", "log10"], 2,
     "argument --amplitude: expected one of linear | dB, not 'log10'"),
    (["--frequency", "all", "--scan-distance", "-5"], 1,
     "--scan-distance must be a positive number of mm"),
])
def test_reader_options_are_checked_without_traceback(sweep_file, tmp_path, capsys, options,
                                                      status, message):
    try:
        result = main(["transform", str(sweep_file), "--out", str(tmp_path), "--quiet"]
                      + options)
    except SystemExit as exit:       # argparse refuses a malformed option itself
        result = exit.code
    assert result == status
    error = capsys.readouterr().err
    assert message in error
    assert "Traceback" not in error


def test_version_is_that_of_the_libraries(capsys):
    """The package, the command and the CMake project (whose major number is
    the sonames') carry one version."""
    import re
    from pathlib import Path

    import tavrel
    cmake = (Path(__file__).resolve().parents[2] / "CMakeLists.txt").read_text()
    declared = re.search(r"project\(tavrel VERSION ([0-9.]+)", cmake).group(1)
    assert tavrel.__version__ == declared
    with pytest.raises(SystemExit) as stopped:
        main(["--version"])
    assert stopped.value.code == 0
    assert capsys.readouterr().out.split()[-1] == declared


@pytest.fixture(scope="module")
def bare_file(scan_file, tmp_path_factory):
    """The scan of scan_file without the header lines that state its
    frequency and scan distance."""
    path = tmp_path_factory.mktemp("bare") / "plane.csv"
    path.write_text("".join(line for line in scan_file.read_text().splitlines(True)
                            if not line.startswith(("# frequency", "# scan_distance"))))
    return path


@pytest.mark.parametrize("command", ["transform", "aperture"])
def test_values_the_file_lacks_come_from_the_command_line(scan_file, bare_file, tmp_path,
                                                          capsys, command):
    extra = ["--theta-count", "21", "--phi-count", "19"] if command == "transform" else []
    run = [command, "--out", str(tmp_path / "bare"), "--quiet"] + extra
    assert main(run[:1] + [str(bare_file)] + run[1:]) == 2
    assert "the file states no frequency" in capsys.readouterr().err
    assert main(run[:1] + [str(bare_file)] + run[1:] + ["--frequency", "10GHz"]) == 2
    assert "the file states no scan distance" in capsys.readouterr().err
    assert main(run[:1] + [str(bare_file)] + run[1:] + ["--frequency", "10GHz",
                                                         "--scan-distance", "60"]) == 0
    assert main(run[:1] + [str(scan_file), "--out", str(tmp_path / "full")] + run[3:]) == 0
    capsys.readouterr()
    name = "summary.json" if command == "transform" else "aperture_field.csv"
    bare, full = ((tmp_path / d / name).read_text() for d in ("bare", "full"))
    if command == "transform":
        bare, full = json.loads(bare), json.loads(full)
        assert bare["read"]["sources"] == dict(full["read"]["sources"], frequency="option",
                                               scan_distance="option")
        assert full["read"]["sources"]["frequency"] == "header"
        assert bare["peak_directivity_dbi"] == full["peak_directivity_dbi"]
    else:
        assert bare.splitlines()[1:] == full.splitlines()[1:]


def test_an_option_overrides_what_the_file_states(scan_file, tmp_path, capsys):
    out = tmp_path / "override"
    assert main(["transform", str(scan_file), "--out", str(out), "--theta-count", "21",
                 "--phi-count", "19", "--quiet", "--frequency", "10e9", "--scan-distance",
                 "0.05 m", "--step", "14", "--first-position", "-140", "-140"]) == 0
    printed = capsys.readouterr().out
    assert "frequency 10 GHz (option" not in printed     # the file's own: nothing to say
    summary = json.loads((out / "summary.json").read_text())
    assert summary["scan"].startswith("21 x 21 samples, steps 14 x 14 mm, 50 mm from")
    assert summary["read"]["sources"]["step"] == "option"
    assert summary["read"]["sources"]["first_position"] == "option"
    assert "steps 14 x 14 mm (option; the file's positions step by" in printed
    assert main(["transform", str(scan_file), "--out", str(out), "--theta-count", "21",
                 "--phi-count", "19", "--quiet", "--frequency", "9.5 GHz"]) == 0
    assert "frequency 9.5 GHz (option; the file states 10 GHz)" in capsys.readouterr().out
    assert json.loads((out / "summary.json").read_text())["frequency_hz"] == 9.5e9


def test_metres_in_millimetre_columns_need_the_unit_confirmed(sweep_file, tmp_path, capsys):
    path = tmp_path / "mislabelled.csv"
    path.write_text(sweep_file.read_text().replace("X (m), Y (m)", "X (mm), Y (mm)"))
    run = ["transform", str(path), "--out", str(tmp_path / "o"), "--frequency", "10GHz",
           "--theta-count", "21", "--phi-count", "19", "--quiet"]
    assert main(run) == 2
    error = capsys.readouterr().err
    assert "%s:2: the x positions span 0.21 mm = 0.007 λ at 10 GHz (unit mm from the column " \
           "name): are they in metres? give --units m" % path in error
    assert main(run + ["--units", "m"]) == 0
    assert "coordinates m (option)" in capsys.readouterr().out


def test_batch_takes_the_values_a_file_lacks_from_the_command_line(scan_file, bare_file,
                                                                   tmp_path, capsys):
    run = ["batch", str(bare_file), "--workers", "1", "--theta-count", "21", "--phi-count",
           "19", "--quiet"]
    assert main(run + ["--out", str(tmp_path / "lacking")]) == 1
    assert "the file states no frequency" in capsys.readouterr().err
    assert main(run + ["--out", str(tmp_path / "bare"), "--frequency", "10GHz",
                       "--scan-distance", "60"]) == 0
    assert main(["batch", str(scan_file)] + run[2:] + ["--out", str(tmp_path / "full")]) == 0
    bare, full = (json.loads((tmp_path / d / "summary.json").read_text())["transforms"][0]
                  for d in ("bare", "full"))
    assert bare["frequency_hz"] == 10e9
    assert bare["peak_directivity_dbi"] == full["peak_directivity_dbi"]
