#!/usr/bin/env python3
"""Report benchmark (not a test): how long the HTML reports take to write,
how large they are and how long headless Chromium takes to open them.

    PYTHONPATH=python /usr/bin/python3 bench/report_benchmark.py [--repeats 5]
        [--transforms 124] [--workers 6] [--keep DIR]

Writes, as a user's commands would (tavrel synth, transform --report,
batch, report):

- a transform of 361 x 181 directions (theta -80..80 in 361 samples, phi
  0..180 in 181) of an 8 x 8 array on a 41 x 41 scan, and its page;
- a campaign of --transforms single-frequency files (four antennas,
  frequencies spread over 8-12 GHz) at the default 161 x 181 directions,
  its page and the page of every transform.

Then opens each top page --repeats times in a fresh headless Chromium tab
(network cut off, as in the browser tests) and reports the median and the
spread of two times: "drawn", from the start of navigation to the end of
the page's own drawing script (performance.now() there, so plotly.js's
parse and every plot's first draw are inside it), and "wall", from the
WebDriver's get() to the moment the page says it is drawn. Prints the
machine (cores, CPU model) and the load average before each run: the
machine may be shared.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]


def tavrel(*arguments):
    environment = dict(os.environ, PYTHONPATH=str(ROOT / "python"))
    started = time.perf_counter()
    subprocess.run([sys.executable, "-m", "tavrel", *map(str, arguments)], check=True,
                   env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - started


def machine():
    model = "?"
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return "%d cores, %s" % (os.cpu_count() or 0, model)


def load():
    return "%.2f %.2f %.2f" % os.getloadavg()


def browser():
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    options = Options()
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                     "--disable-dev-shm-usage", "--window-size=1400,1000",
                     "--proxy-server=127.0.0.1:9", "--proxy-bypass-list=<-loopback>"):
        options.add_argument(argument)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def open_times(driver, page, repeats):
    from selenium.webdriver.support.ui import WebDriverWait
    drawn, wall = [], []
    for _ in range(repeats):
        driver.get("about:blank")
        started = time.perf_counter()
        driver.get(page.resolve().as_uri())
        WebDriverWait(driver, 60, poll_frequency=0.01).until(
            lambda d: d.execute_script("return document.body.dataset.ready") == "yes")
        wall.append(time.perf_counter() - started)
        drawn.append(float(driver.execute_script("return document.body.dataset.drawnMs"))
                     / 1000.0)
    return drawn, wall


def spread(values):
    return "%.2f s (%.2f-%.2f)" % (statistics.median(values), min(values), max(values))


def size(path):
    return "%.2f MB" % (Path(path).stat().st_size / 1e6)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--transforms", type=int, default=124)
    parser.add_argument("--workers", type=int, default=6)
    parser.add_argument("--keep", help="write here and keep (default: a temporary folder)")
    args = parser.parse_args()
    root = Path(args.keep or tempfile.mkdtemp(prefix="tavrel-report-bench-"))
    root.mkdir(parents=True, exist_ok=True)
    print("machine: %s; load average %s" % (machine(), load()))

    scan = root / "array.txt"
    tavrel("synth", "--count-x", "8", "--count-y", "8", "--scan-count", "41",
           "--polarisation", "45", "--out", scan)
    single = root / "transform"
    seconds = tavrel("transform", scan, "--out", single, "--theta-count", "361",
                     "--phi-count", "181", "--quiet")
    report = tavrel("report", single, "--quiet")
    page = single / "report.html"
    print("transform of 361 x 181 directions: transform %.2f s, report %.2f s; report.html %s, "
          "far_field.csv %s, plotly.js %s" % (seconds, report, size(page),
                                             size(single / "far_field.csv"),
                                             size(single / "plotly.js")))

    antennas = (("broadside", ()), ("steered", ("--steer-theta", "20")),
                ("circular", ()), ("broadside", ("--polarisation", "45")))
    inputs = []
    for n in range(args.transforms):
        name, extra = antennas[n % len(antennas)]
        frequency = 8e9 + 4e9 * (n // len(antennas)) / max(1, args.transforms // 4 - 1)
        path = root / "inputs" / ("%s_%03d.txt" % (name, n))
        path.parent.mkdir(exist_ok=True)
        tavrel("synth", "--antenna", name, *extra, "--frequency", "%.6g" % frequency,
               "--scan-count", "31", "--out", path)
        inputs.append(path)
    campaign = root / "campaign"
    seconds = tavrel("batch", *inputs, "--out", campaign, "--workers", args.workers, "--quiet")
    report = tavrel("report", campaign, "--quiet")
    pages = sorted((campaign / "reports").glob("*.html"))
    total = sum(p.stat().st_size for p in pages)
    print("campaign of %d transforms: batch %.2f s, report %.2f s (%d pages); report.html %s, "
          "transform pages %.1f MB in all (%.2f MB each)"
          % (len(inputs), seconds, report, len(pages) + 1, size(campaign / "report.html"),
             total / 1e6, total / 1e6 / max(1, len(pages))))

    driver = browser()
    try:
        for label, target in (("transform page (361 x 181)", page),
                              ("campaign page (%d transforms)" % len(inputs),
                               campaign / "report.html"),
                              ("one campaign transform page (161 x 181)", pages[0])):
            print("load average %s" % load())
            drawn, wall = open_times(driver, target, args.repeats)
            print("%s: drawn %s, wall %s over %d openings"
                  % (label, spread(drawn), spread(wall), args.repeats))
    finally:
        driver.quit()
    if not args.keep:
        import shutil
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
