"""Runs a library call on a worker thread while the calling thread shows the
elapsed time on stderr (elapsed_time).

ctypes releases the interpreter lock for the duration of a C call, so the
waiting thread stays free to print. Running every call of the map libraries
on a fresh thread also keeps the thread-count setting that tavrel_srm makes
for its calling thread (four) from leaking into later calls of tavrel_pw in
the same process; the field library, which sets nothing, runs the calls of
one session on that session's Worker.
"""

import queue
import sys
import threading
import time

from ..elapsed_time import ElapsedLine

SHOW_AFTER = 1.0  # seconds before the first progress report
INTERVAL = 0.5
LOG_INTERVAL = 5.0  # seconds between lines when stderr is not a terminal


class _Call(threading.Thread):
    def __init__(self, function, arguments):
        super().__init__(name="tavrel call", daemon=True)
        self.function = function
        self.arguments = arguments
        self.result = None
        self.error = None

    def run(self):
        try:
            self.result = self.function(*self.arguments)
        except BaseException as error:  # handed back to the waiting thread
            self.error = error


class _Job:
    """A call handed to a Worker, with the waiting interface of _Call."""

    def __init__(self, function, arguments):
        self.function = function
        self.arguments = arguments
        self.result = None
        self.error = None
        self.done = threading.Event()

    def is_alive(self):
        return not self.done.is_set()

    def join(self, timeout):
        self.done.wait(timeout)


class Worker:
    """One long-lived thread that runs the calls of its owner in turn.

    OpenMP keeps the worker threads of a parallel region with the thread that
    opened it; a call on a fresh thread makes them anew each time (tens of
    milliseconds for a field-library call on a busy machine). A library that
    changes no thread state (libtavrel_field) runs its calls here instead.
    """

    def __init__(self):
        self._queue = queue.Queue()
        self._thread = threading.Thread(target=self._serve, name="tavrel worker", daemon=True)
        self._thread.start()

    def _serve(self):
        while True:
            job = self._queue.get()
            if job is None:
                return
            try:
                job.result = job.function(*job.arguments)
            except BaseException as error:  # handed back to the waiting thread
                job.error = error
            job.done.set()

    def submit(self, function, arguments):
        job = _Job(function, arguments)
        self._queue.put(job)
        return job

    def close(self):
        """Ends the thread once the calls handed to it have run. Idempotent."""
        if self._thread is not None:
            thread, self._thread = self._thread, None
            self._queue.put(None)
            if thread is not threading.current_thread():
                thread.join()


def run(label, function, arguments, show=True, stream=None, worker=None):
    """function(*arguments) on a worker thread (a fresh one, or `worker`, a
    Worker); returns (result, seconds).

    A KeyboardInterrupt while waiting does not abandon the call (the C call
    cannot be stopped, and the session must outlive it): the wait goes on and
    the interrupt is raised once the call has returned.
    """
    line = ElapsedLine(label, stream, SHOW_AFTER, LOG_INTERVAL)
    if show:
        sys.stdout.flush()
    start = time.perf_counter()
    if worker is None:
        call = _Call(function, arguments)
        call.start()
    else:
        call = worker.submit(function, arguments)
    interrupted = None
    while call.is_alive():
        try:
            call.join(INTERVAL)
        except KeyboardInterrupt as error:
            interrupted = error
            if show:
                line.stream.write("\n%s: waiting for the running library call to return\n"
                                  % label)
            continue
        if show and call.is_alive():
            line.update(time.perf_counter() - start)
    elapsed = time.perf_counter() - start
    line.finish(elapsed)
    if interrupted is not None:
        raise interrupted
    if call.error is not None:
        raise call.error
    return call.result, elapsed
