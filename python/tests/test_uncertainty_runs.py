"""Whole uncertainty runs: reproducibility, the budget's streams, what a term
reaches, the command and its files."""

import csv
import json
from pathlib import Path

import numpy as np
import pytest

from conftest import _available
from tavrel import cli, measurement, synth
from tavrel.uncertainty import TransformSettings, parse_model, run_uncertainty

pytestmark = pytest.mark.skipif(not _available("pw"), reason="libtavrel_field not built")

FREQUENCY = 10e9
WAVELENGTH = synth.wavelength_mm(FREQUENCY)
SETTINGS = TransformSettings(theta_count=41, phi_count=37)
TWO_TERMS = """
[position]
random_x_mm = 0.05
[noise]
level_db = -50
"""


@pytest.fixture(scope="module")
def scan():
    antenna = synth.steered_array(FREQUENCY, 4, 4, theta=10.0, phi=20.0)
    grid = synth.ScanGrid(21, 19, WAVELENGTH / 2, WAVELENGTH / 2, 3 * WAVELENGTH)
    ex, ey = antenna.scan(grid)
    return measurement.NearFieldMeasurement.from_grid(grid, ex, ey, FREQUENCY, "4 x 4")


def test_trials_do_not_depend_on_the_workers_or_the_chunks(scan):
    model = parse_model(TWO_TERMS)
    alone = run_uncertainty(scan, model, SETTINGS, trials=30, seed=4, workers=1)
    spread = run_uncertainty(scan, model, SETTINGS, trials=30, seed=4, workers=3, threads=1)
    for run in alone.samples:
        np.testing.assert_allclose(spread.samples[run], alone.samples[run], rtol=1e-12,
                                   atol=1e-12)
    other = run_uncertainty(scan, model, SETTINGS, trials=30, seed=5, workers=1,
                            budget=False)
    assert not np.allclose(other.samples["combined"], alone.samples["combined"])


@pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")
def test_dask_cluster_gives_the_trials_of_this_process(scan, monkeypatch):
    distributed = pytest.importorskip("distributed")
    monkeypatch.setenv("PYTHONPATH", str(Path(__file__).resolve().parents[1]))
    model = parse_model(TWO_TERMS)
    here = run_uncertainty(scan, model, SETTINGS, trials=10, seed=8, budget=False)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None) as cluster:
        there = run_uncertainty(scan, model, SETTINGS, trials=10, seed=8, budget=False,
                                scheduler=cluster.scheduler_address, threads=1)
    np.testing.assert_allclose(there.samples["combined"], here.samples["combined"],
                               rtol=1e-12, atol=1e-12)


def test_a_budget_row_draws_what_its_term_draws_in_any_model(scan):
    both = run_uncertainty(scan, parse_model(TWO_TERMS), SETTINGS, trials=20, seed=2)
    noise_only = run_uncertainty(scan, parse_model("[noise]\nlevel_db = -50"), SETTINGS,
                                 trials=20, seed=2)
    np.testing.assert_allclose(both.samples["noise_additive"], noise_only.samples["combined"],
                               rtol=1e-12)
    rows = {r["term"]: r for r in both.budget["rows"]}
    assert set(rows) == {"position_random", "noise_additive"}
    u = both.budget["combined_monte_carlo"]["peak_directivity_dbi"]
    rss = both.budget["root_sum_square_random"]["peak_directivity_dbi"]
    assert 0.5 * rss < u < 2.0 * rss


def test_probe_gain_reaches_the_gains_and_not_the_directivity(scan):
    model = parse_model("[probe]\ngain_db = 0.2")
    settings = TransformSettings(theta_count=41, phi_count=37, input_power_dbm=20.0)
    result = run_uncertainty(scan, model, settings, trials=200, seed=1)
    figures = result.figures
    assert figures["peak_directivity_dbi"]["standard_uncertainty"] < 1e-9
    assert figures["beamwidth_theta_plane_deg"]["standard_uncertainty"] < 1e-9
    # The field scales by the probe's gain error: the radiated power and the gain by it.
    for name in ("radiated_power_dbm", "gain_dbi", "eirp_dbm"):
        assert figures[name]["standard_uncertainty"] == pytest.approx(0.2, rel=0.15)
    low, high = figures["gain_dbi"]["interval_95"]
    assert high - low == pytest.approx(2 * 1.96 * 0.2, rel=0.2)
    assert np.all(result.band_u < 1e-6)


def test_command_writes_every_file(tmp_path, scan, capsys):
    path = tmp_path / "scan.txt"
    measurement.write_measurement(path, scan)
    (tmp_path / "errors.toml").write_text("seed = 3\n" + TWO_TERMS +
                                          "[systematic]\ntruncation_samples = 2\n")
    out = tmp_path / "out"
    code = cli.main(["uncertainty", str(path), "--model", str(tmp_path / "errors.toml"),
                     "--trials", "12", "--workers", "1", "--theta-count", "41",
                     "--phi-count", "37", "--out", str(out), "--quiet"])
    assert code == 0
    printed = capsys.readouterr().out
    assert "12 trials x 3 runs" in printed and "peak_directivity_dbi" in printed
    summary = json.loads((out / "uncertainty.json").read_text())
    assert summary["seed"] == 3 and summary["trials"] == 12
    peak = summary["figures"]["peak_directivity_dbi"]
    assert peak["unit"] == "dBi" and peak["interval_95"][0] < peak["nominal"]
    with open(out / "budget.csv") as stream:
        rows = {row["term"]: row for row in csv.DictReader(stream)}
    assert {"position_random", "noise_additive", "truncation", "combined_monte_carlo"} \
        <= set(rows)
    assert rows["truncation"]["kind"] == "systematic"
    with open(out / "pattern_band.csv") as stream:
        band = list(csv.DictReader(stream))
    assert len(band) == 41 * 37
    assert all(float(r["low_95_dbi"]) <= float(r["high_95_dbi"]) for r in band
               if r["low_95_dbi"])
    assert (out / "principal_cuts.png").stat().st_size > 1000


def test_command_decides_the_time_convention_as_transform_does(tmp_path, scan, capsys):
    (tmp_path / "errors.toml").write_text("seed = 5\n" + TWO_TERMS)
    nominal = {}
    for label, (ex, ey) in (("+jwt", (scan.ex, scan.ey)),
                            ("-jwt", (np.conj(scan.ex), np.conj(scan.ey)))):
        path = tmp_path / ("scan%s.txt" % label)
        measurement.write_measurement(path, measurement.NearFieldMeasurement.from_grid(
            synth.ScanGrid(21, 19, WAVELENGTH / 2, WAVELENGTH / 2, 3 * WAVELENGTH), ex, ey,
            FREQUENCY, "4 x 4"))
        out = tmp_path / label
        assert cli.main(["uncertainty", str(path), "--model", str(tmp_path / "errors.toml"),
                         "--trials", "4", "--workers", "1", "--theta-count", "41",
                         "--phi-count", "37", "--no-budget", "--out", str(out), "--quiet"]) == 0
        printed = capsys.readouterr().out
        assert "time convention exp(%sj omega t), from the phase test" % label[0] in printed
        figures = json.loads((out / "uncertainty.json").read_text())["figures"]
        nominal[label] = [figures[name]["nominal"] for name in
                          ("peak_directivity_dbi", "beam_theta_deg", "beam_phi_deg")]
    # Taken as exp(+j omega t), the conjugated scan's beam would point to the
    # mirrored direction (phi + 180 degrees).
    assert np.allclose(nominal["-jwt"], nominal["+jwt"], atol=1e-6)


@pytest.mark.parametrize("model, words", [
    ("[position]\nrandom_x_mm = -1\n", "random_x_mm must be a finite number >= 0"),
    ("[position]\nrandom_x_mm = 0\n", "no term that acts"),
    ("[position]\nrandom_x_mm = 20\n", "too large"),
])
def test_command_refuses_a_bad_model_without_a_traceback(tmp_path, scan, capsys, model,
                                                         words):
    path = tmp_path / "scan.txt"
    measurement.write_measurement(path, scan)
    (tmp_path / "errors.toml").write_text(model)
    code = cli.main(["uncertainty", str(path), "--model", str(tmp_path / "errors.toml"),
                     "--trials", "4", "--workers", "1", "--out", str(tmp_path / "out"),
                     "--quiet"])
    error = capsys.readouterr().err
    assert code == 1 and words in error and "Traceback" not in error
