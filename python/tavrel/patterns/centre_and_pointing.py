"""Phase centre and beam pointing as methods of a far-field map, and their
entries in a summary."""

from .beam_pointing import beam_pointing
from .phase_centre import phase_centre

PHASE_CENTRE_LEVEL_DB = -10.0
POINTING_LEVEL_DB = -3.0


class CentreAndPointing:
    """For a map with theta_deg, phi_deg, e_theta, e_phi and (where known)
    frequency in Hz."""

    frequency = None

    def phase_centre(self, level_db=PHASE_CENTRE_LEVEL_DB, frequency=None):
        """Phase centres in mm in the scan's coordinates over the directions
        within level_db of the peak: {"xz", "yz", "3d"} -> PhaseCentre (or
        None), see tavrel.patterns.phase_centre."""
        frequency = frequency or self.frequency
        if frequency is None:
            raise ValueError("phase_centre: this map does not know its frequency; give frequency=")
        return phase_centre(self.theta_deg, self.phi_deg, self.e_theta, self.e_phi, frequency,
                            level_db)

    def beam_pointing(self, level_db=POINTING_LEVEL_DB):
        """The interpolated peak and the centroid of the level_db contour
        (a tavrel.patterns.BeamPointing)."""
        return beam_pointing(self.theta_deg, self.phi_deg, self.e_theta, self.e_phi, level_db)


def centre_and_pointing_summary(far, frequency=None):
    """{"phase_centre": {...}, "beam_pointing": {...}} of a map, for summary.json."""
    result = {}
    try:
        pointing = far.beam_pointing()
        result["beam_pointing"] = pointing.as_dict()
        result["beam_pointing"].pop("peak_db")
    except ValueError as error:
        result["beam_pointing"] = {"note": str(error)}
    try:
        centres = far.phase_centre(frequency=frequency)
        result["phase_centre"] = {name: (None if c is None else c.as_dict())
                                  for name, c in centres.items()}
    except ValueError as error:
        result["phase_centre"] = {"note": str(error)}
    return result


def centre_and_pointing_lines(summary):
    """Console lines of centre_and_pointing_summary's result."""
    lines = []
    b = summary.get("beam_pointing", {})
    if b.get("peak_theta_deg") is not None:
        text = "beam pointing: peak theta %.3f, phi %.3f deg" % (b["peak_theta_deg"],
                                                                b["peak_phi_deg"])
        if b.get("centroid_theta_deg") is not None:
            text += "; %g dB contour centroid theta %.3f, phi %.3f deg" % (
                b["contour_level_db"], b["centroid_theta_deg"], b["centroid_phi_deg"])
        lines.append(text)
    centres = summary.get("phase_centre", {})
    parts = []
    for name, label in (("xz", "xz-plane"), ("yz", "yz-plane"), ("3d", "3-D")):
        c = centres.get(name)
        if c:
            coords = ", ".join("%s %.2f" % (axis, c[axis + "_mm"]) for axis in "xyz"
                               if c[axis + "_mm"] is not None)
            parts.append("%s (%s) mm, residual %.2f deg rms" % (label, coords,
                                                                 c["residual_rms_deg"]))
    if parts:
        lines.append("phase centre: " + "; ".join(parts))
    return lines


def centre_and_pointing_values(far, frequency=None):
    """The 3-D phase centre and the beam pointing as flat numbers (NaN where
    they do not exist), for a campaign's table of figures."""
    summary = centre_and_pointing_summary(far, frequency)
    nan = float("nan")
    centre = (summary.get("phase_centre") or {}).get("3d") or {}
    pointing = summary.get("beam_pointing") or {}
    values = {"phase_centre_%s_mm" % axis: centre.get(axis + "_mm") for axis in "xyz"}
    values["phase_centre_residual_deg"] = centre.get("residual_rms_deg")
    for key in ("peak_theta_deg", "peak_phi_deg", "centroid_theta_deg", "centroid_phi_deg"):
        values["pointing_" + key] = pointing.get(key)
    return {k: nan if v is None else float(v) for k, v in values.items()}
