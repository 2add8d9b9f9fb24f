"""Figures of far-field results, written as PNG files (matplotlib, no display)."""

import math

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

from ..io.output_file import save_figure  # noqa: E402

FLOOR_DB = -40.0
AXIAL_RATIO_CEILING_DB = 40.0
_STYLES = {"pw": dict(color="tab:blue", lw=1.6), "srm": dict(color="tab:orange", lw=1.2, ls="--"),
           "exact": dict(color="black", lw=0.9, ls=":")}


def normalised(values, floor_db=FLOOR_DB):
    """A dB pattern relative to its peak, clipped at floor_db."""
    values = np.asarray(values, dtype=float)
    return np.clip(values - np.nanmax(values), floor_db, 0.0)


def _save(figure, path):
    try:
        save_figure(figure, path, dpi=110)
    finally:
        plt.close(figure)
    return path


def describe(file_name, frequency_hz, method):
    """The words that name a result in a figure's title: file, frequency and
    method ("scan.txt, 10 GHz, pw"); parts not known are left out."""
    parts = [str(file_name)] if file_name else []
    if frequency_hz:
        parts.append("%.6g GHz" % (frequency_hz / 1e9))
    if method:
        parts.append(str(method))
    return ", ".join(parts)


def _titled(what, label):
    return "%s: %s" % (label, what) if label else what


# One marking of the region beyond the valid angle on every figure: a grey
# veil bounded by a dashed line, named in the legend (not written over the data).
INVALID_STYLE = dict(facecolor="0.45", alpha=0.4, edgecolor="none", lw=0.0)
INVALID_EDGE = dict(color="0.25", lw=0.9, ls="--")
MASKED_COLOUR = "#dde3ea"  # cells left out: neither a colour of the scale nor the veil


def invalid_handle(valid_angle_deg):
    """The legend entry of the region beyond the valid angle."""
    from matplotlib.patches import Patch
    return Patch(label="beyond the valid angle (%.1f deg)" % valid_angle_deg, **INVALID_STYLE)


def masked_handle(floor_db):
    """The legend entry of map cells left out (the pattern too weak there)."""
    from matplotlib.patches import Patch
    return Patch(facecolor=MASKED_COLOUR, edgecolor="0.4", lw=0.6,
                 label="left out: pattern below %g dB of its peak" % floor_db)


def _mark_valid_cut(axis, valid_angle_deg, low=-90.0, high=90.0):
    """Veils the part of a theta axis beyond the valid angle; returns the
    legend handle (None without a valid angle)."""
    if valid_angle_deg is None:
        return None
    for start, stop in ((low, -valid_angle_deg), (valid_angle_deg, high)):
        if stop > start:
            axis.axvspan(start, stop, zorder=3, **INVALID_STYLE)
    for edge in (-valid_angle_deg, valid_angle_deg):
        if low < edge < high:
            axis.axvline(edge, zorder=4, **INVALID_EDGE)
    return invalid_handle(valid_angle_deg)


def _mark_valid_uv(axis, valid_angle_deg, limit_deg=80.0):
    """Veils the u-v ring beyond the valid angle; returns the legend handle."""
    if valid_angle_deg is None:
        return None
    from matplotlib.patches import Circle, Wedge
    inner = math.sin(math.radians(min(valid_angle_deg, limit_deg)))
    outer = math.sin(math.radians(limit_deg))
    if outer > inner:
        axis.add_patch(Wedge((0.0, 0.0), outer, 0.0, 360.0, width=outer - inner, zorder=3,
                             **INVALID_STYLE))
    axis.add_patch(Circle((0.0, 0.0), inner, fill=False, zorder=4, **INVALID_EDGE))
    return invalid_handle(valid_angle_deg)


def _legend(axis, handles=(), **options):
    """The axis's legend with the extra handles (veil, blank cells), or none
    when it would be empty."""
    own, labels = axis.get_legend_handles_labels()
    extra = [h for h in handles if h is not None]
    if own or extra:
        axis.legend(own + extra, labels + [h.get_label() for h in extra],
                    **dict(dict(loc="best", framealpha=0.85, fontsize=8), **options))


def _figure_legend(figure, handles):
    handles = [h for h in handles if h is not None]
    if handles:
        figure.legend(handles, [h.get_label() for h in handles], loc="lower center",
                      ncol=len(handles), fontsize=8, frameon=False)


def _map_axes(axis_tp, axis_uv, far_field, values, colour_map, vmin, vmax):
    theta, phi = far_field.theta_deg, far_field.phi_deg
    colour_map = plt.get_cmap(colour_map).with_extremes(bad=MASKED_COLOUR)
    mesh = axis_tp.pcolormesh(theta, phi, values.T, shading="nearest", cmap=colour_map,
                              vmin=vmin, vmax=vmax)
    axis_tp.set_xlabel("theta (deg)")
    axis_tp.set_ylabel("phi (deg)")
    axis_tp.set_title("theta-phi")
    u, v = far_field.uv()
    axis_uv.pcolormesh(u, v, values, shading="gouraud", cmap=colour_map, vmin=vmin, vmax=vmax)
    axis_uv.set_aspect("equal")
    axis_uv.set_xlabel("u = sin(theta) cos(phi)")
    axis_uv.set_ylabel("v = sin(theta) sin(phi)")
    axis_uv.set_title("u-v")
    return mesh


def _map_figure():
    figure, axes = plt.subplots(1, 2, figsize=(11, 5.0), constrained_layout=True)
    # Room below the axes for the legend of the veil and the blank cells.
    figure.get_layout_engine().set(rect=(0.0, 0.06, 1.0, 0.94))
    return figure, axes


def directivity_map(far_field, path, floor_db=FLOOR_DB, title=None, valid_angle_deg=None,
                    label=None):
    """The total directivity relative to its peak, in theta-phi and in u-v;
    beyond valid_angle_deg (when given) veiled. label: the file, frequency
    and method the title names (describe())."""
    figure, (a, b) = _map_figure()
    values = normalised(far_field.directivity, floor_db)
    mesh = _map_axes(a, b, far_field, values, "viridis", floor_db, 0.0)
    handle = _mark_valid_cut(a, valid_angle_deg, far_field.theta_deg[0], far_field.theta_deg[-1])
    _mark_valid_uv(b, valid_angle_deg, abs(far_field.theta_deg[-1]))
    figure.colorbar(mesh, ax=[a, b], label="directivity relative to peak (dB)", extend="min")
    _figure_legend(figure, [handle])
    peak = far_field.peak()
    figure.suptitle(title or _titled("directivity, peak %.2f dBi at theta %.1f, phi %.1f deg"
                                     % peak, label or far_field.method))
    return _save(figure, path)


def axial_ratio_map(far_field, path, ceiling_db=AXIAL_RATIO_CEILING_DB, floor_db=FLOOR_DB,
                    title=None, valid_angle_deg=None, label=None):
    """The axial ratio in dB (clipped at ceiling_db), shown where the pattern
    lies within floor_db of its peak; left out elsewhere, as the legend says."""
    figure, (a, b) = _map_figure()
    ratio = np.clip(far_field.axial_ratio_db, 0.0, ceiling_db)
    weak = ~(normalised(far_field.directivity, floor_db) > floor_db)
    ratio = np.where(weak, np.nan, ratio)
    mesh = _map_axes(a, b, far_field, ratio, "magma_r", 0.0, ceiling_db)
    handle = _mark_valid_cut(a, valid_angle_deg, far_field.theta_deg[0], far_field.theta_deg[-1])
    _mark_valid_uv(b, valid_angle_deg, abs(far_field.theta_deg[-1]))
    figure.colorbar(mesh, ax=[a, b], extend="max",
                    label="axial ratio (dB; %g and above: linear)" % ceiling_db)
    _figure_legend(figure, [handle, masked_handle(floor_db) if weak.any() else None])
    figure.suptitle(title or _titled("axial ratio", label or far_field.method))
    return _save(figure, path)


def principal_cuts(far_fields, path, exact=None, floor_db=FLOOR_DB, title=None,
                   valid_angle_deg=None, label=None, band=None):
    """The phi = 0 and 90 degree cuts of one or more maps (a FarField or a
    list of them) relative to the peak of each map, with the exact pattern
    (a directivity map on the same grid, dBi) overlaid when given. band:
    (low, high) directivity maps (dBi) on the first map's grid, shaded
    about its cuts (an uncertainty interval per direction)."""
    if not isinstance(far_fields, (list, tuple)):
        far_fields = [far_fields]
    figure, axes = plt.subplots(1, 2, figsize=(11, 4.2), constrained_layout=True, sharey=True)
    first = far_fields[0]
    for axis, phi in zip(axes, (0.0, 90.0)):
        if band is not None:
            j, peak = first.column(phi), np.nanmax(first.directivity)
            low, high = (np.clip(np.asarray(b, float)[:, j] - peak, floor_db, 2.0) for b in band)
            axis.fill_between(first.theta_deg, low, high, color="tab:blue", alpha=0.25, lw=0,
                              label="95 % interval")
        for far in far_fields:
            j = far.column(phi)
            axis.plot(far.theta_deg, normalised(far.directivity, floor_db)[:, j],
                      label=far.method, **_STYLES.get(far.method, {}))
        if exact is not None:
            j = first.column(phi)
            axis.plot(first.theta_deg, normalised(exact, floor_db)[:, j], label="exact",
                      **_STYLES["exact"])
        axis.set_title("phi = %g deg" % phi)
        axis.set_xlabel("theta (deg)")
        handle = _mark_valid_cut(axis, valid_angle_deg, first.theta_deg[0], first.theta_deg[-1])
        axis.set_xlim(first.theta_deg[0], first.theta_deg[-1])
        axis.set_ylim(floor_db, 2.0)
        axis.grid(True, alpha=0.4)
        _legend(axis, [handle])
    axes[0].set_ylabel("directivity relative to peak (dB)")
    methods = "/".join(dict.fromkeys(f.method for f in far_fields))
    figure.suptitle(title or _titled("principal-plane cuts", label or methods))
    return _save(figure, path)


def gain_cut(cuts, path, exact=None, floor_db=FLOOR_DB, title=None, valid_angle_deg=None,
             label=None):
    """Gain cuts (a Cut or a list of them) in dBi, with the exact gain
    (theta in degrees, gain in dBi) overlaid when given."""
    if not isinstance(cuts, (list, tuple)):
        cuts = [cuts]
    figure, axis = plt.subplots(figsize=(7, 4.2), constrained_layout=True)
    top = max(np.nanmax(c.gain) for c in cuts)
    for cut in cuts:
        axis.plot(cut.theta_deg, cut.gain, label="%s total" % cut.method,
                  **_STYLES.get(cut.method, {}))
    if len(cuts) == 1 and cuts[0].reference_polarisation is not None:
        cut = cuts[0]
        axis.plot(cut.theta_deg, cut.co, color="tab:green", lw=1.0,
                  label="co-polar (Ludwig-3, %g deg)" % cut.reference_polarisation)
        axis.plot(cut.theta_deg, cut.cross, color="tab:red", lw=1.0, label="cross-polar")
    if exact is not None:
        axis.plot(exact[0], exact[1], label="exact", **_STYLES["exact"])
    axis.set_xlabel("theta (deg)")
    handle = _mark_valid_cut(axis, valid_angle_deg, cuts[0].theta_deg[0], cuts[0].theta_deg[-1])
    axis.set_ylabel("gain (dBi, input %.2f dBm)" % cuts[0].input_power_dbm)
    axis.set_ylim(top + floor_db, top + 3.0)
    axis.set_xlim(cuts[0].theta_deg[0], cuts[0].theta_deg[-1])
    axis.grid(True, alpha=0.4)
    _legend(axis, [handle])
    what = "gain cut at phi = %g deg" % round(cuts[0].phi, 6)
    methods = "/".join(dict.fromkeys(c.method for c in cuts))
    axis.set_title(title or _titled(what, label or methods), fontsize=10)
    return _save(figure, path)


def overview(far_fields, path, exact=None, floor_db=FLOOR_DB, title=None, valid_angle_deg=None):
    """One figure: the u-v map of each of one or two libraries above the two
    principal cuts, with the exact pattern overlaid."""
    far_fields = list(far_fields)[:2]
    top = ["map0", "map1"] if len(far_fields) == 2 else ["map0", "map0"]
    figure, axes = plt.subplot_mosaic([top, ["cut0", "cut90"]], figsize=(10.5, 9.5),
                                      constrained_layout=True)
    mesh = None
    handle = None
    for k, far in enumerate(far_fields):
        axis = axes["map%d" % k]
        u, v = far.uv()
        mesh = axis.pcolormesh(u, v, normalised(far.directivity, floor_db), shading="gouraud",
                               cmap="viridis", vmin=floor_db, vmax=0.0)
        axis.set_aspect("equal")
        handle = _mark_valid_uv(axis, valid_angle_deg, abs(far.theta_deg[-1]))
        axis.set_xlabel("u = sin(theta) cos(phi)")
        axis.set_ylabel("v = sin(theta) sin(phi)")
        value, theta, phi = far.peak()
        axis.set_title("%s: peak %.2f dBi at theta %.0f, phi %.0f deg" % (far.method, value,
                                                                        theta, phi))
    figure.colorbar(mesh, ax=[axes["map%d" % k] for k in range(len(far_fields))],
                    label="directivity relative to peak (dB)", shrink=0.85, extend="min")
    for phi in (0.0, 90.0):
        axis = axes["cut%d" % phi]
        for far in far_fields:
            j = far.column(phi)
            axis.plot(far.theta_deg, normalised(far.directivity, floor_db)[:, j], label=far.method,
                      **_STYLES.get(far.method, {}))
        if exact is not None:
            j = far_fields[0].column(phi)
            axis.plot(far_fields[0].theta_deg, normalised(exact, floor_db)[:, j], label="exact",
                      **_STYLES["exact"])
        handle = _mark_valid_cut(axis, valid_angle_deg, far_fields[0].theta_deg[0],
                                 far_fields[0].theta_deg[-1])
        axis.set_xlim(far_fields[0].theta_deg[0], far_fields[0].theta_deg[-1])
        axis.set_ylim(floor_db, 2.0)
        axis.set_xlabel("theta (deg)")
        axis.set_ylabel("directivity relative to peak (dB)")
        axis.set_title("cut phi = %g deg" % phi)
        axis.grid(True, alpha=0.4)
        _legend(axis, [handle])
    if title:
        figure.suptitle(title)
    return _save(figure, path)
