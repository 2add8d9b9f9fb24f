"""HTML reports of result folders, for looking at a result rather than
reading it: one page per transform (summary, cuts at any phi, maps in u-v
and theta-phi, aperture and near field) and one per campaign (figures
against frequency and per file, a link to each transform's page).

The pages open from the disk in a browser, with no server and no network:
plotly.js (Debian's python3-plotly) is written once beside them and each
page refers to it by a relative path. The reports read only what transform
and batch write into their folders.

    write_reports(["out/pw"])                 # out/pw/report.html
    write_reports(["campaign"])               # campaign/report.html, campaign/reports/*.html
    write_reports(["a", "b"], "index.html")   # a page linking a/ and b/'s reports
"""

from .builder import REPORT_NAME, write_reports  # noqa: F401
from .result_folder import ResultFolderError  # noqa: F401
