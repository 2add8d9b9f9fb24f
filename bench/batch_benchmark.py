#!/usr/bin/env python3
"""Campaign benchmark (not a test): the same transforms of 101 x 101 scans,
serially in one process and as a batch on local worker processes.

    PYTHONPATH=python /usr/bin/python3 bench/batch_benchmark.py [--transforms 50]
        [--workers N] [--method pw|srm] [--keep DIR]

Synthesises the scans (steered dipole arrays at frequencies spread over
8-12 GHz), runs `run_batch(workers=1)` (every transform in this process, the
library with its default threads) and `run_batch(workers=N)` (N spawned
workers, the library's threads per worker = cores // N; --serial-threads sets
the library's threads in the serial run), checks that both
stores hold the same bits, and prints the wall times and the speed-up. Both
runs include reading the files and writing the campaign store and summaries.
"""

import argparse
import os
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "python"))

import numpy as np  # noqa: E402

from tavrel import measurement, synth  # noqa: E402
from tavrel.batch import BatchOptions, default_workers, run_batch  # noqa: E402
from tavrel.campaign_store import ARRAYS, read_store  # noqa: E402


def write_scans(folder, count, size):
    paths = []
    for n, frequency in enumerate(np.linspace(8e9, 12e9, count)):
        antenna = synth.steered_array(frequency, 8, 8, 10.0 + n % 5 * 5.0, 30.0 * (n % 4),
                                      polarisation=45.0, taper="cosine")
        step = synth.wavelength_mm(12e9) / 2
        grid = synth.ScanGrid(size, size, step, step, 3 * synth.wavelength_mm(frequency))
        ex, ey = antenna.scan(grid)
        path = Path(folder) / ("scan_%02d.txt" % n)
        measurement.write_measurement(path, measurement.NearFieldMeasurement.from_grid(
            grid, ex, ey, frequency, antenna.name))
        paths.append(path)
    return paths


def same_bits(a, b):
    ta, tb = read_store(a)[1], read_store(b)[1]
    return len(ta) == len(tb) and all(
        np.array_equal(x[k], y[k], equal_nan=True) if k in ARRAYS else x[k] == y[k]
        for x, y in zip(ta, tb) for k in x if k != "seconds")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--transforms", type=int, default=50)
    parser.add_argument("--size", type=int, default=101, help="scan samples along x and y")
    parser.add_argument("--workers", type=int, default=default_workers())
    parser.add_argument("--method", choices=("pw", "srm"), default="pw")
    parser.add_argument("--serial-threads", type=int,
                        help="OpenMP threads of the library in the serial run (default: its "
                             "own default, every core)")
    parser.add_argument("--keep", help="folder for the scans and results (default: temporary)")
    args = parser.parse_args()
    if args.serial_threads:
        # Read when the library loads, which happens first in the serial run.
        os.environ["OMP_NUM_THREADS"] = os.environ["OMP_THREAD_LIMIT"] = str(args.serial_threads)
    with tempfile.TemporaryDirectory() as temporary:
        folder = Path(args.keep or temporary)
        folder.mkdir(parents=True, exist_ok=True)
        started = time.perf_counter()
        inputs = write_scans(folder, args.transforms, args.size)
        print("wrote %d scans of %d x %d samples in %.1f s"
              % (len(inputs), args.size, args.size, time.perf_counter() - started))
        options = BatchOptions(args.method, input_power_dbm=40.0)
        times = {}
        with open(os.devnull, "w") as quiet:
            serial = "serial, one process" + (", %d thread%s" % (
                args.serial_threads, "" if args.serial_threads == 1 else "s")
                if args.serial_threads else "")
            for label, workers in ((serial, 1),
                                   ("%d local workers" % args.workers, args.workers)):
                started = time.perf_counter()
                report = run_batch(inputs, folder / label.replace(" ", "_").replace(",", ""),
                                   options, workers=workers, progress=False, stdout=quiet)
                times[workers] = (time.perf_counter() - started, report.seconds["transforms"])
                each = [t["seconds"] for t in read_store(report.out / "campaign.h5")[1]]
                print("%-22s %6.2f s in all, %6.2f s to the last transform (%d done, %d failed; "
                      "the rest is summary.csv/json and the plot); one transform %.3f s on "
                      "average" % (label, times[workers][0], times[workers][1],
                                   len(report.results), len(report.failures), np.mean(each)))
        stores = [folder / d / "campaign.h5" for d in sorted(os.listdir(folder))
                  if (folder / d / "campaign.h5").exists()]
        print("same bits: %s" % same_bits(*stores))
        print("speed-up with %d workers: %.2f x in all, %.2f x to the last transform (target "
              "0.7 x cores = %.1f); %d cores visible, load average %s"
              % (args.workers, times[1][0] / times[args.workers][0],
                 times[1][1] / times[args.workers][1], 0.7 * default_workers(),
                 default_workers(), " ".join("%.1f" % v for v in os.getloadavg())))


if __name__ == "__main__":
    main()
