#!/usr/bin/env python3
"""Writes the seed corpus of the field library's fuzzer (fuzz/field_corpus/),
one file per call sequence, in the input format that field_fuzzer.cpp
reads."""
import os
import struct

COUNTS = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 33, -1, 2**31, 2**40]
REALS = {0.0: 0, 1.0: 2, -1.0: 3, 0.5: 4, 0.005: 5, 0.01: 6, 0.015: 7, 0.05: 8,
         0.1: 9, 1e10: 11, 'halfpi': 13, '-halfpi': 14, 'beyond': 15, 'nan': 17,
         'inf': 18, '-inf': 19, 'denorm': 20, 'max': 21, 1e300: 23, 1e-300: 24, -0.3: 25,
         0.2: 26, 2.0: 27}
(CREATE, OPTION, GRID, FIELD, EXECUTE, FAR, PROPAGATE, RECONSTRUCTION, NORMALISE, DESTROY,
 PROBE, REGION, NOISE, DEAD) = range(14)


def c(v):
    return bytes([COUNTS.index(v)])


def r(v):
    """A real from the harness's table, or raw bits behind 0xFF."""
    if v in REALS:
        return bytes([REALS[v]])
    return b'\xff' + struct.pack('<d', v)


def grid(nx, ny, x0=-0.3, y0=0.1, step=0.015, distance=0.05):
    return bytes([GRID]) + c(nx) + c(ny) + r(x0) + r(y0) + r(step) + r(step) + r(distance)


def field(frequency=1e10, mode=0, odd=0.0):
    return bytes([FIELD]) + r(frequency) + bytes([mode]) + r(odd)


def far(kind, a, b, s1=-0.3, d1=0.1, s2=0.0, d2=0.2):
    body = bytes([FAR, kind]) + c(a) + (b'' if kind == 0 else c(b))
    return body + r(s1) + r(d1) + r(s2) + r(d2)


# A dipole pair along x (positions, electric moments, no magnetic ones).
PAIR = [-0.005, 0.0, 0.0, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0] + [0.0] * 6 + \
       [0.005, 0.0, 0.0, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0] + [0.0] * 6


def probe(nx, ny, x_values, y_values=(), mode=0):
    def reals(values, count):
        values = list(values) + [0.0] * (15 * max(count, 1) - len(values))
        return b''.join(r(v) for v in values)
    return bytes([PROBE]) + c(nx) + c(ny) + bytes([mode]) + reals(x_values, nx) + \
        reals(y_values, ny)


def region(x_min, x_max, y_min, y_max):
    return bytes([REGION]) + r(x_min) + r(x_max) + r(y_min) + r(y_max)


def session(method):
    return (bytes([CREATE, method]) + grid(8, 6) + field() + bytes([EXECUTE]) +
            far(0, 5, 1) + far(1, 7, 9) + far(2, 9, 9, -1.0, 0.2, -1.0, 0.2) +
            far(3, 5, 4, -1.0, 0.5, -1.0, 0.5) +
            bytes([PROPAGATE]) + r(0.0) + r(1.0) + bytes([1]) +
            bytes([PROPAGATE]) + r(0.1) + r('inf') + bytes([0]) +
            bytes([RECONSTRUCTION]) + c(16) +
            bytes([NORMALISE, method]) + c(4) + c(5) + r(1.0) + r(-0.3) + r(0.1))


SEEDS = {
    'plane_wave_session': session(0),
    'reconstruction_session': session(1),
    'unknown_method': bytes([CREATE, 2]) + grid(4, 4),
    'odd_grids': bytes([CREATE, 0]) + grid(1, 4) + grid(2**40, 2**40) + grid(4, 4, step=0.0) +
                 grid(4, 4, x0='max', step='max') + grid(4, 4, distance=-1.0) + grid(2**31, 2) +
                 field() + bytes([EXECUTE]),
    'odd_fields': bytes([CREATE, 1]) + field() + grid(3, 3) + field('nan') + field(0.0) +
                  field(1e10, 2, 'nan') + field(1e10, 2 | 4, 'inf') + field(1e10, 8) +
                  bytes([EXECUTE]) + grid(3, 3, distance=0.0) + field() + bytes([EXECUTE]),
    'odd_directions': bytes([CREATE, 0]) + grid(6, 6) + field() + bytes([EXECUTE]) +
                      far(0, 3, 1, 'beyond', 0.0) + far(1, 4, 4, -1.0, 'halfpi') +
                      far(1, 2, 3, 'halfpi', 0.0, 'nan', 0.1) + far(2, 5, 5, 'inf') +
                      far(3, 4, 4, 'max', 'max') + far(1, -1, 3) + far(0, 0, 0) +
                      far(2, 2**40, 2**31),
    'options_then_results': bytes([CREATE, 1]) + grid(5, 4) + field() + bytes([EXECUTE]) +
                            bytes([OPTION, 2]) + r(2.0) + far(0, 3, 1) +
                            bytes([OPTION, 1]) + r(0.5) + bytes([OPTION, 3]) + r('nan') +
                            bytes([OPTION, 4]) + r('-inf') + bytes([EXECUTE]) +
                            bytes([RECONSTRUCTION]) + c(-1) + bytes([OPTION, 1]) + r(2.0) +
                            bytes([EXECUTE]) + far(1, 3, 3),
    'probes': bytes([CREATE, 0]) + grid(6, 6) + field() + bytes([OPTION, 5]) + r(2.0) +
              probe(2, 0, PAIR) + bytes([EXECUTE]) + far(1, 4, 4) + far(2, 5, 5, -1.0, 0.5) +
              probe(2, 1, PAIR, PAIR[:15]) + bytes([EXECUTE]) + far(0, 3, 1) +
              probe(1, 0, [0.0] * 15) + bytes([EXECUTE]) + probe(2, 0, PAIR[:7] + ['nan']) +
              probe(0, 2, [], PAIR) + probe(-1, 0, []) + probe(2, 0, PAIR, mode=1) +
              probe(0, 0, []) + bytes([EXECUTE]) + bytes([CREATE, 1]) + probe(2, 0, PAIR),
    'stopping_rules': bytes([CREATE, 1]) + grid(5, 4) + field() + bytes([OPTION, 6]) + r(1.0) +
                      bytes([EXECUTE]) + bytes([OPTION, 7]) + r(0.01) + bytes([EXECUTE]) +
                      bytes([RECONSTRUCTION]) + c(4) + bytes([OPTION, 6]) + r(2.0) +
                      bytes([OPTION, 2]) + r(0.5) + bytes([EXECUTE]) + bytes([RECONSTRUCTION]) +
                      c(2) + bytes([OPTION, 6]) + r(-1.0) + bytes([OPTION, 7]) + r('nan') +
                      bytes([OPTION, 8]) + r(2.0) + bytes([OPTION, 9]) + r(1.0) +
                      bytes([EXECUTE]) + bytes([RECONSTRUCTION]) + c(4),
    # The grid's cells lie at x -0.3 ... -0.195, y 0.1 ... 0.205.
    'regions_and_noise': bytes([CREATE, 1]) + grid(8, 8) + field() + bytes([NOISE]) +
                         region(-0.3, -0.25, 0.1, 0.15) + bytes([EXECUTE]) + far(1, 4, 4) +
                         bytes([OPTION, 9]) + r(1.0) + bytes([EXECUTE]) +
                         bytes([RECONSTRUCTION]) + c(16) + region('nan', 0.0, 0.0, 0.0) +
                         region(0.2, -0.3, 0.1, 0.15) + region(1.0, 2.0, 1.0, 2.0) +
                         bytes([EXECUTE]) + region('-inf', 'inf', '-inf', 'inf') +
                         bytes([OPTION, 6]) + r(1.0) + bytes([EXECUTE]) +
                         bytes([CREATE, 0]) + region(-0.3, -0.25, 0.1, 0.15) + bytes([NOISE]) +
                         grid(8, 8) + field() + bytes([NOISE]),
    # Scans whose results would not be finite, each refused: a source step
    # that rounds to zero (divisor 2 on the smallest steps), an origin of
    # 1e308 m, scans 1e300 m and 7e-304 m away, cells whose area underflows,
    # samples 52 wavelengths apart; a usable scan last.
    'numeric_range': bytes([CREATE, 1]) + bytes([OPTION, 8]) + r(2.0) +
                     grid(4, 3, 0.0, 0.0, 'denorm') + field() + bytes([EXECUTE]) +
                     grid(4, 3, 1e308) + field() + bytes([EXECUTE]) +
                     grid(4, 3, distance=1e300) + field() + bytes([EXECUTE]) +
                     grid(4, 3, distance=7.29e-304) + field() + bytes([EXECUTE]) +
                     grid(4, 3, step=1e-160) + field() + bytes([EXECUTE]) +
                     grid(2, 2, step=1.56) + field() + bytes([EXECUTE]) +
                     bytes([CREATE, 0]) + grid(4, 3, distance=1e300) + field() +
                     bytes([EXECUTE]) + grid(4, 3) + field(1e10, 2, 'max') + bytes([EXECUTE]) +
                     grid(4, 3) + field() + bytes([EXECUTE]) + bytes([PROPAGATE]) + r(1e300) +
                     r(1.0) + bytes([0]),
    # Calls on a destroyed handle and on a made-up one.
    'dead_handles': bytes([CREATE, 1]) + grid(3, 3) + field() + bytes([EXECUTE, DESTROY]) +
                    b''.join(bytes([DEAD, which]) for which in range(10)) +
                    bytes([CREATE, 0]) + bytes([DEAD, 0, DEAD, 4]),
    'results_before_execute': bytes([CREATE, 1]) + far(0, 2, 1) + bytes([PROPAGATE]) + r(0.0) +
                              r(1.0) + bytes([0]) + bytes([RECONSTRUCTION]) + c(4) + grid(3, 3) +
                              field() + far(1, 2, 2) + bytes([DESTROY]) + bytes([EXECUTE]),
}

if __name__ == '__main__':
    directory = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'field_corpus')
    os.makedirs(directory, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(directory, name), 'wb') as f:
            f.write(data)
