"""plotly.js for the reports: the copy that Debian's python3-plotly ships,
written once beside the reports (every page of a run refers to that one
file by a relative path), so that the pages work offline from the disk."""

import shutil
from pathlib import Path

from ..io.output_file import replacing

FILE_NAME = "plotly.js"


def source():
    """The path of the installed plotly.js."""
    candidates = [Path("/usr/share/python3-plotly/plotly.js")]
    try:
        import plotly
        package = Path(plotly.__file__).parent
        candidates += [package / "package_data" / "plotly.min.js",
                       package / "package_data" / "plotly.js"]
    except ImportError:
        pass
    for path in candidates:
        if path.is_file():
            return path
    raise RuntimeError("the reports need plotly.js, from the Debian package python3-plotly "
                       "(apt-get install python3-plotly)")


def write_beside(folder):
    """Copies plotly.js into `folder` unless the same file is there; returns its path."""
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    origin = source()
    target = folder / FILE_NAME
    if not (target.is_file() and target.stat().st_size == origin.stat().st_size):
        with open(origin, "rb") as source_stream, replacing(target, "wb") as stream:
            shutil.copyfileobj(source_stream, stream)
    return target
