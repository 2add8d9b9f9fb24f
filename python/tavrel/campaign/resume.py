"""A batch run into the folder of an earlier one: what its store already
holds, finished and unchanged, is kept and not done again; anything else
is refused unless the batch may overwrite it.

A transform counts as finished and unchanged when its group holds every
array, its input is the file given at the same place in the list with the
same content (SHA-256) and its options are the batch's. Failures are
always tried again, as are transforms whose input changed. A store written
with other options or by another version, or that cannot be read, is
refused: rerunning would mix two campaigns or throw one away unasked."""

import json
import shutil
from dataclasses import dataclass, field
from pathlib import Path

from .inputs import content_digest
from .store import ARRAYS, RECORD, _h5py, _python

STORE_NAME = "campaign.h5"
OUTPUTS = (STORE_NAME, "summary.csv", "summary.json", "against_frequency.png")


class CampaignExistsError(RuntimeError):
    """The output folder holds a campaign that this batch may not continue."""


@dataclass
class Previous:
    """What an earlier run's store holds for this batch."""
    kept: dict = field(default_factory=dict)     # key -> summary record of a kept transform
    done: dict = field(default_factory=dict)     # file_index -> {frequency_index} kept
    counts: dict = field(default_factory=dict)   # file_index -> frequency count of its file
    stale: list = field(default_factory=list)    # groups to remove: to be done again
    redone: int = 0                              # transforms whose input or options changed

    def finished_file(self, file_index):
        """Whether every frequency of the file was kept (it need not be read)."""
        count = self.counts.get(file_index)
        return count is not None and len(self.done.get(file_index, ())) == count


def previous_campaign(out, inputs, options, product, version, overwrite=False):
    """The Previous of the store in `out`, or None where there is none (or
    `overwrite` removed it with the earlier outputs)."""
    out = Path(out)
    path = out / STORE_NAME
    if overwrite:
        remove_outputs(out)
        return None
    if not path.exists():
        return None
    options_text = json.dumps(options.record(), sort_keys=True)
    h5py = _h5py()
    previous = Previous()
    digests = {}
    try:
        with h5py.File(path, "r") as f:
            top = {key: _python(value) for key, value in f.attrs.items()}
            _check_same_campaign(path, top, options.record(), product, version)
            for name in sorted(f["transforms"]):
                group = f["transforms"][name]
                attrs = {key: _python(value) for key, value in group.attrs.items()}
                index = attrs.get("file_index")
                if not _is_whole(group, attrs) or not isinstance(index, int) \
                        or not 0 <= index < len(inputs) or attrs["input"] != inputs[index]:
                    previous.stale.append(name)
                    continue
                if index not in digests:
                    digests[index] = _digest(inputs[index])
                if not attrs["input_sha256"] or attrs["input_sha256"] != digests[index] \
                        or json.dumps(json.loads(attrs["options"]), sort_keys=True) \
                        != options_text:
                    previous.stale.append(name)
                    previous.redone += 1
                    continue
                previous.kept[name] = summary_record_of(name, attrs)
                previous.done.setdefault(index, set()).add(attrs["frequency_index"])
                previous.counts[index] = attrs["frequency_count"]
            previous.stale += sorted(f["failures"])
    except CampaignExistsError:
        raise
    except (OSError, KeyError, ValueError) as error:
        raise CampaignExistsError(
            "%s cannot be read (%s), so the campaign in it cannot be continued; "
            "--overwrite starts it again" % (path, " ".join(str(error).split()))) from None
    return previous


def _check_same_campaign(path, top, options, product, version):
    if top.get("product") != product:
        raise CampaignExistsError("%s is not a campaign store of %s; choose another --out"
                                  % (path, product))
    try:
        stored = json.loads(top.get("options") or "{}")
    except ValueError:
        stored = None
    if stored != json.loads(json.dumps(options)):
        changed = sorted(k for k in set(stored or {}) | set(options)
                         if (stored or {}).get(k) != json.loads(json.dumps(options)).get(k))
        raise CampaignExistsError(
            "%s holds a campaign with other options (%s); --overwrite replaces it, or choose "
            "another --out" % (path, ", ".join(changed) or "unreadable"))
    if top.get("version") != version:
        raise CampaignExistsError(
            "%s was written by %s %s, not %s; --overwrite replaces it, or choose another --out"
            % (path, product, top.get("version"), version))


def _is_whole(group, attrs):
    return all(name in group for name in ARRAYS) and all(key in attrs for key in RECORD)


def _digest(path):
    try:
        return content_digest(path)
    except OSError:
        return None  # unreadable now: done again, and its read reports why


def summary_record_of(key, attrs):
    """The summary record (summaries.summary_record) of a stored transform."""
    record = {"key": key}
    for name in ("file_index", "input", "frequency_index", "frequency_hz", "label", "method"):
        record[name] = attrs[name]
    skip = set(RECORD) | {"options", "read", "warnings", "decisions"}
    record.update((name, value) for name, value in attrs.items() if name not in skip)
    record["warnings"] = json.loads(attrs.get("warnings") or "[]")
    record["decisions"] = json.loads(attrs.get("decisions") or "{}")
    return record


def remove_outputs(out):
    """The outputs of an earlier campaign in `out`: its store, summaries,
    plot and exports."""
    out = Path(out)
    for name in OUTPUTS:
        try:
            (out / name).unlink()
        except FileNotFoundError:
            pass
    shutil.rmtree(out / "exports", ignore_errors=True)
