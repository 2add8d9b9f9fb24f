"""Which field components the scan measured. A scan of one channel (the
other absent from the file, or zero throughout) says nothing of the
polarisation: the figures that need the other channel (cross-polar
discrimination, axial ratio, tilt, hand, circular components) are then
not measured, and are reported as such instead of as the huge ratios an
exactly zero channel gives."""

import numpy as np

from .record import Decision


def decide(ex, ey, component=None):
    """The Decision "channels": the list of measured components ("x", "y").
    component: the axis along which the probe's principal polarisation lay
    on a single-channel scan, as the caller states it (None: the non-zero
    channel)."""
    measured = [name for name, values in (("x", ex), ("y", ey)) if np.any(values)]
    if len(measured) == 2:
        return Decision("channels", measured, "both channels measured")
    if component is not None:
        return Decision("channels", [component],
                        "one channel measured, the probe's principal polarisation along %s "
                        "(given); the other channel is taken as zero, so polarisation figures "
                        "are not measured" % component, given=True)
    return Decision("channels", measured,
                    "one channel measured (%s); the other channel is taken as zero, so "
                    "polarisation figures (cross-polar discrimination, axial ratio, tilt, "
                    "hand, circular components) are not measured" % "".join(measured))


def single(decisions):
    """True when the decisions say that one channel was measured."""
    value = decisions.get("channels") if decisions is not None else None
    return value is not None and len(value) == 1
