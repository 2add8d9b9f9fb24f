"""Far-field results as files: a CSV row per direction and a JSON summary."""

import json
import math
from pathlib import Path

import numpy as np

from ..patterns.beam import beam_direction
from .output_file import replacing

_UNITS = {"directivity": "dbi", "theta": "dbi", "phi": "dbi", "rhcp": "dbi", "lhcp": "dbi",
          "co": "dbi", "cross": "dbi"}


def _columns(pattern):
    """(name, flat values, format) of every physical pattern, the complex
    components and, when the pattern holds them, the map library's
    own outputs."""
    columns = []
    for name, values in pattern.physical_maps().items():
        label = "%s_%s" % (name, _UNITS[name]) if name in _UNITS else name
        columns.append((label, np.ravel(values), "%.7g"))
    for name in ("e_theta", "e_phi"):
        values = np.ravel(getattr(pattern, name))
        columns += [(name + "_re", values.real, "%.10g"), (name + "_im", values.imag, "%.10g")]
    raw = pattern.raw
    if raw is not None:
        for name in ("directivity1", "directivity2", "circular_plus", "circular_minus"):
            columns.append(("library_%s_dbi" % name, np.ravel(raw[name]), "%.7g"))
        columns.append(("library_tilt_rad", np.ravel(raw["tilt"]), "%.7g"))
        sense = np.ravel(raw["rotation_sense"]).astype(float)
        columns.append(("library_rotation_sense", np.where(sense == 255, np.nan, sense), "%.7g"))
    return columns


def _format(value, style="%.7g"):
    if isinstance(value, (int, np.integer)):
        return str(int(value))
    if np.isnan(value):
        return ""
    if np.isinf(value):
        return "-inf" if value < 0 else "inf"
    return style % value


def _column_text(values, style):
    """The cells of one column, as _format writes them, a column at a time."""
    values = np.asarray(values)
    if values.dtype.kind in "iu":
        return [str(v) for v in values.tolist()]
    if values.dtype.kind not in "fb":
        return [_format(v, style) for v in values]
    text = [style % v for v in values.tolist()]
    if values.dtype.kind == "f":
        for i in np.flatnonzero(np.isnan(values)).tolist():
            text[i] = ""
    return text


def _write_rows(path, columns):
    with replacing(path) as out:
        out.write(",".join(c[0] for c in columns) + "\n")
        cells = [_column_text(c[1], c[2]) for c in columns]
        for start in range(0, len(cells[0]) if cells else 0, 4096):
            out.write("".join(",".join(row) + "\n"
                              for row in zip(*(c[start:start + 4096] for c in cells))))


def write_far_field_csv(path, far_field, valid_angle_deg=None):
    """One row per direction: theta_deg, phi_deg (signed theta, as computed),
    every physical map, the complex components e_theta_re, e_theta_im,
    e_phi_re, e_phi_im (volts) and the map library's outputs when the
    map holds them; empty cells where a value is undefined. With the scan's
    valid angle, a last column inside_valid_angle (1 or 0)."""
    theta, phi = np.meshgrid(far_field.theta, far_field.phi, indexing="ij")
    columns = [("theta_deg", theta.ravel(), "%.7g"), ("phi_deg", phi.ravel(), "%.7g")]
    columns += _columns(far_field)
    if valid_angle_deg is not None:
        columns.append(("inside_valid_angle",
                        (np.abs(theta.ravel()) <= valid_angle_deg).astype(int), "%d"))
    _write_rows(path, columns)


def write_cut_csv(path, cut):
    """One row per theta sample of a cut; the pattern columns are gains."""
    columns = [("theta_deg", cut.theta, "%.7g"),
               ("phi_deg", np.full(cut.theta.shape, cut.phi), "%.7g")]
    columns += [(name.replace("_dbi", "_gain_dbi"), values, style)
                for name, values, style in _columns(cut)]
    _write_rows(path, columns)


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
    """The summary of a map: radiated power and the normalisation of the
    directivity, peak directivity and its direction, for a source
    reconstruction its iteration count and final residual, the map
    library's own power and peak when the map holds its outputs and, with
    an input power, the parameters. (Beamwidths through the beam peak come
    from tavrel.patterns.beam_figures, under "pattern" in a transformation's
    summary.)"""
    result = {
        "method": far_field.method,
        "theta_count": far_field.shape[0],
        "phi_count": far_field.shape[1],
        "radiated_power_dbm": far_field.radiated_power_dbm,
    }
    result["normalisation"] = far_field.normalisation
    result.update(beam_direction(far_field.theta, far_field.phi, far_field.directivity))
    result["far_field_seconds"] = far_field.elapsed
    if far_field.reconstruction is not None:
        result["reconstruction"] = far_field.reconstruction.as_dict()
    if far_field.raw is not None:
        result["library_radiated_power_dbm"] = far_field.raw["radiated_power_dbm"]
        result["library_peak_directivity_dbi"] = float(np.max(far_field.raw["directivity"]))
        result["library_seconds"] = far_field.raw["seconds"]
    if parameters is not None:
        result["input_power_dbm"] = input_power_dbm
        result["reflection_db"] = reflection_db
        result["parameters"] = parameters.as_dict()
    if extra:
        result.update(extra)
    return _clean(result)


def write_summary_json(path, summary_dict):
    with replacing(path) as out:
        json.dump(_clean(summary_dict), out, indent=2)
        out.write("\n")
