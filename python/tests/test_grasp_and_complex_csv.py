"""GRASP .grd/.cut and complex CSV files: readers on files written by hand
after the format description, writer round trips, u-v resampling against the
exact field, and the errors a damaged file gives."""

import math

import numpy as np
import pytest

from tavrel.io import complex_csv, grasp
from tavrel.patterns import far_components
from tavrel import synth
from tavrel.errors import MeasurementFileError

from conftest import FREQUENCY

HAND_GRD_THETA_PHI = """\
hand-written theta-phi grid
second text record
++++
1
1 1 2 7
0 0
0.0 -10.0 90.0 10.0
2 3 0
1.0 0.0 0.0 0.5
2.0 -1.0 0.25 0.0
3.0 0.0 0.0 -0.5
4.0 1.5 0.125 0.0
5.0E+00 0.0 0.0 1.0D-3
6.0 0.0 -7.5e-1 0.0
"""

# A u-v grid with a shifted centre (IX = 1), three components and row limits:
# row 1 holds only column 2, row 2 all three, row 3 none.
HAND_GRD_UV = """\
hand-written u-v grid with KLIMIT = 1
++++
1
1 1 3 1
1 0
-0.5 -0.5 0.5 0.5
3 3 1
2 1
1.0 2.0 3.0 4.0 5.0 6.0
1 3
0.1 0.2 0.3 0.4 0.5 0.6
1.1 1.2 1.3 1.4 1.5 1.6
2.1 2.2 2.3 2.4 2.5 2.6
1 0
"""

HAND_CUT = """\
first cut: phi = 0
-2.0 2.0 3 0.0 2 1 2
1.0 0.0 0.0 0.0
0.5 0.5 0.0 -0.25
0.0 1.0 0.125 0.0
second cut: phi = 90
-2.0 2.0 3 90.0 2 1 2
2.0 0.0 0.0 0.0
1.5 0.5 0.0 -1.25
1.0 1.0 1.125 0.0
"""


def test_reads_a_hand_written_theta_phi_grid(tmp_path):
    path = tmp_path / "hand.grd"
    path.write_text(HAND_GRD_THETA_PHI)
    grid = grasp.read_grd(path)
    assert grid.text == ["hand-written theta-phi grid", "second text record"]
    assert (grid.ktype, grid.icomp, grid.ncomp, grid.igrid) == (1, 1, 2, 7)
    (s,) = grid.sets
    assert list(s.x) == [0.0, 90.0] and list(s.y) == [-10.0, 0.0, 10.0]
    # x (phi) fastest: point (I, J) is values[J - 1, I - 1].
    assert s.values[0, 0].tolist() == [1.0 + 0.0j, 0.5j]
    assert s.values[0, 1].tolist() == [2.0 - 1.0j, 0.25]
    assert s.values[2, 0].tolist() == [5.0, 1e-3j]
    assert s.values[2, 1].tolist() == [6.0, -0.75]


def test_reads_a_hand_written_uv_grid_with_row_limits_and_a_shifted_centre(tmp_path):
    path = tmp_path / "uv.grd"
    path.write_text(HAND_GRD_UV)
    grid = grasp.read_grd(path)
    (s,) = grid.sets
    assert (grid.igrid, grid.ncomp, s.klimit) == (1, 3, 1)
    assert s.x.tolist() == [0.0, 0.5, 1.0]     # XCEN = DX * IX = 0.5
    assert s.y.tolist() == [-0.5, 0.0, 0.5]
    assert np.isnan(s.values[0, 0]).all() and np.isnan(s.values[0, 2]).all()
    assert s.values[0, 1].tolist() == [1 + 2j, 3 + 4j, 5 + 6j]
    assert s.values[1, 2].tolist() == [2.1 + 2.2j, 2.3 + 2.4j, 2.5 + 2.6j]
    assert np.isnan(s.values[2]).all()


def test_reads_hand_written_cuts(tmp_path):
    path = tmp_path / "hand.cut"
    path.write_text(HAND_CUT)
    cuts = grasp.read_cut(path)
    assert [c.text for c in cuts] == ["first cut: phi = 0", "second cut: phi = 90"]
    assert [c.c for c in cuts] == [0.0, 90.0]
    assert all((c.icomp, c.icut, c.ncomp, c.v_num) == (2, 1, 2, 3) for c in cuts)
    assert cuts[0].v.tolist() == [-2.0, 0.0, 2.0]
    assert cuts[1].values.tolist() == [[2, 0], [1.5 + 0.5j, -1.25j], [1 + 1j, 1.125]]


@pytest.mark.parametrize("name, text, line, message", [
    ("no-end.grd", "text only\n1\n", 0, "no '++++' line"),
    ("letter.grd", HAND_GRD_THETA_PHI.replace("4.0 1.5", "4.0 x"), 12, "expected a number"),
    ("short.grd", "\n".join(HAND_GRD_THETA_PHI.splitlines()[:-2]) + "\n", 12, "file ends"),
    ("limits.grd", HAND_GRD_UV.replace("2 1\n", "3 2\n"), 8, "outside the 3 columns"),
    ("extra.grd", HAND_GRD_THETA_PHI + "7.0\n", 15, "unexpected value"),
    ("fields.cut", HAND_CUT.replace("0.5 0.5 0.0 -0.25", "0.5 0.5 0.0"), 4, "expected 4 numbers"),
    ("params.cut", HAND_CUT.replace("-2.0 2.0 3 0.0 2 1 2", "-2.0 2.0 3 0.0 2 1"), 2,
     "where NCOMP was expected"),
    ("points.cut", "\n".join(HAND_CUT.splitlines()[:4]) + "\n", 4, "ends after 2 of 3"),
])
def test_damaged_files_are_reported_with_file_and_line(tmp_path, name, text, line, message):
    path = tmp_path / name
    path.write_text(text)
    reader = grasp.read_grd if name.endswith(".grd") else grasp.read_cut
    with pytest.raises(MeasurementFileError) as error:
        reader(path)
    assert error.value.line == line and message in str(error.value)
    assert str(path) in str(error.value)


@pytest.fixture(scope="module")
def components():
    antenna = synth.steered_array(FREQUENCY, 3, 2, 20.0, 45.0, polarisation="rhcp")
    theta, phi = (np.degrees(a) for a in synth.library_grid(21, 19))
    return far_components.from_antenna(antenna, theta, phi)


def _printed(text):
    """Every number after the text records, as printed."""
    return [float(t) for line in text.split("++++", 1)[-1].splitlines() for t in line.split()]


@pytest.mark.parametrize("icomp, reference", [(1, None), (2, None), (3, 45.0)])
def test_grd_round_trip_is_exact_to_the_printed_digits(tmp_path, components, icomp, reference):
    path = tmp_path / "far.grd"
    grasp.write_grd(path, components, "round trip", icomp=icomp, reference_deg=reference)
    grid = grasp.read_grd(path)
    (s,) = grid.sets
    assert (grid.icomp, grid.igrid, s.nx, s.ny) == (icomp, 7, 19, 21)
    read = np.concatenate([s.values.reshape(-1, 2).view(float).ravel()])
    printed = _printed(path.read_text())[14:]  # after KTYPE .. NX NY KLIMIT
    assert read.tolist() == printed
    assert s.x == pytest.approx(components.phi_deg, abs=1e-12)
    assert s.y == pytest.approx(components.theta_deg, abs=1e-12)
    # The file is normalised to directivity: |E|^2 summed is 4 pi U / P.
    d = components.intensity() * 4 * math.pi / components.radiated_power_w
    assert (np.abs(s.values) ** 2).sum(axis=-1) == pytest.approx(d, rel=1e-9)


def test_grd_components_read_back_rewrite_to_the_same_text(tmp_path, components):
    first, second = tmp_path / "a.grd", tmp_path / "b.grd"
    grasp.write_grd(first, components, "again")
    back = grasp.components_from_grd(grasp.read_grd(first))
    assert back.frequency == components.frequency
    assert np.allclose(back.e_theta, components.e_theta, rtol=1e-9, atol=1e-12)
    assert np.allclose(back.e_phi, components.e_phi, rtol=1e-9, atol=1e-12)
    grasp.write_grd(second, back, "again")
    assert second.read_text() == first.read_text()


def test_uv_grid_holds_the_exact_field_inside_the_sector_only(tmp_path):
    # A single dipole varies slowly, so bilinear resampling of a 1-degree map
    # must come close to the exact field at every u-v point.
    antenna = synth.DipoleArray(FREQUENCY, [[0.0, 0.0]], [[1e-3, 0.4e-3j, 0.0]])
    theta, phi = (np.degrees(a) for a in synth.library_grid(161, 181))
    far = far_components.from_antenna(antenna, theta, phi)
    path = tmp_path / "uv.grd"
    grasp.write_grd(path, far, grid="u-v", uv_count=41)
    grid = grasp.read_grd(path)
    (s,) = grid.sets
    assert (grid.igrid, s.klimit, s.nx, s.ny) == (1, 1, 41, 41)
    u, v = np.meshgrid(s.x, s.y)
    inside = np.hypot(u, v) <= math.sin(math.radians(80.0)) * (1 + 1e-12)
    assert np.isnan(s.values[~inside]).all() and not np.isnan(s.values[inside]).any()
    e_theta, e_phi = antenna.far_field(np.arcsin(np.minimum(np.hypot(u, v), 1.0)),
                                       np.arctan2(v, u))
    scale = math.sqrt(far.directivity_scale())
    top = np.abs(e_theta[inside]).max()
    # On the axis the theta and phi unit vectors depend on the phi taken there.
    off_axis = inside & (np.hypot(u, v) > 1e-9)
    for k, exact in enumerate((e_theta, e_phi)):
        assert np.abs(s.values[..., k][off_axis] / scale - exact[off_axis]).max() < 2e-3 * top


def test_cut_round_trip_and_columns(tmp_path, components):
    path = tmp_path / "far.cut"
    grasp.write_cut(path, components, "cuts", phi_deg=[0.0, 90.0])
    cuts = grasp.read_cut(path)
    assert [c.c for c in cuts] == [0.0, 90.0]
    scale = math.sqrt(components.directivity_scale())
    for cut in cuts:
        j = int(np.argmin(np.abs(components.phi_deg - cut.c)))
        assert cut.v == pytest.approx(components.theta_deg, abs=1e-9)
        assert np.allclose(cut.values[:, 0], components.e_theta[:, j] * scale, rtol=1e-9)
        assert np.allclose(cut.values[:, 1], components.e_phi[:, j] * scale, rtol=1e-9)
    text = path.read_text()
    assert grasp.read_cut(path)[0].values.view(float).ravel().tolist() == [
        float(t) for line in text.splitlines()[2:2 + 21] for t in line.split()]


def test_complex_csv_round_trip_is_exact(tmp_path, components):
    path = tmp_path / "far.csv"
    complex_csv.write_complex_csv(path, components, "csv")
    back = complex_csv.read_complex_csv(path)
    for name in ("theta_deg", "phi_deg", "e_theta", "e_phi"):
        assert np.array_equal(getattr(back, name), getattr(components, name)), name
    assert (back.frequency, back.radiated_power_w) == (components.frequency,
                                                       components.radiated_power_w)


@pytest.mark.parametrize("change, message", [
    (lambda t: t.replace("# theta_count = 21\n", ""), "lacks theta_count"),
    (lambda t: t.replace("e_phi_im_v", "e_phi_im"), "column names"),
    (lambda t: t[:t.rindex("\n", 0, -1)] + "\n", "expected 21 x 19 rows"),
    (lambda t: t[:-1] + ",1\n", "expected 6 numbers"),
])
def test_complex_csv_errors(tmp_path, components, change, message):
    path = tmp_path / "bad.csv"
    path.write_text(change(complex_csv.complex_csv_text(components)))
    with pytest.raises(MeasurementFileError, match=message):
        complex_csv.read_complex_csv(path)
