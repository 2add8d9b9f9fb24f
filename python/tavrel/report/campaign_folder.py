"""A campaign's result folder as the report reads it from disk: its
summary.json (options, one record of figures per transform, failures,
warnings) and the far field of each transform in campaign.h5."""

import json
from pathlib import Path

from .result_folder import FarFieldGrid, ResultFolderError, TransformResult, read_summary, \
    result_name

STORE = "campaign.h5"


def _text(value):
    return value.decode() if isinstance(value, bytes) else value


class CampaignFolder:
    """summary: the campaign's summary.json; records: its transforms'
    records, job order; transform(record): a TransformResult."""

    def __init__(self, folder):
        self.folder = Path(folder)
        if not (self.folder / STORE).is_file():
            raise ResultFolderError("%s holds no campaign (%s)" % (self.folder, STORE))
        self.summary = read_summary(self.folder)
        self.records = list(self.summary.get("transforms") or [])
        self.failures = list(self.summary.get("failures") or [])
        self._measurements = {}  # a file's scans, read once for all its frequencies

    def transform(self, record, near_field=True):
        try:
            import h5py
        except ImportError:
            raise RuntimeError("reading a campaign needs h5py (Debian package "
                               "python3-h5py)") from None
        with h5py.File(self.folder / STORE, "r") as store:
            try:
                group = store["transforms"][record["key"]]
            except KeyError:
                raise ResultFolderError("%s: no transform %s" % (self.folder / STORE,
                                                                 record["key"])) from None
            far = FarFieldGrid(group["theta_deg"][()], group["phi_deg"][()],
                               group["directivity_dbi"][()], group["e_theta"][()],
                               group["e_phi"][()])
            read = json.loads(_text(group.attrs.get("read", "{}")) or "{}")
        figures = {k: v for k, v in record.items()
                   if k not in ("key", "file_index", "frequency_index", "label", "warnings")}
        summary = dict(figures, pattern=figures, read=read,
                       options=self.summary.get("options") or {},
                       warnings=record.get("warnings") or [],
                       campaign_key=record["key"])
        result = TransformResult(result_name(summary, record["key"]), summary, far,
                                 folder=self.folder)
        result.notes.append("A campaign stores no aperture field: run the aperture command, "
                            "or transform --report, on this file for one.")
        result.notes.append("A campaign records no valid angle: nothing is veiled.")
        if near_field:
            from .near_field import measured_near_field
            result.near_field, note = measured_near_field(summary, self._measurements)
            if note:
                result.notes.append(note)
        return result


def transform_record(result, link):
    """The campaign record of a TransformResult (a transform folder shown
    in an index of several): its figures and the link to its page."""
    summary = result.summary
    record = dict(summary.get("pattern") or {})
    parameters = summary.get("parameters") or {}
    record.update({k: v for k, v in parameters.items() if isinstance(v, (int, float))})
    for key in ("frequency_hz", "method", "peak_directivity_dbi", "radiated_power_dbm"):
        record[key] = summary.get(key)
    record["input"] = (summary.get("input_file") or (summary.get("read") or {}).get("file")
                       or str(result.folder))
    record["key"] = result.folder.name if result.folder else result.name
    record["warnings"] = list(summary.get("warnings") or [])
    record["link"] = link
    return record

