"""The files and console lines of a gain measurement."""

import csv
from pathlib import Path

from ..io import export
from ..io.output_file import replacing
from ..patterns.centre_and_pointing import centre_and_pointing_lines, centre_and_pointing_summary

FIELD_UNIT_NOTE = ("the near field is the receiver's reading (a ratio such as S21, not V/m): "
                   "the patterns, directivity, phase centre and beam pointing are absolute; "
                   "radiated power, EIRP and efficiencies are not known from it; the gains "
                   "come from the reference antenna or the probe's gain")


def gain_summary(results, inputs=None):
    """The summary (a dict for gain.json) of measured_gains' results."""
    frequencies = []
    for entry in results:
        item = {"frequency_hz": entry.frequency,
                "gains": [g.as_dict() for g in entry.gains]}
        item.update(centre_and_pointing_summary(entry.far_field, entry.frequency))
        if entry.warnings:
            item["warnings"] = entry.warnings
        frequencies.append(item)
    summary = {"field_unit": "receiver reading", "field_unit_note": FIELD_UNIT_NOTE,
               "frequencies": frequencies}
    if inputs:
        summary["inputs"] = inputs
    return export._clean(summary)


def write_gain_csv(path, results):
    """One row per frequency and method: gain, realized gain, peak direction
    and every factor in dB."""
    rows = [g for entry in results for g in entry.gains]
    factor_names = list(dict.fromkeys(name for g in rows for name in g.factors))
    with replacing(path, "w", newline="") as out:
        writer = csv.writer(out)
        writer.writerow(["frequency_hz", "method", "gain_dbi", "realized_gain_dbi",
                         "peak_theta_deg", "peak_phi_deg"] + factor_names)
        for g in rows:
            writer.writerow(["%.12g" % g.frequency_hz, g.method, "%.4f" % g.gain_dbi,
                             "%.4f" % g.realized_gain_dbi, "%.4f" % g.peak_theta_deg,
                             "%.4f" % g.peak_phi_deg]
                            + ["" if name not in g.factors else "%.4f" % g.factors[name]
                               for name in factor_names])


def write_gain_outputs(results, directory, inputs=None):
    """gain.json and gain.csv in `directory`; returns the paths."""
    directory = Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    paths = [directory / "gain.json", directory / "gain.csv"]
    export.write_summary_json(paths[0], gain_summary(results, inputs))
    write_gain_csv(paths[1], results)
    return paths


def console_lines(results):
    lines = []
    for entry in results:
        for g in entry.gains:
            lines.append(g.line())
        summary = centre_and_pointing_summary(entry.far_field, entry.frequency)
        lines += ["  " + line for line in centre_and_pointing_lines(summary)]
    return lines
