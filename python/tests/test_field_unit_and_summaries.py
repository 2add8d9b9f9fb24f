"""What a transform's outputs say about the field's unit, and the phase
centre and beam pointing in its summary and on the console."""

import json

import pytest

from conftest import FREQUENCY, WAVELENGTH
from tavrel import measurement, synth
from tavrel.grid import ScanGrid
from tavrel.cli import main


@pytest.fixture(scope="module")
def receiver_file(tmp_path_factory):
    """A displaced 4 x 4 array scanned as a network analyser's ratio (field_unit arbitrary)."""
    base = synth.planar_array(FREQUENCY, 4, 4)
    antenna = synth.DipoleArray(FREQUENCY, base.positions + [6.0, -3.0, 0.0], base.moments)
    grid = ScanGrid(31, 31, WAVELENGTH / 2, WAVELENGTH / 2, 2 * WAVELENGTH)
    ex, ey = antenna.scan(grid)
    data = measurement.NearFieldMeasurement.from_grid(grid, 1e-3 * ex, 1e-3 * ey, FREQUENCY,
                                                      "ratio scan", field_unit="arbitrary")
    path = tmp_path_factory.mktemp("unit") / "ratio.txt"
    measurement.write_measurement(path, data, "dB", "deg")
    return path


@pytest.mark.parametrize("extra", [[], ["--probe", "ideal"]])
def test_a_receiver_ratio_is_labelled_and_its_beam_figures_reported(receiver_file, tmp_path,
                                                                   capsys, extra):
    out = tmp_path / "out"
    assert main(["transform", str(receiver_file), "--out", str(out), "--quiet",
                 "--theta-count", "81", "--phi-count", "91", *extra]) == 0
    printed = capsys.readouterr().out
    assert "beam pointing: peak theta" in printed and "phase centre: xz-plane (x 6.00" in printed
    summary = json.loads((out / "summary.json").read_text())
    assert summary["field_unit"] == "arbitrary" and "not V/m" in summary["field_unit_note"]
    assert "radiated_power_dbm" not in summary and "radiated_power_relative_db" in summary
    centre = summary["phase_centre"]["3d"]
    assert centre["x_mm"] == pytest.approx(6.0, abs=WAVELENGTH / 50)
    assert centre["y_mm"] == pytest.approx(-3.0, abs=WAVELENGTH / 50)
    assert summary["beam_pointing"]["centroid_theta_deg"] < 0.05
    if not extra:
        assert "radiated power not known" in printed


def test_an_input_power_is_refused_for_a_receiver_ratio(receiver_file, tmp_path, capsys):
    args = ["transform", str(receiver_file), "--out", str(tmp_path / "o"), "--quiet",
            "--theta-count", "41", "--phi-count", "37", "--input-power", "10"]
    assert main(args) == 1
    err = capsys.readouterr().err
    assert "in arbitrary units, not V/m" in err and "tavrel gain" in err
    assert "Traceback" not in err
    assert main(args + ["--field-unit", "V/m"]) == 0
    summary = json.loads((tmp_path / "o" / "summary.json").read_text())
    assert summary["field_unit"] == "V/m" and "parameters" in summary
    assert "not in V/m" in capsys.readouterr().err
