"""The HTML reports without a browser: what they read from result folders,
the patterns they derive (against exact dipole fields), the pages and
links they write, and the command line's errors."""

import json
import math
import re
from pathlib import Path

import numpy as np
import pytest

from tavrel import synth
from tavrel.patterns import far_components
from tavrel.cli import main
from tavrel.report import encoding, pattern_maps
from tavrel.report.result_folder import FarFieldGrid, ResultFolderError, read_far_field_csv

from report_results import campaign_folder, transform_folder  # noqa: F401

FREQUENCY = 10e9


def _grid(antenna, theta=np.linspace(-80, 80, 81), phi=np.linspace(0, 180, 91)):
    c = far_components.from_antenna(antenna, theta, phi)
    power = np.abs(c.e_theta) ** 2 + np.abs(c.e_phi) ** 2
    directivity = 10 * np.log10(power * c.directivity_scale())
    return FarFieldGrid(c.theta_deg, c.phi_deg, directivity, c.e_theta, c.e_phi)


def _linear(db):
    return 10.0 ** (np.asarray(db) / 10.0)


@pytest.mark.parametrize("antenna, reference, strong, weak", [
    (synth.broadside_array(FREQUENCY, 4, 4, polarisation=0.0), 0.0, "co", "cross"),
    (synth.broadside_array(FREQUENCY, 4, 4, polarisation=0.0), 90.0, "cross", "co"),
    (synth.circular_element(FREQUENCY, "rhcp"), 0.0, "rhcp", "lhcp"),
    (synth.circular_element(FREQUENCY, "lhcp"), 0.0, "lhcp", "rhcp"),
])
def test_parts_of_exact_fields_add_up_to_the_total_and_hold_the_peak(antenna, reference, strong,
                                                                     weak):
    far = _grid(antenna)
    maps = pattern_maps.patterns(far, reference)
    total = _linear(far.directivity_dbi)
    for a, b in (("co", "cross"), ("theta", "phi"), ("rhcp", "lhcp")):
        assert np.allclose(_linear(maps[a]) + _linear(maps[b]), total, rtol=1e-9)
    i, j = np.unravel_index(np.argmax(total), total.shape)
    assert maps[strong][i, j] == pytest.approx(far.directivity_dbi[i, j], abs=0.05)
    assert maps[weak][i, j] < far.directivity_dbi[i, j] - 30.0
    circular = strong in ("rhcp", "lhcp")
    assert maps["axial_ratio"][i, j] == (pytest.approx(0.0, abs=0.1) if circular
                                         else pattern_maps.AXIAL_RATIO_CEILING_DB)


def test_packed_arrays_keep_hundredths_missing_values_and_clip():
    values = np.array([[1.234, np.nan, -400.0], [-np.inf, 12.345, 0.005]])
    back = encoding.unpack(encoding.pack(values))
    assert np.allclose(back[[0, 1], [0, 1]], [1.23, 12.35 - 0.01], atol=0.011)
    assert np.isnan(back[0, 1]) and back[0, 2] == pytest.approx(-327.67)
    assert back[1, 0] == pytest.approx(-327.67)  # -inf: as low as the page goes
    assert encoding.unpack(encoding.pack(values, low=-50.0))[0, 2] == -50.0


def test_far_field_csv_reads_back_the_transform(transform_folder):
    summary = json.loads((transform_folder / "summary.json").read_text())
    far = read_far_field_csv(transform_folder / "far_field.csv")
    assert far.directivity_dbi.shape == (61, 37)
    assert np.nanmax(far.directivity_dbi) == pytest.approx(summary["peak_directivity_dbi"],
                                                           abs=1e-4)
    # The total the page draws is what the components give.
    maps = pattern_maps.patterns(far, 45.0)
    assert np.allclose(_linear(maps["co"]) + _linear(maps["cross"]),
                       _linear(far.directivity_dbi), rtol=1e-5)


@pytest.mark.parametrize("text, message", [
    ("theta_deg,phi_deg,directivity_dbi\n0,0,1\n", "no column e_theta_re"),
    ("theta_deg,phi_deg,directivity_dbi,e_theta_re,e_theta_im,e_phi_re,e_phi_im\n"
     "0,0,1,1,0,0,0\n1,0,2,1,0,0,0\n0,5,,1,0,0,0\n", "not a grid"),
])
def test_a_far_field_csv_that_is_no_grid_is_refused(tmp_path, text, message):
    path = tmp_path / "far_field.csv"
    path.write_text(text)
    with pytest.raises(ResultFolderError, match=message):
        read_far_field_csv(path)


def test_blank_cells_read_as_missing(tmp_path):
    path = tmp_path / "far_field.csv"
    path.write_text("theta_deg,phi_deg,hand,directivity_dbi,e_theta_re,e_theta_im,e_phi_re,"
                    "e_phi_im\n0,0,1,,1,0,0,0\n0,90,-1,3,0,1,0,0\n")
    far = read_far_field_csv(path)
    assert np.isnan(far.directivity_dbi[0, 0]) and far.directivity_dbi[0, 1] == 3.0
    assert far.e_theta[0, 1] == 1j


def _data_of(page):
    text = page.read_text()
    found = re.search(r'<script id="report-data" type="application/json">(.*?)</script>', text,
                      re.S)
    return text, json.loads(found.group(1))


def _local_links(page):
    text = page.read_text()
    return re.findall(r'(?:src|href)="([^"#]+)"', text)


def test_transform_page_holds_the_summary_sections_and_only_local_files(transform_folder):
    page = transform_folder / "report.html"
    text, data = _data_of(page)
    summary = json.loads((transform_folder / "summary.json").read_text())
    assert data["valid_angle_deg"] == pytest.approx(summary["valid_angle_deg"])
    assert "steered.txt, 10 GHz, pw" in data["name"]
    assert re.search(r"<th>valid angle</th><td>%.1f</td><td>deg</td>"
                     % summary["valid_angle_deg"], text)
    assert "<th>peak directivity</th><td>%.2f</td><td>dBi</td>" \
        % summary["peak_directivity_dbi"] in text
    assert data["aperture"] is not None and data["near_field"] is not None
    assert "reconstructed" not in data["aperture"]["title"]
    links = _local_links(page)
    assert links == ["plotly.js"]
    assert not re.search(r"https?://", text.replace("http://www.w3.org", ""))
    assert (transform_folder / "plotly.js").stat().st_size > 1_000_000


def test_transform_page_says_why_the_near_field_is_missing(transform_folder, tmp_path):
    import shutil
    moved = tmp_path / "moved"
    shutil.copytree(transform_folder, moved)
    summary = json.loads((moved / "summary.json").read_text())
    summary["input_file"] = summary["read"]["file"] = str(tmp_path / "gone.txt")
    (moved / "summary.json").write_text(json.dumps(summary))
    (moved / "aperture_field.csv").unlink()
    assert main(["report", str(moved), "--quiet"]) == 0
    text, data = _data_of(moved / "report.html")
    assert data["near_field"] is None and data["aperture"] is None
    assert "gone.txt is not at hand" in text and "No aperture field" in text


def test_campaign_pages_link_every_transform_and_share_one_plotly(campaign_folder):
    page = campaign_folder / "report.html"
    _, data = _data_of(page)
    summary = json.loads((campaign_folder / "summary.json").read_text())
    assert len(data["records"]) == len(summary["transforms"]) == 4
    for record in data["records"]:
        target = (campaign_folder / record["link"]).resolve()
        assert target.is_file() and target.parent.name == "reports"
        back = [link for link in _local_links(target) if link.endswith(".html")]
        assert (target.parent / back[0]).resolve() == page.resolve()
        assert _local_links(target)[0] == "../plotly.js"
    assert sorted(p.name for p in campaign_folder.rglob("plotly.js")) == ["plotly.js"]
    # No input power: no gain in the figures, so no gain entry drawn or named.
    assert "gain_dbi" not in data["quantities"]
    assert [name for _, name in data["panels"][0]["series"]] == ["directivity"]
    frequencies = sorted(r["frequency_ghz"] for r in data["records"])
    assert frequencies == pytest.approx([9, 10, 10, 11])


def test_campaign_transform_pages_derive_polarisation_from_the_store(campaign_folder):
    # The circular element: its page's circular parts and axial ratio at the
    # peak against the figures the batch computed for its summary.
    summary = json.loads((campaign_folder / "summary.json").read_text())
    record = next(r for r in summary["transforms"] if r["input"].endswith("circular.txt"))
    _, data = _data_of(campaign_folder / "reports" / ("%s.html" % record["key"]))
    maps = {k: encoding.unpack(v) for k, v in data["maps"].items()}
    peak = np.unravel_index(np.nanargmax(maps["directivity"]), maps["directivity"].shape)
    assert maps["axial_ratio"][peak] == pytest.approx(record["axial_ratio_at_peak_db"], abs=0.02)
    assert maps["rhcp"][peak] - maps["lhcp"][peak] == pytest.approx(
        record["circular_cross_polar_discrimination_db"], abs=0.02)
    assert record["hand_at_peak"] == "right"
    assert data["valid_angle_deg"] is None


def test_an_index_of_several_folders_links_each_folders_page(transform_folder, campaign_folder,
                                                             tmp_path):
    index = tmp_path / "index" / "all.html"
    assert main(["report", str(transform_folder), str(campaign_folder), "--out", str(index),
                 "--quiet"]) == 0
    _, data = _data_of(index)
    assert len(data["records"]) == 5
    for record in data["records"]:
        assert (index.parent / record["link"]).resolve().is_file()
    assert (index.parent / "plotly.js").is_file()
    page = transform_folder / "report.html"
    assert (page.parent / _local_links(page)[0]).resolve() == (index.parent / "plotly.js")


@pytest.mark.parametrize("arguments, message", [
    (["{tmp}"], "is not a result folder"),
    (["{transform}", "--out", "{tmp}/report.txt"], "must name an .html file"),
])
def test_report_command_errors_without_traceback(arguments, message, transform_folder, tmp_path,
                                                 capsys):
    arguments = [a.format(tmp=tmp_path, transform=transform_folder) for a in arguments]
    assert main(["report", *arguments]) == 1
    error = capsys.readouterr().err
    assert message in error and "Traceback" not in error


@pytest.fixture(scope="module")
def sweep_file(tmp_path_factory):
    """Two frequencies in one file, coordinates in metres."""
    grid = synth.ScanGrid(15, 13, 15.0, 15.0, 60.0)
    lines = ["scan_distance = 60 mm", "Freq (GHz), X (m), Y (m), Re(Ex), Im(Ex), Re(Ey), Im(Ey)"]
    for frequency in (9e9, 10e9):
        antenna = synth.planar_array(frequency, 2, 2, spacing=15.0, polarisation=45.0)
        ex, ey = antenna.scan(grid)
        gx, gy = grid.mesh()
        for row in zip(gx.ravel(), gy.ravel(), ex.ravel(), ey.ravel()):
            lines.append(", ".join("%.12g" % v for v in (
                frequency / 1e9, row[0] / 1000, row[1] / 1000, row[2].real, row[2].imag,
                row[3].real, row[3].imag)))
    path = tmp_path_factory.mktemp("sweep") / "sweep.csv"
    path.write_text("\n".join(lines) + "\n")
    return path


def test_every_frequency_of_a_file_gets_its_page_and_its_own_near_field(sweep_file, tmp_path):
    assert main(["transform", str(sweep_file), "--out", str(tmp_path), "--frequency", "all",
                 "--theta-count", "21", "--phi-count", "19", "--report", "--quiet"]) == 0
    _, index = _data_of(tmp_path / "report.html")
    assert sorted(r["frequency_ghz"] for r in index["records"]) == [9.0, 10.0]
    for folder, frequency in (("9GHz", 9e9), ("10GHz", 10e9)):
        page = tmp_path / folder / "report.html"
        assert any((tmp_path / r["link"]).resolve() == page.resolve() for r in index["records"])
        _, data = _data_of(page)
        assert "%g GHz" % (frequency / 1e9) in data["near_field"]["title"]
        # Each folder's near field is its own frequency's scan of the file.
        from tavrel.measurement import read_measurements
        scan = next(m for m in read_measurements(sweep_file) if m.frequency == frequency)
        amplitude = encoding.unpack(data["near_field"]["amplitude"][0])
        expected = 20 * np.log10(np.abs(scan.ex))
        assert np.allclose(amplitude, np.maximum(expected - data["near_field"]["peak_db"],
                                                 -100.0), atol=0.006)
    assert [p.parent for p in tmp_path.rglob("plotly.js")] == [tmp_path]


def test_source_reconstruction_shows_the_field_of_its_sources(tmp_path):
    scan = tmp_path / "scan.txt"
    assert main(["synth", "--out", str(scan), "--scan-count", "15", "--count-x", "2",
                 "--count-y", "2"]) == 0
    out = tmp_path / "srm"
    assert main(["transform", str(scan), "--method", "srm", "--out", str(out), "--theta-count",
                 "21", "--phi-count", "19", "--report", "--quiet"]) == 0
    _, data = _data_of(out / "report.html")
    assert data["aperture"]["title"] == "aperture field (from the reconstructed sources)"
    assert "srm" in data["name"]
