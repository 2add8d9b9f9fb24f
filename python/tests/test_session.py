"""The session: what it hands each library, the results it keeps apart,
and its error paths."""

import ctypes
import math

import numpy as np
import pytest

import tavrel
from tavrel import Session, TavrelError, conventions, synth
from tavrel.grid import ScanGrid
from tavrel._native import field_native, native
from tavrel.io.measurement import NearFieldMeasurement

from conftest import FREQUENCY, WAVELENGTH, relative_error, session_for

THETA_COUNT, PHI_COUNT = 17, 13  # unequal, so that a transposed map shows


def raw_far_field(method, grid, ex, ey, scale):
    """tavrelGetFarField of the map library called directly, fed as
    conventions.py documents it."""
    lib = native.load_library(method)
    conv = conventions.convention(method)
    handle = ctypes.c_int64()
    assert lib.tavrelOpen(ctypes.byref(handle)) == 0
    try:
        assert lib.tavrelSetSessionInfo(handle, grid.count_x, grid.count_y, grid.step_x,
                                        grid.step_y, grid.scan_distance) == 0
        arrays = [np.ascontiguousarray(a.ravel(), np.float32) for a in (
            np.abs(ex) * scale, np.angle(ex), np.abs(ey) * scale * conv.component2_sign,
            np.angle(ey))]
        assert lib.tavrelSetNearField(handle, *arrays, FREQUENCY) == 0
        n = THETA_COUNT * PHI_COUNT
        maps = [np.zeros(n, np.float32) for _ in range(7)]
        sense = np.full(n, 255, np.uint8)
        theta, phi = np.zeros(THETA_COUNT, np.float32), np.zeros(PHI_COUNT, np.float32)
        power = ctypes.c_float()
        assert lib.tavrelGetFarField(handle, THETA_COUNT, PHI_COUNT, *maps, sense, theta, phi,
                                     ctypes.byref(power)) == 0
    finally:
        lib.tavrelClose(handle)
    return maps, sense, theta, phi, power.value


def test_library_outputs_are_the_c_interface_element_by_element(method, small_scan):
    _, grid, ex, ey = small_scan
    scale = conventions.convention(method).amplitude_scale
    maps, sense, theta, phi, power = raw_far_field(method, grid, ex, ey, scale)
    with session_for(method, grid, ex, ey) as session:
        far = session.far_field(THETA_COUNT, PHI_COUNT, library_outputs=True)
    raw = far.raw
    assert far.shape == (THETA_COUNT, PHI_COUNT)
    assert np.array_equal(raw["theta_angles"], theta.astype(float))
    assert np.array_equal(raw["phi_angles"], phi.astype(float))
    assert far.theta[[0, -1]] == pytest.approx([-80.0, 80.0], abs=1e-12)
    assert far.phi[[0, -1]] == pytest.approx([0.0, 180.0], abs=1e-12)
    assert np.allclose(far.theta, np.degrees(theta), atol=1e-5)
    # Both libraries give the same bits for the same inputs, whatever their
    # thread counts: the wrapper must hand them on unchanged.
    assert raw["radiated_power_dbm"] == power
    names = ("directivity", "directivity1", "directivity2", "circular_plus", "circular_minus",
             "axial_ratio")
    for name, flat in zip(names, maps):
        # Element i * phiCount + j is theta sample i, phi sample j.
        assert np.array_equal(raw[name], flat.reshape(THETA_COUNT, PHI_COUNT),
                              equal_nan=True), name
    assert np.array_equal(raw["rotation_sense"], sense.reshape(THETA_COUNT, PHI_COUNT))


def test_complex_maps_agree_with_the_map_librarys_maps(method, small_scan):
    # Same normalisation, same components (directivity1 is E_phi, directivity2
    # E_theta, "plus" the right hand): equal to single-precision rounding.
    _, grid, ex, ey = small_scan
    with session_for(method, grid, ex, ey, defaults="library") as session:
        far = session.far_field(THETA_COUNT, PHI_COUNT, normalisation="sector",
                                library_outputs=True)
    raw = far.raw
    plus_right = conventions.convention(method).plus_is_right_hand
    pairs = [(far.directivity, raw["directivity"]), (far.directivity_phi, raw["directivity1"]),
             (far.directivity_theta, raw["directivity2"]),
             (far.directivity_rhcp, raw["circular_plus" if plus_right else "circular_minus"]),
             (far.directivity_lhcp, raw["circular_minus" if plus_right else "circular_plus"])]
    # Below -20 dB the library's single-precision input shows.
    for ours, theirs in pairs:
        region = theirs > far.directivity.max() - 20
        assert np.abs(ours - theirs)[region].max() < 1e-4
    assert far.radiated_power_dbm == pytest.approx(raw["radiated_power_dbm"], abs=2e-4)


def test_scan_plane_power_does_not_depend_on_the_direction_grid(method, small_scan):
    _, grid, ex, ey = small_scan
    with session_for(method, grid, ex, ey) as session:
        coarse = session.far_field(THETA_COUNT, PHI_COUNT)
        fine = session.far_field(161, 181)
        sectors = [session.far_field(n, m, normalisation="sector").radiated_power
                   for n, m in ((THETA_COUNT, PHI_COUNT), (161, 181))]
    assert coarse.radiated_power == fine.radiated_power
    assert coarse.normalisation == "scan plane"
    assert abs(sectors[0] / sectors[1] - 1.0) > 1e-3   # the sector sum depends on it


def test_field_unit_changes_only_the_map_librarys_scale(method, small_scan):
    _, grid, ex, ey = small_scan
    maps = []
    for unit in ("raw", "V/m"):
        with session_for(method, grid, ex, ey, field_unit=unit,
                         defaults="library") as session:
            maps.append(session.far_field(THETA_COUNT, PHI_COUNT, normalisation="sector",
                                          library_outputs=True))
    raw, physical = maps
    offset = {"pw": 20 * math.log10(300 * 1.2343032249210577), "srm": 51.5236}[method]
    assert (raw.raw["radiated_power_dbm"] - physical.raw["radiated_power_dbm"]
            == pytest.approx(offset, abs=2e-3))
    # With V/m the library's own sector power is the physical one.
    assert physical.raw["radiated_power_dbm"] == pytest.approx(physical.radiated_power_dbm,
                                                                abs=2e-3)
    assert raw.radiated_power == physical.radiated_power
    assert np.allclose(raw.raw["directivity"], physical.raw["directivity"], atol=1e-3)


def test_amplitude_and_phase_input_equals_complex_input(method, small_scan):
    _, grid, ex, ey = small_scan
    with session_for(method, grid, ex, ey, defaults="library") as session:
        complex_map = session.far_field(THETA_COUNT, PHI_COUNT)
        session.set_near_field(amplitude_x=np.abs(ex), phase_x=np.angle(ex),
                               amplitude_y=np.abs(ey), phase_y=np.angle(ey), frequency=FREQUENCY)
        polar_map = session.far_field(THETA_COUNT, PHI_COUNT)
    assert relative_error(polar_map.e_theta, complex_map.e_theta) < 1e-12
    assert relative_error(polar_map.e_phi, complex_map.e_phi) < 1e-12


def test_phases_refer_to_the_scan_coordinates(method):
    # The same array moved by (a, b) and scanned on a grid moved with it: the
    # scan's samples are the same numbers, so only the origin tells the
    # session where they are. The far field must be that of the centred scan
    # times exp(+j k (u a + v b)), to rounding, and near the moved array's
    # exact far field (to the truncation of this small scan).
    shift = np.array([2.3, -1.6]) * WAVELENGTH
    base = synth.planar_array(FREQUENCY, 3, 3, polarisation=30.0, taper="cosine")
    moved = synth.DipoleArray(FREQUENCY, base.positions + np.append(shift, 0.0), base.moments)
    grid = ScanGrid(41, 39, WAVELENGTH / 2, WAVELENGTH / 2, WAVELENGTH)
    ex, ey = base.scan(grid)
    origin = (grid.x[0] + shift[0], grid.y[0] + shift[1])
    with session_for(method, grid, ex, ey, origin=origin) as session:
        far = session.far_field(41, 37, theta_range=(-30.0, 30.0))
    with Session(method) as session:
        # A file's coordinates give the origin (NearFieldMeasurement.x0, y0).
        data = NearFieldMeasurement.from_grid(grid, ex, ey, FREQUENCY)
        data.x0, data.y0 = origin
        session.load(data)
        assert session.origin == pytest.approx(origin)
        loaded = session.far_field(41, 37, theta_range=(-30.0, 30.0))
    assert relative_error(loaded.e_theta, far.e_theta) < 1e-12
    with session_for(method, grid, ex, ey) as session:
        centred = session.far_field(41, 37, theta_range=(-30.0, 30.0))
    t, p = np.meshgrid(np.radians(far.theta), np.radians(far.phi), indexing="ij")
    k = moved.wavenumber / 1000.0   # per mm
    phase = np.exp(1j * k * np.sin(t) * (np.cos(p) * shift[0] + np.sin(p) * shift[1]))
    exact = moved.far_field(t, p)
    for got, plain, want in zip((far.e_theta, far.e_phi), (centred.e_theta, centred.e_phi),
                                exact):
        assert relative_error(got, plain * phase) < 1e-9
        assert relative_error(got, want) < 1e-2
        assert relative_error(plain, want) > 0.5   # the shift is visible


def test_a_scan_running_backwards_gives_the_same_far_field(method, small_scan):
    _, grid, ex, ey = small_scan
    with session_for(method, grid, ex, ey) as session:
        forward = session.far_field(THETA_COUNT, PHI_COUNT)
        session.set_grid(grid.count_x, grid.count_y, -grid.step_x, -grid.step_y,
                         grid.scan_distance, origin=(grid.x[-1], grid.y[-1]))
        session.set_near_field(ex[::-1, ::-1], ey[::-1, ::-1], frequency=FREQUENCY)
        backward = session.far_field(THETA_COUNT, PHI_COUNT)
        plane = session.aperture_field(grid.scan_distance, math.inf)
    assert relative_error(backward.e_theta, forward.e_theta) < 1e-9
    assert relative_error(backward.e_phi, forward.e_phi) < 1e-9
    # The propagated field comes back in the caller's order and coordinates.
    assert plane.x[0] == pytest.approx(grid.x[-1]) and plane.y[0] == pytest.approx(grid.y[-1])
    if method == "pw":   # the scan itself, sample for sample
        assert relative_error(plane.ex, ex[::-1, ::-1]) < 1e-9


def test_cut_is_the_map_column_as_gain(method, small_scan):
    _, grid, ex, ey = small_scan
    with session_for(method, grid, ex, ey) as session:
        far = session.far_field(THETA_COUNT, PHI_COUNT, reference_polarisation=30.0)
        j = 4
        cut = session.cut(far.phi[j], THETA_COUNT, far.radiated_power_dbm, 30.0)
        listed = session.directions(far.theta[:, None], far.phi[None, [j, 0]])
    assert listed[0].shape == (THETA_COUNT, 2)
    assert relative_error(listed[0], far.e_theta[:, [j, 0]]) < 1e-12
    assert relative_error(listed[1], far.e_phi[:, [j, 0]]) < 1e-12
    assert np.allclose(cut.theta, far.theta, atol=1e-9)
    assert relative_error(cut.e_theta, far.e_theta[:, j]) < 1e-12
    for name in ("directivity", "directivity_theta", "directivity_phi", "directivity_rhcp",
                 "directivity_lhcp", "co", "cross", "axial_ratio_db", "tilt"):
        assert np.allclose(getattr(cut, name), getattr(far, name)[:, j], atol=1e-6), name


def test_cut_beyond_180_degrees_is_the_reversed_cut(method, small_scan):
    _, grid, ex, ey = small_scan
    with session_for(method, grid, ex, ey, defaults="library") as session:
        near = session.cut(17.0, 21, 20.0)
        far = session.cut(197.0, 21, 20.0)
        negative = session.cut(-163.0, 21, 20.0)
        raw = session.cut(197.0, 21, 20.0, library_outputs=True).raw
    assert (near.phi, far.phi, negative.phi) == (17.0, 197.0, -163.0)
    for cut in (far, negative):
        assert np.allclose(cut.gain, near.gain[::-1], atol=1e-9)
        assert np.allclose(cut.directivity_rhcp, near.directivity_rhcp[::-1], atol=1e-9)
    assert np.allclose(raw["directivity"], far.gain, atol=0.01)


def test_a_cut_after_a_new_field_radiates_that_field(method, small_scan):
    # The sources of the old field must never be radiated for the new one.
    antenna, grid, ex, ey = small_scan
    other = synth.planar_array(FREQUENCY, 2, 1, polarisation=-60.0, steer_theta=30.0)
    ex2, ey2 = other.scan(grid)
    with session_for(method, grid, ex2, ey2) as fresh:
        expected = fresh.cut(0.0, 21, 20.0, library_outputs=True)
    with session_for(method, grid, ex, ey) as session:
        session.far_field(THETA_COUNT, PHI_COUNT, library_outputs=True)
        session.set_near_field(ex2, ey2, frequency=FREQUENCY)
        cut = session.cut(0.0, 21, 20.0, library_outputs=True)
    assert relative_error(cut.e_theta, expected.e_theta) < 1e-12
    assert np.allclose(cut.raw["directivity"], expected.raw["directivity"], atol=1e-4)


def test_reconstruction_reports_its_iterations_and_residuals(small_scan):
    _, grid, ex, ey = small_scan
    with session_for("srm", grid, ex, ey, defaults="library") as session:
        far = session.far_field(THETA_COUNT, PHI_COUNT)
        run = far.reconstruction
        assert run.iterations >= 3 and len(run.residuals_percent) == run.iterations
        assert run.final_residual_percent == run.residuals_percent[-1]
        assert np.all(np.diff(run.residuals_percent[:3]) < 0)
        sx, sy = session.sources()
        assert sx.shape == (grid.count_y, grid.count_x) and np.any(sy)
    with session_for("srm", grid, ex, ey, maximum_iterations=2) as session:
        assert session.reconstruction.iterations == 2
    with session_for("pw", grid, ex, ey) as session:
        assert session.far_field(THETA_COUNT, PHI_COUNT).reconstruction is None
        with pytest.raises(TavrelError, match="no sources"):
            session.sources()


def test_source_region_confines_the_sessions_sources(small_scan):
    """Session.set_source_region: sources outside the rectangle (mm, the
    scan's coordinates) are zero; None restores the unconfined
    reconstruction bit for bit; mistakes are clear."""
    _, grid, ex, ey = small_scan
    with session_for("srm", grid, ex, ey, defaults="library") as session:
        free = session.sources()
        session.set_source_region((-20.0, 20.0, -15.0, 15.0))
        sx, sy = session.sources()
        x, y = grid.x, grid.y
        outside = (np.abs(x)[None, :] > 20.0) | (np.abs(y)[:, None] > 15.0)
        assert np.all(sx[outside] == 0) and np.all(sy[outside] == 0) and np.any(sx[~outside])
        session.set_source_region(None)
        again = session.sources()
        assert all(np.array_equal(a, b) for a, b in zip(free, again))
        with pytest.raises(ValueError, match="at most its maximum"):
            session.set_source_region((20.0, -20.0, -15.0, 15.0))
        with pytest.raises(ValueError, match="start must be"):
            session.set_source_region(None, start="middle")
        session.set_source_region((100.0, 120.0, -15.0, 15.0))
        with pytest.raises(TavrelError, match="source region"):
            session.sources()
    with session_for("pw", grid, ex, ey) as session:
        with pytest.raises(TavrelError, match="source reconstruction"):
            session.set_source_region((-20.0, 20.0, -15.0, 15.0))


@pytest.mark.parametrize("reflection", [-10.0, -30.0, None])
def test_parameters_are_physical_in_either_library(method, small_scan, reflection):
    _, grid, ex, ey = small_scan
    with session_for(method, grid, ex, ey) as session:
        far = session.far_field(THETA_COUNT, PHI_COUNT)
        figures = session.parameters(far, far.radiated_power_dbm, reflection)
    accepted = 1.0 - (0.0 if reflection is None else 10 ** (reflection / 10))
    peak = far.directivity.max()
    assert figures.total_efficiency == pytest.approx(1.0, abs=1e-5)
    assert figures.radiation_efficiency == pytest.approx(1.0 / accepted, rel=1e-5)
    assert figures.realized_gain == pytest.approx(peak, abs=1e-4)
    assert figures.gain == pytest.approx(peak - 10 * math.log10(accepted), abs=1e-4)
    assert figures.eirp == pytest.approx(far.radiated_power_dbm + figures.gain, abs=1e-4)


@pytest.fixture
def session(method, small_scan):
    _, grid, ex, ey = small_scan
    with session_for(method, grid, ex, ey) as s:
        yield s


@pytest.mark.parametrize("call, error, message", [
    (lambda s, ex: s.set_near_field(ex.T, ex.T, frequency=FREQUENCY), ValueError,
     r"ex has shape \(11, 9\); the grid needs \(count_y, count_x\) = \(9, 11\)"),
    (lambda s, ex: s.set_near_field(ex, ex.astype(str), frequency=FREQUENCY), TypeError,
     "ey must be a numeric array"),
    (lambda s, ex: s.set_near_field(ex, np.where(ex == ex[2, 3], np.nan, ex),
                                    frequency=FREQUENCY), ValueError,
     "ey holds a non-finite value at row 2, column 3"),
    (lambda s, ex: s.set_near_field(0 * ex, 0 * ex, frequency=FREQUENCY), ValueError,
     "zero everywhere"),
    (lambda s, ex: s.set_near_field(ex, ex, frequency=0.0), ValueError, "frequency"),
    (lambda s, ex: s.set_near_field(ex, ex, frequency=FREQUENCY, phase_x=ex.real), ValueError,
     "not a mixture"),
    (lambda s, ex: s.set_near_field(amplitude_x=-abs(ex), phase_x=ex.real, amplitude_y=abs(ex),
                                    phase_y=ex.real, frequency=FREQUENCY), ValueError,
     "amplitude_x must be non-negative"),
    (lambda s, ex: s.set_grid(1, 9, 15.0, 15.0, 60.0), ValueError, "count_x = 1 must be at least"),
    (lambda s, ex: s.set_grid(11.0, 9, 15.0, 15.0, 60.0), TypeError, "count_x must be an integer"),
    (lambda s, ex: s.set_grid(11, 9, 1e-50, 15.0, 60.0), ValueError, "rounds to 0"),
    (lambda s, ex: s.set_grid(11, 9, 15.0, 15.0, -1.0), ValueError,
     "scan_distance = -1.0 must be positive"),
    (lambda s, ex: s.set_grid(11, 9, 15.0, 15.0, 60.0, origin=(0.0,)), ValueError,
     "origin must be the pair"),
    (lambda s, ex: s.far_field(1, 181), ValueError, "theta_count = 1"),
    (lambda s, ex: s.far_field(161, 181, normalisation="peak"), ValueError, "normalisation"),
    (lambda s, ex: s.far_field(161, 181, theta_range=(-95.0, 80.0)), ValueError,
     r"within \[-90, 90\]"),
    (lambda s, ex: s.far_field(161, 70000, library_outputs=True), ValueError,
     "phi_count = 70000 is outside 2..65535"),
    (lambda s, ex: s.far_field(161, 181, phi_range=(0.0, 90.0), library_outputs=True),
     ValueError, "on its own grid only"),
    (lambda s, ex: s.cut(float("inf")), ValueError, "phi = inf must be finite"),
    (lambda s, ex: s.directions([95.0], [0.0]), ValueError, "theta must lie within"),
    (lambda s, ex: s.aperture_field(-1.0), ValueError, "z = -1.0 must be >= 0"),
    (lambda s, ex: s.parameters(None, 30.0), TypeError, "must be the result of"),
])
def test_bad_arguments_get_a_precise_message(session, small_scan, call, error, message):
    with pytest.raises(error, match=message):
        call(session, small_scan[2])


def test_calls_out_of_order_or_after_close_raise_tavrel_error(method, small_scan):
    _, grid, ex, ey = small_scan
    session = Session(method)
    with pytest.raises(TavrelError, match="set_near_field failed: no grid yet"):
        session.set_near_field(ex, ey, frequency=FREQUENCY)
    session.set_grid(grid.count_x, grid.count_y, grid.step_x, grid.step_y, grid.scan_distance)
    with pytest.raises(TavrelError, match="far_field failed: no near field"):
        session.far_field()
    session.set_near_field(ex, ey, frequency=FREQUENCY)
    session.set_grid(grid.count_x + 1, grid.count_y, grid.step_x, grid.step_y, 60.0)
    with pytest.raises(TavrelError, match="no near field for the current grid"):
        session.cut(0.0)
    session.close()
    session.close()
    assert session.closed
    with pytest.raises(TavrelError, match="far_field failed: the session is closed") as caught:
        session.far_field()
    assert caught.value.call == "far_field"


def test_a_refused_library_call_names_the_call_and_the_librarys_reason(method):
    # 2^31 x 2^31 samples of 16-byte values do not fit 64 bits of bytes.
    with Session(method) as session:
        with pytest.raises(TavrelError) as caught:
            session.set_grid(2 ** 31, 2 ** 31, 1.0, 1.0, 10.0)
        assert caught.value.call == "tavrelFieldSetGrid"
        assert "status %d" % -5 in str(caught.value)
        assert session.grid is None


def test_parameters_refuse_another_methods_map(small_scan):
    _, grid, ex, ey = small_scan
    with session_for("pw", grid, ex, ey) as session:
        far = session.far_field(THETA_COUNT, PHI_COUNT)
        with pytest.raises(ValueError, match="must be negative"):
            session.parameters(far, 30.0, 0.0)
    far.method = "srm"
    with session_for("pw", grid, ex, ey) as session, pytest.raises(ValueError, match="tavrel_pw"):
        session.parameters(far, 30.0)


@pytest.mark.parametrize("options, error, message", [
    (dict(threads=-1), ValueError, r"threads = -1 is refused: .*\(status -4\)"),
    (dict(maximum_iterations=0), ValueError, "maximum_iterations = 0 is refused"),
    (dict(residual_target=float("nan")), ValueError, "residual_target = nan is refused"),
    (dict(stagnation_limit="small"), TypeError, "stagnation_limit must be a number"),
])
def test_solver_and_thread_options_are_checked(options, error, message):
    with pytest.raises(error, match=message):
        Session("srm", **options)


def test_context_manager_closes_on_error(method):
    with pytest.raises(KeyError):
        with Session(method) as session:
            raise KeyError("boom")
    assert session.closed


def test_the_field_library_is_found_where_the_map_libraries_are(tmp_path):
    # The search itself: test_library_search.py.
    assert field_native.library_path() == native.find_library("libtavrel_field.so")
    assert field_native.library_path(tmp_path) == tmp_path / "libtavrel_field.so"
    with pytest.raises(ValueError, match="method must be 'pw' or 'srm'"):
        Session("fft")
    # A session given the map library's file takes the field library beside it.
    folder = native.library_path("pw").parent
    with Session("pw", library=folder / "libtavrel_pw.so") as session:
        assert not session.closed
    with pytest.raises(TavrelError, match=r"no such file .*libtavrel_field\.so"):
        (tmp_path / "libtavrel_pw.so").symlink_to(native.library_path("pw").resolve())
        Session("pw", library=tmp_path / "libtavrel_pw.so")


def test_a_file_that_is_not_a_library_is_refused(tmp_path):
    fake = tmp_path / "libtavrel_pw.so"
    fake.write_text("not a shared object")
    with pytest.raises(TavrelError, match="dynamic loader refused it"):
        tavrel.load_library("pw", fake)
    (tmp_path / "libtavrel_field.so").write_text("not one either")
    with pytest.raises(TavrelError, match="dynamic loader refused it"):
        field_native.load_library(tmp_path)


@pytest.mark.parametrize("method", ["pw", "srm"])
def test_set_probe_corrects_both_methods_in_the_field_library(method):
    """A cosine 8 x 8 array recorded by a dipole pair: Session's far field is
    the exact one within a hundredth of a dB once the pair is given (a
    quarter of a dB off without it), by either method (the source
    reconstruction with the probe inside its operator); "ideal" undoes it
    bit for bit. The reconstruction fits until the residual no longer falls
    (the specified rule's 0.1 % residual leaves 0.014 dB)."""
    from tavrel import probe
    antenna = synth.planar_array(FREQUENCY, 8, 8, taper="cosine")
    grid = ScanGrid(41, 41, WAVELENGTH / 2, WAVELENGTH / 2, 3 * WAVELENGTH)
    pair = probe.dipole_pair(FREQUENCY, 0.4)
    vx, vy = synth.probe_scan(antenna, grid, pair)
    theta, phi = np.linspace(0, 50, 11), np.linspace(0, 180, 7)
    t, p = np.meshgrid(theta, phi, indexing="ij")
    exact = antenna.far_field(np.radians(t), np.radians(p))
    exact_db = 10 * np.log10(np.abs(exact[0]) ** 2 + np.abs(exact[1]) ** 2)
    rule = {"srm": "no-longer-falls"}.get(method)
    with Session(method, stopping_rule=rule) as session:
        session.set_grid(grid.count_x, grid.count_y, grid.step_x, grid.step_y,
                         grid.scan_distance)
        session.set_near_field(vx, vy, frequency=FREQUENCY)

        def error():
            e_theta, e_phi = session.directions(t, p)
            got = 10 * np.log10(np.abs(e_theta) ** 2 + np.abs(e_phi) ** 2)
            return np.sqrt(np.mean((got - exact_db)[exact_db > exact_db.max() - 30] ** 2))

        uncorrected = session.directions(t, p)
        before = error()
        session.set_probe(pair)
        after = error()
        session.set_probe("ideal")
        undone = session.directions(t, p)
    assert before > 0.1 and after < 0.01
    np.testing.assert_array_equal(undone[0], uncorrected[0])
    np.testing.assert_array_equal(undone[1], uncorrected[1])


def test_stopping_rules_reach_the_field_library():
    """Noise 30 dB below the peak sample: the discrepancy rule with the
    estimated noise stops where the noise begins and reports it; the
    specified rule fits much of the noise; a wrong rule name is refused."""
    from tavrel import scan_validity
    antenna = synth.planar_array(FREQUENCY, 12, 12, taper="cosine")
    grid = ScanGrid(35, 35, WAVELENGTH / 2, WAVELENGTH / 2, 3 * WAVELENGTH)
    ex, ey = antenna.scan(grid)
    peak = max(np.abs(ex).max(), np.abs(ey).max())
    rng = np.random.default_rng(3)
    sigma = peak * 10 ** (-30 / 20) / math.sqrt(2)
    ex = ex + sigma * (rng.normal(size=ex.shape) + 1j * rng.normal(size=ex.shape))
    ey = ey + sigma * (rng.normal(size=ey.shape) + 1j * rng.normal(size=ey.shape))
    noise, _ = scan_validity.estimate_noise(ex, ey, grid.step_x, grid.step_y,
                                            grid.scan_distance, FREQUENCY)
    reports = {}
    for rule, level in (("specified", None), ("discrepancy", noise),
                        ("no-longer-falls", None)):
        with Session("srm", stopping_rule=rule, noise_level=level) as session:
            session.set_grid(grid.count_x, grid.count_y, grid.step_x, grid.step_y,
                             grid.scan_distance)
            session.set_near_field(ex, ey, frequency=FREQUENCY)
            session.directions(0.0, 0.0)
            reports[rule] = session.reconstruction
    assert reports["discrepancy"].stop_reason.startswith("discrepancy")
    assert reports["no-longer-falls"].stop_reason.startswith("the residual no longer falls")
    assert reports["discrepancy"].iterations < reports["specified"].iterations
    assert reports["discrepancy"].final_residual_percent > \
        reports["specified"].final_residual_percent
    assert reports["discrepancy"].as_dict()["stop_reason"] == reports["discrepancy"].stop_reason
    with pytest.raises(ValueError, match="stopping_rule must be one of"):
        Session("srm", stopping_rule="tikhonov")
