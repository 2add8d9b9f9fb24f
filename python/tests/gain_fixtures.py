"""An exact antenna range for the gain tests: a source and a receiver of known
reflection, dipole-array antennas and a dipole-cluster probe of exactly
known gain and mismatch, and the receiver's reading of a planar scan.

Powers follow peak phasors (P = |a|^2 / 2 of a wave a). The source's
available power P_AV feeds the antenna under test through the mismatch
factor q(Gs, Ga); a fraction `efficiency` of the accepted power is radiated
(a lossy antenna: its gain is below its directivity). The probe receives
S A_e q(Gp, Gl) of a plane wave's power density S, with A_e = G_p
lambda^2 / 4 pi; the thru delivers P_AV q(Gs, Gl). The receiver reads
T b' / b_thru, T being its reading of the thru.
"""

import math
from pathlib import Path

import numpy as np

from tavrel import probe as probes
from tavrel import synth
from tavrel.constants import FREE_SPACE_IMPEDANCE, SPEED_OF_LIGHT
from tavrel.grid import ScanGrid
from tavrel.gain.mismatch import mismatch_factor
from tavrel.measurement import NearFieldMeasurement

ETA = FREE_SPACE_IMPEDANCE
P_AV = 1e-3
FREQUENCIES = (9e9, 10e9, 11e9)
GRID = ScanGrid(51, 51, 13.0, 13.0, 60.0)


def _gamma(magnitude, phase_deg, slope_deg_per_ghz):
    return lambda f: magnitude * np.exp(1j * np.radians(phase_deg + slope_deg_per_ghz
                                                        * (f / 1e9 - 10.0)))


SOURCE = _gamma(0.15, 40.0, 25.0)
RECEIVER = _gamma(0.10, -70.0, 30.0)
AUT = _gamma(0.30, 120.0, -40.0)
REFERENCE = _gamma(0.18, -20.0, 15.0)
PROBE = _gamma(0.22, 75.0, 35.0)
THRU = _gamma(0.6, 33.0, -80.0)


def dipole_power(frequency, positions_mm, moments):
    """Total power (W) radiated by elementary electric dipoles in free space,
    from their mutual coupling in closed form:
    P = eta k^2 / (32 pi^2) sum_ij p_i* . T_ij . p_j, with
    T = 4 pi [(j0 - j1/x) I + j2 d d] and x = k |r_j - r_i|."""
    k = 2.0 * math.pi * frequency / SPEED_OF_LIGHT
    r = np.asarray(positions_mm, float) / 1000.0
    p = np.asarray(moments, complex)
    total = 0.0
    for i in range(len(r)):
        for j in range(len(r)):
            d = r[j] - r[i]
            x = k * np.linalg.norm(d)
            if x < 1e-8:
                t = (8.0 * math.pi / 3.0) * np.eye(3)
            else:
                s, c = math.sin(x), math.cos(x)
                j0, j1 = s / x, s / x ** 2 - c / x
                j2 = (3.0 / x ** 2 - 1.0) * s / x - 3.0 * c / x ** 2
                e = d / np.linalg.norm(d)
                t = 4.0 * math.pi * ((j0 - j1 / x) * np.eye(3) + j2 * np.outer(e, e))
            total += (np.conj(p[i]) @ t @ p[j]).real
    return eta_k2(k) * total


def eta_k2(k):
    return ETA * k * k / (32.0 * math.pi ** 2)


def peak_directivity(antenna, direction=(0.0, 0.0)):
    """4 pi U / P in the direction (theta, phi) in radians."""
    return 4.0 * math.pi * antenna.intensity(*direction) / dipole_power(
        antenna.frequency, antenna.positions, antenna.moments)


def fed_antenna(frequency, positions_mm, polarisation, gamma, efficiency, name):
    """A dipole array fed by the source, its moments set by the power it accepts."""
    moments = np.outer(np.ones(len(positions_mm)), polarisation).astype(complex)
    unit = synth.DipoleArray(frequency, positions_mm, moments)
    accepted = P_AV * mismatch_factor(SOURCE(frequency), gamma(frequency))
    scale = math.sqrt(efficiency * accepted / dipole_power(frequency, unit.positions, moments))
    antenna = synth.DipoleArray(frequency, positions_mm, moments * scale, name)
    antenna.exact_gain_dbi = 10.0 * math.log10(efficiency * peak_directivity(unit))
    return antenna


def lattice(count, spacing_mm):
    axis = (np.arange(count) - (count - 1) / 2.0) * spacing_mm
    gx, gy = np.meshgrid(axis, axis)
    return np.column_stack([gx.ravel(), gy.ravel()])


def aut(frequency):
    """A 4 x 4 x-polarised array, 80 % efficient."""
    return fed_antenna(frequency, lattice(4, 15.0), [1.0, 0.0, 0.0], AUT, 0.8, "AUT")


def reference(frequency):
    """A 3 x 3 x-polarised array, 95 % efficient: the 'standard gain horn'."""
    return fed_antenna(frequency, lattice(3, 14.0), [1.0, 0.0, 0.0], REFERENCE, 0.95,
                       "reference")


PROBE_EFFICIENCY = 0.9


def probe(frequency):
    """Two x-dipoles 8 mm apart along the probe's y axis."""
    return probes.ElementaryProbe(frequency, [[0.0, -4.0, 0.0], [0.0, 4.0, 0.0]],
                                  [[1.0, 0, 0], [1.0, 0, 0]], name="dipole pair")


def probe_gain_dbi(frequency):
    """The probe's on-axis gain, from its closed-form pattern and radiated power."""
    p = probe(frequency)
    f = p.pattern_cartesian(0.0, 0.0, 1.0)
    k = 2.0 * math.pi * frequency / SPEED_OF_LIGHT
    intensity = eta_k2(k) * sum(abs(c) ** 2 for c in f)
    power = dipole_power(frequency, p.positions, p.electric)
    return 10.0 * math.log10(PROBE_EFFICIENCY * 4.0 * math.pi * intensity / power)


def reading(antenna, grid=GRID):
    """What the receiver reads as the probe scans `antenna`: a measurement in
    the receiver's units (field_unit arbitrary)."""
    frequency = antenna.frequency
    p = probe(frequency)
    vx, vy = synth.probe_scan(antenna, grid, p)
    wavelength = SPEED_OF_LIGHT / frequency
    c = abs(complex(p.pattern_cartesian(0.0, 0.0, 1.0)[0]))
    thru_power = P_AV * mismatch_factor(SOURCE(frequency), RECEIVER(frequency))
    kappa = math.sqrt(10.0 ** (probe_gain_dbi(frequency) / 10.0) * wavelength ** 2
                      * mismatch_factor(PROBE(frequency), RECEIVER(frequency))
                      / (8.0 * math.pi * ETA * c * c * thru_power))
    scale = THRU(frequency) * kappa * np.exp(0.4j)
    return NearFieldMeasurement.from_grid(grid, scale * vx, scale * vy, frequency,
                                          antenna.name, field_unit="arbitrary")


def write_probe_file(path, frequency):
    """The probe's pattern file with its on-axis gain in the header."""
    probes.write_pattern_file(path, probe(frequency))
    text = Path(path).read_text().splitlines()
    text.insert(1, "# gain_dbi = %.10f" % probe_gain_dbi(frequency))
    Path(path).write_text("\n".join(text) + "\n")
    return path
