"""A campaign's inputs: reading a file into its measurements (one per
frequency) and its jobs; a file that cannot be read is a failure with its
reason, never an exception."""

import os

from ..errors import MeasurementFileError
from ..io import measurement as measurement_files
from .jobs import Failure, Job
from .transform_job import transform_task


def read_frequencies(path, reader=None):
    """Every measurement (one per frequency) of an input file; reader: a
    scan_reader.ReaderOptions."""
    return list(measurement_files.read_measurements(path, reader))


def read_input(file_index, path, reader=None):
    """Reads one input file; returns ("read", file_index, path, measurements
    or None, reason or None). Never raises for a file that cannot be read."""
    try:
        return ("read", file_index, str(path), read_frequencies(path, reader), None)
    except (MeasurementFileError, OSError, ValueError) as error:
        return ("read", file_index, str(path), None, reason_of(error))
    except Exception as error:
        return ("read", file_index, str(path), None, "%s: %s" % (type(error).__name__, error))


def jobs_of(read_result, options):
    """(jobs, failure or None) of the result of read_input; a frequency
    whose measurement is None is being transformed already (by the worker
    that read the file) and gets no job."""
    file_index, path, measurements, reason = read_result[1:5]
    if measurements is None:
        return [], Failure(file_index, path, -1, reason)
    return [Job(file_index, path, k, len(measurements), m, options)
            for k, m in enumerate(measurements) if m is not None], None


def read_and_transform_first(file_index, path, reader, options, scratch=None):
    """A local worker's task: reads a file and transforms its first
    frequency right here; returns the read event, in which that
    frequency's measurement is None, and then its transform event (or the
    read event alone for a file that cannot be read). scratch: see
    park_arrays."""
    event = read_input(file_index, path, reader)
    measurements = event[3]
    if not measurements:
        return [event]
    first = Job(file_index, event[2], 0, len(measurements), measurements[0], options)
    return [event[:3] + ([None] + measurements[1:], None),
            transform_task(first, scratch)]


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
