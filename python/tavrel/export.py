"""Far-field results as files: a CSV row per direction and a JSON summary."""

import json
import math
from pathlib import Path

import numpy as np

from .beam import beam_summary

_UNITS = {"directivity": "dbi", "theta": "dbi", "phi": "dbi", "rhcp": "dbi", "lhcp": "dbi",
          "co": "dbi", "cross": "dbi"}


def _columns(pattern):
    """(name, flat values) of every physical and library output of a pattern."""
    columns = []
    for name, values in pattern.physical_maps().items():
        label = "%s_%s" % (name, _UNITS[name]) if name in _UNITS else name
        columns.append((label, np.ravel(values)))
    raw = pattern.raw
    for name in ("directivity1", "directivity2", "circular_plus", "circular_minus"):
        columns.append(("library_%s_dbi" % name, np.ravel(raw[name])))
    columns.append(("library_tilt_rad", np.ravel(raw["tilt"])))
    sense = np.ravel(raw["rotation_sense"]).astype(float)
    columns.append(("library_rotation_sense", np.where(sense == 255, np.nan, sense)))
    return columns


def _format(value):
    if isinstance(value, (int, np.integer)):
        return str(int(value))
    if np.isnan(value):
        return ""
    if np.isinf(value):
        return "-inf" if value < 0 else "inf"
    return "%.7g" % value


def _write_rows(path, names, rows):
    with Path(path).open("w") as out:
        out.write(",".join(names) + "\n")
        for row in zip(*rows):
            out.write(",".join(_format(v) for v in row) + "\n")


def write_far_field_csv(path, far_field):
    """One row per direction: theta_deg, phi_deg (signed theta, as computed)
    and every map; empty cells where a value is undefined."""
    theta, phi = np.meshgrid(far_field.theta_deg, far_field.phi_deg, indexing="ij")
    columns = [("theta_deg", theta.ravel()), ("phi_deg", phi.ravel())] + _columns(far_field)
    _write_rows(path, [c[0] for c in columns], [c[1] for c in columns])


def write_cut_csv(path, cut):
    """One row per theta sample of a cut; the pattern columns are gains."""
    columns = [("theta_deg", cut.theta), ("phi_deg", np.full(cut.theta.shape, cut.phi))]
    columns += [(name.replace("_dbi", "_gain_dbi"), values) for name, values in _columns(cut)]
    _write_rows(path, [c[0] for c in columns], [c[1] for c in columns])


def _clean(value):
    """JSON-safe: numpy scalars to Python, non-finite numbers to None."""
    if isinstance(value, dict):
        return {k: _clean(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [_clean(v) for v in value]
    if isinstance(value, (np.floating, float)):
        return float(value) if math.isfinite(value) else None
    if isinstance(value, np.integer):
        return int(value)
    return value


def summary(far_field, parameters=None, input_power_dbm=None, reflection_db=None, extra=None):
    """The summary of a map: radiated power, peak directivity and its
    direction, the principal-plane beamwidths and, with an input power, the
    parameters."""
    result = {
        "method": far_field.method,
        "theta_count": far_field.shape[0],
        "phi_count": far_field.shape[1],
        "radiated_power_dbm": far_field.radiated_power_dbm,
    }
    result.update(beam_summary(far_field.theta_deg, far_field.phi_deg, far_field.directivity))
    result["far_field_seconds"] = far_field.elapsed
    if parameters is not None:
        result["input_power_dbm"] = input_power_dbm
        result["reflection_db"] = reflection_db
        result["parameters"] = parameters.as_dict()
    if extra:
        result.update(extra)
    return _clean(result)


def write_summary_json(path, summary_dict):
    with Path(path).open("w") as out:
        json.dump(_clean(summary_dict), out, indent=2)
        out.write("\n")
