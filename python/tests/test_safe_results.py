"""Results that survive faults: output files written whole or not at all; a
full disk stops transform and batch with one line naming the file, the
campaign store keeping what finished; a killed campaign resumed equals an
uninterrupted one; a rerun goes on, or refuses without --overwrite; scratch
of dead batches is swept; a closed stdout never stops the work; Dask
workers without the package stop the campaign at once."""

import json
import os
import signal
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

from tavrel import synth
from tavrel.campaign import hand_over
from tavrel.campaign.batch import BatchOptions, CampaignExistsError, run_batch
from tavrel.campaign.store import read_store
from tavrel.errors import OutputFileError
from tavrel.io import output_file

from test_campaigns import (_command, _environment, assert_same_stores,
                            write_frequency_sweep, write_scan)

OPTIONS = ["--theta-count", "81", "--phi-count", "91", "--method", "pw"]


@pytest.fixture(scope="module")
def scans(tmp_path_factory):
    folder = tmp_path_factory.mktemp("scans")
    return [write_scan(folder / "a_9ghz.txt", synth.broadside_array(9e9, 4, 3)),
            write_frequency_sweep(folder / "b_sweep.txt", (9.5e9, 10e9, 10.5e9)),
            write_scan(folder / "c_11ghz.txt", synth.broadside_array(11e9, 3, 3,
                                                                     taper="cosine"))]


@pytest.fixture
def tiny_disk(tmp_path):
    """A 1 MB file system (tmpfs), where mounting is permitted."""
    where = tmp_path / "tiny"
    where.mkdir()
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", str(where)],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        pytest.skip("a 1 MB file system needs `mount -t tmpfs` (root): %s"
                    % mounted.stderr.strip())
    yield where
    subprocess.run(["umount", "-l", str(where)], capture_output=True)


def partial_files(folder):
    return [p for p in Path(folder).rglob("*") if p.name.startswith(output_file.TEMPORARY_PREFIX)]


def error_lines(stderr):
    return [line for line in stderr.splitlines() if line.strip()]


def test_a_failed_write_leaves_the_earlier_file_and_no_partial_one(tmp_path):
    target = tmp_path / "summary.json"
    target.write_text("earlier\n")
    with pytest.raises(RuntimeError):
        with output_file.replacing(target) as stream:
            stream.write("half")
            raise RuntimeError("stopped half way")
    with pytest.raises(OutputFileError) as caught:
        output_file.write_text(tmp_path / "missing" / "far_field.csv", "x")
    assert str(caught.value) == "cannot write %s: No such file or directory" % (
        tmp_path / "missing" / "far_field.csv")
    assert target.read_text() == "earlier\n" and not partial_files(tmp_path)
    # A killed writer's temporary is swept; a live one's stays.
    dead = subprocess.run([sys.executable, "-c", "import os; print(os.getpid())"],
                          capture_output=True, text=True).stdout.strip()
    stale = tmp_path / ("%s%s-far_field.csv" % (output_file.TEMPORARY_PREFIX, dead))
    live = output_file.temporary_name(tmp_path / "far_field.csv")
    stale.write_text("cut sh")
    live.write_text("being written")
    output_file.remove_partial_files(tmp_path)
    assert not stale.exists() and live.exists()


def test_transform_on_a_full_disk_names_the_file_in_one_line(tiny_disk, scans):
    out = tiny_disk / "t"
    result = subprocess.run([sys.executable, "-m", "tavrel", "transform", str(scans[0]),
                             "--out", str(out), "--quiet"], capture_output=True, text=True,
                            env=_environment(), timeout=300)
    assert result.returncode == 1
    (line,) = error_lines(result.stderr)
    assert line.startswith("tavrel: error: cannot write %s/" % out), line
    assert line.endswith(": No space left on device"), line
    named = Path(line[len("tavrel: error: cannot write "):].rsplit(": ", 1)[0])
    assert not named.exists() and not partial_files(out)


def test_batch_on_a_full_disk_stops_in_one_line_with_a_readable_store(tiny_disk, scans,
                                                                      tmp_path):
    inputs = [scans[0], scans[2]] * 6
    out = tiny_disk / "campaign"
    result = subprocess.run(_command(*inputs, "--out", out, "--workers", "2", "--quiet",
                                     *OPTIONS), capture_output=True, text=True,
                            env=_environment(), timeout=300)
    assert result.returncode == 1
    (line,) = error_lines(result.stderr)
    assert line.startswith("tavrel: error: cannot write %s" % out) and \
        "No space left on device" in line and "transforms finished and kept in" in line, line
    top, stored, failures = read_store(out / "campaign.h5")
    assert top["complete"] is False and not failures
    assert 1 <= len(stored) < len(inputs)
    assert "%d of" % len(stored) in line
    run_batch(inputs, tmp_path / "whole", BatchOptions("pw", 81, 91), workers=1,
              progress=False, stdout=open(os.devnull, "w"))
    whole = {(t["file_index"], t["frequency_index"]): t
             for t in read_store(tmp_path / "whole" / "campaign.h5")[1]}
    for record in stored:
        same = whole[record["file_index"], record["frequency_index"]]
        for key in ("e_theta", "e_phi", "directivity_dbi"):
            assert np.array_equal(record[key], same[key]), key
    assert not partial_files(out)


def _scratch_of(pid):
    return [Path(place) / name for place in hand_over.scratch_places()
            for name in os.listdir(place)
            if name.startswith("%s%d-" % (hand_over.SCRATCH_PREFIX, pid))]


def test_a_killed_campaign_resumed_equals_an_uninterrupted_one(scans, tmp_path):
    """The last input is a named pipe nobody writes while the first run goes
    on: it is still running when it is killed (SIGKILL, workers and all).
    The pipe then becomes a scan, and the rerun finishes the campaign."""
    last = tmp_path / "d_last.txt"
    os.mkfifo(last)
    inputs = [*scans, *scans, last]
    out = tmp_path / "resumed"
    command = _command(*inputs, "--out", out, "--workers", "2", "--quiet", "--format", "cut",
                       *OPTIONS)
    first = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             bufsize=0, env=_environment(), start_new_session=True)
    lines = [first.stdout.readline() for _ in range(3)]
    assert all(b"peak" in line for line in lines), first.stderr.read()
    os.killpg(first.pid, signal.SIGKILL)
    first.wait(timeout=60)
    top, stored, _ = read_store(out / "campaign.h5")
    assert top["complete"] is False and 3 <= len(stored) < 11
    assert _scratch_of(first.pid)  # a killed batch cannot remove its scratch
    last.unlink()
    write_scan(last, synth.steered_array(10e9, 3, 3, 10.0, 45.0))

    again = subprocess.run(command, capture_output=True, text=True, env=_environment(),
                           timeout=300)
    assert again.returncode == 0, again.stderr
    assert "continuing the campaign in it: %d finished transforms kept" % len(stored) \
        in again.stderr
    assert len([line for line in again.stdout.splitlines() if "peak" in line]) == \
        11 - len(stored)
    assert not _scratch_of(first.pid)  # swept by the rerun
    whole = tmp_path / "whole"
    command[command.index(str(out))] = str(whole)
    assert subprocess.run(command, capture_output=True, env=_environment(),
                          timeout=300).returncode == 0
    assert_same_stores(whole / "campaign.h5", out / "campaign.h5")
    assert read_store(out / "campaign.h5")[0]["complete"] is True
    assert sorted(os.listdir(out / "exports")) == sorted(os.listdir(whole / "exports"))
    for name in os.listdir(whole / "exports"):
        assert (out / "exports" / name).read_bytes() == (whole / "exports" / name).read_bytes()
    summaries = [json.loads((folder / "summary.json").read_text()) for folder in (whole, out)]
    assert summaries[0] == summaries[1]
    assert not partial_files(out)


def test_a_rerun_keeps_what_is_unchanged_and_refuses_other_options(scans, tmp_path):
    from tavrel.cli import main
    inputs = [tmp_path / p.name for p in scans]
    for source, copy in zip(scans, inputs):
        copy.write_bytes(source.read_bytes())
    out = tmp_path / "out"
    options = BatchOptions("pw", 41, 37)

    def batch(**kw):
        return run_batch(inputs, out, options, workers=1, progress=False,
                         stdout=open(os.devnull, "w"), stderr=open(os.devnull, "w"), **kw)

    def seconds():
        return {t["label"]: t["seconds"] for t in read_store(out / "campaign.h5")[1]}

    batch()
    before = seconds()
    report = batch()  # nothing changed: nothing done again
    assert len(report.results) == 5 and seconds() == before
    write_scan(inputs[0], synth.broadside_array(9e9, 5, 5))  # another antenna, same name
    batch()
    after = seconds()
    changed = [label for label in before if after[label] != before[label]]
    assert changed == ["a_9ghz.txt @ 9 GHz"]
    fresh = run_batch(inputs, tmp_path / "fresh", options, workers=1, progress=False,
                      stdout=open(os.devnull, "w"))
    assert_same_stores(fresh.out / "campaign.h5", out / "campaign.h5")

    with pytest.raises(CampaignExistsError, match="other options .*theta_count"):
        run_batch(inputs, out, BatchOptions("pw", 81, 37), workers=1, progress=False)
    assert seconds() == after  # refused: untouched
    argv = ["batch", *map(str, inputs), "--out", str(out), "--workers", "1", "--quiet",
            "--theta-count", "81", "--phi-count", "37"]
    assert main(argv) == 1
    assert main(argv + ["--overwrite"]) == 0
    top, stored, _ = read_store(out / "campaign.h5")
    assert json.loads(top["options"])["theta_count"] == 81 and len(stored) == 5
    (out / "campaign.h5").write_bytes(b"not a store")
    with pytest.raises(CampaignExistsError, match="cannot be read.*--overwrite"):
        batch()


def test_sigterm_stops_a_batch_as_ctrl_c_does_and_removes_its_scratch(scans, tmp_path):
    waiting = tmp_path / "waiting.txt"
    os.mkfifo(waiting)
    out = tmp_path / "out"
    process = subprocess.Popen(_command(*scans, waiting, "--out", out, "--workers", "2",
                                        *OPTIONS), stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, bufsize=0, env=_environment())
    printed = [process.stdout.readline(), process.stdout.readline()]
    assert all(b"peak" in line for line in printed)
    process.send_signal(signal.SIGTERM)
    _, errors = process.communicate(timeout=120)
    assert process.returncode == 128 + signal.SIGTERM, errors
    assert b"Traceback" not in errors and b"batch cancelled" in errors
    assert not _scratch_of(process.pid)
    assert read_store(out / "campaign.h5")[0]["complete"] is False


def test_transform_into_head_writes_every_frequency(tmp_path):
    sweep = write_frequency_sweep(tmp_path / "sweep.txt", (9.5e9, 10e9, 10.5e9))
    out = tmp_path / "out"
    command = " ".join("'%s'" % c for c in [sys.executable, "-m", "tavrel", "transform", sweep,
                                             "--frequency", "all", "--out", out, "--quiet",
                                             "--theta-count", "41", "--phi-count", "37"])
    result = subprocess.run(["bash", "-c", "set -o pipefail; %s | head -2" % command],
                            capture_output=True, text=True, env=_environment(), timeout=300)
    assert len(result.stdout.splitlines()) == 2
    assert result.returncode == 0 and "Traceback" not in result.stderr, result.stderr
    summaries = sorted(out.rglob("summary.json"))
    assert len(summaries) == 3
    assert sorted(json.loads(p.read_text())["frequency_hz"] for p in summaries) == \
        [9.5e9, 10e9, 10.5e9]


def test_dask_workers_without_the_package_stop_the_campaign_at_once(scans, tmp_path):
    pytest.importorskip("distributed")
    code = ("from distributed import LocalCluster; import sys, time\n"
            "c = LocalCluster(n_workers=2, threads_per_worker=1, processes=True, "
            "host='127.0.0.1', dashboard_address=None)\n"
            "print(c.scheduler_address, flush=True)\n"
            "sys.stdin.read()\n")
    environment = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    cluster = subprocess.Popen([sys.executable, "-c", code], cwd=tmp_path, env=environment,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
    try:
        address = cluster.stdout.readline().strip()
        assert address.startswith("tcp://")
        result = subprocess.run(_command(*scans, "--out", tmp_path / "out", "--scheduler",
                                         address, "--quiet"), capture_output=True, text=True,
                                env=_environment(), timeout=120)
    finally:
        cluster.stdin.close()
        cluster.wait(timeout=60)
    assert result.returncode == 1
    (line,) = error_lines(result.stderr)
    assert "the Dask workers cannot import tavrel" in line and "pip install tavrel" in line


def test_few_file_descriptors_lose_no_result(scans, tmp_path):
    """Under `ulimit -n 16` the pool could neither start its workers nor
    take their results back: the batch runs fewer workers, and says so."""
    import resource

    def limited():
        resource.setrlimit(resource.RLIMIT_NOFILE, (16, 16))

    out = tmp_path / "out"
    result = subprocess.run(_command(*scans, *scans, "--out", out, "--workers", "4", "--quiet",
                                     *OPTIONS), capture_output=True, text=True,
                            env=_environment(), timeout=300, preexec_fn=limited)
    assert result.returncode == 0, result.stderr
    assert "16 open files allowed (ulimit -n) are too few for 4 workers" in result.stderr
    top, stored, failures = read_store(out / "campaign.h5")
    assert top["complete"] is True and len(stored) == 10 and not failures


def _figure(path):
    import matplotlib.pyplot as plt
    from tavrel.io.output_file import save_figure
    figure = plt.figure(figsize=(2, 2))
    try:
        save_figure(figure, path, dpi=50)
    finally:
        plt.close(figure)


@pytest.mark.parametrize("parallel", [True, False])
def test_figures_side_by_side_report_a_failed_one_by_its_file(tmp_path, parallel):
    from tavrel.plots import in_parallel
    figures = in_parallel.Figures(parallel)
    missing = tmp_path / "missing" / "b.png"
    for path in (tmp_path / "a.png", missing, tmp_path / "c.png"):
        figures.add(_figure, path)
    with pytest.raises(OutputFileError) as caught:
        figures.draw()
    assert str(caught.value) == "cannot write %s: No such file or directory" % missing
    assert (tmp_path / "a.png").stat().st_size > 0
    # Side by side (where no other thread runs), c is drawn too; one after
    # another, the failure at b stops the rest.
    assert (tmp_path / "c.png").exists() == (parallel and in_parallel._can_fork())
