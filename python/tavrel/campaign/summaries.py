"""A campaign's summaries: summary.csv, summary.json and the figures
against frequency, from the records of the finished transforms; and the
line that reports one transform."""

import math
from dataclasses import asdict

from .._version import __version__ as VERSION
from .jobs import order_key

PRODUCT = "tavrel"


def result_line(result):
    f = result["figures"]

    def number(value, form):
        return form % value if value is not None and math.isfinite(value) else "-"

    def polarisation(key, form):
        return number(f[key], form) + " dB" if key in f else "not measured"

    return "%s: peak %s dBi at theta %s, phi %s deg; -3 dB widths %s / %s deg; first " \
           "sidelobe %s dB; XPD %s; AR %s" % (
               result["label"], number(f["peak_directivity_dbi"], "%.2f"),
               number(f["beam_theta_deg"], "%.1f"), number(f["beam_phi_deg"], "%.1f"),
               number(f["beamwidth_theta_plane_deg"], "%.2f"),
               number(f["beamwidth_phi_plane_deg"], "%.2f"),
               number(f["first_sidelobe_db"], "%.1f"),
               polarisation("cross_polar_discrimination_db", "%.1f"),
               polarisation("axial_ratio_at_peak_db", "%.2f"))


def summary_record(result):
    record = {key: result[key] for key in ("key", "file_index", "input", "frequency_index",
                                           "frequency_hz", "label", "method")}
    record.update(result["figures"])
    record["warnings"] = list(result["warnings"])
    # The settings decided from each file's data, with their reasons.
    record["decisions"] = result.get("decisions", {})
    return record


SUMMARY_COLUMNS = ("key", "input", "frequency_hz", "method", "peak_directivity_dbi",
                   "gain_dbi", "realized_gain_dbi", "eirp_dbm", "beam_theta_deg", "beam_phi_deg",
                   "beamwidth_theta_plane_deg", "beamwidth_phi_plane_deg",
                   "first_sidelobe_theta_plane_db", "first_sidelobe_phi_plane_db",
                   "first_sidelobe_db", "cross_polar_discrimination_db",
                   "cross_polar_reference_deg", "circular_cross_polar_discrimination_db",
                   "axial_ratio_at_peak_db", "hand_at_peak", "radiated_power_dbm",
                   "total_efficiency", "radiation_efficiency",
                   "pointing_centroid_theta_deg", "pointing_centroid_phi_deg",
                   "phase_centre_x_mm", "phase_centre_y_mm", "phase_centre_z_mm",
                   "gain_comparison_dbi", "realized_gain_comparison_dbi",
                   "gain_insertion_dbi", "realized_gain_insertion_dbi", "error")


def write_summaries(report, options):
    """summary.csv, summary.json and the plots against frequency; returns the paths."""
    from ..io import export
    from ..io.output_file import replacing
    from ..plots import against_frequency
    out = report.out
    rows = [dict(r, error="") for r in report.results]
    rows += [{"key": f.key, "file_index": f.file_index, "frequency_index": f.frequency_index,
              "input": f.input, "error": f.reason} for f in report.failures]
    rows.sort(key=order_key)
    csv_path = out / "summary.csv"
    with replacing(csv_path) as stream:
        stream.write(",".join(SUMMARY_COLUMNS) + "\n")
        for row in rows:
            stream.write(",".join(_csv_cell(row.get(c)) for c in SUMMARY_COLUMNS) + "\n")
    json_path = out / "summary.json"
    export.write_summary_json(json_path, {
        "product": PRODUCT, "version": VERSION, "options": options.record(),
        "transforms_total": report.total, "transforms_finished": len(report.results),
        "cancelled": report.cancelled, "transforms": report.results,
        "failures": [dict(asdict(f), key=f.key) for f in report.failures],
        "warnings": report.warnings})
    paths = [csv_path, json_path]
    if report.results:
        paths.append(against_frequency.campaign_plots(report.results,
                                                      out / "against_frequency.png"))
    return paths


def _csv_cell(value):
    if value is None:
        return ""
    if isinstance(value, float):
        return "%.10g" % value if math.isfinite(value) else ("" if math.isnan(value) else
                                                             ("inf" if value > 0 else "-inf"))
    text = str(value)
    return '"%s"' % text.replace('"', '""') if ("," in text or '"' in text) else text
