"""What a campaign shows while it runs: the progress bar on stderr and a
line per finished transform on stdout."""

import math
import os
import sys
import time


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
            self.label, bar, finished, self.total,
            ", %d failed" % self.failed if self.failed else "", rate, _clock(elapsed),
            _clock(left))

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


class Output:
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
