"""One transform of a campaign: a job in, its result dict out (figures,
exports and arrays), never an exception; and the library's thread count of
a worker process."""

import dataclasses
import os
import time

import numpy as np

from ..errors import TavrelError
from .hand_over import park_arrays, unparked
from .jobs import export_name, job_label, lost_result


def configure_library_threads(threads, limit=None):
    """Sets the OpenMP thread count and limit (default: the count) of this
    process, unless the library is loaded already (they are read when it
    loads) or threads is 0."""
    from .._native import native
    if threads and not native._loaded:
        os.environ["OMP_NUM_THREADS"] = str(threads)
        os.environ["OMP_THREAD_LIMIT"] = str(limit or threads)


def _read_record(measurement):
    info = getattr(measurement, "read_info", None)
    return info.as_dict() if info is not None else {}


def preload():
    """Imports what run_job and the reader use (on first use otherwise):
    local workers forked after it have them from the start."""
    from ..io import complex_csv, grasp, measurement  # noqa: F401
    from ..patterns import beam_figures, far_components, centre_and_pointing  # noqa: F401
    from ..gain import field_unit, measured_gain  # noqa: F401
    from .. import transform_options  # noqa: F401


def run_job(job):
    """Transforms one job; returns its result dict (error set on failure)."""
    from ..io import complex_csv, grasp
    from ..patterns import beam_figures, far_components
    from ..gain import field_unit
    from ..gain.measured_gain import gain_inputs, gains_of_far_field
    from ..patterns.centre_and_pointing import centre_and_pointing_values
    from ..transform_options import run
    started = time.perf_counter()
    options = job.options
    base = {"key": job.key, "file_index": job.file_index, "input": job.input,
            "frequency_index": job.frequency_index, "frequency_count": job.frequency_count,
            "input_sha256": job.input_sha256, "frequency_hz": float(job.measurement.frequency), "label": job_label(job),
            "method": options.method, "options": options.record()}
    try:
        absolute = field_unit.is_absolute(job.measurement.field_unit)
        if options.input_power_dbm is not None and not absolute:
            raise ValueError(field_unit.refuse_input_power(job.measurement.field_unit))
        prepared = None
        if options.gain is not None:
            prepared = gain_inputs(options.gain, job.measurement.frequency)
        # The very transformation of `transform` with the same options; the
        # threads go to the library itself rather than through
        # OMP_NUM_THREADS: an OpenMP runtime that a forked worker inherits has
        # read its environment already, and a task may get more threads than
        # another.
        outcome = run(job.measurement, options.transform_options(), library_outputs=False)
        result = outcome.transformation
        far = result.far_field
        components = far_components.from_far_field(far, job.measurement.frequency)
        figures = {"peak_directivity_dbi": float(np.nanmax(far.directivity)),
                   "radiated_power_dbm": far.radiated_power_dbm if absolute else float("nan")}
        figures.update(beam_figures.figures(components, options.reference_polarisation,
                                            far.single_channel))
        figures.update(centre_and_pointing_values(far, job.measurement.frequency))
        warnings = list(outcome.summary.get("warnings", []))
        if prepared is not None:
            gains, gain_warnings = gains_of_far_field(far, job.measurement.frequency,
                                                      options.gain, prepared)
            for g in gains:
                figures["gain_%s_dbi" % g.method] = g.gain_dbi
                figures["realized_gain_%s_dbi" % g.method] = g.realized_gain_dbi
            warnings += gain_warnings
        if result.parameters is not None:
            figures.update(result.parameters.as_dict())
            warnings += beam_figures.efficiency_warnings(result.parameters)
        exports = {}
        label = base["label"]
        for suffix in options.formats:
            if suffix == "grd":
                text = grasp.grd_text(components, label, grid=options.grd_grid)
            elif suffix == "cut":
                text = grasp.cut_text(components, label)
            else:
                text = complex_csv.complex_csv_text(components, label)
            exports[export_name(job, suffix)] = text
        base.update(figures=figures, warnings=warnings, exports=exports, error=None,
                    theta_deg=components.theta_deg, phi_deg=components.phi_deg,
                    e_theta=components.e_theta, e_phi=components.e_phi,
                    directivity_dbi=far.directivity,
                    absolute_phase=components.absolute_phase,
                    read=_read_record(job.measurement),
                    decisions=result.decisions.as_dict() if result.decisions else {})
    except (TavrelError, ValueError, TypeError, OSError, ArithmeticError) as error:
        base["error"] = str(error)
    except Exception as error:  # reported with its input, never lost in a worker
        base["error"] = "%s: %s" % (type(error).__name__, error)
    base["seconds"] = time.perf_counter() - started
    return base


def transform_task(job, scratch=None):
    """A worker's task: the job's measurement (loaded where it was parked)
    transformed, its arrays parked in `scratch` (None: they travel with
    the result)."""
    try:
        job = dataclasses.replace(job, measurement=unparked(job.measurement))
    except OSError as error:
        return ("transform", lost_result(job, "its measurement was lost on its way: %s" % error))
    return ("transform", park_arrays(run_job(job), scratch))
