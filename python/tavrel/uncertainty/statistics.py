"""From the trials of a figure to its standard uncertainty and 95 % interval.

The trials are the figure of scans drawn about the measured scan; their
spread about the nominal value (the measured scan's own figure) stands for
the spread of the measured value about the error-free one. The interval
for the error-free value is therefore the trial distribution reflected
about the nominal value:

    [2 x0 - q(97.5 %), 2 x0 - q(2.5 %)]

which is the percentile interval when the distribution is symmetric and,
when it is not (a figure the errors bias, such as a level pushed up by
noise), moves the other way from the bias, back towards the error-free
value. The quantiles are order statistics at p (M + 1) of M trials
("weibull" in numpy's terms): for trials exchangeable with the measurement
itself, [x_(k), x_(M+1-k)] holds it with probability (M + 1 - 2k) / (M + 1),
95 % exactly for M + 1 a multiple of 40 (39, 79, 199, 999 trials).
"""

import numpy as np

LEVEL = 0.95
QUANTILES = ((1.0 - LEVEL) / 2.0, (1.0 + LEVEL) / 2.0)


def wrapped(samples, nominal, period=360.0):
    """Angles brought within half a period of the nominal value."""
    return nominal + (np.asarray(samples, float) - nominal + period / 2.0) % period - period / 2.0


def interval(nominal, samples, axis=0):
    """(low, high) of the 95 % interval from trials (NaN ignored)."""
    samples = np.asarray(samples, float)
    if np.isnan(samples).any():
        q_low, q_high = np.nanquantile(samples, QUANTILES, axis=axis, method="weibull")
    else:
        q_low, q_high = np.quantile(samples, QUANTILES, axis=axis, method="weibull")
    return 2.0 * nominal - q_high, 2.0 * nominal - q_low


def summary(nominal, samples, circular=False):
    """The statistics of one figure: nominal, standard uncertainty (the
    trials' standard deviation), the 95 % interval, the shift of the trials'
    mean from the nominal value, and how many trials had the figure."""
    samples = np.asarray(samples, float)
    result = {"nominal": None if nominal is None else float(nominal),
              "standard_uncertainty": None, "interval_95": None, "mean_shift": None,
              "trials": int(np.sum(np.isfinite(samples))), "undefined": 0}
    result["undefined"] = int(samples.size - result["trials"])
    if nominal is None or not np.isfinite(nominal) or result["trials"] < 2:
        return result
    if circular:
        samples = wrapped(samples, nominal)
    finite = samples[np.isfinite(samples)]
    low, high = interval(nominal, finite)
    result.update(standard_uncertainty=float(np.std(finite, ddof=1)),
                  interval_95=[float(low), float(high)],
                  mean_shift=float(np.mean(finite) - nominal))
    return result


def pattern_band(nominal_map, maps):
    """(standard uncertainty, low, high) per direction of directivity maps
    (trials, theta, phi) about the nominal map, in dB."""
    maps = np.asarray(maps, float)
    with np.errstate(invalid="ignore"):
        low, high = interval(nominal_map, maps)
        spread = np.std(maps, axis=0, ddof=1)
    return spread, low, high
