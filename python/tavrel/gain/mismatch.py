"""The mismatch factor between a source and a load."""

import math


def mismatch_factor(gamma_source, gamma_load):
    """q = (1 - |Gs|^2)(1 - |Gl|^2) / |1 - Gs Gl|^2: the fraction of the
    source's available power that the load accepts (1 for a matched pair)."""
    gs, gl = complex(gamma_source), complex(gamma_load)
    if abs(gs) >= 1.0 or abs(gl) >= 1.0:
        raise ValueError("a reflection coefficient of magnitude %.6g: a passive port "
                         "reflects less than all of the wave" % max(abs(gs), abs(gl)))
    return (1.0 - abs(gs) ** 2) * (1.0 - abs(gl) ** 2) / abs(1.0 - gs * gl) ** 2


def decibels(power_ratio):
    return 10.0 * math.log10(power_ratio) if power_ratio > 0 else float("-inf")


def reflection_loss(gamma):
    """1 - |G|^2: the fraction of an incident wave's power that a port accepts."""
    return 1.0 - abs(complex(gamma)) ** 2


def magnitude_db(value):
    return 20.0 * math.log10(abs(value)) if abs(value) > 0 else float("-inf")
