"""A campaign's inputs: reading a file into its measurements (one per
frequency) and its jobs; a file that cannot be read is a failure with its
reason, never an exception."""

import hashlib
import os

from ..errors import MeasurementFileError
from ..io import measurement as measurement_files
from .hand_over import park_measurement
from .jobs import Failure, Job, job_key
from .transform_job import transform_task


def read_frequencies(path, reader=None):
    """Every measurement (one per frequency) of an input file; reader: a
    scan_reader.ReaderOptions."""
    return list(measurement_files.read_measurements(path, reader))


def read_input(file_index, path, reader=None, done=()):
    """Reads one input file; returns ("read", file_index, path, measurements
    or None, reason or None, content digest). Never raises for a file that
    cannot be read. done: frequency indexes finished before (a rerun),
    whose measurements come back as None."""
    try:
        digest = content_digest(path)
        measurements = read_frequencies(path, reader)
        measurements = [None if k in done else m for k, m in enumerate(measurements)]
        return ("read", file_index, str(path), measurements, None, digest)
    except (MeasurementFileError, OSError, ValueError) as error:
        return ("read", file_index, str(path), None, reason_of(error), "")
    except Exception as error:
        return ("read", file_index, str(path), None, "%s: %s" % (type(error).__name__, error),
                "")


def content_digest(path):
    """SHA-256 (hex) of a regular file's bytes: what a rerun compares to
    know an input unchanged; "" for anything else (a pipe can be read once)."""
    if not os.path.isfile(path):
        return ""
    digest = hashlib.sha256()
    with open(path, "rb") as stream:
        for block in iter(lambda: stream.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def jobs_of(read_result, options):
    """(jobs, failure or None) of the result of read_input; a frequency
    whose measurement is None is being transformed already (by the worker
    that read the file) or finished before, and gets no job."""
    file_index, path, measurements, reason, digest = read_result[1:6]
    if measurements is None:
        return [], Failure(file_index, path, -1, reason)
    return [Job(file_index, path, k, len(measurements), m, options, digest)
            for k, m in enumerate(measurements) if m is not None], None


def read_and_transform_first(file_index, path, reader, options, scratch=None, done=()):
    """A local worker's task: reads a file and transforms its first
    frequency not done before right here; returns the read event, in which
    that frequency's measurement is None, and then its transform event (or
    the read event alone for a file that cannot be read or has nothing
    left to do). scratch: see park_arrays and park_measurement."""
    event = read_input(file_index, path, reader, done)
    measurements = event[3]
    first = next((k for k, m in enumerate(measurements or ()) if m is not None), None)
    if first is None:
        return [event]
    job = Job(file_index, event[2], first, len(measurements), measurements[first], options,
              event[5])
    # The further frequencies wait in the scratch folder for whichever
    # worker gets their jobs; the read event names them only.
    measurements = [None if k == first else park_measurement(m, job_key(file_index, k), scratch)
                    for k, m in enumerate(measurements)]
    return [event[:3] + (measurements,) + event[4:], transform_task(job, scratch)]


def reason_of(error):
    if isinstance(error, OSError) and error.strerror:
        return "%s: %s" % (error.filename or "", error.strerror) if error.filename else \
            error.strerror
    return str(error)


def file_size(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0  # its read fails at once, with the reason
