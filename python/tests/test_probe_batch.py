"""A probe-corrected campaign: batch takes transform's options and gives,
for every file and frequency, the very far field of `transform` with the
same options (the complex CSV export holds every bit: repr of each value)."""

import json

import pytest

from tavrel import synth
from tavrel.cli import main
from tavrel.grid import ScanGrid
from tavrel.io.measurement import NearFieldMeasurement, write_measurement
from tavrel.probe import exact_probe

from conftest import METHODS

GRID = ScanGrid(21, 21, 15.0, 15.0, 60.0)


def recorded_scan(path, frequencies):
    """The outputs of an open-ended waveguide probe over a steered array,
    one file holding the given frequencies (a frequency column for several)."""
    lines = ["scan_distance = 60 mm",
             "frequency_GHz,x_mm,y_mm,re_x,im_x,re_y,im_y"]
    for frequency in frequencies:
        antenna = synth.planar_array(frequency, 3, 3, spacing=15.0, polarisation=30.0,
                                     steer_theta=10.0)
        vx, vy = synth.probe_scan(antenna, GRID, exact_probe("oewg:WR90", frequency))
        gx, gy = GRID.mesh()
        for row in zip(gx.ravel(), gy.ravel(), vx.ravel(), vy.ravel()):
            lines.append(",".join("%r" % v for v in (frequency / 1e9, row[0], row[1],
                                                     row[2].real, row[2].imag, row[3].real,
                                                     row[3].imag)))
    path.write_text("\n".join(lines) + "\n")
    return path


def samples_only(path):
    return [line for line in path.read_text().splitlines() if not line.startswith("#")]


@pytest.mark.parametrize("method", METHODS)
def test_a_probe_corrected_batch_gives_the_bits_of_transform(tmp_path, method):
    inputs = [recorded_scan(tmp_path / "one.csv", (10e9,)),
              recorded_scan(tmp_path / "sweep.csv", (9.5e9, 10.5e9))]
    options = ["--method", method, "--probe", "oewg:WR90", "--theta-count", "21",
               "--phi-count", "19", "--antenna-size", "45", "45", "--time-convention", "+jwt",
               "--reference-polarisation", "30", "--input-power", "10", "--quiet"]
    if method == "srm":
        options += ["--stopping-rule", "no-longer-falls", "--source-divisor", "1"]
    else:
        options += ["--weights", "trapezoid"]
    assert main(["batch"] + [str(p) for p in inputs] + ["--out", str(tmp_path / "batch"),
                                                        "--workers", "2", "--format", "csv"]
                + options) == 0
    exports = sorted((tmp_path / "batch" / "exports").glob("*.csv"))
    assert len(exports) == 3
    summary = json.loads((tmp_path / "batch" / "summary.json").read_text())
    recorded = {(r["input"], r["frequency_hz"]): r for r in summary["transforms"]}
    for export in exports:
        stem, frequency = export.stem.split("_")[2], float(export.stem.split("_")[3][:-3])
        source = tmp_path / (stem + ".csv")
        out = tmp_path / export.stem
        assert main(["transform", str(source), "--out", str(out), "--frequency",
                     "%r GHz" % frequency, "--format", "csv"] + options) == 0
        assert samples_only(out / "far_field_complex.csv") == samples_only(export)
        single = json.loads((out / "summary.json").read_text())
        record = recorded[(str(source), frequency * 1e9)]
        assert single["probe_correction"] and single["scan_weights" if method == "pw"
                                                      else "solver"]
        assert single["parameters"]["gain_dbi"] == pytest.approx(record["gain_dbi"],
                                                                 rel=1e-12)
    assert summary["options"]["probe"] == "oewg:WR90"
