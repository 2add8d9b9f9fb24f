"""Progress of long calls and steps, and the demo end to end."""

import contextlib
import io
import json
import threading
import time

import pytest

from tavrel import elapsed_time
from tavrel._native import calls
from tavrel.cli import main


class _Terminal(io.StringIO):
    def isatty(self):
        return True


@pytest.mark.parametrize("stream, running", [(io.StringIO(), "running, 0 s\n"),
                                             (_Terminal(), "\rslow call: 0.")])
def test_a_long_call_shows_elapsed_time(monkeypatch, stream, running):
    monkeypatch.setattr(calls, "SHOW_AFTER", 0.05)
    monkeypatch.setattr(calls, "INTERVAL", 0.02)
    result, seconds = calls.run("slow call", lambda x: time.sleep(0.3) or x * 2, (21,),
                                   stream=stream)
    assert result == 42 and seconds >= 0.3
    text = stream.getvalue()
    assert running in text and "slow call: 0.3 s, done\n" in text


def test_a_worker_runs_calls_in_turn_on_one_thread_with_progress(monkeypatch):
    monkeypatch.setattr(calls, "SHOW_AFTER", 0.05)
    monkeypatch.setattr(calls, "INTERVAL", 0.02)
    worker = calls.Worker()
    stream = io.StringIO()
    threads = [calls.run("call", threading.get_ident, (), show=False, worker=worker)[0]
               for _ in range(3)]
    assert len(set(threads)) == 1 and threads[0] != threading.get_ident()
    result, seconds = calls.run("slow call", lambda: time.sleep(0.2) or 5, (), worker=worker,
                                   stream=stream)
    assert result == 5 and "slow call: running, 0 s\n" in stream.getvalue()
    with pytest.raises(KeyError):
        calls.run("failing", {}.__getitem__, ("missing",), worker=worker)
    worker.close()
    worker.close()


def test_quiet_calls_print_nothing_and_errors_come_back(monkeypatch):
    monkeypatch.setattr(calls, "SHOW_AFTER", 0.0)
    stream = io.StringIO()
    assert calls.run("quick", lambda: 7, (), show=False, stream=stream)[0] == 7
    assert stream.getvalue() == ""
    with pytest.raises(ZeroDivisionError):
        calls.run("failing", lambda: 1 / 0, (), stream=stream)


@pytest.mark.parametrize("seconds, fails, expected", [
    (0.3, False, "step: running, 0 s\nstep: 0.3 s, done\n"),
    (0.3, True, "step: running, 0 s\nstep: 0.3 s, stopped\n"),
    (0.0, False, ""),  # quicker than the first report: nothing
])
def test_a_long_step_shows_its_elapsed_time_from_a_thread_of_its_own(monkeypatch, seconds, fails,
                                                                     expected):
    monkeypatch.setattr(elapsed_time, "SHOW_AFTER", 0.1)
    monkeypatch.setattr(elapsed_time, "INTERVAL", 0.02)
    stream = io.StringIO()
    with pytest.raises(RuntimeError) if fails else contextlib.nullcontext():
        with elapsed_time.showing_elapsed("step", stream=stream):
            deadline = time.perf_counter() + seconds
            while time.perf_counter() < deadline:  # busy in Python, holding the interpreter
                sum(range(1000))
            if fails:
                raise RuntimeError("the step failed")
    assert stream.getvalue() == expected
    quiet = io.StringIO()
    with elapsed_time.showing_elapsed("step", show=False, stream=quiet):
        time.sleep(0.2)
    assert quiet.getvalue() == ""


@pytest.mark.physics
def test_demo_writes_every_output_and_prints_the_table(tmp_path, capsys):
    assert main(["demo", "--out", str(tmp_path), "--quiet"]) == 0
    table = capsys.readouterr().out
    for row in ("exact", "pw", "srm"):
        assert "\n%s " % row in table
    for method in ("pw", "srm"):
        names = {p.name for p in (tmp_path / method).iterdir()}
        assert {"far_field.csv", "summary.json", "directivity_map.png", "principal_cuts.png",
                "axial_ratio.png", "cut.csv", "gain_cut.png"} <= names
        summary = json.loads((tmp_path / method / "summary.json").read_text())
        assert summary["beam_theta_deg"] == pytest.approx(20.0, abs=1.01)
        assert summary["parameters"]["total_efficiency"] == pytest.approx(1.0, abs=0.05)
    assert {p.name for p in (tmp_path / "aperture").iterdir()} == {"aperture_field.csv",
                                                                   "aperture_field.png"}
    assert (tmp_path / "overview.png").stat().st_size > 10000
