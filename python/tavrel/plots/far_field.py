"""Figures of far-field results, written as PNG files (matplotlib, no display)."""

import math

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

FLOOR_DB = -40.0
AXIAL_RATIO_CEILING_DB = 40.0
_STYLES = {"pw": dict(color="tab:blue", lw=1.6), "srm": dict(color="tab:orange", lw=1.2, ls="--"),
           "exact": dict(color="black", lw=0.9, ls=":")}


def normalised(values, floor_db=FLOOR_DB):
    """A dB pattern relative to its peak, clipped at floor_db."""
    values = np.asarray(values, dtype=float)
    return np.clip(values - np.nanmax(values), floor_db, 0.0)


def _save(figure, path):
    figure.savefig(path, dpi=110)
    plt.close(figure)
    return path


def _mark_valid_cut(axis, valid_angle_deg, low=-90.0, high=90.0):
    """Fades and hatches the part of a theta axis beyond the valid angle."""
    if valid_angle_deg is None:
        return
    for start, stop in ((low, -valid_angle_deg), (valid_angle_deg, high)):
        if stop > start:
            axis.axvspan(start, stop, facecolor="white", alpha=0.55, hatch="//",
                         edgecolor="0.55", lw=0.0, zorder=3)
    for edge in (-valid_angle_deg, valid_angle_deg):
        axis.axvline(edge, color="0.35", lw=0.8, ls="--", zorder=4)
    axis.text(0.01, 0.02, "valid angle %.1f deg" % valid_angle_deg, transform=axis.transAxes,
              fontsize=8, color="0.25", zorder=5)


def _mark_valid_uv(axis, valid_angle_deg, limit_deg=80.0):
    """Fades and hatches the u-v ring beyond the valid angle."""
    if valid_angle_deg is None:
        return
    from matplotlib.patches import Circle, Wedge
    inner = math.sin(math.radians(min(valid_angle_deg, limit_deg)))
    outer = math.sin(math.radians(limit_deg))
    if outer > inner:
        axis.add_patch(Wedge((0.0, 0.0), outer, 0.0, 360.0, width=outer - inner,
                             facecolor="white", alpha=0.55, hatch="//", edgecolor="0.55",
                             lw=0.0, zorder=3))
    axis.add_patch(Circle((0.0, 0.0), inner, fill=False, color="0.35", lw=0.8, ls="--",
                          zorder=4))


def _map_axes(axis_tp, axis_uv, far_field, values, label, floor_db, colour_map, vmin, vmax):
    theta, phi = far_field.theta_deg, far_field.phi_deg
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


def directivity_map(far_field, path, floor_db=FLOOR_DB, title=None, valid_angle_deg=None):
    """The total directivity relative to its peak, in theta-phi and in u-v;
    beyond valid_angle_deg (when given) faded and hatched."""
    figure, (a, b) = plt.subplots(1, 2, figsize=(11, 4.6), constrained_layout=True)
    values = normalised(far_field.directivity, floor_db)
    mesh = _map_axes(a, b, far_field, values, "dB", floor_db, "viridis", floor_db, 0.0)
    _mark_valid_cut(a, valid_angle_deg, far_field.theta_deg[0], far_field.theta_deg[-1])
    _mark_valid_uv(b, valid_angle_deg, abs(far_field.theta_deg[-1]))
    figure.colorbar(mesh, ax=[a, b], label="directivity relative to peak (dB)")
    peak = far_field.peak()
    figure.suptitle(title or "%s: peak %.2f dBi at theta %.1f, phi %.1f deg"
                    % (far_field.method, *peak))
    return _save(figure, path)


def axial_ratio_map(far_field, path, ceiling_db=AXIAL_RATIO_CEILING_DB, floor_db=FLOOR_DB,
                    title=None, valid_angle_deg=None):
    """The axial ratio in dB (clipped at ceiling_db), shown where the pattern
    lies within floor_db of its peak."""
    figure, (a, b) = plt.subplots(1, 2, figsize=(11, 4.6), constrained_layout=True)
    ratio = np.clip(far_field.axial_ratio_db, 0.0, ceiling_db)
    ratio = np.where(normalised(far_field.directivity, floor_db) > floor_db, ratio, np.nan)
    mesh = _map_axes(a, b, far_field, ratio, "dB", floor_db, "magma_r", 0.0, ceiling_db)
    _mark_valid_cut(a, valid_angle_deg, far_field.theta_deg[0], far_field.theta_deg[-1])
    _mark_valid_uv(b, valid_angle_deg, abs(far_field.theta_deg[-1]))
    figure.colorbar(mesh, ax=[a, b], label="axial ratio (dB)")
    figure.suptitle(title or "%s: axial ratio" % far_field.method)
    return _save(figure, path)


def principal_cuts(far_fields, path, exact=None, floor_db=FLOOR_DB, title=None,
                   valid_angle_deg=None):
    """The phi = 0 and 90 degree cuts of one or more maps (a FarField or a
    list of them) relative to the peak of each map, with the exact pattern
    (a directivity map on the same grid, dBi) overlaid when given."""
    if not isinstance(far_fields, (list, tuple)):
        far_fields = [far_fields]
    figure, axes = plt.subplots(1, 2, figsize=(11, 4.2), constrained_layout=True, sharey=True)
    first = far_fields[0]
    for axis, phi in zip(axes, (0.0, 90.0)):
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
        _mark_valid_cut(axis, valid_angle_deg, first.theta_deg[0], first.theta_deg[-1])
        axis.set_xlim(first.theta_deg[0], first.theta_deg[-1])
        axis.set_ylim(floor_db, 2.0)
        axis.grid(True, alpha=0.4)
        axis.legend(loc="best", framealpha=0.8)
    axes[0].set_ylabel("directivity relative to peak (dB)")
    figure.suptitle(title or "Principal-plane cuts")
    return _save(figure, path)


def gain_cut(cuts, path, exact=None, floor_db=FLOOR_DB, title=None, valid_angle_deg=None):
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
    _mark_valid_cut(axis, valid_angle_deg, cuts[0].theta_deg[0], cuts[0].theta_deg[-1])
    axis.set_ylabel("gain (dBi, input %.2f dBm)" % cuts[0].input_power_dbm)
    axis.set_ylim(top + floor_db, top + 3.0)
    axis.set_xlim(cuts[0].theta_deg[0], cuts[0].theta_deg[-1])
    axis.grid(True, alpha=0.4)
    axis.legend(loc="best", framealpha=0.8)
    axis.set_title(title or "Gain cut at phi = %g deg" % round(cuts[0].phi, 6))
    return _save(figure, path)


def overview(far_fields, path, exact=None, floor_db=FLOOR_DB, title=None, valid_angle_deg=None):
    """One figure: the u-v map of each of one or two libraries above the two
    principal cuts, with the exact pattern overlaid."""
    far_fields = list(far_fields)[:2]
    top = ["map0", "map1"] if len(far_fields) == 2 else ["map0", "map0"]
    figure, axes = plt.subplot_mosaic([top, ["cut0", "cut90"]], figsize=(10.5, 9.5),
                                      constrained_layout=True)
    mesh = None
    for k, far in enumerate(far_fields):
        axis = axes["map%d" % k]
        u, v = far.uv()
        mesh = axis.pcolormesh(u, v, normalised(far.directivity, floor_db), shading="gouraud",
                               cmap="viridis", vmin=floor_db, vmax=0.0)
        axis.set_aspect("equal")
        _mark_valid_uv(axis, valid_angle_deg, abs(far.theta_deg[-1]))
        axis.set_xlabel("u = sin(theta) cos(phi)")
        axis.set_ylabel("v = sin(theta) sin(phi)")
        value, theta, phi = far.peak()
        axis.set_title("%s: peak %.2f dBi at theta %.0f, phi %.0f deg" % (far.method, value,
                                                                        theta, phi))
    figure.colorbar(mesh, ax=[axes["map%d" % k] for k in range(len(far_fields))],
                    label="directivity relative to peak (dB)", shrink=0.85)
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
        _mark_valid_cut(axis, valid_angle_deg, far_fields[0].theta_deg[0],
                        far_fields[0].theta_deg[-1])
        axis.set_xlim(far_fields[0].theta_deg[0], far_fields[0].theta_deg[-1])
        axis.set_ylim(floor_db, 2.0)
        axis.set_xlabel("theta (deg)")
        axis.set_ylabel("directivity relative to peak (dB)")
        axis.set_title("cut phi = %g deg" % phi)
        axis.grid(True, alpha=0.4)
        axis.legend(loc="best", framealpha=0.8)
    if title:
        figure.suptitle(title)
    return _save(figure, path)
