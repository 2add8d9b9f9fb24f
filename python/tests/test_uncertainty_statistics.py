"""The interval of the trials: its coverage for exchangeable values, and its
direction for a biased figure."""

import numpy as np
import pytest

from tavrel.uncertainty import statistics


@pytest.mark.parametrize("trials", [39, 199])
def test_interval_of_exchangeable_values_holds_the_next_one_95_percent_of_the_time(trials):
    """Trials and measurement drawn alike: the truth (0) minus the measured
    value is distributed as the trials about it, so the reflected interval
    holds 0 as often as the order statistics promise: 95 % for M + 1 a
    multiple of 40 (the spread of 20000 cases is 0.15 %)."""
    rng = np.random.default_rng(7)
    cases = 20000
    measured = rng.standard_normal(cases)
    samples = measured[:, None] + rng.standard_normal((cases, trials))
    low, high = statistics.interval(measured, samples.T)
    assert np.mean((low <= 0) & (0 <= high)) == pytest.approx(0.95, abs=0.005)


def test_a_bias_moves_the_interval_back_towards_the_error_free_value():
    # Every error pushes the figure up by 1: the measured value is 1 too high,
    # the trials 1 above it; the interval must be centred on the measured value - 1.
    samples = 11.0 + np.linspace(-0.5, 0.5, 199)
    low, high = statistics.interval(10.0, samples)
    assert (low + high) / 2 == pytest.approx(9.0)
    summary = statistics.summary(10.0, samples)
    assert summary["mean_shift"] == pytest.approx(1.0)
    assert summary["standard_uncertainty"] == pytest.approx(np.std(samples, ddof=1))


def test_undefined_trials_are_counted_and_wrapped_angles_stay_near_the_nominal():
    samples = np.array([179.0, -179.0, np.nan, 178.0, -178.5])
    summary = statistics.summary(179.5, samples, circular=True)
    assert summary["trials"] == 4 and summary["undefined"] == 1
    assert summary["standard_uncertainty"] < 2.0
    assert statistics.summary(None, samples)["interval_95"] is None
