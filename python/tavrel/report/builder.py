"""Which pages a set of result folders gets, and where they go.

- A transform's folder: its page, FOLDER/report.html (or --out).
- A campaign's folder: its page, FOLDER/report.html (or --out), and a page
  per transform in reports/ beside it.
- Several folders: each folder's own page(s) as above, and an index page
  (--out, default report.html here) with their figures against frequency and
  a link to each.
plotly.js is written once, beside the top page; every page links to it by
a relative path."""

from pathlib import Path

from . import campaign_page, page, plotly_script, transform_page
from .campaign_folder import CampaignFolder, transform_record
from .result_folder import ResultFolderError, kind_of, load_transform

REPORT_NAME = "report.html"
TRANSFORM_PAGES = "reports"


def _campaign(folder, out, plotly_path, progress):
    campaign = CampaignFolder(folder)
    pages = Path(out).parent / TRANSFORM_PAGES
    records = []
    written = []
    total = len(campaign.records)
    for n, record in enumerate(campaign.records):
        target = pages / ("%s.html" % record["key"])
        result = campaign.transform(record)
        transform_page.write(result, target, plotly_path,
                             links=[("campaign", page.relative(out, target))])
        written.append(target)
        records.append(dict(record, link=page.relative(target, out)))
        if progress:
            progress("report %d/%d: %s" % (n + 1, total, target))
    options = campaign.summary.get("options") or {}
    facts = [("method", str(options.get("method", "")))]
    if options.get("input_power_dbm") is not None:
        facts.append(("input power", "%g dBm" % options["input_power_dbm"]))
    title = "Campaign %s" % Path(folder).resolve().name
    written.insert(0, campaign_page.write(out, title, records, plotly_path,
                                          campaign.failures, campaign.summary.get("warnings")
                                          or [], facts))
    return written, records


def write_reports(folders, out=None, progress=None):
    """Writes the reports of result folders; returns the paths written (the
    top page first). out: the top page (see the module's notes);
    progress: a callable given a line per page, or None."""
    folders = [Path(f) for f in folders]
    if not folders:
        raise ValueError("give at least one result folder")
    kinds = []
    for folder in folders:
        kind = kind_of(folder)
        if kind is None:
            raise ResultFolderError("%s is not a result folder: it holds neither summary.json "
                                    "with far_field.csv (transform) nor campaign.h5 (batch)"
                                    % folder)
        kinds.append(kind)
    single = len(folders) == 1
    if out is None:
        out = folders[0] / REPORT_NAME if single else Path(REPORT_NAME)
    out = Path(out)
    if out.suffix.lower() not in (".html", ".htm"):
        raise ValueError("--out must name an .html file, not %s" % out)
    plotly_path = plotly_script.write_beside(out.parent)
    if single and kinds[0] == "transform":
        result = load_transform(folders[0])
        return [transform_page.write(result, out, plotly_path), plotly_path]
    if single:
        written, _ = _campaign(folders[0], out, plotly_path, progress)
        return written + [plotly_path]
    records, written, failures = [], [], []
    for folder, kind in zip(folders, kinds):
        target = folder / REPORT_NAME
        if kind == "transform":
            result = load_transform(folder)
            transform_page.write(result, target, plotly_path,
                                 links=[("index", page.relative(out, target))])
            written.append(target)
            records.append(transform_record(result, page.relative(target, out)))
        else:
            pages, campaign_records = _campaign(folder, target, plotly_path, progress)
            written += pages
            for record in campaign_records:
                records.append(dict(record, link=page.relative(target.parent / record["link"],
                                                               out)))
        if progress:
            progress("report: %s" % target)
    index = campaign_page.write(out, "Results of %d folders" % len(folders), records,
                                plotly_path, failures)
    return [index] + written + [plotly_path]
