"""An HTML page of a report: the style and the page's own script inline,
plotly.js by a relative path to the one copy beside the reports, the data as
JSON in the page. Opens from the disk with no server and no network."""

import html
import json
import math
import os
from pathlib import Path

from ..io.output_file import replacing

HERE = Path(__file__).parent


def _json(data):
    """JSON of the page's data: NaN and infinities (which JSON lacks) as null."""
    def clean(value):
        if isinstance(value, float):
            return value if math.isfinite(value) else None
        if isinstance(value, dict):
            return {k: clean(v) for k, v in value.items()}
        if isinstance(value, (list, tuple)):
            return [clean(v) for v in value]
        return value
    text = json.dumps(clean(data), separators=(",", ":"), allow_nan=False)
    # Inside <script>: no "</" may end the element early.
    return text.replace("</", "<\\/")


def relative(target, page_path):
    """`target` as a link from the folder of `page_path` (forward slashes)."""
    return Path(os.path.relpath(Path(target).resolve(),
                                Path(page_path).resolve().parent)).as_posix()


def write(path, title, body, data, script, plotly_path, links=()):
    """Writes the page; returns its path. script: the file beside this
    module that draws the page from its data; links: (text, href)."""
    path = Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    navigation = " | ".join('<a href="%s">%s</a>' % (html.escape(href, quote=True),
                                                      html.escape(text))
                            for text, href in links)
    text = """<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<title>%(title)s</title>
<style>%(style)s</style>
<script src="%(plotly)s"></script>
</head><body>
<header><h1>%(title)s</h1><nav>%(links)s</nav></header>
<main>%(body)s</main>
<script id="report-data" type="application/json">%(data)s</script>
<script>%(common)s
%(script)s</script>
</body></html>
""" % {"title": html.escape(title), "style": (HERE / "report.css").read_text(),
       "plotly": html.escape(relative(plotly_path, path), quote=True), "links": navigation,
       "body": body, "data": _json(data), "common": (HERE / "common.js").read_text(),
       "script": (HERE / script).read_text()}
    with replacing(path, "w", encoding="utf-8") as stream:
        stream.write(text)
    return path
