"""What the unit of a near field allows: with V/m the far field is in volts
and the radiated power in watts, so that an input power gives gain, EIRP and
efficiencies; with any other unit (a network analyser's ratio, a receiver's
dB) only the shape of the field is known, and gain needs a reference antenna
or a probe of known gain (tavrel gain)."""

ABSOLUTE = "V/m"

NOTES = {
    ABSOLUTE: "the near field is in V/m: the radiated power is in watts, and with the input "
              "power the gain, EIRP and efficiencies follow",
    "arbitrary": "the near field is in arbitrary units (a receiver's reading such as a "
                 "network analyser's ratio, not V/m): the patterns, directivity, phase centre "
                 "and beam pointing are known; the radiated power is a relative level only, "
                 "and gain needs a reference antenna or a probe of known gain (tavrel gain)",
}


def is_absolute(unit):
    return unit == ABSOLUTE


def note(unit):
    return NOTES.get(unit, NOTES["arbitrary"])


def refuse_input_power(unit):
    """The message for an input power given with a field that is not in V/m."""
    return ("the near field is in %s units, not V/m (the file says field_unit = %s): gain, "
            "EIRP and efficiencies from --input-power would be meaningless; find the gain by "
            "comparison or insertion with `tavrel gain`, or give --field-unit V/m if the "
            "field is in V/m after all" % (unit, unit))


def relabel_summary(summary, unit):
    """A map's summary with its absolute power figures shown as relative
    levels when the field is not in V/m."""
    summary["field_unit"] = unit
    summary["field_unit_note"] = note(unit)
    if is_absolute(unit):
        return summary
    for key in ("radiated_power_dbm", "library_radiated_power_dbm"):
        if summary.get(key) is not None:
            summary[key.replace("_dbm", "_relative_db")] = summary[key] - 30.0
        summary.pop(key, None)
    return summary
