#!/usr/bin/env python3
"""Uncertainty benchmark (not a test): Monte Carlo trials of a 101 x 101
scan under an error model with every random term, on a given number of
threads.

    PYTHONPATH=python /usr/bin/python3 bench/uncertainty_benchmark.py [--trials 1000]
        [--threads 4] [--srm-trials 10] [--repeats 1]

Synthesises the scan (an 8 x 8 array steered to theta 20 degrees, 10 GHz,
half-wavelength steps, 3 wavelengths away) and runs, each in a process of
its own as the command line would run it (run_uncertainty without the
budget: the combined trials, the nominal transform and the statistics of
the 161 x 181 pattern band):

- plane-wave method, --threads local workers of one library thread each;
- plane-wave method, one process, --threads library threads;
- source reconstruction, --threads local workers of one thread, with
  --srm-trials trials: its cost per trial, and what --trials would take.

Prints the wall time of each run ("trials": the trials alone; "in all":
nominal, trials and statistics), the work per trial, the machine's cores
and the load average (1 minute) before each run: the machine may be shared.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

PYTHON = Path(__file__).resolve().parents[1] / "python"
sys.path.insert(0, str(PYTHON))

MODEL = """
seed = 1
[position]
random_x_mm = 0.05
random_y_mm = 0.05
periodic_x_mm = 0.02
periodic_x_period_mm = 25.0
[planarity]
rms_mm = 0.05
correlation_mm = 60.0
[noise]
level_db = -55.0
amplitude_db = 0.02
phase_deg = 0.2
[drift]
amplitude_db = 0.05
phase_deg = 0.5
walk_amplitude_db = 0.02
walk_phase_deg = 0.2
[receiver]
nonlinearity_db_per_db = 0.001
leakage_db = -65.0
[reflections]
level_db = -40.0
[cable]
phase_deg = 0.5
[probe]
gain_db = 0.05
mismatch_db = 0.03
polarisation_ratio_db = -35.0
pattern_db = 0.1
"""

RUN = """
import json, sys, time
started = time.perf_counter()
from tavrel import measurement
from tavrel.uncertainty import TransformSettings, load_model, run_uncertainty
method, trials, workers, threads, scan, model = sys.argv[1:7]
data = measurement.read_measurement(scan)
result = run_uncertainty(data, load_model(model), TransformSettings(method=method),
                         trials=int(trials), workers=int(workers), threads=int(threads),
                         budget=False)
print(json.dumps({"seconds": result.seconds, "process": time.perf_counter() - started,
                  "peak": result.figures["peak_directivity_dbi"]}))
"""


def load():
    return float(Path("/proc/loadavg").read_text().split()[0])


def machine():
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown processor"


def run(method, trials, workers, threads, scan, model):
    environment = dict(os.environ, PYTHONPATH=str(PYTHON))
    before = load()
    output = subprocess.run([sys.executable, "-c", RUN, method, str(trials), str(workers),
                             str(threads), str(scan), str(model)], env=environment,
                            check=True, capture_output=True, text=True).stdout
    result = json.loads(output.strip().splitlines()[-1])
    result["load"] = before
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--trials", type=int, default=1000)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--srm-trials", type=int, default=10)
    parser.add_argument("--repeats", type=int, default=1)
    args = parser.parse_args()
    from tavrel import measurement, synth
    from tavrel.constants import wavelength_mm
    from tavrel.grid import ScanGrid
    frequency = 10e9
    wavelength = wavelength_mm(frequency)
    antenna = synth.steered_array(frequency, 8, 8, theta=20.0, phi=0.0)
    grid = ScanGrid(101, 101, wavelength / 2, wavelength / 2, 3 * wavelength)
    ex, ey = antenna.scan(grid)
    print("%s, %d cores; %d trials on %d threads"
          % (machine(), os.cpu_count() or 0, args.trials, args.threads))
    with tempfile.TemporaryDirectory() as folder:
        scan = Path(folder) / "scan.txt"
        model = Path(folder) / "errors.toml"
        measurement.write_measurement(scan, measurement.NearFieldMeasurement.from_grid(
            grid, ex, ey, frequency, antenna.name))
        model.write_text(MODEL)
        runs = [("pw", args.trials, args.threads, 1, "%d workers x 1 thread" % args.threads),
                ("pw", args.trials, 1, args.threads, "1 process x %d threads" % args.threads),
                ("srm", args.srm_trials, args.threads, 1,
                 "%d workers x 1 thread" % args.threads)]
        for method, trials, workers, threads, label in runs:
            for _ in range(args.repeats):
                r = run(method, trials, workers, threads, scan, model)
                s = r["seconds"]
                per_trial = s["trials"] / trials
                line = ("%-3s %-24s %5d trials: %7.2f s trials, %7.2f s in all, %7.2f s "
                        "process; %.1f ms per trial (%.1f ms of work); load %.1f"
                        % (method, label, trials, s["trials"], s["total"], r["process"],
                           1000 * per_trial, 1000 * s["trial_tasks_cpu"] / trials, r["load"]))
                if trials != args.trials:
                    line += "; %d trials: about %.0f s" % (args.trials,
                                                            per_trial * args.trials)
                print(line, flush=True)


if __name__ == "__main__":
    main()
