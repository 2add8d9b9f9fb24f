"""The elapsed time of a long step on stderr: nothing for the first second,
then on a terminal one line rewritten in place, in a log a line every few
seconds, and a closing line once the step ends (only where anything was
shown). Library calls (_native.calls) and the command line's own steps
show it alike."""

import contextlib
import sys
import threading
import time

SHOW_AFTER = 1.0  # seconds before the first report
INTERVAL = 0.5  # seconds between looks at the clock
LOG_INTERVAL = 5.0  # seconds between lines when the stream is not a terminal


class ElapsedLine:
    """The display of one step's elapsed time; update() as often as wanted,
    finish() once."""

    def __init__(self, label, stream=None, show_after=None, log_interval=None):
        self.label = label
        self.stream = stream or sys.stderr
        self.live = hasattr(self.stream, "isatty") and self.stream.isatty()
        self.log_interval = LOG_INTERVAL if log_interval is None else log_interval
        self.next_line = SHOW_AFTER if show_after is None else show_after
        self.shown = False

    def update(self, elapsed):
        if elapsed < self.next_line:
            return
        if self.live:
            self.stream.write("\r%s: %.1f s" % (self.label, elapsed))
        else:
            self.stream.write("%s: running, %.0f s\n" % (self.label, elapsed))
            self.next_line = elapsed + self.log_interval
        self.stream.flush()
        self.shown = True

    def finish(self, elapsed, ended="done"):
        if self.shown:
            self.stream.write("%s%s: %.1f s, %s\n" % ("\r" if self.live else "", self.label,
                                                      elapsed, ended))
            self.stream.flush()


@contextlib.contextmanager
def showing_elapsed(label, show=True, stream=None):
    """Shows the elapsed time of the block (work of the calling thread) from
    a thread of its own, which needs the interpreter only for a moment every
    INTERVAL seconds; show=False: nothing."""
    if not show:
        yield
        return
    line = ElapsedLine(label, stream)
    start = time.perf_counter()
    stop = threading.Event()

    def tick():
        while not stop.wait(INTERVAL):
            line.update(time.perf_counter() - start)

    ticker = threading.Thread(target=tick, name="tavrel elapsed time", daemon=True)
    sys.stdout.flush()
    ticker.start()
    ended = "stopped"
    try:
        yield
        ended = "done"
    finally:
        stop.set()
        ticker.join()
        line.finish(time.perf_counter() - start, ended)
