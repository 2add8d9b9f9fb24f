"""Where a campaign's transforms run: in this process, in order
(SerialRunner), on worker processes on this machine (LocalRunner) or on a
Dask distributed cluster (DaskRunner). Each reads files and takes jobs, and
hands back events in the order they finish: ("read", ...) from
inputs.read_input, ("transform", result) from transform_job. Other work
(the uncertainty's trials) goes through submit_task on a runner of
task_runner, whose events are ("task", result) or ("task failed", error)."""

import dataclasses
import multiprocessing
import os
import queue
import signal
import threading

from .hand_over import scratch_folder
from .inputs import read_and_transform_first, read_input
from .jobs import lost_result
from .transform_job import configure_library_threads, preload, run_job, transform_task


def default_workers():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


# Open files of the coordinating process: its own (the store, the plot's
# fonts, the scratch file being read) and the pipes of each local worker.
DESCRIPTORS_BASE = 24
DESCRIPTORS_PER_WORKER = 3


def workers_for_descriptors(workers):
    """(workers, note): as many local workers as the open-file limit allows,
    raising the soft limit towards the hard one where that is needed; note
    says why there are fewer (None if not). With too few descriptors the
    pool could not start its workers or take their results back."""
    try:
        import resource
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    except (ImportError, OSError, ValueError):
        return workers, None
    needed = DESCRIPTORS_BASE + DESCRIPTORS_PER_WORKER * workers
    if soft != resource.RLIM_INFINITY and soft < needed:
        raised = needed if hard == resource.RLIM_INFINITY else min(needed, hard)
        try:
            resource.setrlimit(resource.RLIMIT_NOFILE, (raised, hard))
            soft = raised
        except (OSError, ValueError):
            pass
    if soft == resource.RLIM_INFINITY or soft >= needed:
        return workers, None
    fitted = max(1, (soft - DESCRIPTORS_BASE) // DESCRIPTORS_PER_WORKER)
    fitted = fitted if fitted >= 2 else 1
    return fitted, ("%d open files allowed (ulimit -n) are too few for %d workers: running %s; "
                    "raise the limit for more" % (soft, workers, "%d workers" % fitted
                                                 if fitted > 1 else "in this process"))


def _worker_start(threads, limit=None):
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    # A forked worker has the batch's handlers, which turn these into a
    # KeyboardInterrupt; the pool ends its workers by SIGTERM.
    for name in ("SIGTERM", "SIGHUP"):
        if hasattr(signal, name):
            signal.signal(getattr(signal, name), signal.SIG_DFL)
    configure_library_threads(threads, limit)


def _lost(job, error):
    """The event of a job whose task failed outside run_job (a worker that
    died, a result that could not be sent back)."""
    return ("transform", lost_result(job, "%s: %s" % (type(error).__name__, error)))


class WorkersCannotImport(RuntimeError):
    """Dask workers without this package: no transform can run there."""

    def __init__(self, error):
        from .._version import __version__
        super().__init__(
            "the Dask workers cannot import tavrel (%s): install it in the Python the workers "
            "run (pip install tavrel==%s), or start them with PYTHONPATH=<repository>/python"
            % (" ".join(str(error).split()), __version__))


def _missing_package(error):
    # The scheduler passes a worker's ModuleNotFoundError on as text.
    text = str(error)
    return "tavrel" in text and (isinstance(error, ImportError) or "No module named" in text)


def worker_ready():
    """Run on every Dask worker before the first job: that it can unpickle
    this function is the test that it has the package."""
    return True


class SerialRunner:
    """Everything in this process, in order."""

    def __init__(self):
        self.queue = []

    def read(self, file_index, path, reader, options, done=()):
        self.queue.append(read_input(file_index, path, reader, done))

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


def start_method():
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


class LocalRunner:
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
        self.method = start_method()
        if self.method == "fork":
            preload()  # here, once, instead of in every worker's first job
        context = multiprocessing.get_context(self.method)
        self.workers = workers
        self.pool = context.Pool(workers, initializer=_worker_start,
                                 initargs=(self.threads, self.tail_threads))
        self.scratch = scratch_folder()
        self.done = queue.Queue()
        self.answered = False
        self.seen = set()

    def read(self, file_index, path, reader, options, done=()):
        def failed(error):
            self.done.put(("read", file_index, path, None, "%s: %s" % (type(error).__name__,
                                                                     error), ""))

        def finished(events):
            for event in events:
                self.done.put(event)
        tail = self.submitted >= self.files - self.tail
        self.submitted += 1
        self.pool.apply_async(read_and_transform_first,
                              (file_index, path, reader, self._threaded(options, tail),
                               self.scratch, frozenset(done)),
                              callback=finished, error_callback=failed)

    def submit(self, job):
        job = dataclasses.replace(job, options=self._threaded(job.options, False))
        self.pool.apply_async(transform_task, (job, self.scratch), callback=self.done.put,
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

    def close_later(self):
        """close() on a thread of its own, returned (join it): ending the
        workers takes tens of milliseconds that the summaries need not wait
        for, since every result has been taken in."""
        closing = threading.Thread(target=self.close, name="tavrel pool shutdown")
        closing.start()
        return closing


class DaskRunner:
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
        try:
            self.client.run(worker_ready)
        except Exception as error:
            if self.own:
                self.client.close()
            if _missing_package(error):
                raise WorkersCannotImport(error) from None
            raise RuntimeError("the Dask workers failed a first call: %s"
                               % " ".join(str(error).split())) from None

    def _finished(self, job, future):
        try:
            self.done.put(future.result())
        except BaseException as error:  # cancelled, or the worker died
            if _missing_package(error):  # a worker that joined later
                self.done.put(("fatal", WorkersCannotImport(error)))
            else:
                self.done.put(_lost(job, error))

    def read(self, file_index, path, reader, options, done=()):
        self.done.put(read_input(file_index, path, reader, done))

    def submit(self, job):
        future = self.client.submit(transform_task, job, pure=False)
        future.add_done_callback(lambda done: self._finished(job, done))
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
            event = self.done.get(timeout=timeout)
        except queue.Empty:
            return None
        if event[0] == "fatal":
            raise event[1]
        return event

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
        return DaskRunner(scheduler)
    if workers == 1:
        return SerialRunner()
    return LocalRunner(workers, max(int(tasks), 1))
