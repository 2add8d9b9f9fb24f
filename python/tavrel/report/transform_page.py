"""The report of one transform: its summary as a table and the data of its
figures (cuts at any phi, theta-phi and u-v maps, aperture and near field),
which transform.js draws in the page."""

import html
import math

import numpy as np

from . import encoding, page, pattern_maps

FLOOR_DB = -40.0     # the maps' colour range below the peak, and the axial ratio's mask
KEPT_DB = -80.0      # patterns are kept down to here below the peak (cuts go lower than maps)
UV_SAMPLES = (201, 301)  # a u-v side: twice the theta samples, within these bounds

# (keys tried in turn, label, unit, format); summary keys, or pattern keys.
ROWS = (
    (("frequency_hz",), "frequency", "GHz", lambda v: "%.9g" % (v / 1e9)),
    (("method",), "method", "", None),
    (("antenna",), "antenna", "", None),
    (("scan",), "scan", "", None),
    (("field_unit",), "field unit", "", None),
    (("peak_directivity_dbi",), "peak directivity", "dBi", "%.2f"),
    (("beam_theta_deg",), "beam theta", "deg", "%.2f"),
    (("beam_phi_deg",), "beam phi", "deg", "%.2f"),
    (("radiated_power_dbm",), "radiated power", "dBm", "%.2f"),
    (("normalisation",), "directivity normalised to the power through", "", None),
    (("beamwidth_theta_plane_deg",), "-3 dB beamwidth, theta plane", "deg", "%.2f"),
    (("beamwidth_phi_plane_deg",), "-3 dB beamwidth, phi plane", "deg", "%.2f"),
    (("first_sidelobe_theta_plane_db",), "first sidelobe, theta plane (rel. peak)", "dB",
     "%.2f"),
    (("first_sidelobe_phi_plane_db",), "first sidelobe, phi plane (rel. peak)", "dB", "%.2f"),
    (("cross_polar_discrimination_db",), "cross-polar discrimination at the peak", "dB",
     "%.2f"),
    (("cross_polar_reference_deg",), "Ludwig-3 reference", "deg", "%.2f"),
    (("cross_polar_reference",), "Ludwig-3 reference chosen by", "", None),
    (("circular_cross_polar_discrimination_db",), "circular XPD at the peak", "dB", "%.2f"),
    (("axial_ratio_at_peak_db",), "axial ratio at the peak", "dB", "%.2f"),
    (("hand_at_peak",), "hand at the peak", "", None),
    (("input_power_dbm",), "input power", "dBm", "%.2f"),
    (("reflection_db",), "input reflection", "dB", "%.2f"),
    (("gain_dbi",), "gain", "dBi", "%.2f"),
    (("realized_gain_dbi",), "realized gain", "dBi", "%.2f"),
    (("eirp_dbm",), "EIRP", "dBm", "%.2f"),
    (("total_efficiency",), "total efficiency", "", "%.4f"),
    (("radiation_efficiency",), "radiation efficiency", "", "%.4f"),
    (("valid_angle_deg",), "valid angle", "deg", "%.1f"),
    (("valid_angle_x_deg",), "valid angle in x", "deg", "%.1f"),
    (("valid_angle_y_deg",), "valid angle in y", "deg", "%.1f"),
    (("antenna_size_mm",), "antenna size", "mm", lambda v: " x ".join("%g" % s for s in v)),
    (("antenna_size_source",), "antenna size", "", None),
    (("time_convention",), "time convention of the data", "", None),
    (("probe",), "probe", "", None),
    (("stopping_rule",), "stopping rule", "", None),
)


def _lookup(summary, keys):
    places = [summary, summary.get("pattern") or {}, summary.get("parameters") or {}]
    for key in keys:
        for place in places:
            if place.get(key) is not None:
                return place[key]
    return None


def _cell(value, form):
    if isinstance(value, float) and not math.isfinite(value):
        return "inf" if value > 0 else ("-inf" if value < 0 else "-")
    if form is None:
        return str(value)
    return form(value) if callable(form) else form % value


def summary_rows(summary):
    """[(label, value text, unit)] of the figures and decisions a summary records."""
    rows = []
    for keys, label, unit, form in ROWS:
        value = _lookup(summary, keys)
        if value is None:
            continue
        try:
            rows.append((label, _cell(value, form), unit))
        except (TypeError, ValueError):
            rows.append((label, str(value), unit))
    test = summary.get("time_convention_test")
    if isinstance(test, dict):
        rows.append(("time convention test", "%s (score %.3g%s)" % (
            "looks conjugated" if test.get("looks_conjugated") else "looks right",
            test.get("score") or 0.0, "" if test.get("conclusive") else ", inconclusive"), ""))
    units = (summary.get("read") or {}).get("units")
    if isinstance(units, dict):
        rows.append(("units read", "; ".join("%s %s" % kv for kv in units.items()), ""))
    return rows


def _flatten(value, prefix=""):
    if isinstance(value, dict):
        for key, item in value.items():
            yield from _flatten(item, "%s%s." % (prefix, key))
    elif isinstance(value, list) and value and all(isinstance(v, dict) for v in value):
        for n, item in enumerate(value):
            yield from _flatten(item, "%s%d." % (prefix, n))
    else:
        yield prefix.rstrip("."), value


def summary_html(result):
    summary = result.summary
    rows = "".join("<tr><th>%s</th><td>%s</td><td>%s</td></tr>"
                   % (html.escape(label), html.escape(text), html.escape(unit))
                   for label, text, unit in summary_rows(summary))
    warnings = list(summary.get("warnings") or [])
    notes = list((summary.get("read") or {}).get("notes") or [])
    parts = ['<table class="summary"><thead><tr><th>quantity</th><th>value</th><th>unit</th>'
             '</tr></thead><tbody>%s</tbody></table>' % rows]
    if warnings:
        parts.append('<div class="warnings"><h3>Warnings</h3><ul>%s</ul></div>' % "".join(
            "<li>%s</li>" % html.escape(str(w)) for w in warnings))
    if notes:
        parts.append('<div class="notes"><h3>What the reader noted</h3><ul>%s</ul></div>'
                     % "".join("<li>%s</li>" % html.escape(str(n)) for n in notes))
    everything = "".join("<tr><th>%s</th><td>%s</td></tr>" % (html.escape(k),
                                                             html.escape(str(v)))
                         for k, v in _flatten(summary))
    parts.append('<details><summary>Everything summary.json records</summary>'
                 '<table class="all">%s</table></details>' % everything)
    return "".join(parts)


def _plane(field):
    if field is None:
        return None
    # A component that is zero throughout (a single-channel scan) has no
    # finite level and sets no peak.
    top = max(float(np.max(a[np.isfinite(a)])) for a in field.amplitude_db
              if np.isfinite(a).any())
    return {"title": field.title, "unit": field.unit, "x": field.x_mm.tolist(),
            "y": field.y_mm.tolist(), "peak_db": top,
            "amplitude": [encoding.pack(a - top, low=-100.0) for a in field.amplitude_db],
            "phase": [encoding.pack(p) for p in field.phase_deg]}


def payload(result):
    """The data transform.js draws, as a JSON-ready dict."""
    far = result.far_field
    reference, chosen = pattern_maps.reference_polarisation(result.summary)
    maps = pattern_maps.patterns(far, reference)
    peak = float(np.nanmax(far.directivity_dbi))
    kept = peak + KEPT_DB
    clipped = {name: (values if name == "axial_ratio" else
                      np.where(np.isnan(values), np.nan, np.maximum(values, kept)))
               for name, values in maps.items()}
    theta, phi = far.theta_deg, far.phi_deg
    data = {
        "name": result.name, "peak_dbi": peak, "floor_db": FLOOR_DB,
        "valid_angle_deg": result.valid_angle_deg, "reference_deg": reference,
        "reference_chosen": chosen, "theta": theta.tolist(), "phi": phi.tolist(),
        "patterns": {name: {"label": label, "unit": unit} for name, (label, unit)
                     in pattern_maps.PATTERNS.items()},
        "maps": {name: encoding.pack(values) for name, values in clipped.items()},
        "axial_ratio_ceiling_db": pattern_maps.AXIAL_RATIO_CEILING_DB,
        "beam_phi_deg": _lookup(result.summary, ("beam_phi_deg",)),
        "aperture": _plane(result.aperture), "near_field": _plane(result.near_field),
        "uv_samples": int(np.clip(2 * len(theta) + 1, *UV_SAMPLES)) if len(phi) > 1 else 0,
    }
    return data


SECTIONS = """
<section id="summary"><h2>Summary</h2>%(summary)s</section>
<section id="cuts"><h2>Cuts</h2>
<p class="hint">Principal planes, and a cut at any phi: drag the slider or type the angle.
Click a legend entry to show or hide a pattern.%(veil)s</p>
<div id="principal" class="plot wide"></div>
<div class="controls"><label>phi <input id="cut-phi-range" type="range"></label>
<input id="cut-phi" type="number"> deg
<button data-phi="0">phi 0</button><button data-phi="90">phi 90</button>
<button id="cut-beam">through the beam</button></div>
<div id="cut" class="plot wide"></div></section>
<section id="maps"><h2>Maps</h2>
<div class="controls"><label>pattern <select id="map-pattern"></select></label></div>
<p class="hint">Colours span %(floor_abs)g dB below the peak; the axial ratio is left out (grey-blue)
where the pattern lies more than %(floor_abs)g dB below its peak and stops at %(ceiling)g dB
(linear).
Hover for values.</p>
<div class="row"><div id="map-uv" class="plot half"></div>
<div id="map-tp" class="plot half"></div></div></section>
<section id="aperture"><h2>Aperture field</h2>%(aperture)s</section>
<section id="near-field"><h2>Near field as measured</h2>%(near)s</section>
"""


def _plane_section(field, prefix, note):
    if field is None:
        return '<p class="note">%s</p>' % html.escape(note or "Not in this result.")
    return ('<div class="controls"><label>component <select id="%s-component">'
            '<option value="0">Ex</option><option value="1">Ey</option></select></label></div>'
            '<div class="row"><div id="%s-amplitude" class="plot half"></div>'
            '<div id="%s-phase" class="plot half"></div></div>' % (prefix, prefix, prefix))


def write(result, path, plotly_path, links=()):
    """Writes the report of a TransformResult to `path` (plotly.js at
    plotly_path); links: (text, href) shown at the top. Returns the path."""
    notes = list(result.notes)
    aperture_note = next((n for n in notes if "aperture" in n.lower()), None)
    near_note = next((n for n in notes if "near field" in n.lower()), None)
    valid = result.valid_angle_deg
    veil = (" Grey veil: beyond the valid angle (%.1f deg)." % valid if valid is not None
            else " No valid angle is recorded for this result: nothing is veiled.")
    body = SECTIONS % {
        "summary": summary_html(result), "veil": html.escape(veil), "floor": FLOOR_DB,
        "floor_abs": -FLOOR_DB, "ceiling": pattern_maps.AXIAL_RATIO_CEILING_DB,
        "aperture": _plane_section(result.aperture, "aperture", aperture_note),
        "near": _plane_section(result.near_field, "near", near_note)}
    return page.write(path, "Report: " + result.name, body, payload(result), "transform.js",
                      plotly_path, links)
