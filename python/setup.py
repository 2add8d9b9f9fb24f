"""Builds the package like any setuptools project (metadata in pyproject.toml)
and writes tavrel/_installation.py into it: the folder of the libraries
installed under $TAVREL_PREFIX, or None (the package then searches the
standard library folders; see tavrel/native.py)."""

import os
import sysconfig
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py


def library_folder(prefix):
    """The folder under `prefix` that holds the installed tavrel libraries."""
    multiarch = sysconfig.get_config_var("MULTIARCH")
    candidates = ([prefix / "lib" / multiarch] if multiarch else []) + [prefix / "lib64",
                                                                       prefix / "lib"]
    for folder in candidates:
        if any(folder.glob("libtavrel_*.so*")):
            return folder
    raise RuntimeError("TAVREL_PREFIX=%s: no libtavrel_*.so in %s; install the libraries "
                       "there first (cmake --install build --prefix %s)"
                       % (prefix, ", ".join(str(c) for c in candidates), prefix))


class BuildWithInstallationRecord(build_py):
    def run(self):
        super().run()
        prefix = os.environ.get("TAVREL_PREFIX")
        folder = str(library_folder(Path(prefix).expanduser().resolve())) if prefix else None
        record = Path(self.build_lib, "tavrel", "_installation.py")
        record.write_text('"""Written when the package was installed: the folder of the '
                          'installed libraries\n(None: the standard library folders)."""\n\n'
                          "LIBRARY_DIR = %r\n" % folder)


setup(cmdclass={"build_py": BuildWithInstallationRecord})
