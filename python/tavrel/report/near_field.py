"""The near field as measured: the measurement file a summary names, read
again with the reader options the summary records, at its frequency."""

import dataclasses
import math
from pathlib import Path

import numpy as np

from .plane_field import PlaneField


def _source(summary):
    read = summary.get("read") or {}
    return summary.get("input_file") or summary.get("input") or read.get("file")


def _reader_options(summary):
    from ..io.scan_reader import ReaderOptions
    options = summary.get("options") or {}
    stated = options.get("reader") if isinstance(options.get("reader"), dict) else options
    names = [f.name for f in dataclasses.fields(ReaderOptions)]
    return ReaderOptions(**{name: stated.get(name) for name in names})


def _decibels(values):
    with np.errstate(divide="ignore"):
        return 20.0 * np.log10(np.abs(values))


def measured_near_field(summary, cache=None):
    """(PlaneField or None, note or None). cache: a dict that keeps the
    measurements of each file read (a campaign reads a file once for all
    its frequencies)."""
    source = _source(summary)
    if not source:
        return None, "The summary names no measurement file: no near field to show."
    path = Path(source)
    if not path.is_file():
        return None, "The measurement file %s is not at hand: no near field to show." % path
    from ..errors import TavrelError
    from ..io.measurement import read_measurements
    key = str(path.resolve())
    try:
        if cache is not None and key in cache:
            measurements = cache[key]
        else:
            measurements = read_measurements(path, _reader_options(summary))
            if cache is not None:
                cache[key] = measurements
    except (TavrelError, OSError, ValueError, TypeError) as error:
        return None, "The measurement file %s no longer reads (%s): no near field to show." \
            % (path, error)
    frequency = summary.get("frequency_hz")
    if frequency:
        data = min(measurements, key=lambda m: abs(m.frequency - frequency))
        if not math.isclose(data.frequency, frequency, rel_tol=1e-6):
            return None, "%s holds no scan at %.6g GHz: no near field to show." \
                % (path, frequency / 1e9)
    else:
        data = measurements[0]
    title = "near field as measured (%s, %.6g GHz, %s from the antenna)" % (
        path.name, data.frequency / 1e9, "%g mm" % data.scan_distance)
    return PlaneField(np.asarray(data.x, float), np.asarray(data.y, float),
                      (_decibels(data.ex), _decibels(data.ey)),
                      (np.degrees(np.angle(data.ex)), np.degrees(np.angle(data.ey))),
                      title, data.field_unit), None
