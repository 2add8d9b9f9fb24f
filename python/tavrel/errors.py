"""The exceptions of the package."""

import os


class TavrelError(RuntimeError):
    """A library call failed (status -1) or a library could not be loaded.

    `call` names the C function (or the loading step), `cause` the likely
    reason; str() gives both.
    """

    def __init__(self, call, cause):
        super().__init__("%s failed: %s" % (call, cause))
        self.call = call
        self.cause = cause


class MeasurementFileError(ValueError):
    """A measurement file that cannot be read: the file name, the line number
    (0 for the file as a whole) and what was expected."""

    def __init__(self, path, line, message):
        where = "%s:%d" % (path, line) if line else str(path)
        super().__init__("%s: %s" % (where, message))
        self.path = str(path)
        self.line = line
        self.message = message


class OutputFileError(OSError):
    """An output file that could not be written: its path and the cause, in
    one line ("cannot write out/far_field.csv: No space left on device").
    Whatever the file held before is left as it was."""

    def __init__(self, path, cause):
        errno = cause.errno if isinstance(cause, OSError) else None
        # The system's words for an error number: HDF5's own message for a
        # failed write spans several lines of buffer addresses.
        reason = os.strerror(errno) if errno else (getattr(cause, "strerror", None) or str(cause))
        super().__init__(errno, " ".join(str(reason).split()))
        self.filename = str(path)
        self.cause = cause

    def __str__(self):
        return "cannot write %s: %s" % (self.filename, self.strerror)
