"""The exceptions of the package."""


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
