"""The campaign store: one HDF5 file holding every transform of a batch,
readable with h5py (or any HDF5 tool) without this package.

Layout of campaign.h5:

    /                   attrs: product, version, options (JSON of the batch options),
                        complete (false until every transform finished or failed)
    /transforms/FFFF_KKK  one group per input file and frequency: FFFF the number of
                        the input (in the order given), KKK of the frequency in it
        attrs           input, file_index, frequency_index, frequency_count,
                        frequency_hz, label, method, input_sha256, options (JSON),
                        read (JSON: how the file was read), warnings (JSON list),
                        decisions (JSON: the settings decided from the data),
                        absolute_phase, seconds (wall time, the
                        only value that differs from run to run), and every
                        scalar figure (NaN where it does not exist; text figures
                        as strings)
        theta_deg       (T,) float64, signed theta
        phi_deg         (P,) float64
        e_theta, e_phi  (T, P) complex128, r E exp(jkr) in volts
        directivity_dbi (T, P) float32, the library's total directivity map
    /failures/FFFF_KKK  attrs input, frequency_index, reason; FFFF alone (frequency_index
                        -1) for a file that could not be read

The root's attribute `complete` is false until the campaign has finished
every transform it was given: a store that was cancelled, killed or stopped
by a write error says so. Each transform carries input_sha256 (the input
file's content) and frequency_count, by which a rerun recognises what is
finished and unchanged.

The file is flushed once made and after each transform, so it holds every
finished transform if the batch is cancelled or killed. A Ctrl-C (or
SIGTERM, SIGHUP) that arrives while a transform is being written takes
effect once its group is complete, so a cancelled batch never leaves a
group without its arrays. Before a transform is written the file system is
asked for room for it: a full disk stops the batch with an OutputFileError
before HDF5 meets it half way through a group (after which the file could
not be trusted), and should the write fail all the same, the partial group
is removed again.
"""

import contextlib
import errno
import json
import math
import os
import signal
import threading

import numpy as np

from ..errors import OutputFileError

ARRAYS = ("theta_deg", "phi_deg", "e_theta", "e_phi", "directivity_dbi")
RECORD = ("input", "file_index", "frequency_index", "frequency_count", "frequency_hz", "label",
          "method", "absolute_phase", "input_sha256", "seconds")
# Room for a group's attributes and HDF5's own structures, beyond its arrays.
GROUP_OVERHEAD_BYTES = 64 * 1024
DEFERRED_SIGNALS = tuple(getattr(signal, name) for name in ("SIGINT", "SIGTERM", "SIGHUP")
                         if hasattr(signal, name))


def _h5py():
    try:
        import h5py
    except ImportError:
        raise RuntimeError("the campaign store needs h5py (Debian package python3-h5py)") from None
    return h5py


@contextlib.contextmanager
def interrupts_deferred():
    """Holds back SIGINT, SIGTERM and SIGHUP for the duration of the block
    (main thread only) and delivers them to the previous handlers
    afterwards. Blocks may nest: an inner one delivers to the outer one's
    handlers."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    received = []
    previous = {}
    for number in DEFERRED_SIGNALS:
        previous[number] = signal.signal(number, lambda n, frame: received.append((n, frame)))
    try:
        yield
    finally:
        for number, handler in previous.items():
            signal.signal(number, handler)
        for number, frame in received[:1]:
            handler = previous[number]
            if callable(handler):
                handler(number, frame)
            elif handler == signal.SIG_DFL:
                signal.raise_signal(number)


def _attribute(value):
    if value is None:
        return np.nan
    if isinstance(value, bool):
        return np.bool_(value)
    if isinstance(value, (dict, list, tuple)):
        return json.dumps(value)
    return value


def _options_text(options):
    return json.dumps(options or {}, sort_keys=True)


class CampaignStore:
    """campaign.h5 of a batch. resume: open an existing store (whose
    options are the batch's) to add to it, instead of making a new one."""

    def __init__(self, path, product="tavrel", version="", options=None, resume=False):
        h5py = _h5py()
        self.path = path
        try:
            self.file = h5py.File(path, "r+" if resume else "w")
            if not resume:
                self.file.attrs["product"] = product
                self.file.attrs["version"] = version
                self.file.attrs["options"] = _options_text(options)
                self.file.create_group("transforms")
                self.file.create_group("failures")
            self.file.attrs["complete"] = np.bool_(False)
            self.file.flush()
        except OSError as error:
            raise OutputFileError(path, error) from None
        self.transforms = self.file["transforms"]
        self.failures = self.file["failures"]

    def add(self, result):
        """Writes one finished transform (a batch result dict)."""
        arrays = sum(np.asarray(result[name]).nbytes for name in ARRAYS)
        self._guarded(result["key"], self.transforms, arrays, lambda: self._write(result))

    def _write(self, result):
        group = self.transforms.create_group(result["key"])
        for key in RECORD:
            group.attrs[key] = _attribute(result.get(key))
        group.attrs["options"] = json.dumps(result["options"], sort_keys=True)
        group.attrs["read"] = json.dumps(result.get("read", {}), sort_keys=True, default=str)
        group.attrs["warnings"] = json.dumps(list(result.get("warnings", ())))
        group.attrs["decisions"] = json.dumps(result.get("decisions", {}), sort_keys=True,
                                              default=str)
        for key, value in result["figures"].items():
            group.attrs[key] = _attribute(value)
        for name in ARRAYS:
            group.create_dataset(name, data=result[name])

    def add_failure(self, key, input_name, frequency_index, reason):
        def write():
            group = self.failures.create_group(key)
            group.attrs["input"] = input_name
            group.attrs["frequency_index"] = frequency_index
            group.attrs["reason"] = reason
        self._guarded(key, self.failures, 0, write)

    def remove(self, names):
        """Removes transforms and failures (rerun: what is to be done again)."""
        with interrupts_deferred():
            for name in names:
                for where in (self.transforms, self.failures):
                    if name in where:
                        del where[name]
            self._flush()

    def _guarded(self, key, where, size, write):
        with interrupts_deferred():
            self._check_room(size + GROUP_OVERHEAD_BYTES)
            try:
                write()
                self.file.flush()
            except OSError as error:
                try:  # the group half written: gone again, as if never begun
                    if key in where:
                        del where[key]
                    self.file.flush()
                except Exception:
                    pass
                raise OutputFileError(self.path, error) from None

    def _check_room(self, size):
        try:
            status = os.statvfs(self.path)
        except (OSError, AttributeError):
            return  # no way to ask: the write itself will tell
        if status.f_bavail * status.f_frsize < size:
            raise OutputFileError(self.path, OSError(errno.ENOSPC, os.strerror(errno.ENOSPC)))

    def _flush(self):
        try:
            self.file.flush()
        except OSError as error:
            raise OutputFileError(self.path, error) from None

    def finish(self):
        """Marks the campaign complete: every transform it was given finished
        or failed."""
        with interrupts_deferred():
            self.file.attrs["complete"] = np.bool_(True)
            self._flush()

    def close(self):
        if self.file:
            file, self.file = self.file, None
            try:
                file.close()
            except OSError as error:
                raise OutputFileError(self.path, error) from None


def read_store(path):
    """(file attrs, [per transform: dict of attrs and arrays] in job order,
    [failure attrs]) of a campaign store."""
    h5py = _h5py()
    with h5py.File(path, "r") as f:
        top = {key: _python(value) for key, value in f.attrs.items()}
        transforms = []
        for name in sorted(f["transforms"]):
            group = f["transforms"][name]
            record = {key: _python(value) for key, value in group.attrs.items()}
            for array in ARRAYS:
                record[array] = group[array][()]
            transforms.append(record)
        failures = [{k: _python(v) for k, v in f["failures"][name].attrs.items()}
                    for name in sorted(f["failures"])]
    return top, transforms, failures


def _python(value):
    if isinstance(value, bytes):
        return value.decode()
    if isinstance(value, np.generic):
        value = value.item()
    if isinstance(value, float) and math.isnan(value):
        return None
    return value
