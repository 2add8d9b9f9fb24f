"""Output files written whole or not at all: the content goes to a
temporary file beside the target and is renamed over it once complete, so
a full disk, a kill or a Ctrl-C never leaves a file cut short (the target
keeps what it held before). Every failure is an OutputFileError naming the
file and the cause."""

import contextlib
import os
from pathlib import Path

from ..errors import OutputFileError

TEMPORARY_PREFIX = ".tavrel-partial-"


def temporary_name(path):
    path = Path(path)
    return path.with_name("%s%d-%s" % (TEMPORARY_PREFIX, os.getpid(), path.name))


@contextlib.contextmanager
def replacing(path, mode="w", **open_options):
    """Yields a stream on a temporary file; renames it to `path` when the
    block ends normally, removes it otherwise."""
    path = Path(path)
    partial = temporary_name(path)
    try:
        stream = open(partial, mode, **open_options)
    except OSError as error:
        raise OutputFileError(path, error) from None
    try:
        with stream:
            yield stream
        os.replace(partial, path)
    except OSError as error:
        _remove(partial)
        raise OutputFileError(path, error) from None
    except BaseException:
        _remove(partial)
        raise


def write_text(path, text):
    with replacing(path, "w") as stream:
        stream.write(text)
    return Path(path)


def save_figure(figure, path, **options):
    """figure.savefig into `path`, whole or not at all (the format from the
    suffix of `path`)."""
    path = Path(path)
    with replacing(path, "wb") as stream:
        figure.savefig(stream, format=path.suffix.lstrip(".") or "png", **options)
    return path


def remove_partial_files(directory):
    """Removes the temporary files that runs which were killed left in
    `directory` (the live ones' are recognised by their process id)."""
    try:
        names = os.listdir(directory)
    except OSError:
        return
    for name in names:
        if not name.startswith(TEMPORARY_PREFIX):
            continue
        pid = name[len(TEMPORARY_PREFIX):].split("-", 1)[0]
        if pid.isdigit() and not process_alive(int(pid)):
            _remove(Path(directory) / name)


def process_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def _remove(path):
    try:
        os.unlink(path)
    except OSError:
        pass
