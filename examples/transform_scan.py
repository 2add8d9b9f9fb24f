"""Transform one planar scan with both methods and print the peak directivity.

    PYTHONPATH=python /usr/bin/python3 examples/transform_scan.py

The scan is synthesised: the exact near field (all near-zone terms) of a
6 x 6 array of x-directed dipoles at 10 GHz, half a wavelength apart, its
beam steered to theta = 20 degrees in the plane phi = 0, sampled 41 x 41 at
half a wavelength, three wavelengths in front. A measured file goes the
same way through `session.load(measurement)` (docs/python_and_cli.md).

Only the public package is used: tavrel.Session takes the grid in mm and
the complex Ex, Ey of shape (count_y, count_x); far_field() returns the
complex E_theta, E_phi and every pattern derived from them, angles in
degrees.
"""

import sys

import numpy as np

import tavrel

FREQUENCY = 10e9                      # Hz
WAVELENGTH = 3e11 / FREQUENCY         # mm, with the libraries' c = 3e8 m/s
STEER_DEG = 20.0


def synthesise_scan(count=41, elements=6, distance=3 * WAVELENGTH):
    """(ex, ey, count, step_mm, distance_mm) of the steered dipole array."""
    step = WAVELENGTH / 2
    axis = (np.arange(count) - (count - 1) / 2) * step
    x, y = np.meshgrid(axis, axis)                       # [y, x], x fastest
    k = 2 * np.pi / WAVELENGTH
    positions = (np.arange(elements) - (elements - 1) / 2) * WAVELENGTH / 2
    ex = np.zeros(x.shape, complex)
    ey = np.zeros(x.shape, complex)
    for xn in positions:
        # The phase that steers the beam to STEER_DEG in the x-z plane.
        excitation = np.exp(-1j * k * xn * np.sin(np.radians(STEER_DEG)))
        for yn in positions:
            rx, ry, rz = x - xn, y - yn, distance
            r = np.sqrt(rx ** 2 + ry ** 2 + rz ** 2)
            nx, ny = rx / r, ry / r
            near = 1 / (k * r) ** 2 + 1j / (k * r)
            wave = excitation * np.exp(-1j * k * r) / r   # time exp(+j omega t)
            ex += wave * ((1 - nx * nx) + (3 * nx * nx - 1) * near)
            ey += wave * (-nx * ny + 3 * nx * ny * near)
    return ex, ey, count, step, distance


def main():
    ex, ey, count, step, distance = synthesise_scan()
    peaks = {}
    for method in ("pw", "srm"):
        with tavrel.Session(method) as session:
            session.set_grid(count, count, step, step, distance)
            session.set_near_field(ex, ey, frequency=FREQUENCY)
            far = session.far_field(161, 181)
        value, theta, phi = far.peak()
        peaks[method] = value
        line = ("%-3s peak directivity %.2f dBi at theta %.1f deg, phi %.1f deg, "
                "radiated power %.3g W" % (method, value, theta, phi, far.radiated_power))
        if far.reconstruction is not None:
            line += ", %d iterations" % far.reconstruction.iterations
        print(line)
    # Both methods see the same beam on a well-sampled scan.
    if abs(peaks["pw"] - peaks["srm"]) > 0.5:
        print("the methods' peaks differ by %.2f dB" % (peaks["pw"] - peaks["srm"]),
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
