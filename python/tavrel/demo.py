"""The demo: a 10 GHz dipole array with a known pattern, scanned, written to
a file, read back and transformed with both methods; every output and plot
is written, a table compares each method with the exact answer, and the
scan propagated back to the aperture shows the array's elements."""

import math
from pathlib import Path

import numpy as np

from . import synth
from .grid import ScanGrid
from .io import measurement
from .patterns import beam
from .plots import aperture, far_field as plot
from .session import Session
from .transform import transform, write_outputs

FREQUENCY = 10e9
SCAN_COUNT = 41
REFLECTION_DB = -20.0


def demo_antenna():
    """8 x 6 cosine-tapered array at lambda/2, 45-degree slant polarisation,
    beam steered to theta 20 degrees in the xz-plane."""
    return synth.steered_array(FREQUENCY, 8, 6, theta=20.0, phi=0.0, polarisation=45.0,
                               taper="cosine")


def _row(name, figures, power, seconds):
    def number(value, fmt):
        return (fmt % value) if value is not None else "-"
    return "%-6s %9s %8s %8s %9s %9s %10s %8s %8s" % (
        name, number(figures["peak_directivity_dbi"], "%.2f"),
        number(figures["beam_theta_deg"], "%.1f"), number(figures["beam_phi_deg"], "%.1f"),
        number(figures["beamwidth_phi0_deg"], "%.2f"),
        number(figures["beamwidth_phi90_deg"], "%.2f"), number(power, "%.2f"),
        number(seconds[0], "%.2f"), number(seconds[1], "%.2f"))


def run_demo(out, library=None, progress=True):
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    antenna = demo_antenna()
    wavelength = antenna.wavelength
    grid = ScanGrid(SCAN_COUNT, SCAN_COUNT, wavelength / 2, wavelength / 2, 3 * wavelength)
    ex, ey = antenna.scan(grid)
    scan_file = out / "scan.txt"
    measurement.write_measurement(scan_file, measurement.NearFieldMeasurement.from_grid(
        grid, ex, ey, FREQUENCY, antenna.name), phase="deg")
    data = measurement.read_measurement(scan_file)
    forward_power = antenna.sector_power(90.0)   # what the scan plane sees: the front half space
    input_power = 10.0 * math.log10(forward_power) + 30.0

    theta, phi = synth.library_grid()
    directions = np.meshgrid(theta, phi, indexing="ij")
    exact_map = synth.sector_directivity(antenna.intensity(*directions), theta, phi, "exact",
                                         forward_power)
    cut_theta = np.radians(np.linspace(-80.0, 80.0, 161))
    exact_cut = (np.degrees(cut_theta), 10.0 * np.log10(
        4.0 * math.pi * antenna.intensity(cut_theta, 0.0) / 10.0 ** ((input_power - 30.0) / 10.0)))

    print("tavrel demo: %s at %g GHz" % (antenna.name, FREQUENCY / 1e9))
    print("scan: %d x %d samples, %g mm apart (lambda/2), %g mm away (3 lambda); file %s"
          % (grid.count_x, grid.count_y, grid.step_x, grid.scan_distance, scan_file))
    from .scan_checks import scan_checks
    size = np.ptp(antenna.positions[:, :2], axis=0)
    checks = scan_checks(data, antenna_size=size)
    valid = checks.valid_angle["deg"]
    results = {}
    written = [scan_file]
    for method in ("pw", "srm"):
        result = transform(data, method, cut_phi_deg=0.0, input_power_dbm=input_power,
                           reflection_db=REFLECTION_DB, reference_polarisation=45.0,
                           library=library, progress=progress)
        results[method] = result
        written += write_outputs(result, out / method, exact=exact_map, exact_cut=exact_cut,
                                 extra=checks.summary("+jwt"), valid_angle_deg=valid)
    overview = plot.overview([results["pw"].far_field, results["srm"].far_field],
                             out / "overview.png", exact=exact_map, valid_angle_deg=valid,
                             title=antenna.name + ", 10 GHz, 41 x 41 scan at 3 lambda")
    written.append(overview)
    with Session("pw", library=library, progress=progress) as session:
        session.load(data)
        written += aperture.write_outputs(session.aperture_field(0.0), out / "aperture",
                                          "%s, pw" % scan_file.name)

    print()
    print("%-6s %9s %8s %8s %9s %9s %10s %8s %8s" % (
        "", "peak D", "beam th", "beam ph", "BW phi=0", "BW ph=90", "P_rad", "map", "cut"))
    print("%-6s %9s %8s %8s %9s %9s %10s %8s %8s" % (
        "", "dBi", "deg", "deg", "deg", "deg", "dBm", "s", "s"))
    print(_row("exact", beam.beam_summary(np.degrees(theta), np.degrees(phi), exact_map),
               input_power, (None, None)))
    for method, result in results.items():
        far = result.far_field
        print(_row(method, beam.beam_summary(far.theta_deg, far.phi_deg, far.directivity),
                   far.radiated_power_dbm,
                   (far.elapsed, result.cut.elapsed)))
    print()
    print("input power %.2f dBm (the exact power radiated forwards), reflection %g dB:"
          % (input_power, REFLECTION_DB))
    for method, result in results.items():
        p = result.parameters
        print("  %-4s gain %.2f dBi, realized gain %.2f dBi, EIRP %.2f dBm, efficiency %.4f "
              "total, %.4f radiation" % (method, p.gain, p.realized_gain, p.eirp,
                                         p.total_efficiency, p.radiation_efficiency))
    print()
    print("wrote %d files under %s, overview %s" % (len(written), out, overview))
    return results
