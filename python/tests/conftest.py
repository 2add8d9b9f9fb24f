import sys
from pathlib import Path

import numpy as np
import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from tavrel._native import field_native, native  # noqa: E402
from tavrel import synth  # noqa: E402
from tavrel.constants import wavelength_mm  # noqa: E402
from tavrel.grid import ScanGrid  # noqa: E402

FREQUENCY = 10e9
WAVELENGTH = wavelength_mm(FREQUENCY)


def pytest_configure(config):
    config.addinivalue_line("markers", "physics: transforms of exact fields at full scan size")


def _available(method):
    try:
        native.load_library(method)
        field_native.load_library()
        return True
    except Exception:
        return False


METHODS = [pytest.param(m, marks=pytest.mark.skipif(not _available(m), reason="libtavrel_%s or "
                                                    "libtavrel_field not built" % m))
           for m in ("pw", "srm")]


@pytest.fixture(params=METHODS)
def method(request):
    return request.param


@pytest.fixture(scope="session")
def small_scan():
    """A 2 x 2 slant-polarised array on an 11 x 9 scan: quick, and x and y
    parts correlated, so that a wrong sign of Ey would show."""
    antenna = synth.planar_array(FREQUENCY, 2, 2, polarisation=30.0)
    grid = ScanGrid(11, 9, WAVELENGTH / 2, WAVELENGTH / 2 * 1.1, 2 * WAVELENGTH)
    ex, ey = antenna.scan(grid)
    return antenna, grid, ex, ey


def session_for(method, grid, ex, ey, origin=None, **options):
    from tavrel import Session
    session = Session(method, **options)
    session.set_grid(grid.count_x, grid.count_y, grid.step_x, grid.step_y, grid.scan_distance,
                     origin)
    session.set_near_field(ex, ey, frequency=FREQUENCY)
    return session


def relative_error(got, exact, region=None):
    """Largest |got - exact| over region, relative to the largest |exact|."""
    region = np.ones(np.shape(exact), bool) if region is None else region
    return float(np.abs(np.asarray(got) - exact)[region].max() / np.abs(exact).max())


def exact_maps(antenna, theta, phi, rule, reference_deg=None):
    """The exact physical maps on the library grid, normalised with the
    library's discrete sector sum."""
    t, p = np.meshgrid(theta, phi, indexing="ij")
    e_theta, e_phi = antenna.far_field(t, p)
    total = np.abs(e_theta) ** 2 + np.abs(e_phi) ** 2
    d = synth.sector_directivity(total, theta, phi, rule)
    with np.errstate(divide="ignore"):
        def part(values):
            return d + 10.0 * np.log10(values / total)
        maps = {"directivity": d, "theta": part(np.abs(e_theta) ** 2),
                "phi": part(np.abs(e_phi) ** 2),
                "rhcp": part(np.abs(e_theta + 1j * e_phi) ** 2 / 2),
                "lhcp": part(np.abs(e_theta - 1j * e_phi) ** 2 / 2)}
        if reference_deg is not None:
            a = p - np.radians(reference_deg)
            maps["co"] = part(np.abs(np.cos(a) * e_theta - np.sin(a) * e_phi) ** 2)
            maps["cross"] = part(np.abs(np.sin(a) * e_theta + np.cos(a) * e_phi) ** 2)
    return maps
