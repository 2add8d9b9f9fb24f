#!/usr/bin/env python3
"""Campaign benchmark (not a test): the same transforms of 101 x 101 scans,
one after another in one process and as a batch on local worker processes.

    PYTHONPATH=python /usr/bin/python3 bench/batch_benchmark.py [--transforms 50]
        [--size 101] [--frequencies 1] [--workers N] [--method pw|srm] [--repeats 3]
        [--keep DIR] [--explain]

Synthesises the scans (steered dipole arrays at frequencies spread over
8-12 GHz, one file each; with --frequencies K, each file a sweep of K
frequencies 0.25 GHz apart, as a scanner writes one), then runs, --repeats
times in turn, each in a process of its own as the command line would run
it:

- serial, the library's default threads: run_batch(workers=1);
- serial, one library thread (OMP_NUM_THREADS=1): the same;
- local workers: run_batch(workers=N), the library's threads per
  transform cores // N (more for the files of the last, partial round).

Every run reads the files, transforms, writes the campaign store and the
summaries; "to the last transform" stops the clock when the store is
closed, "in all" when summary.csv/json and the plot are written too, and
"process" is the wall time of the whole child process (interpreter and
imports included). The stores of all runs must hold the same bits. Prints
the medians, the spread (lowest and highest) and the load average
(1 minute) before each run: the machine may be shared.

--explain also measures the terms that bound the speed-up: one file's
read and one transform alone in a process (one library thread), the same
while cores - 1 other processes keep the remaining cores busy, and the
transform on the library's default threads.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

PYTHON = Path(__file__).resolve().parents[1] / "python"
sys.path.insert(0, str(PYTHON))

import numpy as np  # noqa: E402

from tavrel.io import measurement  # noqa: E402
from tavrel import synth  # noqa: E402
from tavrel.constants import wavelength_mm  # noqa: E402
from tavrel.grid import ScanGrid  # noqa: E402
from tavrel.campaign.runners import default_workers  # noqa: E402
from tavrel.campaign.store import ARRAYS, read_store  # noqa: E402

# A run in a process of its own: arguments method, workers, out, inputs...
RUN = """
import json, os, sys, time
started = time.perf_counter()
from tavrel.campaign.batch import BatchOptions, run_batch
from tavrel.campaign.store import read_store
imported = time.perf_counter() - started
method, workers, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
begun = time.perf_counter()
report = run_batch(sys.argv[4:], out, BatchOptions(method, input_power_dbm=40.0),
                   workers=workers, progress=False, stdout=open(os.devnull, "w"),
                   overwrite=True)
total = time.perf_counter() - begun
each = [t["seconds"] for t in read_store(report.out / "campaign.h5")[1]]
print(json.dumps({"import": imported, "last": report.seconds["transforms"], "all": total,
                  "done": len(report.results), "failed": len(report.failures),
                  "each": sum(each) / max(1, len(each)), "start": report.start_method}))
"""

# Terms of the bound, in a process of its own: mode, file.
TERMS = """
import sys, time
from tavrel.campaign.inputs import jobs_of, read_input
from tavrel.campaign.jobs import BatchOptions
from tavrel.campaign.transform_job import run_job
mode, path, until = sys.argv[1], sys.argv[2], float(sys.argv[3])
options = BatchOptions("pw", input_power_dbm=40.0)
job = jobs_of(read_input(0, path), options)[0][0]
run_job(job)
if mode == "spin":
    print("spinning", flush=True)
    x = 0
    while time.time() < until:
        for i in range(10000):
            x += i * i
    sys.exit()
reads, transforms = [], []
for _ in range(8):
    t = time.perf_counter(); read_input(0, path); reads.append(time.perf_counter() - t)
    t = time.perf_counter(); run_job(job); transforms.append(time.perf_counter() - t)
reads.sort(); transforms.sort()
print(reads[4], transforms[4])
"""


def write_scans(folder, count, size, frequencies=1):
    """count files; with frequencies > 1, each a sweep of that many
    frequencies 0.25 GHz apart in a frequency column."""
    paths = []
    step = wavelength_mm(12e9) / 2
    for n, frequency in enumerate(np.linspace(8e9, 12e9, count)):
        path = Path(folder) / ("scan_%02d.txt" % n)
        if frequencies == 1:
            antenna = synth.steered_array(frequency, 8, 8, 10.0 + n % 5 * 5.0, 30.0 * (n % 4),
                                          polarisation=45.0, taper="cosine")
            grid = ScanGrid(size, size, step, step, 3 * wavelength_mm(frequency))
            ex, ey = antenna.scan(grid)
            measurement.write_measurement(path, measurement.NearFieldMeasurement.from_grid(
                grid, ex, ey, frequency, antenna.name))
        else:
            grid = ScanGrid(size, size, step, step, 3 * wavelength_mm(8e9))
            gx, gy = (a.ravel() for a in grid.mesh())
            with path.open("w") as stream:
                stream.write("scan_distance = %g mm\nfrequency x_mm y_mm amp_x phase_x_rad "
                             "amp_y phase_y_rad\n" % grid.scan_distance)
                for k in range(frequencies):
                    f = frequency + 0.25e9 * k
                    antenna = synth.steered_array(f, 8, 8, 10.0 + n % 5 * 5.0, 30.0 * (n % 4),
                                                  polarisation=45.0, taper="cosine")
                    ex, ey = (a.ravel() for a in antenna.scan(grid))
                    rows = np.column_stack([np.full(gx.size, f / 1e9), gx, gy, np.abs(ex),
                                            np.angle(ex), np.abs(ey), np.angle(ey)])
                    np.savetxt(stream, rows, fmt=["%.9gGHz"] + ["%.10g"] * 6)
        paths.append(path)
    return paths


def same_bits(a, b):
    ta, tb = read_store(a)[1], read_store(b)[1]
    return len(ta) == len(tb) and all(
        np.array_equal(x[k], y[k], equal_nan=True) if k in ARRAYS else x[k] == y[k]
        for x, y in zip(ta, tb) for k in x if k != "seconds")


def environment(threads=None):
    env = dict(os.environ, PYTHONPATH=str(PYTHON))
    if threads:
        env["OMP_NUM_THREADS"] = env["OMP_THREAD_LIMIT"] = str(threads)
    return env


def run(method, workers, out, inputs, threads=None):
    load = os.getloadavg()[0]
    started = time.perf_counter()
    result = subprocess.run([sys.executable, "-c", RUN, method, str(workers), str(out),
                             *map(str, inputs)], capture_output=True, text=True,
                            env=environment(threads), check=True)
    figures = json.loads(result.stdout.splitlines()[-1])
    figures["process"] = time.perf_counter() - started
    figures["load"] = load
    return figures


def terms(path, cores):
    """(read, transform) alone on one thread; the same beside cores - 1 busy
    processes; the transform on the library's default threads."""
    def measure(threads, busy):
        until = time.time() + 60.0
        spinners = [subprocess.Popen([sys.executable, "-c", TERMS, "spin", str(path),
                                      str(until)], env=environment(1), stdout=subprocess.PIPE,
                                     text=True) for _ in range(busy)]
        try:
            for p in spinners:
                p.stdout.readline()  # busy from here on
            out = subprocess.run([sys.executable, "-c", TERMS, "measure", str(path), "0"],
                                 capture_output=True, text=True, env=environment(threads),
                                 check=True).stdout.split()
        finally:
            for p in spinners:
                p.kill()
                p.wait()
        return tuple(map(float, out))
    return measure(1, 0), measure(1, cores - 1), measure(None, 0)


def spread(values, form="%.2f"):
    return (form + " (" + form + "-" + form + ")") % (statistics.median(values), min(values),
                                                     max(values))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--transforms", type=int, default=50)
    parser.add_argument("--size", type=int, default=101, help="scan samples along x and y")
    parser.add_argument("--frequencies", type=int, default=1, help="frequencies per file")
    parser.add_argument("--workers", type=int, default=default_workers())
    parser.add_argument("--method", choices=("pw", "srm"), default="pw")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--keep", help="folder for the scans and results (default: temporary)")
    parser.add_argument("--explain", action="store_true",
                        help="also measure the terms that bound the speed-up")
    args = parser.parse_args()
    cores = default_workers()
    with tempfile.TemporaryDirectory() as temporary:
        folder = Path(args.keep or temporary)
        folder.mkdir(parents=True, exist_ok=True)
        started = time.perf_counter()
        inputs = write_scans(folder, args.transforms, args.size, args.frequencies)
        print("wrote %d scans of %d x %d samples at %d frequencies in %.1f s; %d cores visible"
              % (len(inputs), args.size, args.size, args.frequencies,
                 time.perf_counter() - started, cores))
        runs = (("serial, default threads", 1, None), ("serial, 1 thread", 1, 1),
                ("%d workers" % args.workers, args.workers, None))
        results = {label: [] for label, _, _ in runs}
        for repeat in range(args.repeats):
            for label, workers, threads in runs:
                out = folder / ("%s_%d" % (label.replace(" ", "_").replace(",", ""), repeat))
                figures = run(args.method, workers, out, inputs, threads)
                if figures["done"] != len(inputs) * args.frequencies:
                    sys.exit("%s: %d of %d transforms done" % (label, figures["done"],
                                                               len(inputs) * args.frequencies))
                results[label].append(figures)
                print("  %-24s %5.2f s to the last transform, %5.2f s in all, %5.2f s process;"
                      " one transform %.3f s; load %.1f%s" % (
                          label, figures["last"], figures["all"], figures["process"],
                          figures["each"], figures["load"],
                          ", workers %s" % figures["start"] if figures["start"] else ""))
        stores = sorted(folder.glob("*/campaign.h5"))
        print("same bits in all %d stores: %s" % (len(stores), all(
            same_bits(stores[0], s) for s in stores[1:])))
        parallel = results[runs[2][0]]
        print("medians (lowest-highest) over %d repeats, load average %s before the runs:"
              % (args.repeats, spread([r["load"] for rs in results.values() for r in rs],
                                      "%.1f")))
        for label, rows in results.items():
            print("  %-24s to the last transform %s s, in all %s s, process %s s"
                  % (label, spread([r["last"] for r in rows]), spread([r["all"] for r in rows]),
                     spread([r["process"] for r in rows])))
        for label, _, _ in runs[:2]:
            serial = results[label]
            for key, name in (("last", "to the last transform"), ("all", "in all"),
                              ("process", "process")):
                ratios = [s[key] / p[key] for s, p in zip(serial, parallel)]
                print("  speed-up over %-24s %-22s %s x" % (label + ",", name,
                                                            spread(ratios)))
        print("target 0.7 x cores = %.1f x" % (0.7 * cores))
        if args.explain:
            alone, beside, threaded = terms(inputs[len(inputs) // 2], cores)
            print("one file read / one transform (median of 8): alone, 1 thread %.3f / %.3f s;"
                  " beside %d busy processes %.3f / %.3f s; transform on the default threads "
                  "%.3f s; load %.1f" % (alone[0], alone[1], cores - 1, beside[0], beside[1],
                                         threaded[1], os.getloadavg()[0]))


if __name__ == "__main__":
    main()
