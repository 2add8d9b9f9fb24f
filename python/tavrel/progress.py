"""Runs a library call on a worker thread while the calling thread shows the
elapsed time on stderr.

ctypes releases the interpreter lock for the duration of a C call, so the
waiting thread stays free to print. Running every call on a fresh thread also
keeps the thread-count setting that tavrel_srm makes for its calling thread
(four) from leaking into later calls of tavrel_pw in the same process.
"""

import sys
import threading
import time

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


def run(label, function, arguments, show=True, stream=None):
    """function(*arguments) on a worker thread; returns (result, seconds).

    A KeyboardInterrupt while waiting does not abandon the call (the C call
    cannot be stopped, and the session must outlive it): the wait goes on and
    the interrupt is raised once the call has returned.
    """
    stream = stream or sys.stderr
    live = hasattr(stream, "isatty") and stream.isatty()
    if show:
        sys.stdout.flush()
    call = _Call(function, arguments)
    start = time.perf_counter()
    call.start()
    shown = False
    next_line = SHOW_AFTER
    interrupted = None
    while call.is_alive():
        try:
            call.join(INTERVAL)
        except KeyboardInterrupt as error:
            interrupted = error
            if show:
                stream.write("\n%s: waiting for the running library call to return\n" % label)
            continue
        elapsed = time.perf_counter() - start
        if show and call.is_alive() and elapsed >= next_line:
            # A terminal gets one line rewritten in place, a log a line now and then.
            if live:
                stream.write("\r%s: %.1f s" % (label, elapsed))
            else:
                stream.write("%s: running, %.0f s\n" % (label, elapsed))
                next_line = elapsed + LOG_INTERVAL
            stream.flush()
            shown = True
    elapsed = time.perf_counter() - start
    if shown:
        stream.write("%s%s: %.1f s, done\n" % ("\r" if live else "", label, elapsed))
        stream.flush()
    if interrupted is not None:
        raise interrupted
    if call.error is not None:
        raise call.error
    return call.result, elapsed
