"""The HTML reports in a real browser: headless Chromium (Debian's chromium
and chromium-driver, driven by python3-selenium), network cut off. Each
page must load from its file:// URL, draw every plot with data, answer its
controls and log no error to the console.

Screenshots of each kind of page are kept for CI in build/artifacts/
(report_transform.png, report_campaign.png) under the repository."""

import json
import shutil
from pathlib import Path

import numpy as np
import pytest

from report_results import campaign_folder, transform_folder  # noqa: F401

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
DRIVER = shutil.which("chromedriver")
ARTIFACTS = Path(__file__).resolve().parents[2] / "build" / "artifacts"

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:  # pragma: no cover - scripts/install-dependencies installs it
    webdriver = None

pytestmark = pytest.mark.skipif(
    CHROMIUM is None or DRIVER is None or webdriver is None,
    reason="headless browser tests need Debian's chromium, chromium-driver and "
           "python3-selenium (scripts/install-dependencies installs them)")


@pytest.fixture(scope="module")
def browser():
    options = Options()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                     "--disable-dev-shm-usage", "--window-size=1400,1000",
                     # No network: every request but a file's goes to a closed port.
                     "--proxy-server=127.0.0.1:9", "--proxy-bypass-list=<-loopback>"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(DRIVER), options=options)
    driver.set_page_load_timeout(60)
    yield driver
    driver.quit()


def _open(browser, page):
    browser.get(page.resolve().as_uri())
    WebDriverWait(browser, 30).until(
        lambda d: d.execute_script("return document.body.dataset.ready") == "yes")
    errors = [e for e in browser.get_log("browser") if e["level"] in ("SEVERE", "ERROR")]
    assert errors == []
    plotly, scripts, resources = browser.execute_script("""
        return [typeof Plotly, Array.from(document.scripts).filter(s => s.src).map(s => s.src),
                performance.getEntriesByType('resource').map(e => e.name)];""")
    assert plotly == "object" and len(scripts) == 1
    assert all(name.startswith("file://") for name in scripts + resources), scripts + resources


def _drawn(browser, element_id):
    """(traces with data, line paths, heatmap images) of a plot."""
    return browser.execute_script("""
        const div = document.getElementById(arguments[0]);
        const data = (div.data || []).filter(t => (t.y || t.z || []).some(v => v !== null));
        return [data.length, div.querySelectorAll('path.js-line').length,
                div.querySelectorAll('g.hm image').length];""", element_id)


def _screenshot(browser, name):
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    height = browser.execute_script("return document.body.scrollHeight")
    browser.set_window_size(1400, min(height + 40, 6000))
    path = ARTIFACTS / name
    browser.save_screenshot(str(path))
    browser.set_window_size(1400, 1000)
    return path


def test_transform_report_draws_every_plot_offline(browser, transform_folder):
    _open(browser, transform_folder / "report.html")
    for element_id, lines in (("principal", 6), ("cut", 3)):
        traces, paths, _ = _drawn(browser, element_id)
        assert traces >= lines and paths >= lines, element_id
    for element_id in ("map-uv", "map-tp", "aperture-amplitude", "aperture-phase",
                       "near-amplitude", "near-phase"):
        traces, _, images = _drawn(browser, element_id)
        assert traces >= 1 and images >= 1, element_id  # the phases: and the left-out cells
    veils = browser.execute_script(
        "return ['principal', 'cut', 'map-uv', 'map-tp'].map(id => "
        "document.getElementById(id).layout.shapes.filter(s => s.fillcolor).length)")
    assert all(count >= 1 for count in veils)
    assert _screenshot(browser, "report_transform.png").stat().st_size > 10_000


def _cut_state(browser):
    return browser.execute_script("""
        const div = document.getElementById('cut');
        return [div.layout.title.text, div.data[0].y,
                div.querySelector('path.js-line').getAttribute('d')];""")


def test_phi_slider_draws_the_maps_column_at_that_phi(browser, transform_folder):
    _open(browser, transform_folder / "report.html")
    before = _cut_state(browser)
    browser.execute_script("""
        const range = document.getElementById('cut-phi-range');
        range.value = 60; range.dispatchEvent(new Event('input'));""")
    title, total, path = _cut_state(browser)
    assert "phi = 60 deg" in title and "phi = 0 deg" in before[0]
    assert path != before[2]
    # The drawn cut is the directivity column of far_field.csv at phi 60.
    table = np.genfromtxt(transform_folder / "far_field.csv", delimiter=",", names=True)
    column = table[np.isclose(table["phi_deg"], 60.0)]
    expected = column["directivity_dbi"][np.argsort(column["theta_deg"])]
    drawn = np.array([np.nan if v is None else v for v in total], float)
    peak = np.nanmax(table["directivity_dbi"])
    shown = expected > peak - 80.0
    assert np.allclose(drawn[shown], expected[shown], atol=0.006)
    assert browser.execute_script("return document.getElementById('cut-phi').value") == "60"


def test_uv_map_shows_the_beam_in_its_direction(browser, transform_folder):
    _open(browser, transform_folder / "report.html")
    u, v, z = browser.execute_script("""
        const t = document.getElementById('map-uv').data[0]; return [t.x, t.y, t.z];""")
    z = np.array([[np.nan if value is None else value for value in row] for row in z])
    row, col = np.unravel_index(np.nanargmax(z), z.shape)
    summary = json.loads((transform_folder / "summary.json").read_text())
    theta, phi = np.radians([summary["beam_theta_deg"], summary["beam_phi_deg"]])
    assert abs(summary["beam_phi_deg"] % 360 - 120) < 10   # beyond the map's phi range
    assert u[col] == pytest.approx(np.sin(theta) * np.cos(phi), abs=0.03)
    assert v[row] == pytest.approx(np.sin(theta) * np.sin(phi), abs=0.03)
    assert np.nanmax(z) == pytest.approx(summary["peak_directivity_dbi"], abs=0.3)
    corners = np.hypot(*np.meshgrid(u, v)) > max(u) + 1e-6
    assert np.isnan(z[corners]).all() and not np.isnan(z[~corners]).any()


def test_map_choice_redraws_both_maps(browser, transform_folder):
    _open(browser, transform_folder / "report.html")
    browser.execute_script("""
        const select = document.getElementById('map-pattern');
        select.value = 'axial_ratio'; select.dispatchEvent(new Event('change'));""")
    titles, legends = browser.execute_script("""
        return [['map-uv', 'map-tp'].map(id => document.getElementById(id).layout.title.text),
                document.getElementById('map-tp').data.map(t => t.name || '')];""")
    assert all("axial ratio" in t for t in titles)
    assert any(name.startswith("left out: pattern below") for name in legends)
    assert browser.get_log("browser") == []


def test_campaign_report_draws_and_links_each_transform(browser, campaign_folder):
    page = campaign_folder / "report.html"
    _open(browser, page)
    traces, paths, _ = _drawn(browser, "frequency")
    assert traces >= 2 and paths >= 2
    assert _drawn(browser, "files")[0] == 1
    count = browser.execute_script("return document.getElementById('files').data[0].x.length")
    assert count == len(json.loads((campaign_folder / "summary.json").read_text())["transforms"])
    _screenshot(browser, "report_campaign.png")
    link = browser.execute_script(
        "return document.querySelector('table.transforms a').getAttribute('href')")
    _open(browser, (campaign_folder / link))
    assert "reports/" in browser.current_url
    assert _drawn(browser, "cut")[0] >= 3
