"""Campaign figures against frequency: one line per input file."""

import math
from collections import OrderedDict
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

from ..io.output_file import save_figure  # noqa: E402

PANELS = (
    ("Peak directivity and gain (dBi)", (("peak_directivity_dbi", "directivity", "-"),
                                          ("gain_dbi", "gain", "--"))),
    ("-3 dB beamwidth through the peak (deg)", (("beamwidth_theta_plane_deg", "theta plane", "-"),
                                                 ("beamwidth_phi_plane_deg", "phi plane", "--"))),
    ("First sidelobe relative to the peak (dB)", (("first_sidelobe_theta_plane_db", "theta plane", "-"),
                                             ("first_sidelobe_phi_plane_db", "phi plane", "--"))),
    ("Polarisation at the peak (dB)", (("cross_polar_discrimination_db", "XPD", "-"),
                                        ("axial_ratio_at_peak_db", "axial ratio", "--"))),
)
MAX_LEGEND = 12


def _finite(value):
    return value is not None and isinstance(value, (int, float)) and math.isfinite(value)


def campaign_plots(records, path):
    """Writes a 2 x 2 figure of the campaign's figures against frequency
    (records: summary records with input, frequency_hz and the figures);
    returns the path. Each input has a colour of its own; the line style
    tells the two quantities of a panel apart. The inputs are named below
    the panels when there are at most MAX_LEGEND of them."""
    from matplotlib.lines import Line2D
    by_input = OrderedDict()
    for record in sorted(records, key=lambda r: (r["input"], r["frequency_hz"])):
        by_input.setdefault(record["input"], []).append(record)
    figure, axes = plt.subplots(2, 2, figsize=(11, 7.5), sharex=True)
    colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    for axis, (title, series) in zip(axes.ravel(), PANELS):
        for n, rows in enumerate(by_input.values()):
            colour = colours[n % len(colours)]
            for key, _, style in series:
                points = [(r["frequency_hz"] / 1e9, r.get(key)) for r in rows
                          if _finite(r.get(key))]
                if points:
                    x, y = zip(*points)
                    axis.plot(x, y, style, marker="o", markersize=3, color=colour)
        axis.set_title(title, fontsize=9, loc="left")
        axis.grid(True, alpha=0.3)
        drawn = [(label, style) for key, label, style in series
                 if any(_finite(r.get(key)) for r in records)]
        if drawn:
            # Above the panel, beside its title: it hides no point, and it
            # costs nothing like a legend of every input placed among them.
            # Only quantities with a curve: no gain without an input power.
            axis.legend([Line2D([], [], color="0.2", ls=style) for _, style in drawn],
                        [label for label, _ in drawn], fontsize=7, ncol=2,
                        loc="lower right", bbox_to_anchor=(1.0, 1.0), frameon=False,
                        borderaxespad=0.1)
    for axis in axes[1]:
        axis.set_xlabel("frequency (GHz)")
    methods = "/".join(sorted({str(r.get("method")) for r in records if r.get("method")}))
    files = ", ".join(Path(name).name for name in by_input) if len(by_input) <= 3 \
        else "%d files" % len(by_input)
    figure.suptitle("%s: %s, %.6g-%.6g GHz" % (files, methods or "campaign",
                                             min(r["frequency_hz"] for r in records) / 1e9,
                                             max(r["frequency_hz"] for r in records) / 1e9),
                    fontsize=10)
    names = [Path(name).name for name in by_input]
    if len(names) <= MAX_LEGEND:
        handles = [Line2D([], [], color=colours[n % len(colours)], marker="o", markersize=3)
                   for n in range(len(names))]
        figure.legend(handles, names, loc="lower center", ncol=min(len(names), 4), fontsize=7,
                      frameon=False)
    else:
        figure.text(0.5, 0.01, "%d inputs, a colour each (summary.csv names them)"
                    % len(names), ha="center", fontsize=8)
    rows = 0 if not names else (1 if len(names) > MAX_LEGEND else -(-len(names) // 4))
    figure.subplots_adjust(left=0.06, right=0.98, top=0.91, hspace=0.2, wspace=0.15,
                           bottom=0.08 + 0.025 * rows)
    try:
        save_figure(figure, path, dpi=110)
    finally:
        plt.close(figure)
    return Path(path)
