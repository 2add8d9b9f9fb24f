"""Finds and loads the two shared libraries and declares their seven calls.

Only the exported C interface of common/tavrel.h is used. A library is looked
for at the path the caller gives (a file or a folder), else in the folder
named by TAVREL_LIBRARY_DIR, else in <repository>/build/lib.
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


def library_path(method, path=None):
    """The file that load_library would open for `method` ("pw" or "srm")."""
    if method not in LIBRARY_FILES:
        raise ValueError("method must be 'pw' or 'srm', not %r" % (method,))
    if path is not None:
        path = Path(path)
        return path / LIBRARY_FILES[method] if path.is_dir() else path
    directory = os.environ.get("TAVREL_LIBRARY_DIR")
    directory = Path(directory) if directory else DEFAULT_DIRECTORY
    return directory / LIBRARY_FILES[method]


def load_library(method, path=None):
    """The ctypes library of `method`, with the seven calls declared."""
    file = library_path(method, path).resolve()
    if file in _loaded:
        return _loaded[file]
    if not file.is_file():
        raise TavrelError(
            "loading %s" % LIBRARY_FILES[method],
            "no such file %s; build the libraries with `cmake -S . -B build "
            "-DCMAKE_BUILD_TYPE=Release && cmake --build build -j` in %s, set "
            "TAVREL_LIBRARY_DIR to the folder holding them, or pass the path"
            % (file, REPOSITORY))
    try:
        library = ctypes.CDLL(str(file))
    except OSError as error:
        raise TavrelError("loading %s" % file, "the dynamic loader refused it (%s)" % error)
    for name, arguments in _PROTOTYPES.items():
        try:
            function = getattr(library, name)
        except AttributeError:
            raise TavrelError("loading %s" % file,
                              "it does not export %s; is it a tavrel library of "
                              "this version?" % name) from None
        function.argtypes = arguments
        function.restype = _STATUS
    _loaded[file] = library
    return library
