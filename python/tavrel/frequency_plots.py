"""Campaign figures against frequency: one line per input file."""

import math
from collections import OrderedDict
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

PANELS = (
    ("Peak directivity and gain (dBi)", (("peak_directivity_dbi", "directivity", "-"),
                                          ("gain_dbi", "gain", "--"))),
    ("-3 dB beamwidth through the peak (deg)", (("beamwidth_theta_plane_deg", "theta plane", "-"),
                                                 ("beamwidth_phi_plane_deg", "phi plane", "--"))),
    ("First sidelobe (dB below the peak)", (("first_sidelobe_theta_plane_db", "theta plane", "-"),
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
    returns the path."""
    by_input = OrderedDict()
    for record in sorted(records, key=lambda r: (r["input"], r["frequency_hz"])):
        by_input.setdefault(record["input"], []).append(record)
    figure, axes = plt.subplots(2, 2, figsize=(11, 7.5), sharex=True)
    colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    for axis, (title, series) in zip(axes.ravel(), PANELS):
        for n, (name, rows) in enumerate(by_input.items()):
            colour = colours[n % len(colours)]
            for key, label, style in series:
                points = [(r["frequency_hz"] / 1e9, r.get(key)) for r in rows
                          if _finite(r.get(key))]
                if not points:
                    continue
                x, y = zip(*points)
                text = "%s, %s" % (Path(name).name, label) if n < MAX_LEGEND else None
                axis.plot(x, y, style, marker="o", markersize=3, color=colour, label=text)
        axis.set_title(title, fontsize=10)
        axis.grid(True, alpha=0.3)
        if axis.lines:
            axis.legend(fontsize=7)
    for axis in axes[1]:
        axis.set_xlabel("Frequency (GHz)")
    figure.tight_layout()
    figure.savefig(path, dpi=110)
    plt.close(figure)
    return Path(path)
