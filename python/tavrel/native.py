"""Finds and loads the shared libraries; declares the seven calls of the two
specified ones.

Only the exported C interface of common/tavrel.h is used. A library is looked
for at the path the caller gives (a file or a folder), else in the folder
named by TAVREL_LIBRARY_DIR, else in <repository>/build/lib. find_library and
open_library do that for any library file of the project (field_native.py
loads libtavrel_field.so with them).
"""

import ctypes
import os
from pathlib import Path

import numpy as np
from numpy.ctypeslib import ndpointer

from .errors import TavrelError

LIBRARY_FILES = {"pw": "libtavrel_pw.so", "srm": "libtavrel_srm.so"}
REPOSITORY = Path(__file__).resolve().parents[2]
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


def find_library(file_name, path=None):
    """The file that open_library would open for the library `file_name`
    (e.g. "libtavrel_field.so"): `path` itself if it is a file, `file_name`
    in `path` if it is a folder, else in $TAVREL_LIBRARY_DIR, else in
    <repository>/build/lib."""
    if path is not None:
        path = Path(path)
        return path / file_name if path.is_dir() else path
    directory = os.environ.get("TAVREL_LIBRARY_DIR")
    directory = Path(directory) if directory else DEFAULT_DIRECTORY
    return directory / file_name


def open_library(file_name, path=None):
    """The ctypes library `file_name`, found by find_library and loaded once
    per file; TavrelError if it is missing or the loader refuses it."""
    file = find_library(file_name, path).resolve()
    if file in _loaded:
        return _loaded[file]
    if not file.is_file():
        raise TavrelError(
            "loading %s" % file_name,
            "no such file %s; build the libraries with `cmake -S . -B build "
            "-DCMAKE_BUILD_TYPE=Release && cmake --build build -j` in %s, set "
            "TAVREL_LIBRARY_DIR to the folder holding them, or pass the path"
            % (file, REPOSITORY))
    try:
        library = ctypes.CDLL(str(file))
    except OSError as error:
        raise TavrelError("loading %s" % file, "the dynamic loader refused it (%s)" % error)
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
