#!/usr/bin/env python3
"""Reader benchmark (not a test): how long read_measurements takes on
scanner files as tavrel's writers and a sweep export write them.

    PYTHONPATH=python /usr/bin/python3 bench/reader_benchmark.py [--repeats 7]
        [--keep DIR] [--profile]

Writes two files of a steered dipole array (tavrel.synth):

- a 101 x 101 scan in tavrel's own format (write_measurement);
- a 201 x 201 sweep of three frequencies in one file, a frequency column
  with its unit in every cell ("10GHz"), as a scanner writes one;

then reads each --repeats times and prints the median and the spread
(lowest and highest), with the load average (1 minute) before each file:
the machine may be shared. --profile prints the twenty most costly
functions (cProfile, cumulative time) of one reading of each file.
"""

import argparse
import cProfile
import os
import pstats
import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "python"))

import numpy as np  # noqa: E402

from tavrel import synth  # noqa: E402
from tavrel.constants import wavelength_mm  # noqa: E402
from tavrel.grid import ScanGrid  # noqa: E402
from tavrel.io import measurement  # noqa: E402


def write_single(path, size):
    frequency = 10e9
    antenna = synth.steered_array(frequency, 8, 8, 15.0, 30.0, polarisation=45.0,
                                  taper="cosine")
    grid = ScanGrid(size, size, wavelength_mm(frequency) / 2, wavelength_mm(frequency) / 2,
                    3 * wavelength_mm(frequency))
    ex, ey = antenna.scan(grid)
    measurement.write_measurement(path, measurement.NearFieldMeasurement.from_grid(
        grid, ex, ey, frequency, antenna.name))


def write_sweep(path, size, frequencies):
    step = wavelength_mm(12e9) / 2
    grid = ScanGrid(size, size, step, step, 3 * wavelength_mm(8e9))
    gx, gy = (a.ravel() for a in grid.mesh())
    with path.open("w") as stream:
        stream.write("scan_distance = %g mm\nfrequency x_mm y_mm amp_x phase_x_rad "
                     "amp_y phase_y_rad\n" % grid.scan_distance)
        for k in range(frequencies):
            f = 9e9 + 0.25e9 * k
            antenna = synth.steered_array(f, 8, 8, 15.0, 30.0, polarisation=45.0,
                                          taper="cosine")
            ex, ey = (a.ravel() for a in antenna.scan(grid))
            rows = np.column_stack([np.full(gx.size, f / 1e9), gx, gy, np.abs(ex),
                                    np.angle(ex), np.abs(ey), np.angle(ey)])
            np.savetxt(stream, rows, fmt=["%.9gGHz"] + ["%.10g"] * 6)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repeats", type=int, default=7)
    parser.add_argument("--keep", help="write the files into this folder and keep them")
    parser.add_argument("--profile", action="store_true")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as temporary:
        folder = Path(args.keep or temporary)
        folder.mkdir(parents=True, exist_ok=True)
        files = [("101 x 101, one frequency", folder / "scan_101.txt"),
                 ("201 x 201, three frequencies", folder / "sweep_201x3.txt")]
        write_single(files[0][1], 101)
        write_sweep(files[1][1], 201, 3)
        for label, path in files:
            print("%s (%.1f MB), load average %.2f" % (label, path.stat().st_size / 1e6,
                                                      os.getloadavg()[0]))
            measurement.read_measurements(path)     # imports and caches warm
            times = []
            for _ in range(args.repeats):
                started = time.perf_counter()
                measurement.read_measurements(path)
                times.append(time.perf_counter() - started)
            print("  read_measurements: median %.1f ms (%.1f .. %.1f) over %d readings"
                  % (1e3 * statistics.median(times), 1e3 * min(times), 1e3 * max(times),
                     len(times)))
            if args.profile:
                profile = cProfile.Profile()
                profile.runcall(measurement.read_measurements, path)
                pstats.Stats(profile).sort_stats("cumulative").print_stats(20)


if __name__ == "__main__":
    main()
