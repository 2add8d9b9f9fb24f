"""The campaign store: one HDF5 file holding every transform of a batch,
readable with h5py (or any HDF5 tool) without this package.

Layout of campaign.h5:

    /                   attrs: product, version, options (JSON of the batch options)
    /transforms/FFFF_KKK  one group per input file and frequency: FFFF the number of
                        the input (in the order given), KKK of the frequency in it
        attrs           input, file_index, frequency_index, frequency_hz, label, method,
                        options (JSON), read (JSON: how the file was read),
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

Each transform is written and flushed as soon as it arrives, so the file
holds every finished transform if the batch is cancelled or killed. A
Ctrl-C that arrives while a transform is being written takes effect once
its group is complete, so a cancelled batch never leaves a group without
its arrays.
"""

import contextlib
import json
import math
import signal
import threading

import numpy as np

ARRAYS = ("theta_deg", "phi_deg", "e_theta", "e_phi", "directivity_dbi")


def _h5py():
    try:
        import h5py
    except ImportError:
        raise RuntimeError("the campaign store needs h5py (Debian package python3-h5py)") from None
    return h5py


@contextlib.contextmanager
def interrupts_deferred():
    """Holds back SIGINT for the duration of the block (main thread only)
    and delivers it to the previous handler afterwards. Blocks may nest: an
    inner one delivers to the outer one's handler."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    received = []
    previous = signal.signal(signal.SIGINT, lambda number, frame: received.append(frame))
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)
        if received and callable(previous):
            previous(signal.SIGINT, received[0])
        elif received and previous == signal.SIG_DFL:
            signal.raise_signal(signal.SIGINT)


def _attribute(value):
    if value is None:
        return np.nan
    if isinstance(value, bool):
        return np.bool_(value)
    if isinstance(value, (dict, list, tuple)):
        return json.dumps(value)
    return value


class CampaignStore:
    def __init__(self, path, product="tavrel", version="", options=None):
        h5py = _h5py()
        self.path = path
        self.file = h5py.File(path, "w")
        self.file.attrs["product"] = product
        self.file.attrs["version"] = version
        self.file.attrs["options"] = json.dumps(options or {}, sort_keys=True)
        self.transforms = self.file.create_group("transforms")
        self.failures = self.file.create_group("failures")

    def add(self, result):
        """Writes one finished transform (a batch result dict)."""
        with interrupts_deferred():
            self._write(result)

    def _write(self, result):
        group = self.transforms.create_group(result["key"])
        for key in ("input", "file_index", "frequency_index", "frequency_hz", "label", "method",
                    "absolute_phase", "seconds"):
            group.attrs[key] = _attribute(result[key])
        group.attrs["options"] = json.dumps(result["options"], sort_keys=True)
        group.attrs["read"] = json.dumps(result.get("read", {}), sort_keys=True, default=str)
        for key, value in result["figures"].items():
            group.attrs[key] = _attribute(value)
        for name in ARRAYS:
            group.create_dataset(name, data=result[name])
        self.file.flush()

    def add_failure(self, key, input_name, frequency_index, reason):
        with interrupts_deferred():
            self._write_failure(key, input_name, frequency_index, reason)

    def _write_failure(self, key, input_name, frequency_index, reason):
        group = self.failures.create_group(key)
        group.attrs["input"] = input_name
        group.attrs["frequency_index"] = frequency_index
        group.attrs["reason"] = reason
        self.file.flush()

    def close(self):
        if self.file:
            self.file.close()
            self.file = None


def read_store(path):
    """(file attrs, [per transform: dict of attrs and arrays] in job order,
    [failure attrs]) of a campaign store."""
    h5py = _h5py()
    with h5py.File(path, "r") as f:
        top = dict(f.attrs)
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
