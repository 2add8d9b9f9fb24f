#!/usr/bin/env python3
"""Writes the seed corpus of the session fuzzers (fuzz/corpus/), one file per
call sequence, in the input format that session_fuzzer.cpp reads."""
import math
import os
import struct

COUNTS = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 33, 65535]
REALS = [0.0, -0.0, 1.0, -1.0, 0.5, 5.0, 10.0, 15.0, 40.0, 100.0, 1e9, 1e10,
         -1e10, 3e10, 3.14159265, 3.1415925, math.nan, math.inf, -math.inf,
         'denorm', 'min', 'max', '-max', 1e30, 1e-30, -1.5, 30.0]
OPEN, CLOSE, INFO, FIELD, MAP, CUT, PARAMETERS, DEAD = 0, 1, 2, 4, 6, 9, 11, 12
ZERO_HANDLE = 2


def count(v):
    if v in COUNTS:
        return bytes([COUNTS.index(v)])
    return b'\xff' + struct.pack('<H', v)


def real(v):
    for i, t in enumerate(REALS):
        if isinstance(v, str) or isinstance(t, str):
            if v == t:
                return bytes([i])
        elif (math.isnan(v) and math.isnan(t)) or (
                v == t and math.copysign(1, v) == math.copysign(1, t)):
            return bytes([i])
    return b'\xff' + struct.pack('<f', v)


def op(code, slot=0):
    return bytes([(slot << 4) | code])


def info(nx, ny, sx, sy, dist, slot=0):
    return op(INFO, slot) + count(nx) + count(ny) + real(sx) + real(sy) + real(dist)


def field(freq, value, mode=0, raw=(), slot=0):
    data = op(FIELD, slot) + bytes([mode]) + real(freq) + real(value)
    for v in raw:
        data += struct.pack('<f', v)
    return data


def far_field(nt, np_, flags=0, slot=0):
    return op(MAP, slot) + count(nt) + count(np_) + bytes([flags])


def cut(n, phi, power, flags=0, slot=0):
    return op(CUT, slot) + count(n) + real(phi) + real(power) + bytes([flags])


def parameters(nt, np_, power, reflection, radiated, level):
    return (op(PARAMETERS) + count(nt) + count(np_) + real(power) +
            real(reflection) + real(radiated) + real(level))


def scan(nx=4, ny=3, slot=0):
    return (op(OPEN, slot) + info(nx, ny, 15.0, 10.0, 40.0, slot) +
            field(1e10, 1.0, slot=slot))


SEEDS = {
    'ordinary_session': scan() + far_field(7, 5) + cut(9, 0.5, 10.0) +
    parameters(7, 5, 30.0, -1.5, 10.0, 5.0) + op(CLOSE),
    'grid_change_after_field': scan() + info(5, 3, 15.0, 15.0, 40.0) +
    far_field(7, 5) + cut(9, 0.5, 10.0) + field(1e10, 1.0) + far_field(7, 5) +
    info(5, 3, 10.0, 10.0, 100.0) + far_field(5, 5) + cut(5, 0.5, 30.0),
    'largest_directions': scan() + far_field(65535, 65535) +
    far_field(65535, 2) + far_field(2, 65535) + cut(65535, 0.5, 10.0),
    'largest_grid': op(OPEN) + info(65535, 65535, 1.0, 1.0, 40.0) +
    field(1e10, 1.0) + far_field(5, 5) + cut(9, 0.5, 10.0) +
    info(65535, 2, 0.5, 10.0, 40.0) + far_field(2, 2) + info(4, 3, 15.0, 10.0, 40.0) +
    field(1e10, 1.0) + far_field(3, 3),
    'odd_field_values': scan() + field(1e10, math.nan, mode=1) + far_field(5, 4) +
    field(1e10, math.inf, mode=1) + far_field(5, 4) + cut(7, 1.0, 0.0) +
    field(1e10, 'denorm', mode=3) + far_field(5, 4) +
    field(1e10, 'max', mode=0) + far_field(5, 4) + cut(7, 1.0, 'max') +
    field(1e10, 0.0, mode=1) + far_field(5, 4) + cut(3, 0.0, 30.0),
    'odd_scalars': scan() + field(math.nan, 1.0) + far_field(5, 4) +
    field(-1e10, 1.0) + far_field(5, 4) + field(0.0, 1.0) + far_field(5, 4) +
    field('max', 1.0) + far_field(5, 4) + info(4, 3, -1.0, math.nan, 0.0) +
    field(1e10, 1.0) + far_field(5, 4) + info(4, 3, 0.0, 10.0, 40.0) +
    far_field(5, 4) + cut(5, 0.5, 10.0) + info(4, 3, math.inf, 'denorm', -1e10) +
    field(1e10, 1.0) + far_field(3, 3) + cut(3, 0.5, math.nan),
    'small_counts': scan() + far_field(0, 5) + far_field(1, 5) + far_field(5, 0) +
    far_field(2, 1) + far_field(2, 2) + cut(0, 0.5, 10.0) + cut(1, 0.5, 10.0) +
    cut(2, 0.5, 10.0) + info(1, 3, 15.0, 10.0, 40.0) + field(1e10, 1.0) +
    far_field(5, 4) + cut(5, 0.5, 10.0) + parameters(0, 0, 30.0, 0.0, 0.0, 0.0) +
    parameters(1, 1, 30.0, -10.0, 10.0, math.inf),
    'closed_and_reopened': scan() + far_field(5, 4) + op(CLOSE) + op(OPEN) +
    far_field(5, 4) + cut(5, 0.5, 10.0) + scan(3, 3, slot=1) + far_field(4, 4, slot=1) +
    op(OPEN) + info(2, 2, 5.0, 5.0, 10.0) + field(1e9, 1.0) + far_field(3, 3) +
    op(CLOSE, ZERO_HANDLE) + far_field(3, 3, slot=ZERO_HANDLE) +
    cut(3, 0.5, 1.0, slot=ZERO_HANDLE) + info(2, 2, 1.0, 1.0, 1.0, slot=ZERO_HANDLE) +
    field(1e9, 1.0, slot=ZERO_HANDLE) + op(OPEN, ZERO_HANDLE),
    # Calls on a closed handle and on a made-up one: a second close, a grid,
    # a field and a map, each refused.
    'dead_handles': scan() + far_field(3, 3) + op(CLOSE) +
    b''.join(op(DEAD) + bytes([which]) for which in range(8)) + op(OPEN) + op(DEAD) + b'\x00',
    'cut_phi_edges': scan() + far_field(5, 4) + cut(9, 3.14159265, 10.0) +
    cut(9, 3.1415925, 10.0) + cut(9, -0.0, 10.0) + cut(9, math.nan, 10.0) +
    cut(9, -1.5, 10.0) + cut(9, math.inf, 10.0) + cut(9, 100.0, 10.0),
    'null_pointers': scan() + field(1e10, 1.0, mode=0xC4) + far_field(5, 4) +
    far_field(5, 4, flags=0xF3) + far_field(5, 4, flags=0xFA) +
    cut(5, 0.5, 10.0, flags=0xF8) + cut(5, 0.5, 10.0, flags=0xF2) +
    cut(0, 0.5, 10.0, flags=0xF2),
    'raw_field': op(OPEN) + info(3, 2, 15.0, 10.0, 40.0) +
    field(1e10, 1.0, mode=2, raw=[1.0, 0.0, 0.5, 1.0, 2e-40, 3.0, -1.0, 7.0,
                                  1e38, -1e38, 0.25, 0.5, 1.0, 2.0, 3.0, 4.0,
                                  5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0, 12.0]) +
    far_field(4, 4) + cut(6, 0.5, 10.0),
}

if __name__ == '__main__':
    directory = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus')
    os.makedirs(directory, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(directory, name), 'wb') as f:
            f.write(data)
