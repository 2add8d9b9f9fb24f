"""Figures drawn side by side: each in a process forked for it, where that
is safe, so that a command's plots cost about as much as its slowest one.

Forking is safe while this process runs no thread but its main one (no
lock held by a thread the child lacks); the children draw with matplotlib
only and never call the libraries. Elsewhere, and where fork is missing,
the figures are drawn one after another here. A figure that fails is
reported as it would be here: an OutputFileError names its file."""

import os
import pickle
import threading

from ..errors import OutputFileError


def _can_fork():
    return hasattr(os, "fork") and threading.active_count() == 1


class Figures:
    """Figure calls (function, arguments): `start()` sets them going (in
    child processes where it may, otherwise it draws them there and then),
    `wait()` waits for them and raises the first failure; the caller may
    write its other files in between."""

    def __init__(self, parallel=True):
        self.calls = []
        self.children = []
        self.parallel = parallel

    def add(self, function, *args, **kwargs):
        self.calls.append((function, args, kwargs))

    def start(self):
        calls, self.calls = self.calls, []
        if not (self.parallel and len(calls) > 1 and _can_fork()):
            for function, args, kwargs in calls:
                function(*args, **kwargs)
            return
        for call in calls:
            self.children.append(_fork(call))

    def wait(self):
        children, self.children = self.children, []
        failures = [_wait(*child) for child in children]
        for failure in failures:
            if failure is not None:
                raise failure

    def draw(self):
        self.start()
        self.wait()


def _fork(call):
    function, args, kwargs = call
    read, write = os.pipe()
    pid = os.fork()
    if pid == 0:  # the child: draws, reports, and leaves without cleaning up the parent's state
        status = 0
        try:
            os.close(read)
            try:
                function(*args, **kwargs)
                message = None
            except OutputFileError as error:
                message = ("output", error.filename, error.errno, error.strerror)
            except BaseException as error:  # noqa: B902 - reported to the parent
                message = ("other", "%s: %s" % (type(error).__name__, error))
            if message is not None:
                status = 1
                os.write(write, pickle.dumps(message))
        finally:
            os._exit(status)
    os.close(write)
    return pid, read


def _wait(pid, read):
    with os.fdopen(read, "rb") as stream:
        data = stream.read()
    _, status = os.waitpid(pid, 0)
    if data:
        message = pickle.loads(data)
        if message[0] == "output":
            return OutputFileError(message[1], OSError(message[2], message[3]))
        return RuntimeError("a figure could not be drawn: %s" % message[1])
    if status != 0:
        return RuntimeError("a figure could not be drawn: its process ended with status %d"
                            % status)
    return None
