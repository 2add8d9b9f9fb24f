"""The report of a campaign (or of several transform folders): its figures
against frequency, one line per file, a figure per file at every frequency,
and a table of every transform linking to its own report."""

import html
import math
from pathlib import Path

from . import page

QUANTITIES = {
    "peak_directivity_dbi": ("peak directivity", "dBi"),
    "gain_dbi": ("gain", "dBi"),
    "realized_gain_dbi": ("realized gain", "dBi"),
    "eirp_dbm": ("EIRP", "dBm"),
    "radiated_power_dbm": ("radiated power", "dBm"),
    "beam_theta_deg": ("beam theta", "deg"),
    "beam_phi_deg": ("beam phi", "deg"),
    "beamwidth_theta_plane_deg": ("-3 dB beamwidth, theta plane", "deg"),
    "beamwidth_phi_plane_deg": ("-3 dB beamwidth, phi plane", "deg"),
    "first_sidelobe_theta_plane_db": ("first sidelobe, theta plane (rel. peak)", "dB"),
    "first_sidelobe_phi_plane_db": ("first sidelobe, phi plane (rel. peak)", "dB"),
    "cross_polar_discrimination_db": ("cross-polar discrimination at the peak", "dB"),
    "axial_ratio_at_peak_db": ("axial ratio at the peak", "dB"),
    "total_efficiency": ("total efficiency", ""),
    "radiation_efficiency": ("radiation efficiency", ""),
}
# The panels against frequency: (title, [(quantity, short name)]).
PANELS = (
    ("Peak directivity and gain (dBi)", (("peak_directivity_dbi", "directivity"),
                                          ("gain_dbi", "gain"))),
    ("-3 dB beamwidth through the peak (deg)", (("beamwidth_theta_plane_deg", "theta plane"),
                                                 ("beamwidth_phi_plane_deg", "phi plane"))),
    ("First sidelobe relative to the peak (dB)", (("first_sidelobe_theta_plane_db",
                                                   "theta plane"),
                                                  ("first_sidelobe_phi_plane_db", "phi plane"))),
    ("Polarisation at the peak (dB)", (("cross_polar_discrimination_db", "XPD"),
                                        ("axial_ratio_at_peak_db", "axial ratio"))),
)
TABLE = ("peak_directivity_dbi", "gain_dbi", "beam_theta_deg", "beam_phi_deg",
         "beamwidth_theta_plane_deg", "beamwidth_phi_plane_deg", "first_sidelobe_db",
         "cross_polar_discrimination_db", "axial_ratio_at_peak_db")
SHORT = {"first_sidelobe_db": ("first sidelobe", "dB")}


def _finite(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool) \
        and math.isfinite(value)


def _entry(record):
    return {"key": str(record.get("key")), "file": Path(str(record.get("input"))).name,
            "input": str(record.get("input")),
            "frequency_ghz": (record.get("frequency_hz") or 0.0) / 1e9,
            "method": record.get("method"), "link": record.get("link"),
            "values": {k: record.get(k) for k in QUANTITIES if _finite(record.get(k))}}


def payload(title, records):
    entries = [_entry(r) for r in records]
    present = {k for e in entries for k in e["values"]}
    panels = [{"title": t, "series": [[k, name] for k, name in series if k in present]}
              for t, series in PANELS]
    return {"name": title, "records": entries,
            "quantities": {k: list(v) for k, v in QUANTITIES.items() if k in present},
            "panels": [p for p in panels if p["series"]]}


def _table(records):
    head = "".join("<th>%s%s</th>" % (html.escape(QUANTITIES.get(k, SHORT.get(k))[0]),
                                      " (%s)" % QUANTITIES.get(k, SHORT.get(k))[1]
                                      if QUANTITIES.get(k, SHORT.get(k))[1] else "")
                   for k in TABLE)
    body = []
    for r in records:
        cells = "".join('<td class="number">%s</td>' % ("%.2f" % r[k] if _finite(r.get(k))
                                                        else "-") for k in TABLE)
        link = r.get("link")
        key = html.escape(str(r.get("key")))
        name = '<a href="%s">%s</a>' % (html.escape(link, quote=True), key) if link else key
        warnings = len(r.get("warnings") or [])
        body.append("<tr><td>%s</td><td>%s</td><td class=\"number\">%.6g</td><td>%s</td>%s"
                    "<td>%s</td></tr>" % (name, html.escape(Path(str(r.get("input"))).name),
                                          (r.get("frequency_hz") or 0.0) / 1e9,
                                          html.escape(str(r.get("method"))), cells,
                                          warnings or ""))
    return ('<table class="transforms"><thead><tr><th>transform (its report)</th><th>file</th>'
            '<th>frequency (GHz)</th><th>method</th>%s<th>warnings</th></tr></thead>'
            '<tbody>%s</tbody></table>' % (head, "".join(body)))


def _list(title, items):
    if not items:
        return ""
    return '<div class="warnings"><h3>%s</h3><ul>%s</ul></div>' % (
        html.escape(title), "".join("<li>%s</li>" % html.escape(str(i)) for i in items))


def write(path, title, records, plotly_path, failures=(), warnings=(), facts=()):
    """Writes the campaign page; records: summary records with a "link"
    (relative) to each transform's page. facts: (label, text) rows at the top."""
    files = sorted({str(r.get("input")) for r in records})
    frequencies = sorted({r.get("frequency_hz") or 0.0 for r in records})
    rows = [("transforms", "%d" % len(records)), ("files", "%d" % len(files))]
    if frequencies:
        rows.append(("frequencies", "%d, %.6g to %.6g GHz" % (len(frequencies),
                                                               frequencies[0] / 1e9,
                                                               frequencies[-1] / 1e9)))
    rows += list(facts)
    facts_html = "".join("<tr><th>%s</th><td>%s</td></tr>" % (html.escape(a), html.escape(b))
                         for a, b in rows)
    failed = ["%s: %s" % (f.get("key") or f.get("input"), f.get("reason")) for f in failures]
    body = """
<section id="overview"><h2>Campaign</h2><table class="summary">%s</table>%s%s</section>
<section id="against-frequency"><h2>Against frequency</h2>
<p class="hint">One colour per file; click a point to open that transform's report, a legend
entry to hide a file.</p><div id="frequency" class="plot" style="height:760px"></div></section>
<section id="per-file"><h2>Per file</h2>
<div class="controls"><label>quantity <select id="file-quantity"></select></label></div>
<div id="files" class="plot wide"></div></section>
<section id="transforms"><h2>Every transform</h2>%s</section>
""" % (facts_html, _list("Failed", failed), _list("Warnings", warnings), _table(records))
    return page.write(path, title, body, payload(title, records), "campaign.js", plotly_path)
