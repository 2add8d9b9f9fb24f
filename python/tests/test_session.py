"""The session wrapper against the C interface, and its error paths."""

import ctypes
import math

import numpy as np
import pytest

import tavrel
from tavrel import Session, TavrelError, conventions, native

from conftest import FREQUENCY, session_for

THETA_COUNT, PHI_COUNT = 17, 13  # unequal, so that a transposed map shows


def raw_far_field(method, grid, ex, ey, scale):
    """tavrelGetFarField called directly, fed as the wrapper documents it."""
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


def test_far_field_matches_the_c_interface_element_by_element(method, small_scan):
    _, grid, ex, ey = small_scan
    scale = conventions.convention(method).amplitude_scale
    maps, sense, theta, phi, power = raw_far_field(method, grid, ex, ey, scale)
    with session_for(method, grid, ex, ey) as session:
        far = session.far_field(THETA_COUNT, PHI_COUNT)
    assert far.shape == (THETA_COUNT, PHI_COUNT)
    assert np.array_equal(far.theta, theta.astype(float))
    assert np.array_equal(far.phi, phi.astype(float))
    assert far.theta_deg[[0, -1]] == pytest.approx([-80.0, 80.0], abs=1e-5)
    assert far.phi_deg[[0, -1]] == pytest.approx([0.0, 180.0], abs=1e-5)
    # Both libraries give the same bits for the same inputs, whatever their
    # thread counts: the wrapper must hand them on unchanged.
    assert far.radiated_power_dbm == power
    names = ("directivity", "directivity1", "directivity2", "circular_plus", "circular_minus",
             "axial_ratio")
    for name, flat in zip(names, maps):
        # Element i * phiCount + j is theta sample i, phi sample j.
        assert np.array_equal(far.raw[name], flat.reshape(THETA_COUNT, PHI_COUNT),
                              equal_nan=True), name
    assert np.array_equal(far.raw["rotation_sense"], sense.reshape(THETA_COUNT, PHI_COUNT))
    # The physical components are the library's, named.
    assert np.array_equal(far.directivity_phi, far.raw["directivity1"].astype(float))
    assert np.array_equal(far.directivity_theta, far.raw["directivity2"].astype(float))


def test_amplitude_and_phase_input_equals_complex_input(method, small_scan):
    _, grid, ex, ey = small_scan
    with session_for(method, grid, ex, ey) as session:
        complex_map = session.far_field(THETA_COUNT, PHI_COUNT)
        session.set_near_field(amplitude_x=np.abs(ex), phase_x=np.angle(ex),
                               amplitude_y=np.abs(ey), phase_y=np.angle(ey), frequency=FREQUENCY)
        polar_map = session.far_field(THETA_COUNT, PHI_COUNT)
    assert np.allclose(complex_map.directivity, polar_map.directivity, atol=1e-4)


def test_field_unit_scales_the_powers_by_the_library_offset(method, small_scan):
    _, grid, ex, ey = small_scan
    with session_for(method, grid, ex, ey, field_unit="raw") as session:
        raw = session.far_field(THETA_COUNT, PHI_COUNT)
    with session_for(method, grid, ex, ey) as session:
        physical = session.far_field(THETA_COUNT, PHI_COUNT)
    offset = {"pw": 20 * math.log10(300 * 1.2343032249210577), "srm": 51.5236}[method]
    assert raw.radiated_power_dbm - physical.radiated_power_dbm == pytest.approx(offset, abs=2e-3)
    assert np.allclose(raw.directivity, physical.directivity, atol=1e-3)


def test_cut_at_a_map_column_is_that_column_as_gain(method, small_scan):
    _, grid, ex, ey = small_scan
    with session_for(method, grid, ex, ey) as session:
        far = session.far_field(THETA_COUNT, PHI_COUNT, reference_polarisation=30.0)
        j = 4
        cut = session.cut(far.phi[j], THETA_COUNT, far.radiated_power_dbm, 30.0)
    assert np.allclose(cut.theta, far.theta, atol=1e-6)
    for name in ("directivity", "directivity_theta", "directivity_phi", "directivity_rhcp",
                 "directivity_lhcp", "co", "cross"):
        assert np.allclose(getattr(cut, name), getattr(far, name)[:, j], atol=0.01), name
    assert np.allclose(cut.axial_ratio_db, far.axial_ratio_db[:, j], rtol=1e-3, atol=1e-3)


def test_cut_beyond_pi_is_the_reversed_cut(method, small_scan):
    _, grid, ex, ey = small_scan
    with session_for(method, grid, ex, ey) as session:
        session.far_field(THETA_COUNT, PHI_COUNT)
        near = session.cut(0.3, 21, 20.0)
        far = session.cut(0.3 + math.pi, 21, 20.0)
        half_turn = session.cut(math.pi, 21, 20.0)   # tavrel_srm refuses pi itself
        zero = session.cut(0.0, 21, 20.0)
    assert np.allclose(far.theta_deg, -near.theta_deg[::-1], atol=1e-4)
    assert np.allclose(far.gain, near.gain[::-1], atol=0.01)
    assert np.allclose(half_turn.gain, zero.gain[::-1], atol=0.01)
    assert np.allclose(far.directivity_rhcp, near.directivity_rhcp[::-1], atol=0.01)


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
    (lambda s, ex: s.set_grid(70000, 9, 15.0, 15.0, 60.0), ValueError,
     "count_x = 70000 is outside 2..65535"),
    (lambda s, ex: s.set_grid(1, 9, 15.0, 15.0, 60.0), ValueError, "count_x = 1"),
    (lambda s, ex: s.set_grid(11.0, 9, 15.0, 15.0, 60.0), TypeError, "count_x must be an integer"),
    (lambda s, ex: s.set_grid(11, 9, 1e-50, 15.0, 60.0), ValueError, "rounds to 0"),
    (lambda s, ex: s.set_grid(11, 9, 15.0, 15.0, -1.0), ValueError,
     "scan_distance = -1.0 must be positive"),
    (lambda s, ex: s.far_field(1, 181), ValueError, "theta_count = 1"),
    (lambda s, ex: s.far_field(161, 65536), ValueError, "phi_count = 65536"),
    (lambda s, ex: s.cut(float("inf")), ValueError, "phi = inf must be finite"),
    (lambda s, ex: s.parameters(None, 30.0), TypeError, "must be the result of"),
])
def test_bad_arguments_get_a_precise_message(session, small_scan, call, error, message):
    with pytest.raises(error, match=message):
        call(session, small_scan[2])


def test_calls_out_of_order_or_after_close_raise_tavrel_error(method, small_scan):
    _, grid, ex, ey = small_scan
    session = Session(method)
    with pytest.raises(TavrelError, match="tavrelSetNearField failed: no grid yet"):
        session.set_near_field(ex, ey, frequency=FREQUENCY)
    session.set_grid(grid.count_x, grid.count_y, grid.step_x, grid.step_y, grid.scan_distance)
    with pytest.raises(TavrelError, match="tavrelGetFarField failed: no near field"):
        session.far_field()
    session.set_near_field(ex, ey, frequency=FREQUENCY)
    if method == "srm":
        with pytest.raises(TavrelError, match="call far_field first"):
            session.cut(0.0)
    session.set_grid(grid.count_x + 1, grid.count_y, grid.step_x, grid.step_y, 60.0)
    with pytest.raises(TavrelError, match="no near field for the current grid"):
        session.far_field()
    session.close()
    session.close()
    assert session.closed and session.handle == 0
    with pytest.raises(TavrelError, match="tavrelGetFarField failed: the session is closed") as e:
        session.far_field()
    assert e.value.call == "tavrelGetFarField"


def test_parameters_refuse_another_librarys_map(small_scan):
    _, grid, ex, ey = small_scan
    with session_for("pw", grid, ex, ey) as session:
        far = session.far_field(THETA_COUNT, PHI_COUNT)
        with pytest.raises(ValueError, match="must be negative"):
            session.parameters(far, 30.0, 0.0)
    far.method = "srm"
    with session_for("pw", grid, ex, ey) as session, pytest.raises(ValueError, match="tavrel_srm"):
        session.parameters(far, 30.0)


def test_context_manager_closes_on_error(method):
    with pytest.raises(KeyError):
        with Session(method) as session:
            raise KeyError("boom")
    assert session.closed


class _Refusing:
    """Stands for a library whose far-field call returns -1."""

    def __init__(self, library):
        self._library = library

    def __getattr__(self, name):
        if name.startswith("tavrelGetFarField"):
            return lambda *arguments: -1
        return getattr(self._library, name)


def test_library_status_minus_one_names_call_and_cause(session):
    session._library = _Refusing(session._library)
    with pytest.raises(TavrelError) as caught:
        session.far_field(THETA_COUNT, PHI_COUNT)
    assert caught.value.call == "tavrelGetFarField"
    assert "rejected the session or ran out of memory (grid 11 x 9" in str(caught.value)
    session._library = session._library._library


def test_a_file_that_is_not_a_library_is_refused(tmp_path):
    fake = tmp_path / "libtavrel_pw.so"
    fake.write_text("not a shared object")
    with pytest.raises(TavrelError, match="dynamic loader refused it"):
        tavrel.load_library("pw", fake)
