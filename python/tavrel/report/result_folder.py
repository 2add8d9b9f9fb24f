"""A transform's result folder as the report reads it from disk: the
summary (summary.json), the far field (far_field.csv: signed theta, phi,
total directivity and the complex components), the aperture field
(aperture_field.csv) where the folder holds one, and the near field as
measured, read again from the measurement file the summary names.

Nothing here needs the objects that wrote the folder: a folder written by an
earlier version, or moved to another machine, reads the same way.
"""

import json
import math
from dataclasses import dataclass, field
from pathlib import Path

import numpy as np

from .plane_field import PlaneField  # noqa: F401 (part of the folder's records)

SUMMARY = "summary.json"
FAR_FIELD = "far_field.csv"
APERTURE = "aperture_field.csv"
FAR_COLUMNS = ("theta_deg", "phi_deg", "directivity_dbi", "e_theta_re", "e_theta_im",
               "e_phi_re", "e_phi_im")


class ResultFolderError(ValueError):
    """A folder that is not a transform's or a campaign's result."""


@dataclass
class FarFieldGrid:
    """The complex far field on the map's grid, [theta, phi]: signed theta
    and phi in degrees, total directivity in dBi, E_theta and E_phi (volts)."""

    theta_deg: np.ndarray
    phi_deg: np.ndarray
    directivity_dbi: np.ndarray
    e_theta: np.ndarray
    e_phi: np.ndarray


@dataclass
class TransformResult:
    """What a transform's report shows."""

    name: str                 # file, frequency and method, for titles
    summary: dict
    far_field: FarFieldGrid
    aperture: PlaneField = None
    near_field: PlaneField = None
    notes: list = field(default_factory=list)  # why a section is missing
    folder: Path = None

    @property
    def valid_angle_deg(self):
        value = self.summary.get("valid_angle_deg")
        return float(value) if isinstance(value, (int, float)) and math.isfinite(value) else None


def kind_of(folder):
    """"transform", "campaign" or None for a folder."""
    folder = Path(folder)
    if (folder / "campaign.h5").is_file():
        return "campaign"
    if (folder / SUMMARY).is_file() and (folder / FAR_FIELD).is_file():
        return "transform"
    return None


def read_summary(folder):
    path = Path(folder) / SUMMARY
    try:
        return json.loads(path.read_text())
    except OSError as error:
        raise ResultFolderError("%s: cannot be read (%s)" % (path, error.strerror)) from None
    except ValueError as error:
        raise ResultFolderError("%s: not JSON (%s)" % (path, error)) from None


def _number(text):
    text = text.strip()
    return float(text) if text else math.nan


def read_far_field_csv(path):
    """The FarFieldGrid of a far_field.csv (rows: theta slowest, phi fastest)."""
    path = Path(path)
    with path.open() as stream:
        header = stream.readline().strip().split(",")
    missing = [c for c in FAR_COLUMNS if c not in header]
    if missing:
        raise ResultFolderError("%s: no column %s" % (path, ", ".join(missing)))
    columns = [header.index(c) for c in FAR_COLUMNS]
    try:
        table = np.loadtxt(path, delimiter=",", skiprows=1, usecols=columns, ndmin=2,
                           converters=_number)
    except ValueError as error:
        raise ResultFolderError("%s: %s" % (path, error)) from None
    theta = np.unique(table[:, 0])
    phi = np.unique(table[:, 1])
    if len(theta) * len(phi) != len(table):
        raise ResultFolderError("%s: %d rows are not a grid of %d theta x %d phi"
                                % (path, len(table), len(theta), len(phi)))
    order = np.lexsort((table[:, 1], table[:, 0]))
    table = table[order].reshape(len(theta), len(phi), -1)
    return FarFieldGrid(theta, phi, table[..., 2], table[..., 3] + 1j * table[..., 4],
                        table[..., 5] + 1j * table[..., 6])


def read_plane_csv(path, title):
    """A PlaneField from a CSV of x_mm, y_mm, ex_db, ex_phase_deg, ey_db,
    ey_phase_deg (aperture_field.csv); comment lines start with #."""
    path = Path(path)
    unit = "V/m"
    with path.open() as stream:
        first = stream.readline()
    if first.startswith("#") and "dB" in first:
        unit = first.rsplit("dB", 1)[1].strip() or unit
    table = np.loadtxt(path, delimiter=",", comments="#", skiprows=2 if first.startswith("#")
                       else 1, ndmin=2, converters=_number)
    x, y = np.unique(table[:, 0]), np.unique(table[:, 1])
    if len(x) * len(y) != len(table):
        raise ResultFolderError("%s: the samples are not a grid" % path)
    table = table[np.lexsort((table[:, 0], table[:, 1]))].reshape(len(y), len(x), -1)
    return PlaneField(x, y, (table[..., 2], table[..., 4]), (table[..., 3], table[..., 5]),
                      title, unit)


def result_name(summary, fallback=""):
    """File, frequency and method of a summary: "scan.txt, 10 GHz, pw"."""
    read = summary.get("read") or {}
    source = summary.get("input_file") or summary.get("input") or read.get("file") or ""
    name = Path(source).name if source else (summary.get("antenna") or fallback)
    parts = [name] if name else []
    if summary.get("frequency_hz"):
        parts.append("%.6g GHz" % (summary["frequency_hz"] / 1e9))
    if summary.get("method"):
        parts.append(summary["method"])
    return ", ".join(parts)


def load_transform(folder, near_field=True):
    """The TransformResult of a transform's result folder. near_field: also
    read the measurement file again for the near field as measured."""
    folder = Path(folder)
    if kind_of(folder) != "transform":
        raise ResultFolderError("%s holds no transform result (%s and %s)"
                                % (folder, SUMMARY, FAR_FIELD))
    summary = read_summary(folder)
    result = TransformResult(result_name(summary, folder.name), summary,
                             read_far_field_csv(folder / FAR_FIELD), folder=folder)
    if (folder / APERTURE).is_file():
        method = summary.get("method")
        what = "reconstructed sources" if method == "srm" else "plane-wave spectrum"
        result.aperture = read_plane_csv(folder / APERTURE, "aperture field (from the %s)"
                                         % what)
    else:
        result.notes.append("No aperture field in this folder (transform --report writes "
                            "one, as does the aperture command).")
    if near_field:
        from .near_field import measured_near_field
        result.near_field, note = measured_near_field(summary)
        if note:
            result.notes.append(note)
    return result
