"""Python far field against the bare library calls.

    PYTHONPATH=python /usr/bin/python3 bench/python_far_field.py [--count 201] [--threads 4]

Times, as the fastest and the median of --repeat runs (the four variants
interleaved, so that a busy machine slows all of them alike), on a scan of the exact field of an
8 x 8 array of x-directed dipoles at 10 GHz (lambda/2 pitch), count x count
samples 10 mm apart, 50 mm away, and a 161 x 181 map:

  bare        libtavrel_field through its binding: set the near field,
              execute, far field on the theta-phi grid, radiated power
  session     tavrel.Session.far_field after set_near_field (the same work
              plus the argument checks and the result object)
  patterns    the session's map plus every physical pattern of it
              (far.physical_maps(): directivities, RHCP/LHCP, Ludwig-3,
              axial ratio, tilt, hand)
  map         the map library's own map (tavrelGetFarField), for
              comparison

Each run loads the near field anew, so that every run does the whole
transform (for srm the reconstruction).
"""

import argparse
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "python"))

from tavrel import Session, synth  # noqa: E402
from tavrel.grid import ScanGrid  # noqa: E402
from tavrel._native import field_native  # noqa: E402
from tavrel._native.library_session import LibrarySession  # noqa: E402

FREQUENCY = 10e9
STEP = 10.0
DISTANCE = 50.0
THETA_COUNT, PHI_COUNT = 161, 181


def interleaved_seconds(functions, repeat):
    """Seconds of every run of each function, the functions taking turns."""
    times = [[] for _ in functions]
    for _ in range(repeat):
        for function, record in zip(functions, times):
            start = time.perf_counter()
            function()
            record.append(time.perf_counter() - start)
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--method", choices=("pw", "srm"), default="srm")
    parser.add_argument("--count", type=int, default=201)
    parser.add_argument("--threads", type=int, default=4,
                        help="threads of the field library (tavrel_srm always uses 4)")
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()

    antenna = synth.planar_array(FREQUENCY, 8, 8)
    grid = ScanGrid(args.count, args.count, STEP, STEP, DISTANCE)
    ex, ey = antenna.scan(grid)
    theta = (THETA_COUNT, -80.0 / 180.0 * 3.141592653589793, 160.0 / 180.0 *
             3.141592653589793 / (THETA_COUNT - 1))
    phi = (PHI_COUNT, 0.0, 3.141592653589793 / (PHI_COUNT - 1))

    transform = field_native.FieldTransform(args.method)
    transform.set_option(field_native.OPTION_THREAD_COUNT, args.threads)
    transform.set_grid(grid.count_x, grid.count_y, grid.x[0] / 1000.0, grid.y[0] / 1000.0,
                       STEP / 1000.0, STEP / 1000.0, DISTANCE / 1000.0)

    def bare():
        transform.set_near_field(FREQUENCY, ex, ey)
        transform.execute()
        transform.far_field_theta_phi(theta, phi)
        transform.radiated_power()

    session = Session(args.method, threads=args.threads)
    session.set_grid(grid.count_x, grid.count_y, STEP, STEP, DISTANCE)

    def python_map():
        session.set_near_field(ex, ey, frequency=FREQUENCY)
        return session.far_field(THETA_COUNT, PHI_COUNT)

    def patterns():
        python_map().physical_maps()

    maps = LibrarySession(args.method)
    maps.set_grid(grid)

    def library_map():
        maps.set_near_field(ex, ey, FREQUENCY)
        maps.far_field(THETA_COUNT, PHI_COUNT)

    rows = [("bare", bare), ("session", python_map), ("patterns", patterns),
            ("map", library_map)]
    print("%s, %d x %d scan, %d x %d map, field library on %d threads, %d runs each"
          % (args.method, args.count, args.count, THETA_COUNT, PHI_COUNT, args.threads,
             args.repeat))
    for _, function in rows:
        function()   # warm-up: plans, caches, thread pools
    times = interleaved_seconds([function for _, function in rows], args.repeat)
    print("%-10s %10s %10s" % ("", "fastest", "median"))
    for (name, _), record in zip(rows, times):
        print("%-10s %7.1f ms %7.1f ms" % (name, 1000.0 * min(record),
                                         1000.0 * statistics.median(record)))
    if args.method == "srm":
        print("iterations: %d" % session.reconstruction.iterations)
    session.close()
    maps.close()
    transform.close()


if __name__ == "__main__":
    main()
