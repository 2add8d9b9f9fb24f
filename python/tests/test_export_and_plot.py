"""Beam figures, the JSON summary and the plots, on a map with a known answer."""

import json
import math

import numpy as np
import pytest

from tavrel.patterns import beam
from tavrel.io import export
from tavrel.plots import far_field as plot

from conftest import session_for


def test_beamwidth_of_a_gaussian_lobe():
    theta = np.linspace(-80, 80, 161)
    width = 12.0
    pattern = -3.0 * ((theta - 10.0) / (width / 2)) ** 2
    assert beam.beamwidth(theta, pattern) == pytest.approx(width, abs=0.05)
    assert beam.beamwidth(theta, np.zeros_like(theta)) is None
    assert beam.beamwidth(theta, np.full_like(theta, -np.inf)) is None


@pytest.mark.parametrize("theta, phi, folded", [
    (-20.0, 10.0, (20.0, -170.0)), (35.0, 180.0, (35.0, 180.0)), (0.0, 77.0, (0.0, 0.0)),
    (-10.0, 170.0, (10.0, -10.0)), (5.0, 181.0, (5.0, -179.0))])
def test_directions_are_folded_to_positive_theta(theta, phi, folded):
    assert beam.fold_direction(theta, phi) == pytest.approx(folded)


@pytest.fixture(scope="module")
def far_and_cut(small_scan):
    _, grid, ex, ey = small_scan
    with session_for("pw", grid, ex, ey) as session:
        far = session.far_field(41, 37, reference_polarisation=30.0)
        cut = session.cut(0.0, 41, 10.0)
        figures = session.parameters(far, 10.0, -12.0)
    return far, cut, figures


def test_summary_holds_the_figures_of_the_map(far_and_cut, tmp_path):
    far, _, figures = far_and_cut
    path = tmp_path / "summary.json"
    export.write_summary_json(path, export.summary(far, figures, 10.0, -12.0,
                                                   {"note": math.inf}))
    data = json.loads(path.read_text())
    assert data["peak_directivity_dbi"] == pytest.approx(far.directivity.max(), abs=1e-5)
    assert data["radiated_power_dbm"] == pytest.approx(far.radiated_power_dbm)
    assert data["parameters"]["eirp_dbm"] == pytest.approx(figures.eirp)
    assert data["note"] is None   # non-finite values become null
    assert set(data) >= {"beam_theta_deg", "beam_phi_deg"}


def test_csv_rows_follow_the_map_order(far_and_cut, tmp_path):
    far, cut, _ = far_and_cut
    path = tmp_path / "far.csv"
    export.write_far_field_csv(path, far)
    lines = path.read_text().splitlines()
    names = lines[0].split(",")
    row = dict(zip(names, lines[1 + 5 * 37 + 7].split(",")))
    assert float(row["theta_deg"]) == pytest.approx(far.theta_deg[5], abs=1e-4)
    assert float(row["phi_deg"]) == pytest.approx(far.phi_deg[7], abs=1e-4)
    assert float(row["directivity_dbi"]) == pytest.approx(far.directivity[5, 7], abs=1e-4)
    assert float(row["co_dbi"]) == pytest.approx(far.co[5, 7], abs=1e-4)
    value = complex(float(row["e_theta_re"]), float(row["e_theta_im"]))
    assert value == pytest.approx(far.e_theta[5, 7], rel=1e-9)
    value = complex(float(row["e_phi_re"]), float(row["e_phi_im"]))
    assert value == pytest.approx(far.e_phi[5, 7], rel=1e-9)
    assert "library_directivity1_dbi" not in names   # no library outputs asked for
    export.write_cut_csv(tmp_path / "cut.csv", cut)
    assert "directivity_gain_dbi" in (tmp_path / "cut.csv").read_text().splitlines()[0]


def test_every_plot_writes_a_png(far_and_cut, tmp_path):
    far, cut, _ = far_and_cut
    paths = [plot.directivity_map(far, tmp_path / "map.png"),
             plot.axial_ratio_map(far, tmp_path / "ar.png"),
             plot.principal_cuts([far, far], tmp_path / "cuts.png", exact=far.directivity),
             plot.gain_cut(cut, tmp_path / "gain.png", exact=(cut.theta_deg, cut.gain)),
             plot.overview([far], tmp_path / "overview.png", exact=far.directivity)]
    for path in paths:
        assert path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_normalised_pattern_is_clipped_at_the_floor():
    values = np.array([10.0, -50.0, 5.0])
    assert np.array_equal(plot.normalised(values, -40.0), [0.0, -40.0, -5.0])


@pytest.fixture
def drawn(monkeypatch):
    """The figures the plots draw, kept open instead of closed on saving."""
    figures = []
    monkeypatch.setattr(plot, "_save", lambda figure, path: figures.append(figure) or path)
    yield figures
    import matplotlib.pyplot as plt
    for figure in figures:
        plt.close(figure)


def _legend_labels(figure):
    legends = list(figure.legends) + [a.get_legend() for a in figure.axes if a.get_legend()]
    return [t.get_text() for legend in legends for t in legend.get_texts()]


def _veils(figure):
    """Colours of the patches that veil the region beyond the valid angle."""
    from matplotlib.colors import to_rgba
    return {to_rgba(p.get_facecolor()) for a in figure.axes for p in a.patches
            if p.get_fill() and p.get_alpha() is not None}


def test_every_figure_names_its_result_and_marks_the_valid_angle_one_way(far_and_cut, drawn,
                                                                         tmp_path):
    far, cut, _ = far_and_cut
    label = plot.describe("scan.txt", 10e9, "pw")
    plot.directivity_map(far, tmp_path / "m.png", valid_angle_deg=50.0, label=label)
    plot.axial_ratio_map(far, tmp_path / "a.png", valid_angle_deg=50.0, label=label)
    plot.principal_cuts(far, tmp_path / "c.png", valid_angle_deg=50.0, label=label)
    plot.gain_cut(cut, tmp_path / "g.png", valid_angle_deg=50.0, label=label)
    veils = set()
    for figure in drawn:
        titles = [figure._suptitle.get_text() if figure._suptitle else ""]
        titles += [a.get_title() for a in figure.axes]
        assert any("scan.txt, 10 GHz, pw" in t for t in titles), titles
        labels = _legend_labels(figure)
        assert "beyond the valid angle (50.0 deg)" in labels, labels
        assert all(label.strip() for label in labels)
        assert not [t for a in figure.axes for t in a.texts]  # nothing written over the data
        veils |= _veils(figure)
        for axis in figure.axes[:2]:
            assert "(" in axis.get_xlabel() or axis.get_xlabel().startswith("u =")
    assert len(veils) == 1  # the same veil on every figure


def test_blank_axial_ratio_cells_are_explained_only_where_there_are_some(far_and_cut, drawn,
                                                                         tmp_path):
    far, _, _ = far_and_cut
    plot.axial_ratio_map(far, tmp_path / "a.png", floor_db=-10.0)
    plot.axial_ratio_map(far, tmp_path / "b.png", floor_db=-400.0)
    blank = [[t for t in _legend_labels(f) if t.startswith("left out")] for f in drawn]
    assert blank == [["left out: pattern below -10 dB of its peak"], []]


@pytest.mark.parametrize("with_gain", [False, True])
def test_frequency_panels_name_only_the_quantities_they_draw(with_gain, drawn, tmp_path,
                                                             monkeypatch):
    from tavrel.plots import against_frequency as frequency_plots
    import matplotlib.figure
    monkeypatch.setattr(matplotlib.figure.Figure, "savefig",
                        lambda self, path, **kw: drawn.append(self))
    records = [{"input": "/data/a.txt", "frequency_hz": f, "method": "pw",
                "peak_directivity_dbi": 20.0 + f / 1e10, "beamwidth_theta_plane_deg": 10.0,
                "first_sidelobe_theta_plane_db": -20.0,
                "gain_dbi": 19.0 if with_gain else None} for f in (9e9, 10e9, 11e9)]
    frequency_plots.campaign_plots(records, tmp_path / "f.png")
    figure = drawn[-1]
    first, _, sidelobe, polarisation = figure.axes[:4]
    names = [t.get_text() for t in first.get_legend().get_texts()]
    assert names == (["directivity", "gain"] if with_gain else ["directivity"])
    assert polarisation.get_legend() is None   # nothing drawn, nothing named
    title = sidelobe.get_title(loc="left")
    assert "below" not in title and "relative to the peak" in title
    assert "a.txt" in figure._suptitle.get_text() and "pw" in figure._suptitle.get_text()
