"""The hand-overs between local workers through files in a scratch folder
(in memory, /dev/shm, where there is one): a result's arrays from a worker
to the coordinating process, and a file's further frequencies from the
worker that read it to the workers that transform them. All the workers
send their messages through one pipe each way, drained by one thread of
the coordinating process; megabytes of samples in them made the workers
wait for each other at every hand-over."""

import os
import pickle

import numpy as np

from .store import ARRAYS


def park_arrays(result, scratch):
    """Moves the arrays of a result into a file in the folder `scratch`
    (None: leaves the result as it is); returns the result."""
    if scratch is None or result.get("error") is not None:
        return result
    layout, offset = [], 0
    path = os.path.join(scratch, "%s.bin" % result["key"])
    try:
        with open(path, "wb") as stream:
            for name in ARRAYS:
                array = np.ascontiguousarray(result[name])
                stream.write(array.data)
                layout.append((name, array.dtype.str, array.shape, offset))
                offset += array.nbytes
    except OSError:  # no room: the arrays travel with the result instead
        return result
    for name in ARRAYS:
        del result[name]
    result["parked"] = (path, layout)
    return result


def unpark_arrays(result):
    """Puts the arrays of a parked result back (and removes its file)."""
    if "parked" not in result:
        return result
    path, layout = result.pop("parked")
    with open(path, "rb") as stream:
        data = stream.read()
    os.unlink(path)
    for name, dtype, shape, offset in layout:
        count = int(np.prod(shape, dtype=np.int64))
        result[name] = np.frombuffer(data, dtype, count, offset).reshape(shape)
    return result


class ParkedMeasurement:
    """A measurement waiting in a scratch file for the worker that
    transforms it; `frequency` (Hz) names its job meanwhile."""

    def __init__(self, path, frequency):
        self.path = path
        self.frequency = frequency

    def load(self):
        """The measurement (its file is removed). Raises OSError where the
        file is gone."""
        with open(self.path, "rb") as stream:
            data = stream.read()
        os.unlink(self.path)
        try:
            return pickle.loads(data)
        except (pickle.UnpicklingError, EOFError, ValueError) as error:
            raise OSError("%s: not a complete measurement (%s)" % (self.path, error)) from None


def park_measurement(measurement, key, scratch):
    """The measurement in a file of the folder `scratch` (a
    ParkedMeasurement), or the measurement itself where scratch is None or
    the file cannot be written (it then travels with its job)."""
    if scratch is None or measurement is None:
        return measurement
    path = os.path.join(scratch, "%s.measurement" % key)
    try:
        with open(path, "wb") as stream:
            pickle.dump(measurement, stream, protocol=pickle.HIGHEST_PROTOCOL)
    except OSError:
        try:
            os.unlink(path)
        except OSError:
            pass
        return measurement
    return ParkedMeasurement(path, measurement.frequency)


def unparked(measurement):
    """The measurement itself, loaded where it is parked."""
    return measurement.load() if isinstance(measurement, ParkedMeasurement) else measurement


SCRATCH_PREFIX = "tavrel-batch-"


def scratch_places():
    """Where scratch folders are made: memory (/dev/shm) where there is one,
    and the temporary folder otherwise."""
    import tempfile
    memory = "/dev/shm"
    places = [memory] if os.path.isdir(memory) and os.access(memory, os.W_OK) else []
    return places + [tempfile.gettempdir()]


def scratch_folder():
    """A new scratch folder named for this process (tavrel-batch-PID-...),
    after the folders of batches that died without removing theirs are
    swept away."""
    import tempfile
    sweep_stale_scratch()
    return tempfile.mkdtemp(prefix="%s%d-" % (SCRATCH_PREFIX, os.getpid()),
                            dir=scratch_places()[0])


def sweep_stale_scratch():
    """Removes the scratch folders whose batch process no longer runs (a
    batch killed by SIGKILL or by the system cannot remove its own)."""
    import shutil
    from ..io.output_file import process_alive
    for place in scratch_places():
        try:
            names = os.listdir(place)
        except OSError:
            continue
        for name in names:
            pid = name[len(SCRATCH_PREFIX):].split("-", 1)[0]
            if name.startswith(SCRATCH_PREFIX) and pid.isdigit() \
                    and not process_alive(int(pid)):
                shutil.rmtree(os.path.join(place, name), ignore_errors=True)
