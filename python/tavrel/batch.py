"""Campaigns: every scan of every input file and every frequency in it,
transformed independently, serially, on local worker processes or on a Dask
distributed cluster, into one campaign store plus summaries and exports.

Every transform is a job: one frequency of one file, the measurement
travelling with it. Local workers read the files themselves, largest file
first, and the worker that read a file transforms its first frequency at
once, where the data already are; only a file's further frequencies travel
back to be handed out to any worker. A local worker hands the arrays of a
result over through a file in a scratch folder (in memory, /dev/shm, where
there is one; removed when the batch ends). With Dask this process reads the
files, so the cluster's workers need this package and the library but not
the files. read_input and run_job never raise: a failure comes back as a
result with its reason. Results do not depend on where or in which order
jobs ran (the library gives the same bits for any thread count); the only
value that does is the recorded wall time.

Local workers are started once per batch, before anything is read. They
are forked from this process, with the package already imported, while
this process runs no thread but its main one (a thread's lock, or an
OpenMP thread pool, does not survive a fork); otherwise they are spawned
afresh. Each transform gets its share of the cores as the field library's
thread count, so that workers x threads does not exceed the machine; the
files left over after the workers' last full round (or all of them, when
there are fewer files than workers) run while the other workers have
nothing left, and get their cores too. Before a worker loads the library it
sets OMP_NUM_THREADS to its share and OMP_THREAD_LIMIT to the most a task
gets (the limit also caps tavrel_srm, which asks for four threads on every
map). The workers ignore SIGINT: Ctrl-C
reaches the coordinating process only, which stops the pool, keeps what
has finished and says so.
"""

import dataclasses
import importlib
import math
import multiprocessing
import os
import queue
import signal
import sys
import threading
import time
from dataclasses import asdict, dataclass, field
from pathlib import Path

import numpy as np

from . import measurement as measurement_files
from .campaign_store import ARRAYS
from .errors import MeasurementFileError, TavrelError
from .transform import VERSION

PRODUCT = "tavrel"


@dataclass(frozen=True)
class BatchOptions:
    method: str = "pw"
    theta_count: int = 161
    phi_count: int = 181
    input_power_dbm: float = None
    reflection_db: float = None
    reference_polarisation: float = None
    library: str = None
    formats: tuple = ()
    reader: object = None     # scan_reader.ReaderOptions: how to read the files
    grd_grid: str = "theta-phi"  # or "u-v": the directions of a .grd export
    library_threads: int = 0  # the field library's threads; 0: its default

    def record(self):
        """The options that shape a result (not where or how fast it ran)."""
        values = asdict(self)
        values.pop("library_threads")
        values["formats"] = list(self.formats)
        return values


@dataclass
class Job:
    file_index: int
    input: str
    frequency_index: int
    frequency_count: int
    measurement: object
    options: BatchOptions

    @property
    def key(self):
        return job_key(self.file_index, self.frequency_index)


@dataclass
class Failure:
    file_index: int
    input: str
    frequency_index: int  # -1: the file as a whole
    reason: str

    @property
    def key(self):
        return job_key(self.file_index, self.frequency_index)


def job_key(file_index, frequency_index):
    """The name of a transform in the store and the exports: input number and
    frequency number ("0003_002"); a whole file that failed: "0003"."""
    if frequency_index < 0:
        return "%04d" % file_index
    return "%04d_%03d" % (file_index, frequency_index)


def _order(item):
    if isinstance(item, dict):
        return item["file_index"], item["frequency_index"]
    return item.file_index, item.frequency_index


# Inputs ----------------------------------------------------------------------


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
        return ("read", file_index, str(path), None, _reason(error))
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
            _transform_task(first, scratch)]


def _reason(error):
    if isinstance(error, OSError) and error.strerror:
        return "%s: %s" % (error.filename or "", error.strerror) if error.filename else \
            error.strerror
    return str(error)


# One transform -----------------------------------------------------------------


def configure_library_threads(threads, limit=None):
    """Sets the OpenMP thread count and limit (default: the count) of this
    process, unless the library is loaded already (they are read when it
    loads) or threads is 0."""
    from . import native
    if threads and not native._loaded:
        os.environ["OMP_NUM_THREADS"] = str(threads)
        os.environ["OMP_THREAD_LIMIT"] = str(limit or threads)


def job_label(job):
    name = Path(job.input).name
    return "%s @ %.9g GHz" % (name, job.measurement.frequency / 1e9)


def export_name(job, suffix):
    stem = Path(job.input).stem
    return "%s_%s_%.9gGHz.%s" % (job.key, stem, job.measurement.frequency / 1e9, suffix)


def _read_record(measurement):
    info = getattr(measurement, "read_info", None)
    return info.as_dict() if info is not None else {}


def run_job(job):
    """Transforms one job; returns its result dict (error set on failure)."""
    from . import complex_csv, far_components, grasp, pattern_figures
    from .transform import transform
    started = time.perf_counter()
    options = job.options
    base = {"key": job.key, "file_index": job.file_index, "input": job.input,
            "frequency_index": job.frequency_index,
            "frequency_hz": float(job.measurement.frequency), "label": job_label(job),
            "method": options.method, "options": options.record()}
    try:
        # Given to the library itself rather than through OMP_NUM_THREADS:
        # an OpenMP runtime that a forked worker inherits has read its
        # environment already, and a task may get more threads than another.
        result = transform(job.measurement, options.method, options.theta_count,
                           options.phi_count, None, options.input_power_dbm,
                           options.reflection_db, options.reference_polarisation,
                           options.library, progress=False, library_outputs=False,
                           threads=options.library_threads or None)
        far = result.far_field
        components = far_components.from_far_field(far, job.measurement.frequency)
        figures = {"peak_directivity_dbi": float(np.nanmax(far.directivity)),
                   "radiated_power_dbm": far.radiated_power_dbm}
        figures.update(pattern_figures.figures(components, options.reference_polarisation))
        warnings = []
        if result.parameters is not None:
            figures.update(result.parameters.as_dict())
            warnings = pattern_figures.efficiency_warnings(result.parameters)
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
                    read=_read_record(job.measurement))
    except (TavrelError, ValueError, TypeError, OSError, ArithmeticError) as error:
        base["error"] = str(error)
    except Exception as error:  # reported with its input, never lost in a worker
        base["error"] = "%s: %s" % (type(error).__name__, error)
    base["seconds"] = time.perf_counter() - started
    return base


# Executors ------------------------------------------------------------------


def default_workers():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def _worker_start(threads, limit=None):
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    configure_library_threads(threads, limit)


def _transform_task(job, scratch=None):
    return ("transform", park_arrays(run_job(job), scratch))


# The arrays of a result (a megabyte or more) go from a local worker to
# this process through a file in a scratch folder, in memory where the
# system has one (/dev/shm): one write and one read, where a pipe would keep
# the worker waiting until this process, busy writing the store, has
# taken every chunk.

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


def _scratch_folder():
    import tempfile
    memory = "/dev/shm"
    where = memory if os.path.isdir(memory) and os.access(memory, os.W_OK) else None
    return tempfile.mkdtemp(prefix="tavrel-batch-", dir=where)


def _lost(job, error):
    """The result of a job whose task failed outside run_job (a worker that
    died, a result that could not be sent back)."""
    reason = "%s: %s" % (type(error).__name__, error)
    if isinstance(error, ImportError) and "tavrel" in str(error):
        reason += " (the workers need this package: start them with PYTHONPATH=<repository>/python)"
    return ("transform", {"key": job.key, "file_index": job.file_index, "input": job.input,
                          "frequency_index": job.frequency_index, "label": job_label(job),
                          "error": reason})


class _SerialRunner:
    """Everything in this process, in order."""

    def __init__(self):
        self.queue = []

    def read(self, file_index, path, reader, options):
        self.queue.append(read_input(file_index, path, reader))

    def submit(self, job):
        self.queue.append(("transform", run_job(job)))

    def submit_task(self, function, arguments):
        """Any task: its event is ("task", result) or ("task failed", error)."""
        try:
            self.queue.append(("task", function(*arguments)))
        except Exception as error:
            self.queue.append(("task failed", error))

    def next(self, timeout=None):
        return self.queue.pop(0) if self.queue else None

    def close(self):
        pass


def _start_method():
    """"fork" where it is safe: the workers then start at once, with this
    process's imports. Safe while this process runs no thread but its main
    one: no lock can be held by a thread the child lacks, and no OpenMP
    thread pool exists (a transform run here before leaves one, which does
    not survive a fork: the child would wait for its threads for ever).
    "spawn" otherwise."""
    if "fork" not in multiprocessing.get_all_start_methods():
        return "spawn"
    try:
        alone = len(os.listdir("/proc/self/task")) == 1
    except OSError:
        alone = False
    return "fork" if alone and threading.active_count() == 1 else "spawn"


class _LocalRunner:
    """Worker processes on this machine, started once for the batch; each
    reads a file and transforms its first frequency (read_and_transform_first)."""

    def __init__(self, workers, files):
        cores = default_workers()
        self.threads = max(1, cores // workers)
        # The files left over after the last full round of the workers
        # (all of them, when there are fewer files than workers) run while
        # the other workers have nothing left to do: they get their cores.
        self.tail = files % workers
        self.tail_threads = max(self.threads, cores // self.tail) if self.tail else self.threads
        self.files = files
        self.submitted = 0
        self.method = _start_method()
        if self.method == "fork":
            # Imported here, once, instead of in every worker's first job.
            from . import complex_csv, far_components, grasp, pattern_figures  # noqa: F401
            from . import transform  # noqa: F401
        context = multiprocessing.get_context(self.method)
        self.workers = workers
        self.pool = context.Pool(workers, initializer=_worker_start,
                                 initargs=(self.threads, self.tail_threads))
        self.scratch = _scratch_folder()
        self.done = queue.Queue()
        self.answered = False
        self.seen = set()

    def read(self, file_index, path, reader, options):
        def failed(error):
            self.done.put(("read", file_index, path, None, "%s: %s" % (type(error).__name__,
                                                                     error)))

        def finished(events):
            for event in events:
                self.done.put(event)
        tail = self.submitted >= self.files - self.tail
        self.submitted += 1
        self.pool.apply_async(read_and_transform_first,
                              (file_index, path, reader, self._threaded(options, tail),
                               self.scratch),
                              callback=finished, error_callback=failed)

    def submit(self, job):
        job = dataclasses.replace(job, options=self._threaded(job.options, False))
        self.pool.apply_async(_transform_task, (job, self.scratch), callback=self.done.put,
                              error_callback=lambda error: self.done.put(_lost(job, error)))

    def submit_task(self, function, arguments):
        """Any task (a function a worker can import): its event is ("task",
        result) or ("task failed", error)."""
        self.pool.apply_async(function, arguments, callback=lambda r: self.done.put(("task", r)),
                              error_callback=lambda e: self.done.put(("task failed", e)))

    def _threaded(self, options, tail):
        """The options with the library's threads for a task of this pool
        (unless the caller chose them)."""
        if options.library_threads:
            return options
        return dataclasses.replace(options, library_threads=self.tail_threads if tail
                                   else self.threads)

    def next(self, timeout=0.5):
        try:
            event = self.done.get(timeout=timeout)
            self.answered = True
            return event
        except queue.Empty:
            self._check_workers()
            return None

    def _check_workers(self):
        # A pool replaces a worker that dies; one that dies while starting
        # (a script without `if __name__ == "__main__":` under the spawn start
        # method) would be replaced for ever. Spot the churn before any answer.
        if self.answered:
            return
        self.seen.update(p.pid for p in getattr(self.pool, "_pool", ()))
        if len(self.seen) > 3 * self.workers:
            raise RuntimeError("the local worker processes die while starting; a script that "
                               "calls run_batch must guard its top level with "
                               "`if __name__ == \"__main__\":`")

    def close(self):
        self.pool.terminate()
        self.pool.join()
        import shutil
        shutil.rmtree(self.scratch, ignore_errors=True)  # results never taken in


class _DaskRunner:
    """A Dask distributed cluster. This process reads the files (the workers
    need not see them) and hands each transform over as soon as its file is read."""

    def __init__(self, scheduler):
        import logging
        try:
            from distributed import Client
        except ImportError:
            raise RuntimeError("--scheduler needs Dask distributed (Debian package "
                               "python3-distributed)") from None
        logging.getLogger("distributed").setLevel(logging.ERROR)
        self.own = not hasattr(scheduler, "submit")
        self.client = Client(scheduler, timeout="20s") if self.own else scheduler
        self.done = queue.Queue()
        self.futures = []

    def read(self, file_index, path, reader, options):
        self.done.put(read_input(file_index, path, reader))

    def submit(self, job):
        def finished(future):
            try:
                self.done.put(future.result())
            except BaseException as error:  # cancelled, or the worker died
                self.done.put(_lost(job, error))
        future = self.client.submit(_transform_task, job, pure=False)
        future.add_done_callback(finished)
        self.futures.append(future)

    def submit_task(self, function, arguments):
        """Any task: its event is ("task", result) or ("task failed", error)."""
        def finished(future):
            try:
                self.done.put(("task", future.result()))
            except BaseException as error:  # cancelled, or the worker died
                self.done.put(("task failed", error))
        future = self.client.submit(function, *arguments, pure=False)
        future.add_done_callback(finished)
        self.futures.append(future)

    def next(self, timeout=0.5):
        try:
            return self.done.get(timeout=timeout)
        except queue.Empty:
            return None

    def close(self):
        if self.futures:
            self.client.cancel(self.futures)
        if self.own:
            self.client.close()


def task_runner(workers=None, scheduler=None, tasks=1):
    """A runner as run_batch chooses it, for other work than transforms
    (submit_task, next, close): the Dask cluster of `scheduler`, this
    process for one worker, else `workers` local processes (default: the
    cores) sized for `tasks` tasks; a local runner's `threads` is each
    task's share of the cores. Start it before this process loads the
    library, so that the workers can be forked."""
    workers = default_workers() if workers is None else int(workers)
    if workers < 1:
        raise ValueError("--workers must be at least 1, not %d" % workers)
    if scheduler is not None:
        return _DaskRunner(scheduler)
    if workers == 1:
        return _SerialRunner()
    return _LocalRunner(workers, max(int(tasks), 1))


# Progress ---------------------------------------------------------------------


class ProgressBar:
    """One line on stderr: done of total, failures, rate and time left;
    redrawn in place on a terminal, a line every LOG_INTERVAL otherwise."""

    LOG_INTERVAL = 10.0
    WIDTH = 24

    def __init__(self, total, show=True, stream=None, label="batch"):
        self.total = total
        self.label = label
        self.done = self.failed = 0
        self.show = show and total > 0
        self.stream = stream or sys.stderr
        self.live = hasattr(self.stream, "isatty") and self.stream.isatty()
        self.started = time.monotonic()
        self.last = 0.0

    def _text(self):
        elapsed = time.monotonic() - self.started
        finished = self.done + self.failed
        rate = finished / elapsed if elapsed > 0 else 0.0
        left = (self.total - finished) / rate if rate > 0 else math.nan
        filled = int(self.WIDTH * finished / self.total)
        bar = "#" * filled + "-" * (self.WIDTH - filled)
        return "%s [%s] %d/%d%s, %.2f/s, %s elapsed, %s left" % (
            self.label, bar, finished, self.total, ", %d failed" % self.failed if self.failed else "", rate,
            _clock(elapsed), _clock(left))

    def update(self, failed=False, force=False):
        if failed:
            self.failed += 1
        else:
            self.done += 1
        self.draw(force)

    def draw(self, force=False):
        if not self.show:
            return
        now = time.monotonic()
        try:
            if self.live:
                self.stream.write("\r\033[K" + self._text())
                self.stream.flush()
            elif force or now - self.last >= self.LOG_INTERVAL:
                self.stream.write(self._text() + "\n")
                self.stream.flush()
                self.last = now
        except (BrokenPipeError, ValueError):
            self.show = False

    def message(self, text):
        """A line of its own (above the bar on a terminal)."""
        try:
            if self.show and self.live:
                self.stream.write("\r\033[K")
            self.stream.write(text + "\n")
            self.stream.flush()
        except (BrokenPipeError, ValueError):
            pass
        if self.live:
            self.draw()

    def finish(self):
        if self.show:
            if self.live:
                self.draw()
                self.stream.write("\n")
            else:
                self.draw(force=True)
            self.stream.flush()


def _clock(seconds):
    if not math.isfinite(seconds):
        return "--:--"
    seconds = int(round(seconds))
    hours, rest = divmod(seconds, 3600)
    return ("%d:%02d:%02d" % (hours, rest // 60, rest % 60) if hours
            else "%02d:%02d" % (rest // 60, rest % 60))


class _Output:
    """Lines on stdout; once a reader such as `head` has gone, the rest are
    dropped instead of raising BrokenPipeError."""

    def __init__(self, stream=None):
        self.stream = stream or sys.stdout
        self.open = True

    def line(self, text):
        if not self.open:
            return
        try:
            self.stream.write(text + "\n")
            self.stream.flush()
        except BrokenPipeError:
            self.open = False
            try:
                devnull = os.open(os.devnull, os.O_WRONLY)
                os.dup2(devnull, self.stream.fileno())
                os.close(devnull)
            except (OSError, ValueError, AttributeError):
                pass


# The batch -------------------------------------------------------------------


@dataclass
class BatchReport:
    out: Path
    total: int
    results: list = field(default_factory=list)    # finished transforms, job order
    failures: list = field(default_factory=list)   # Failure, job order
    cancelled: bool = False
    warnings: list = field(default_factory=list)
    paths: list = field(default_factory=list)
    seconds: dict = field(default_factory=dict)  # wall time: transforms, summaries
    start_method: str = None  # how local workers were started ("fork", "spawn")


def _line(result):
    f = result["figures"]

    def number(value, form):
        return form % value if value is not None and math.isfinite(value) else "-"

    return "%s: peak %s dBi at theta %s, phi %s deg; -3 dB widths %s / %s deg; first " \
           "sidelobe %s dB; XPD %s dB; AR %s dB" % (
               result["label"], number(f["peak_directivity_dbi"], "%.2f"),
               number(f["beam_theta_deg"], "%.1f"), number(f["beam_phi_deg"], "%.1f"),
               number(f["beamwidth_theta_plane_deg"], "%.2f"),
               number(f["beamwidth_phi_plane_deg"], "%.2f"),
               number(f["first_sidelobe_db"], "%.1f"),
               number(f["cross_polar_discrimination_db"], "%.1f"),
               number(f["axial_ratio_at_peak_db"], "%.2f"))


def run_batch(inputs, out, options, workers=None, scheduler=None, progress=True,
              stdout=None, stderr=None):
    """Runs a campaign; returns a BatchReport. workers: local processes
    (default: the cores; 1 runs in this process); scheduler: a Dask scheduler
    address or a distributed.Client, instead of local workers. KeyboardInterrupt
    stops the batch: what finished is kept, and report.cancelled is set."""
    from .campaign_store import CampaignStore, interrupts_deferred
    started = time.perf_counter()
    out = Path(out)
    workers = default_workers() if workers is None else int(workers)
    if workers < 1:
        raise ValueError("--workers must be at least 1, not %d" % workers)
    inputs = [str(path) for path in inputs]
    out.mkdir(parents=True, exist_ok=True)
    output = _Output(stdout)
    report = BatchReport(out, len(inputs))
    bar = ProgressBar(len(inputs), show=progress, stream=stderr or sys.stderr)
    store = None
    exports = out / "exports"
    outstanding = 0

    def fail(failure, label):
        report.failures.append(failure)
        store.add_failure(failure.key, failure.input, failure.frequency_index, failure.reason)
        reason = failure.reason
        bar.message("tavrel: %s" % reason if reason.startswith(failure.input)
                    else "tavrel: %s: %s" % (label, reason))
        bar.update(failed=True)

    def handle(event):
        nonlocal outstanding
        outstanding -= 1
        if event[0] == "read":
            jobs, failure = jobs_of(event, options)
            if failure is not None:
                fail(failure, failure.input)
                return
            measurements = event[3]
            bar.total += len(measurements) - 1
            # Frequencies without a measurement are being transformed by the
            # worker that read the file; their results follow.
            outstanding += sum(m is None for m in measurements)
            for job in jobs:
                outstanding += 1
                runner.submit(job)
            return
        result = event[1]
        if result["error"] is not None:
            fail(Failure(result["file_index"], result["input"], result["frequency_index"],
                         result["error"]), result["label"])
            return
        try:
            unpark_arrays(result)
        except OSError as error:  # its scratch file is gone
            fail(Failure(result["file_index"], result["input"], result["frequency_index"],
                         "the result was lost on its way back: %s" % _reason(error)),
                 result["label"])
            return
        for name, text in result.pop("exports").items():
            exports.mkdir(exist_ok=True)
            (exports / name).write_text(text)
        # Stored, counted and printed as one step: a Ctrl-C in between would
        # keep a transform that neither the report nor the output shows.
        with interrupts_deferred():
            store.add(result)
            for warning in result["warnings"]:
                bar.message("tavrel: warning: %s: %s" % (result["label"], warning))
                report.warnings.append("%s: %s" % (result["label"], warning))
            report.results.append(_summary_record(result))
            output.line(_line(result))
            bar.update()

    def new_store():
        return CampaignStore(out / "campaign.h5", PRODUCT, VERSION, options.record())

    runner = None
    try:
        try:
            if scheduler is not None:
                runner = _DaskRunner(scheduler)
            elif workers == 1:
                runner = _SerialRunner()
            else:
                runner = _LocalRunner(workers, len(inputs))
                report.start_method = runner.method
            if scheduler is not None or workers > 1:
                # This process mostly waits now: matplotlib for the plot at the
                # end is imported meanwhile (after the fork, which it must not
                # see). A serial batch imports it when it draws.
                _import_in_background("frequency_plots")
            inline = not isinstance(runner, _LocalRunner)
            order = range(len(inputs))
            if inline:
                store = new_store()
            else:  # the largest files first, so that none is left to run alone
                order = sorted(order, key=lambda n: -_file_size(inputs[n]))
            for file_index in order:
                outstanding += 1
                runner.read(file_index, inputs[file_index], options.reader, options)
                while inline:  # take what is ready before reading on
                    event = runner.next(timeout=0) if scheduler is not None else runner.next()
                    if event is None:
                        break
                    handle(event)
            if store is None:  # made while the workers read their first files
                store = new_store()
            while outstanding:
                event = runner.next()
                if event is None:
                    bar.draw()
                    continue
                handle(event)
        except KeyboardInterrupt:
            report.cancelled = True
    finally:
        if runner is not None:
            runner.close()
        if store is None:  # stopped before it began: an empty store all the same
            store = new_store()
        store.close()
        bar.finish()
    report.total = bar.total
    report.results.sort(key=_order)
    report.failures.sort(key=_order)
    report.seconds["transforms"] = time.perf_counter() - started
    report.paths = [out / "campaign.h5"] + write_summaries(report, options)
    report.seconds["summaries"] = time.perf_counter() - started - report.seconds["transforms"]
    return report


def _import_in_background(module):
    def load():
        try:
            importlib.import_module("." + module, __package__)
        except Exception:  # raised again, where it is needed, by the import there
            pass
    threading.Thread(target=load, name="tavrel import", daemon=True).start()


def _file_size(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0  # its read fails at once, with the reason


def _summary_record(result):
    record = {key: result[key] for key in ("key", "file_index", "input", "frequency_index",
                                           "frequency_hz", "label", "method")}
    record.update(result["figures"])
    record["warnings"] = list(result["warnings"])
    return record


SUMMARY_COLUMNS = ("key", "input", "frequency_hz", "method", "peak_directivity_dbi",
                   "gain_dbi", "realized_gain_dbi", "eirp_dbm", "beam_theta_deg", "beam_phi_deg",
                   "beamwidth_theta_plane_deg", "beamwidth_phi_plane_deg",
                   "first_sidelobe_theta_plane_db", "first_sidelobe_phi_plane_db",
                   "first_sidelobe_db", "cross_polar_discrimination_db",
                   "cross_polar_reference_deg", "circular_cross_polar_discrimination_db",
                   "axial_ratio_at_peak_db", "hand_at_peak", "radiated_power_dbm",
                   "total_efficiency", "radiation_efficiency", "error")


def write_summaries(report, options):
    """summary.csv, summary.json and the plots against frequency; returns the paths."""
    from . import export, frequency_plots
    out = report.out
    rows = [dict(r, error="") for r in report.results]
    rows += [{"key": f.key, "file_index": f.file_index, "frequency_index": f.frequency_index,
              "input": f.input, "error": f.reason} for f in report.failures]
    rows.sort(key=_order)
    csv_path = out / "summary.csv"
    with csv_path.open("w") as stream:
        stream.write(",".join(SUMMARY_COLUMNS) + "\n")
        for row in rows:
            stream.write(",".join(_csv_cell(row.get(c)) for c in SUMMARY_COLUMNS) + "\n")
    json_path = out / "summary.json"
    export.write_summary_json(json_path, {
        "product": PRODUCT, "version": VERSION, "options": options.record(),
        "transforms_total": report.total, "transforms_finished": len(report.results),
        "cancelled": report.cancelled, "transforms": report.results,
        "failures": [dict(asdict(f), key=f.key) for f in report.failures],
        "warnings": report.warnings})
    paths = [csv_path, json_path]
    if report.results:
        paths.append(frequency_plots.campaign_plots(report.results,
                                                    out / "against_frequency.png"))
    return paths


def _csv_cell(value):
    if value is None:
        return ""
    if isinstance(value, float):
        return "%.10g" % value if math.isfinite(value) else ("" if math.isnan(value) else
                                                             ("inf" if value > 0 else "-inf"))
    text = str(value)
    return '"%s"' % text.replace('"', '""') if ("," in text or '"' in text) else text
