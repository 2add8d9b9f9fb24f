"""The files of an uncertainty run, in an output folder:

- uncertainty.json: everything (settings, model, seed, trials, notes, every
  figure's statistics with its unit, the budget, wall times);
- uncertainty.csv: one row per figure: nominal, standard uncertainty, 95 %
  interval, the trials' mean shift, trials with and without the figure;
- budget.csv: one row per term (each alone), the systematic comparisons,
  their root sum of squares and the combined Monte Carlo result; a column
  per figure (standard uncertainties in the figure's unit);
- pattern_band.csv: per direction of the map, the nominal directivity, its
  standard uncertainty and 95 % interval (dBi);
- principal_cuts.png: the phi = 0 and 90 degree cuts with the band.
"""

import math
from dataclasses import asdict
from pathlib import Path

import numpy as np

from .._version import __version__
from ..io.export import write_summary_json
from ..io.output_file import replacing
from .figures import units
from .model import TERM_LABELS


def _cell(value, form="%.8g"):
    if value is None:
        return ""
    if isinstance(value, float):
        return form % value if math.isfinite(value) else ""
    text = str(value)
    return '"%s"' % text.replace('"', '""') if ("," in text or '"' in text) else text


def model_record(model):
    values = asdict(model)
    values.pop("planarity_map", None)
    values.pop("tie_scan_drift", None)
    return values


def summary(result):
    unit = units()
    return {
        "product": {"name": "tavrel", "version": __version__},
        "settings": result.settings.record(),
        "model": model_record(result.model),
        "seed": result.seed, "trials": result.trials,
        "terms": [{"term": t, "label": TERM_LABELS[t]} for t in result.terms],
        "notes": list(result.notes),
        "interval": "95 %: the trials reflected about the nominal value",
        "figures": {name: dict(stats, unit=unit.get(name, "")) for name, stats in
                    result.figures.items()},
        "nominal": {k: v for k, v in result.nominal.items()},
        "budget": result.budget,
        "seconds": result.seconds,
    }


def write_figures_csv(path, result):
    unit = units()
    with replacing(path) as stream:
        stream.write("figure,unit,nominal,standard_uncertainty,low_95,high_95,mean_shift,"
                     "trials,undefined\n")
        for name, s in result.figures.items():
            low, high = s["interval_95"] or (None, None)
            stream.write(",".join([name, unit.get(name, ""), _cell(s["nominal"]),
                                   _cell(s["standard_uncertainty"]), _cell(low), _cell(high),
                                   _cell(s["mean_shift"]), str(s["trials"]),
                                   str(s["undefined"])]) + "\n")
    return path


def write_budget_csv(path, result):
    table = result.budget
    names = table["figures"]
    with replacing(path) as stream:
        stream.write(",".join(["term", "label", "kind"] + names) + "\n")
        for row in table["rows"]:
            stream.write(",".join([row["term"], _cell(row["label"]), row["kind"]]
                                  + [_cell(row["u"].get(n)) for n in names]) + "\n")
        for key, label in (("root_sum_square_random", "root sum of squares of the random rows"),
                           ("combined_monte_carlo", "combined, all random terms together"),
                           ("combined_with_systematic", "combined and systematic rows")):
            stream.write(",".join([key, _cell(label), "total"]
                                  + [_cell(table[key].get(n)) for n in names]) + "\n")
    return path


def write_band_csv(path, result):
    theta, phi = np.meshgrid(result.theta_deg, result.phi_deg, indexing="ij")
    columns = [theta, phi, result.nominal_map, result.band_u, result.band_low,
               result.band_high]
    with replacing(path) as stream:
        stream.write("theta_deg,phi_deg,directivity_dbi,standard_uncertainty_db,low_95_dbi,"
                     "high_95_dbi\n")
        rows = np.column_stack([np.ravel(c) for c in columns])
        for row in rows:
            stream.write(",".join("%.6g" % v if math.isfinite(v) else "" for v in row) + "\n")
    return path


def write_outputs(result, out):
    """Writes the files of a run into the folder `out`; returns the paths."""
    from ..plots import far_field as plot
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    paths = [out / "uncertainty.json", out / "uncertainty.csv"]
    write_summary_json(paths[0], summary(result))
    write_figures_csv(paths[1], result)
    if result.budget is not None:
        paths.append(write_budget_csv(out / "budget.csv", result))
    paths.append(write_band_csv(out / "pattern_band.csv", result))
    if result.far_field is not None:
        paths.append(plot.principal_cuts(
            result.far_field, out / "principal_cuts.png", band=(result.band_low,
                                                               result.band_high),
            title="Principal-plane cuts with the 95 %% interval of %d trials" % result.trials))
    return paths


def console_lines(result):
    """The figures, one line each, for the console."""
    unit = units()
    lines = []
    for name, s in result.figures.items():
        if s["standard_uncertainty"] is None:
            lines.append("  %-40s %s" % (name, "-" if s["nominal"] is None else
                                         "%.4g %s (no spread)" % (s["nominal"],
                                                                  unit.get(name, ""))))
            continue
        low, high = s["interval_95"]
        lines.append("  %-40s %10.4g %-4s u %.3g, 95 %% [%.4g, %.4g]%s"
                     % (name, s["nominal"], unit.get(name, ""), s["standard_uncertainty"], low,
                        high, ", %d undefined" % s["undefined"] if s["undefined"] else ""))
    return lines
