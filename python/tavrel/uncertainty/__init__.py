"""Measurement uncertainty of a planar scan by Monte Carlo over the range's
error terms.

    model = tavrel.uncertainty.load_model("errors.toml")
    result = tavrel.uncertainty.run_uncertainty(measurement, model, trials=1000,
                                                workers=4)
    result.figures["peak_directivity_dbi"]   # nominal, standard uncertainty, 95 % interval
    tavrel.uncertainty.write_outputs(result, "out")

Modules: model (the TOML error model), context and scan_spectrum (what the
terms know of the scan, its plane-wave spectrum), perturb_* (one family of
error terms each), perturbation (a trial scan), settings and
trial_transform (the nominal transform's options, repeated for every
trial), figures (what is reported), trials (random streams and the
workers' task), statistics (uncertainty and intervals), budget (the
one-at-a-time table), analysis (the whole run), outputs (its files).
"""

from .analysis import DEFAULT_TRIALS, UncertaintyResult, run_uncertainty
from .model import ErrorModel, ModelError, load_model, parse_model
from .outputs import write_outputs
from .settings import TransformSettings

__all__ = ["run_uncertainty", "UncertaintyResult", "DEFAULT_TRIALS", "ErrorModel",
           "ModelError", "load_model", "parse_model", "write_outputs", "TransformSettings"]
