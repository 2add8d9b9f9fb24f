"""Calibration of the uncertainty against the truth.

An exact dipole-array scan (25 x 25 samples at half a wavelength, every
random term of the error model acting) is drawn OUTER_DRAWS times with
errors from the model; each draw gets the uncertainty run of INNER_TRIALS
trials that a measured scan would get, and its 95 % intervals are checked
against the error-free result (uncertainty_calibration.draw_coverage).

Inner trials: with 39 trials the interval runs between the smallest and the
largest trial, which holds a 40th exchangeable value with probability
38/40 = 95 % exactly; more trials make each interval less noisy, not the
coverage truer. Outer draws: a coverage estimated from n draws has the
binomial spread sqrt(0.95 x 0.05 / n), 0.63 % for n = 1200, so 93-97 % is
+-3.2 spreads: a correct method fails one of the 17 figures with a
probability of about 2.5 %. The draws are seeded, so the result is the same
on every run. Per direction (the directions within 20 dB of the peak, 1930
of them): their mean coverage must lie in 93-97 % and each direction's
within 95 % +- 4.6 spreads (92.1-97.9 %), the band that a correct method
leaves with a probability of 1 % over all of them (Bonferroni): each
direction is one binomial count of 1200 draws.
"""

import math
import os

import numpy as np
import pytest

from conftest import _available
import uncertainty_calibration as calibration

OUTER_DRAWS = 1200
INNER_TRIALS = 39
LOW, HIGH = 0.93, 0.97

pytestmark = pytest.mark.skipif(not _available("pw"), reason="libtavrel_field not built")


@pytest.fixture(scope="module")
def coverage():
    from tavrel.campaign.runners import default_workers, task_runner
    workers = max(1, min(int(os.environ.get("TAVREL_JOBS", "6")), default_workers()))
    runner = task_runner(workers, None, tasks=4 * workers)
    size = -(-OUTER_DRAWS // (4 * workers))
    blocks = [(s, min(s + size, OUTER_DRAWS)) for s in range(0, OUTER_DRAWS, size)]
    results = {}
    try:
        for first, last in blocks:
            runner.submit_task(calibration.draw_coverage, (first, last, INNER_TRIALS))
        while len(results) < len(blocks):
            event = runner.next()
            if event is None:
                continue
            assert event[0] == "task", "a calibration task failed: %r" % (event[1],)
            results[len(results)] = event[1]
    finally:
        runner.close()
    figures = np.concatenate([r[0] for r in results.values()])
    directions = np.concatenate([r[1] for r in results.values()])
    return figures.mean(axis=0), directions.mean(axis=0), len(figures)


def test_each_figure_interval_holds_the_error_free_value_95_percent_of_the_time(coverage):
    figures, _, draws = coverage
    assert draws == OUTER_DRAWS
    outside = {name: round(float(c), 4) for name, c in zip(calibration.FIGURES, figures)
               if not LOW <= c <= HIGH}
    assert not outside, "coverage outside %g-%g over %d draws (spread %.2g): %s" % (
        LOW, HIGH, draws, calibration.binomial_spread(0.95, draws), outside)


def test_pattern_band_holds_the_error_free_pattern_95_percent_of_the_time(coverage):
    _, directions, draws = coverage
    spread = calibration.binomial_spread(0.95, draws)
    z = 4.6  # Bonferroni: 1 % over all the directions
    assert directions.size > 1000
    assert LOW <= directions.mean() <= HIGH, directions.mean()
    assert directions.min() >= 0.95 - z * spread and directions.max() <= 0.95 + z * spread, \
        (directions.min(), directions.max(), math.ceil(100 * z * spread))
