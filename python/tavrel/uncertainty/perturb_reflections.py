"""Multiple reflections between the probe and the antenna: the wave
reflected by the probe and again by the antenna reaches the probe after a
further 2 d of path (d the probe-antenna distance). It is added as the
scan's own field propagated 2 d farther (scan_spectrum.propagated, which
spreads and delays it as it would), times a coefficient of the given
level with a random phase per trial (the product of the two reflection
coefficients, whose phases are unknown)."""

import math


def change(context, rng):
    """(delta vx, delta vy) of one trial."""
    r = context.model.reflections
    distance = r.distance_mm if r.distance_mm is not None else context.scan_distance
    key = ("reflected", distance)
    if key not in context.cache:
        context.cache[key] = context.spectrum.propagated(2.0 * distance)
    wx, wy = context.cache[key]
    phase = rng.uniform(0.0, 2.0 * math.pi)
    coefficient = 10.0 ** (r.level_db / 20.0) * complex(math.cos(phase), math.sin(phase))
    return coefficient * wx, coefficient * wy
