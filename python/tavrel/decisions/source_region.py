"""Where the reconstructed sources may lie: the antenna's extent, size and
centre, with a margin, estimated from the back-propagated aperture field
where that image is trustworthy, or as the caller gives it.

Confined sources cannot fit noise or an alias spread over the whole
aperture plane: the remedy for noisy and for coarse scans. The margin is a
wavelength on scans coarser than half a wavelength (where every extra cell
is freedom to place an alias) and two on finer ones (where the fields at
the antenna's rim, which spread beyond its outermost elements, are kept
whole)."""

import math

from .. import scan_validity
from ..constants import SPEED_OF_LIGHT
from .record import Decision

# The estimate is trusted when its box holds this much of the image's
# energy and leaves this many wavelengths of the scan free on each axis
# (an aliased scan's image smears over the whole scan).
LEAST_ENERGY_FRACTION = 0.9
FREE_WAVELENGTHS = 2.0


def coarse(step_x, step_y, frequency):
    half = SPEED_OF_LIGHT / frequency * 1000.0 / 2.0
    return max(abs(step_x), abs(step_y)) > half * (1.0 + 1e-9)


def region(size, centre, margin):
    """(x_min, x_max, y_min, y_max) mm of a box of size (x, y) at centre with
    margin mm on each side."""
    (sx, sy), (cx, cy) = size, centre
    return (cx - sx / 2 - margin, cx + sx / 2 + margin, cy - sy / 2 - margin,
            cy + sy / 2 + margin)


def decide(ex, ey, x0, y0, step_x, step_y, scan_distance, frequency, size=None, centre=None,
           confine=None):
    """The Decision "source_region": value (x_min, x_max, y_min, y_max) mm
    or None (the whole sheet). x0, y0: the first sample's coordinates (mm);
    size (x, y) mm, centre (x, y) mm: the antenna's, as given (None:
    estimated); confine: False for no region whatever the data, True to
    insist on one, None to decide."""
    if size is not None and not (len(size) == 2 and all(math.isfinite(v) and v >= 0
                                                       for v in size)):
        raise ValueError("the antenna size must be two numbers >= 0 mm, not %r" % (size,))
    if centre is not None and not (len(centre) == 2 and all(math.isfinite(v) for v in centre)):
        raise ValueError("the antenna centre must be two finite numbers of mm, not %r"
                         % (centre,))
    wavelength = SPEED_OF_LIGHT / frequency * 1000.0
    margin_wl = 1.0 if coarse(step_x, step_y, frequency) else 2.0
    margin = margin_wl * wavelength
    if confine is False:
        return Decision("source_region", None, "no confinement: the whole sheet", given=True)
    count_y, count_x = ex.shape
    scan = (abs(step_x) * (count_x - 1), abs(step_y) * (count_y - 1))
    footprint = scan_validity.antenna_footprint(ex, ey, step_x, step_y, scan_distance, frequency)
    estimated_centre = (x0 + footprint["centre"][0], y0 + footprint["centre"][1])
    reliable = (footprint["energy_fraction"] >= LEAST_ENERGY_FRACTION
                and all(s <= e - 2 * FREE_WAVELENGTHS * wavelength
                        for s, e in zip(footprint["size"], scan)))
    details = {"estimated_size_mm": list(footprint["size"]),
               "estimated_centre_mm": list(estimated_centre),
               "estimate_energy_fraction": footprint["energy_fraction"],
               "estimate_reliable": bool(reliable), "margin_wavelengths": margin_wl}
    scan_centre = (x0 + step_x * (count_x - 1) / 2.0, y0 + step_y * (count_y - 1) / 2.0)
    if size is not None or centre is not None:
        parts = []
        if size is None:
            if not reliable:
                return Decision("source_region", None, "a centre without a size, and the "
                                "aperture image gives no reliable size: no confinement",
                                given=True, details=details)
            size, how_size = footprint["size"], "estimated size"
        else:
            how_size = "given size"
        if centre is None:
            centre, how_centre = ((estimated_centre, "estimated centre") if reliable
                                  else (scan_centre, "the scan's centre (no reliable estimate)"))
        else:
            how_centre = "given centre"
        parts = [how_size, how_centre]
        box = region(tuple(float(v) for v in size), tuple(float(v) for v in centre), margin)
        return Decision("source_region", [float(v) for v in box],
                        "the antenna's %s and %s with %g wavelength%s of margin"
                        % (parts[0], parts[1], margin_wl, "" if margin_wl == 1 else "s"),
                        given=True, details=details)
    if not reliable:
        return Decision("source_region", None,
                        "the back-propagated aperture field gives no reliable extent (its box "
                        "holds %.0f %% of the image's energy, %.0f x %.0f mm on a %.0f x %.0f "
                        "mm scan): sources over the whole sheet"
                        % (100 * footprint["energy_fraction"], footprint["size"][0],
                           footprint["size"][1], scan[0], scan[1]), details=details)
    box = region(footprint["size"], estimated_centre, margin)
    return Decision("source_region", [float(v) for v in box],
                    "the antenna's extent estimated from the back-propagated aperture field "
                    "(%.0f x %.0f mm at %.0f, %.0f mm, %.0f %% of the image's energy) with %g "
                    "wavelength%s of margin" % (footprint["size"][0], footprint["size"][1],
                                                estimated_centre[0], estimated_centre[1],
                                                100 * footprint["energy_fraction"], margin_wl,
                                                "" if margin_wl == 1 else "s"),
                    details=details)


def source_divisor(step_x, step_y, frequency, given=None):
    """The Decision "source_divisor": scan step over source step (0 in the
    library: the smallest that brings both steps to half a wavelength)."""
    if given is not None:
        return Decision("source_divisor", int(given), "given", given=True)
    half = SPEED_OF_LIGHT / frequency * 1000.0 / 2.0
    q = max(1, int(math.ceil(max(abs(step_x), abs(step_y)) / half - 1e-9)))
    return Decision("source_divisor", q,
                    "sources on a grid of their own, the scan step divided by %d: cells at "
                    "most half a wavelength apart" % q)
