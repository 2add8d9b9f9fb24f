"""Finds and loads the shared libraries and declares the seven calls of the
two transformation libraries.

Only the exported C interface of include/tavrel.h is used. find_library is the
one search for any library of the project, by file name; a library is taken
from the first of these places that holds it (as the development name,
libtavrel_pw.so, or the soname, libtavrel_pw.so.0):

1. the path the caller gives (a file, or a folder holding the file);
2. for an installed package, the library folder recorded when it was
   installed (TAVREL_PREFIX at `pip install`), or the standard library
   folders under /usr/local and /usr where none was recorded;
3. the folder named by $TAVREL_LIBRARY_DIR;
4. in a source checkout, <repository>/build/lib.

A package run from a source checkout skips the standard folders, so that its
tests never pick up an older installed copy.
"""

import ctypes
import os
import sysconfig
from pathlib import Path

import numpy as np
from numpy.ctypeslib import ndpointer

from .._version import __version__
from ..errors import TavrelError

LIBRARY_FILES = {"pw": "libtavrel_pw.so", "srm": "libtavrel_srm.so"}
# The major version, which the sonames carry.
SONAME_VERSION = __version__.split(".")[0]
PACKAGE = Path(__file__).resolve().parents[1]  # the tavrel folder, above _native
REPOSITORY = PACKAGE.parents[1]
DEFAULT_DIRECTORY = REPOSITORY / "build" / "lib"


_FLOATS = ndpointer(dtype=np.float32, flags="C_CONTIGUOUS")
_BYTES = ndpointer(dtype=np.uint8, flags="C_CONTIGUOUS")
_HANDLE = ctypes.c_int64
_STATUS = ctypes.c_int32
_U16 = ctypes.c_uint16
_F32 = ctypes.c_float

_PROTOTYPES = {
    "tavrelOpen": [ctypes.POINTER(_HANDLE)],
    "tavrelClose": [_HANDLE],
    "tavrelSetSessionInfo": [_HANDLE, _U16, _U16, _F32, _F32, _F32],
    "tavrelSetNearField": [_HANDLE, _FLOATS, _FLOATS, _FLOATS, _FLOATS, _F32],
    "tavrelGetFarField": [_HANDLE, _U16, _U16] + [_FLOATS] * 7 + [_BYTES, _FLOATS, _FLOATS,
                                                                   ctypes.POINTER(_F32)],
    "tavrelGetFarFieldLinearPolarizationBiSection": [_HANDLE, _U16, _F32, _F32] + [_FLOATS] * 7
    + [_BYTES, _FLOATS],
    "tavrelGetFarFieldParameters": [_HANDLE, _U16, _U16, _F32, _F32, _F32, _FLOATS]
    + [ctypes.POINTER(_F32)] * 5,
}

_loaded = {}


def _installation():
    """The record that `pip install` writes into an installed package (see
    python/setup.py), or None for a package used from its source folder."""
    try:
        from .. import _installation as record
    except ImportError:
        return None
    return record


def in_source_checkout():
    return (PACKAGE.parent.name == "python" and (REPOSITORY / "CMakeLists.txt").is_file()
            and (REPOSITORY / "include" / "tavrel.h").is_file())


def standard_folders():
    """The usual library folders of the system, local installs first."""
    multiarch = sysconfig.get_config_var("MULTIARCH")
    folders = []
    for prefix in ("/usr/local", "/usr"):
        if multiarch:
            folders.append(Path(prefix, "lib", multiarch))
        folders += [Path(prefix, "lib64"), Path(prefix, "lib")]
    return folders


def search_folders():
    """The folders find_library looks in, in order, each with why."""
    folders = []
    record = _installation()
    if record is not None:
        if record.LIBRARY_DIR:
            folders.append((Path(record.LIBRARY_DIR), "recorded when the package was installed"))
        else:
            folders += [(folder, "standard library folder") for folder in standard_folders()]
    directory = os.environ.get("TAVREL_LIBRARY_DIR")
    if directory:
        folders.append((Path(directory), "$TAVREL_LIBRARY_DIR"))
    if in_source_checkout():
        folders.append((DEFAULT_DIRECTORY, "build folder of the source checkout"))
    return folders


def find_library(file_name, path=None):
    """The path of the shared library `file_name` (e.g. "libtavrel_pw.so").

    path: a file, taken as it is, or a folder, in which the file is taken
    (whether it exists or not: loading reports a missing file). Without it
    the folders of search_folders() are searched in order; TavrelError lists
    them if none holds the library."""
    if path is not None:
        path = Path(path)
        return path / file_name if path.is_dir() else path
    names = [file_name]
    if file_name.endswith(".so"):
        names.append("%s.%s" % (file_name, SONAME_VERSION))
    looked = []
    for folder, why in search_folders():
        for name in names:
            candidate = folder / name
            if candidate.is_file():
                return candidate
        looked.append("%s (%s)" % (folder, why))
    where = "; ".join(looked) if looked else "nowhere (no installed record, no " \
        "$TAVREL_LIBRARY_DIR, no source checkout)"
    raise TavrelError(
        "finding %s" % file_name,
        "not found; looked in %s. Install the libraries (`cmake --install build --prefix "
        "PREFIX`) and the package with TAVREL_PREFIX=PREFIX, set TAVREL_LIBRARY_DIR to the "
        "folder holding them, or pass the path" % where)


def open_library(file_name, path=None):
    """The ctypes library `file_name`, found by find_library and loaded once
    per file; TavrelError if it is missing or the loader refuses it."""
    file = find_library(file_name, path).resolve()
    if file in _loaded:
        return _loaded[file]
    if not file.is_file():
        raise TavrelError("loading %s" % file_name, "no such file %s" % file)
    try:
        library = ctypes.CDLL(str(file))
    except OSError as error:
        raise TavrelError("loading %s" % file,
                          "the dynamic loader refused it (%s)" % error) from None
    _loaded[file] = library
    return library


def library_path(method, path=None):
    """The file that load_library would open for `method` ("pw" or "srm")."""
    if method not in LIBRARY_FILES:
        raise ValueError("method must be 'pw' or 'srm', not %r" % (method,))
    return find_library(LIBRARY_FILES[method], path)


def load_library(method, path=None):
    """The ctypes library of `method`, with the seven calls declared."""
    library_path(method, path)   # checks the method
    library = open_library(LIBRARY_FILES[method], path)
    if getattr(library, "_tavrel_declared", False):
        return library
    for name, arguments in _PROTOTYPES.items():
        try:
            function = getattr(library, name)
        except AttributeError:
            raise TavrelError("loading %s" % library._name,
                              "it does not export %s; is it a tavrel library of "
                              "this version?" % name) from None
        function.argtypes = arguments
        function.restype = _STATUS
    library._tavrel_declared = True
    return library
