"""Campaigns: a batch gives the same bits serially, on local worker processes
and on a Dask cluster; failures are reported and do not stop the rest;
Ctrl-C keeps the finished part; a closed stdout pipe is no error; transform
records its input, options, version and figures."""

import io
import json
import os
import signal
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

from tavrel.campaign import hand_over, runners
from tavrel.io import measurement
from tavrel import synth
from tavrel.grid import ScanGrid
from tavrel.campaign.batch import BatchOptions, run_batch
from tavrel.campaign.store import ARRAYS, read_store
from tavrel.cli import main

from conftest import METHODS

PYTHON_DIR = str(Path(__file__).resolve().parents[1])
OPTIONS = dict(theta_count=41, phi_count=37, input_power_dbm=40.0, reflection_db=-20.0)


def write_scan(path, antenna, count=21):
    wavelength = antenna.wavelength
    grid = ScanGrid(count, count, wavelength / 2, wavelength / 2, 3 * wavelength)
    ex, ey = antenna.scan(grid)
    data = measurement.NearFieldMeasurement.from_grid(grid, ex, ey, antenna.frequency,
                                                      antenna.name)
    measurement.write_measurement(path, data)
    return path


def write_frequency_sweep(path, frequencies, count=21, step=14.0, distance=60.0):
    """One file with a frequency column: a steered circularly polarised array
    scanned at each frequency on the same grid."""
    lines = ["scan_distance = %g mm" % distance,
             "frequency x_mm y_mm amp_x phase_x_rad amp_y phase_y_rad"]
    grid = ScanGrid(count, count, step, step, distance)
    gx, gy = grid.mesh()
    for frequency in frequencies:
        antenna = synth.steered_array(frequency, 4, 4, 20.0, 90.0, spacing=14.0,
                                      polarisation="rhcp")
        ex, ey = antenna.scan(grid)
        for row in zip(gx.ravel(), gy.ravel(), ex.ravel(), ey.ravel()):
            x, y, a, b = row
            lines.append("%gGHz %.10g %.10g %.10g %.10g %.10g %.10g" % (
                frequency / 1e9, x, y, abs(a), np.angle(a), abs(b), np.angle(b)))
    path.write_text("\n".join(lines) + "\n")
    return path


@pytest.fixture(scope="module")
def campaign(tmp_path_factory):
    """A scan at 9 GHz, a sweep of three frequencies in one file (a steered,
    circularly polarised array), a file that cannot be read and a scan at
    11 GHz, in that order."""
    folder = tmp_path_factory.mktemp("campaign")
    inputs = [
        write_scan(folder / "a_9ghz.txt", synth.broadside_array(9e9, 4, 3, polarisation=45.0)),
        write_frequency_sweep(folder / "b_sweep.txt", (9.5e9, 10e9, 10.5e9)),
        folder / "broken.txt",
        write_scan(folder / "c_11ghz.txt", synth.broadside_array(11e9, 3, 3, taper="cosine")),
    ]
    inputs[2].write_text("frequency_hz = 1e10\ncount_x = 2\n")
    return inputs


def assert_same_stores(first, second):
    top_a, transforms_a, failures_a = read_store(first)
    top_b, transforms_b, failures_b = read_store(second)
    assert top_a == top_b and failures_a == failures_b
    assert len(transforms_a) == len(transforms_b)
    for a, b in zip(transforms_a, transforms_b):
        assert set(a) == set(b)
        for key in a:
            if key == "seconds":
                continue  # wall time, the one value that depends on the run
            if key in ARRAYS:
                assert a[key].dtype == b[key].dtype and np.array_equal(a[key], b[key],
                                                                        equal_nan=True), key
            else:
                assert a[key] == b[key], key


@pytest.fixture(scope="module")
def serial(campaign, method_options, tmp_path_factory):
    out = tmp_path_factory.mktemp("serial")
    return run_batch(campaign, out, method_options, workers=1, progress=False,
                     stdout=open(os.devnull, "w"))


@pytest.fixture(scope="module", params=METHODS)
def method_options(request):
    return BatchOptions(request.param, formats=("grd", "cut", "csv"), **OPTIONS)


def test_serial_batch_reports_the_broken_file_and_finishes_the_others(serial, campaign):
    assert not serial.cancelled and serial.total == 6
    assert [r["input"] for r in serial.results] == [str(campaign[i]) for i in (0, 1, 1, 1, 3)]
    (failure,) = serial.failures
    assert failure.input == str(campaign[2]) and failure.key == "0002"
    assert "broken.txt" in failure.reason and "no samples" in failure.reason
    top, transforms, failures = read_store(serial.out / "campaign.h5")
    assert [t["frequency_hz"] for t in transforms] == [9e9, 9.5e9, 10e9, 10.5e9, 11e9]
    assert [t["frequency_index"] for t in transforms] == [0, 0, 1, 2, 0]
    assert failures[0]["reason"] == failure.reason
    for steered in transforms[1:4]:
        assert steered["e_theta"].shape == (41, 37) and steered["e_theta"].dtype == complex
        assert steered["beam_theta_deg"] == pytest.approx(20.0, abs=4.1)  # 4-degree grid
        assert steered["hand_at_peak"] == "right"
        # The beam figures of a coarse 21 x 21 scan: present, and near the steering.
        assert steered["pointing_centroid_theta_deg"] == pytest.approx(20.0, abs=2.0)
        assert steered["pointing_centroid_phi_deg"] == pytest.approx(90.0, abs=2.0)
        assert abs(steered["phase_centre_x_mm"]) < 1.0 and abs(steered["phase_centre_y_mm"]) < 1.0
    rows = (serial.out / "summary.csv").read_text().splitlines()
    assert [row.split(",")[0] for row in rows] == ["key", "0000_000", "0001_000", "0001_001",
                                                   "0001_002", "0002", "0003_000"]
    assert "no samples" in rows[5]
    summary = json.loads((serial.out / "summary.json").read_text())
    assert summary["transforms_finished"] == 5 and summary["cancelled"] is False
    assert summary["version"] and summary["options"] == json.loads(top["options"])
    names = sorted(p.name for p in (serial.out / "exports").iterdir())
    assert len(names) == 15 and names[0].startswith("0000_000_a_9ghz_9GHz.")
    assert (serial.out / "against_frequency.png").stat().st_size > 10000


def test_store_reads_with_plain_h5py(serial):
    h5py = pytest.importorskip("h5py")
    with h5py.File(serial.out / "campaign.h5", "r") as f:
        assert sorted(f["transforms"]) == ["0000_000", "0001_000", "0001_001", "0001_002",
                                           "0003_000"]
        group = f["transforms/0001_001"]
        assert group["e_theta"].shape == (41, 37) and group["e_theta"].dtype == np.complex128
        assert group.attrs["frequency_hz"] == 10e9 and group.attrs["hand_at_peak"] == "right"
        assert json.loads(group.attrs["options"])["theta_count"] == 41
        assert f["failures/0002"].attrs["frequency_index"] == -1


def assert_same_exports(first, second):
    for name in os.listdir(first / "exports"):
        assert (second / "exports" / name).read_bytes() == \
            (first / "exports" / name).read_bytes()


def test_spawned_workers_give_the_serial_bits(serial, campaign, method_options, tmp_path,
                                             monkeypatch):
    """Workers started afresh, as where forking is unsafe (threads running)."""
    monkeypatch.setattr(runners, "start_method", lambda: "spawn")
    report = run_batch(campaign, tmp_path, method_options, workers=3, progress=False,
                       stdout=open(os.devnull, "w"))
    assert report.start_method == "spawn"
    assert len(report.results) == 5 and len(report.failures) == 1
    assert_same_stores(serial.out / "campaign.h5", tmp_path / "campaign.h5")
    assert_same_exports(serial.out, tmp_path)


def test_forked_workers_give_the_serial_bits(serial, campaign, method_options, tmp_path):
    """A fresh process forks its workers; each reads a file and transforms its
    first frequency, the sweep's other two go to any worker."""
    code = ("import os, sys; from tavrel.campaign.batch import BatchOptions, run_batch; "
            "r = run_batch(sys.argv[3:], sys.argv[2], BatchOptions(sys.argv[1], "
            "formats=('grd', 'cut', 'csv'), **%r), workers=3, progress=False, "
            "stdout=open(os.devnull, 'w')); print(r.start_method, len(r.results))" % OPTIONS)
    result = subprocess.run([sys.executable, "-c", code, method_options.method, str(tmp_path),
                             *map(str, campaign)], capture_output=True, text=True,
                            env=_environment(), timeout=120)
    assert result.stdout.split() == ["fork", "5"], result.stderr
    assert_same_stores(serial.out / "campaign.h5", tmp_path / "campaign.h5")
    assert_same_exports(serial.out, tmp_path)


def test_parked_arrays_come_back_exactly_or_stay_where_no_file_can_be_written(tmp_path):
    arrays = {"theta_deg": np.linspace(-80, 80, 3), "phi_deg": np.array([0.0, 90.0]),
              "e_theta": np.arange(6).reshape(3, 2) * (1 + 2j), "e_phi": np.full((3, 2), -0.0j),
              "directivity_dbi": np.float32([[1, 2], [3, np.nan], [5, 6]])}
    parked = hand_over.park_arrays(dict(arrays, key="0001_002", error=None), str(tmp_path))
    assert not set(arrays) & set(parked) and len(list(tmp_path.iterdir())) == 1
    back = hand_over.unpark_arrays(parked)
    for name, array in arrays.items():
        assert back[name].dtype == array.dtype and back[name].tobytes() == array.tobytes()
    assert not list(tmp_path.iterdir())  # taken in: the file is gone
    kept = hand_over.park_arrays(dict(arrays, key="0001_002", error=None), str(tmp_path / "no"))
    assert "parked" not in kept and kept["e_theta"] is arrays["e_theta"]


def test_parked_measurement_comes_back_whole_once_or_its_job_fails_with_the_reason(tmp_path):
    from tavrel.campaign.jobs import Job
    from tavrel.campaign.transform_job import transform_task
    grid = ScanGrid(17, 17, 14.0, 14.0, 60.0)
    ex, ey = synth.broadside_array(10e9, 3, 3).scan(grid)
    near = measurement.NearFieldMeasurement.from_grid(grid, ex, ey, 10e9, "array")
    parked = hand_over.park_measurement(near, "0002_001", str(tmp_path))
    assert isinstance(parked, hand_over.ParkedMeasurement) and parked.frequency == 10e9
    back = parked.load()
    assert back.ex.tobytes() == near.ex.tobytes() and back.scan_distance == near.scan_distance
    assert not list(tmp_path.iterdir())  # taken: the file is gone
    assert hand_over.park_measurement(near, "0002_001", str(tmp_path / "no")) is near
    # A file removed (or cut short) before its job ran: a failed transform
    # with its reason, never an exception in the worker.
    job = Job(2, "sweep.txt", 1, 3, hand_over.park_measurement(near, "0002_001", str(tmp_path)),
              BatchOptions("pw"))
    Path(job.measurement.path).write_bytes(b"\x80\x05")
    kind, result = transform_task(job)
    assert kind == "transform" and result["key"] == "0002_001"
    assert "measurement was lost" in result["error"] and "sweep.txt @ 10 GHz" == result["label"]
    kind, result = transform_task(job)  # and the file is gone now
    assert "No such file" in result["error"]


@pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")
def test_dask_cluster_gives_the_serial_bits(serial, campaign, method_options, tmp_path,
                                            monkeypatch):
    distributed = pytest.importorskip("distributed")
    monkeypatch.setenv("PYTHONPATH", PYTHON_DIR)  # the workers import this package
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None) as cluster:
        report = run_batch(campaign, tmp_path, method_options,
                           scheduler=cluster.scheduler_address, progress=False,
                           stdout=open(os.devnull, "w"))
    assert len(report.results) == 5 and len(report.failures) == 1
    assert_same_stores(serial.out / "campaign.h5", tmp_path / "campaign.h5")


def _command(*arguments):
    return [sys.executable, "-m", "tavrel", "batch", *map(str, arguments)]


def _environment():
    return dict(os.environ, PYTHONPATH=PYTHON_DIR)


@pytest.mark.parametrize("workers", [1, 2])
def test_ctrl_c_keeps_the_finished_transforms(tmp_path, workers):
    """The last input is a named pipe that nobody writes: its read waits, so
    the batch is still running whenever the SIGINT lands, however slowly this
    process gets to send it."""
    scan = write_scan(tmp_path / "scan.txt", synth.broadside_array(10e9, 4, 4), count=31)
    waiting = tmp_path / "waiting.txt"
    os.mkfifo(waiting)
    out = tmp_path / "out"
    # Unbuffered: a buffered readline reads ahead, and communicate() would
    # not see the lines already in that buffer.
    process = subprocess.Popen(_command(*[scan] * 39, waiting, "--out", out, "--method", "srm",
                                        "--workers", workers, "--theta-count", "81",
                                        "--phi-count", "91"),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0,
                               env=_environment())
    printed = [process.stdout.readline(), process.stdout.readline()]
    process.send_signal(signal.SIGINT)
    rest, errors = process.communicate(timeout=120)
    printed = [line.decode() for line in printed] + rest.decode().splitlines()
    errors = errors.decode()
    finished = [line for line in printed if "peak" in line]
    assert process.returncode == 130, errors
    assert "Traceback" not in errors and "KeyboardInterrupt" not in errors
    assert "batch cancelled: %d of 40 transforms finished and kept" % len(finished) in errors
    _, transforms, failures = read_store(out / "campaign.h5")
    assert 2 <= len(transforms) == len(finished) < 40 and not failures
    for record in transforms:
        assert record["e_theta"].shape == (81, 91) and np.isfinite(record["e_theta"]).all()
    summary = json.loads((out / "summary.json").read_text())
    assert summary["cancelled"] is True and summary["transforms_finished"] == len(finished)


def test_output_into_head_is_no_error(tmp_path, campaign):
    out = tmp_path / "out"
    command = " ".join("'%s'" % c for c in _command(*campaign, *campaign, "--out", out,
                                                    "--workers", "2")) + " | head -n 1"
    result = subprocess.run(["bash", "-c", "set -o pipefail; " + command],
                            capture_output=True, text=True, env=_environment(), timeout=120)
    assert len(result.stdout.splitlines()) == 1
    assert "Traceback" not in result.stderr and "Broken pipe" not in result.stderr
    assert "10 of 12 transforms finished, 2 failed" in result.stderr
    assert len(read_store(out / "campaign.h5")[1]) == 10


def test_transform_records_input_options_version_and_figures(campaign, tmp_path, capsys):
    out = tmp_path / "t"
    assert main(["transform", str(campaign[1]), "--frequency", "10GHz", "--out", str(out),
                 "--theta-count", "41", "--phi-count", "37", "--input-power", "10", "--format", "grd", "--format",
                 "cut", "--format", "csv", "--quiet"]) == 0
    assert "warning: total efficiency" in capsys.readouterr().err
    summary = json.loads((out / "summary.json").read_text())
    assert summary["input_file"] == str(Path(campaign[1]).resolve())
    assert summary["options"]["frequency"] == 10e9 and summary["frequency_hz"] == 10e9
    assert summary["options"]["input_power"] == 10 and summary["options"]["theta_count"] == 41
    assert summary["options"]["format"] == ["grd", "cut", "csv"]
    assert summary["product"]["name"] == "tavrel" and summary["product"]["version"]
    pattern = summary["pattern"]
    assert pattern["beam_theta_deg"] == pytest.approx(20.0, abs=4.0)
    for key in ("first_sidelobe_db", "cross_polar_discrimination_db",
                "circular_cross_polar_discrimination_db", "axial_ratio_at_peak_db",
                "beamwidth_theta_plane_deg", "beamwidth_phi_plane_deg"):
        assert key in pattern
    # 10 dBm in, a milliampere-metre array radiating far more: warned about.
    assert any("above 1" in w for w in summary["warnings"])
    for name in ("far_field.grd", "far_field.cut", "far_field_complex.csv"):
        assert (out / name).stat().st_size > 0


def test_batch_command_errors_without_traceback(tmp_path, capsys):
    assert main(["batch", str(tmp_path / "missing.txt"), "--out", str(tmp_path / "o"),
                 "--quiet"]) == 1
    captured = capsys.readouterr()
    assert "missing.txt" in captured.err and "No such file" in captured.err
    assert main(["batch", str(tmp_path / "x.txt"), "--out", str(tmp_path / "o"),
                 "--workers", "0"]) == 1
    assert "--workers must be at least 1" in capsys.readouterr().err


def test_batch_writes_uv_grids_when_asked(campaign, tmp_path, capsys):
    from tavrel.io import grasp
    out = tmp_path / "uv"
    assert main(["batch", str(campaign[0]), "--out", str(out), "--workers", "1",
                 "--theta-count", "41", "--phi-count", "37", "--format", "grd",
                 "--grd-grid", "u-v", "--quiet"]) == 0
    capsys.readouterr()
    (path,) = (out / "exports").iterdir()
    grid = grasp.read_grd(path)
    assert grid.igrid == 1 and grid.sets[0].klimit == 1 and grid.sets[0].nx == 41


def test_ctrl_c_while_a_transform_is_written_leaves_it_whole(tmp_path, monkeypatch):
    """A SIGINT that lands between two datasets of a group takes effect only
    once the group holds all its arrays."""
    h5py = pytest.importorskip("h5py")
    from tavrel.campaign.store import CampaignStore
    store = CampaignStore(tmp_path / "campaign.h5")
    shape = (3, 4)
    result = {"key": "0000_000", "input": "a.txt", "file_index": 0, "frequency_index": 0,
              "frequency_hz": 1e10, "label": "a.txt", "method": "pw", "absolute_phase": True,
              "seconds": 0.1, "options": {}, "figures": {"peak_directivity_dbi": 20.0},
              "theta_deg": np.linspace(-80, 80, 3), "phi_deg": np.linspace(0, 180, 4),
              "e_theta": np.ones(shape, complex), "e_phi": np.zeros(shape, complex),
              "directivity_dbi": np.zeros(shape, np.float32)}
    original = h5py.Group.create_dataset
    sent = []

    def interrupted(group, name, **kw):
        if not sent:
            sent.append(name)
            os.kill(os.getpid(), signal.SIGINT)
        return original(group, name, **kw)

    monkeypatch.setattr(h5py.Group, "create_dataset", interrupted)
    with pytest.raises(KeyboardInterrupt):
        store.add(result)
    store.close()
    _, transforms, _ = read_store(tmp_path / "campaign.h5")
    assert sent and len(transforms) == 1
    assert set(ARRAYS) <= set(transforms[0])


def test_ctrl_c_after_a_transform_is_stored_still_prints_and_counts_it(campaign, tmp_path):
    """A SIGINT that lands while a finished transform's line is printed takes
    effect after the line: what the store keeps, the output and the report
    show."""
    class InterruptedOnFirstLine(io.StringIO):
        def write(self, text):
            if not self.getvalue():
                os.kill(os.getpid(), signal.SIGINT)
            return super().write(text)

    stream = InterruptedOnFirstLine()
    report = run_batch(campaign, tmp_path, BatchOptions("pw", **OPTIONS), workers=1,
                       progress=False, stdout=stream)
    _, transforms, _ = read_store(tmp_path / "campaign.h5")
    printed = [line for line in stream.getvalue().splitlines() if "peak" in line]
    assert report.cancelled
    assert len(transforms) == len(printed) == len(report.results) == 1
