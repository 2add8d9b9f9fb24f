"""Synthetic antennas with a known answer: arrays of elementary electric dipoles.

Every element is an elementary (Hertzian) electric dipole in the plane z = 0
with a complex current moment in ampere-metres. The near field is the exact
field of such dipoles, all three terms (1/R, 1/R^2 and 1/R^3), so a planar
scan of it is what an ideal probe would measure; the far field is the exact
limit of the same sum. Time dependence exp(+j omega t), as in the libraries:
a wave leaving the antenna goes as exp(-j k R).

Lengths are millimetres and the frequency is in hertz, as everywhere in the
package; fields are volts per metre, far fields are r * E * exp(+j k r) in
volts, intensities watts per steradian. The speed of light is the libraries'
3e8 m/s, so that both sides agree on the wavelength.
"""

import math

import numpy as np

# The constants and the scan grid are defined in constants and grid; synth
# uses them and keeps their names for scripts that write synth.ScanGrid.
from .constants import (FREE_SPACE_IMPEDANCE, SECTOR_LIMIT_DEG,  # noqa: F401
                        SPEED_OF_LIGHT, wavelength_mm)
from .grid import ScanGrid  # noqa: F401


def library_grid(theta_count=161, phi_count=181):
    """The direction grid of a far-field map in radians: signed theta from -80
    to +80 degrees and phi from 0 to 180 degrees, both ends included."""
    theta = np.radians(np.linspace(-SECTOR_LIMIT_DEG, SECTOR_LIMIT_DEG, theta_count))
    phi = np.radians(np.linspace(0.0, 180.0, phi_count))
    return theta, phi


def unit_vectors(theta, phi):
    """r, theta and phi unit vectors (each a tuple of three arrays) of the
    directions (theta, phi), broadcast together. A negative theta is the
    direction of +|theta| at phi + 180 degrees; its theta and phi unit vectors
    are both the negatives of those of that direction, which changes no
    magnitude, hand or axis of the polarisation ellipse."""
    theta, phi = np.broadcast_arrays(np.asarray(theta, float), np.asarray(phi, float))
    st, ct, sp, cp = np.sin(theta), np.cos(theta), np.sin(phi), np.cos(phi)
    r = (st * cp, st * sp, ct)
    t = (ct * cp, ct * sp, -st)
    p = (-sp, cp, np.zeros_like(theta))
    return r, t, p


class DipoleArray:
    """Elementary electric dipoles at `positions` (mm, shape (M, 2) or (M, 3),
    z = 0 unless given) with current moments `moments` (A m, complex, shape
    (M, 3)), radiating at `frequency` (Hz)."""

    def __init__(self, frequency, positions, moments, name="dipole array"):
        positions = np.atleast_2d(np.asarray(positions, dtype=float))
        if positions.shape[1] == 2:
            positions = np.column_stack([positions, np.zeros(len(positions))])
        moments = np.atleast_2d(np.asarray(moments, dtype=complex))
        if positions.shape[1] != 3 or moments.shape != positions.shape:
            raise ValueError("DipoleArray: positions must be (M, 2) or (M, 3) and "
                             "moments (M, 3); got %s and %s"
                             % (positions.shape, moments.shape))
        if not (math.isfinite(frequency) and frequency > 0):
            raise ValueError("DipoleArray: frequency must be a positive number of hertz")
        self.frequency = float(frequency)
        self.positions = positions
        self.moments = moments
        self.name = name

    @property
    def wavenumber(self):
        """k in radians per metre."""
        return 2.0 * math.pi * self.frequency / SPEED_OF_LIGHT

    @property
    def wavelength(self):
        """Wavelength in mm."""
        return wavelength_mm(self.frequency)

    def field(self, x, y, z):
        """The exact electric field (Ex, Ey, Ez) in V/m at points given in mm
        (arrays broadcast together)."""
        x, y, z = np.broadcast_arrays(*(np.asarray(v, dtype=float) / 1000.0 for v in (x, y, z)))
        k = self.wavenumber
        prefactor = -1j * k * FREE_SPACE_IMPEDANCE / (4.0 * math.pi)
        e = [np.zeros(x.shape, complex) for _ in range(3)]
        for (px, py, pz), m in zip(self.positions / 1000.0, self.moments):
            dx, dy, dz = x - px, y - py, z - pz
            r = np.sqrt(dx * dx + dy * dy + dz * dz)
            kr = k * r
            # Transverse and radial weights of the exact dipole field.
            a = 1.0 - 1j / kr - 1.0 / kr ** 2
            b = 1.0 - 3j / kr - 3.0 / kr ** 2
            g = prefactor * np.exp(-1j * kr) / r
            m_dot_r = (m[0] * dx + m[1] * dy + m[2] * dz) / r
            for axis, d in enumerate((dx, dy, dz)):
                e[axis] += g * (a * m[axis] - b * m_dot_r * d / r)
        return tuple(e)

    def scan(self, grid):
        """Ex and Ey on a scan grid, each of shape (count_y, count_x)."""
        gx, gy = grid.mesh()
        ex, ey, _ = self.field(gx, gy, np.full_like(gx, grid.scan_distance))
        return ex, ey

    def far_field(self, theta, phi):
        """(E_theta, E_phi) of r E exp(+j k r) in volts, exact, at the
        directions (theta, phi) in radians (arrays broadcast together)."""
        r, t, p = unit_vectors(theta, phi)
        k = self.wavenumber
        prefactor = -1j * k * FREE_SPACE_IMPEDANCE / (4.0 * math.pi)
        pos = self.positions / 1000.0
        # Radiation vector: the moments weighted with the path phase of each element.
        phase = np.exp(1j * k * (np.multiply.outer(r[0], pos[:, 0])
                                 + np.multiply.outer(r[1], pos[:, 1])
                                 + np.multiply.outer(r[2], pos[:, 2])))
        n = [phase @ self.moments[:, axis] for axis in range(3)]
        e_theta = prefactor * (n[0] * t[0] + n[1] * t[1] + n[2] * t[2])
        e_phi = prefactor * (n[0] * p[0] + n[1] * p[1] + n[2] * p[2])
        return e_theta, e_phi

    def intensity(self, theta, phi):
        """Radiation intensity in W/sr."""
        e_theta, e_phi = self.far_field(theta, phi)
        return (np.abs(e_theta) ** 2 + np.abs(e_phi) ** 2) / (2.0 * FREE_SPACE_IMPEDANCE)

    def sector_power(self, theta_limit_deg=SECTOR_LIMIT_DEG, resolution=None):
        """Power in watts radiated into the cone |theta| <= theta_limit_deg
        around +z, by Gauss-Legendre quadrature in theta and the (spectrally
        accurate) periodic trapezoidal rule in phi."""
        size = np.ptp(self.positions[:, :2], axis=0).max() / self.wavelength
        n_theta = resolution or int(48 + 24 * math.ceil(size))
        n_phi = 2 * n_theta
        nodes, weights = np.polynomial.legendre.leggauss(n_theta)
        limit = math.radians(theta_limit_deg)
        theta = 0.5 * limit * (nodes + 1.0)
        phi = np.arange(n_phi) * (2.0 * math.pi / n_phi)
        u = self.intensity(theta[:, None], phi[None, :])
        return float(0.5 * limit * (weights * np.sin(theta)) @ u.sum(axis=1) * (2.0 * math.pi / n_phi))


def sector_directivity(intensity, theta, phi, rule="exact", sector_power=None):
    """Directivity in dBi of an intensity map [theta, phi] over the computed
    sector. rule "exact" divides by the given sector_power (W); "pw" and "srm"
    divide by the discrete sector sum that that library uses to normalise its
    maps, so that a comparison with the library shows transform error only:
    pw weights |sin theta| over every theta row but leaves out the last phi
    column, srm includes every row and column."""
    intensity = np.asarray(intensity, float)
    if rule == "exact":
        if sector_power is None:
            raise ValueError("sector_directivity: rule 'exact' needs sector_power")
        total = sector_power
    else:
        weight = np.abs(np.sin(np.asarray(theta, float)))[:, None]
        d_theta = theta[1] - theta[0]
        d_phi = phi[1] - phi[0]
        columns = intensity[:, :-1] if rule == "pw" else intensity
        if rule not in ("pw", "srm"):
            raise ValueError("sector_directivity: rule must be 'exact', 'pw' or 'srm'")
        total = float((weight * columns).sum() * d_theta * d_phi)
    with np.errstate(divide="ignore"):
        return 10.0 * np.log10(4.0 * math.pi * intensity / total)


def _polarisation_vector(polarisation):
    """Unit current-moment direction: a slant angle in degrees from x towards y,
    or "rhcp" / "lhcp" for crossed dipoles in phase quadrature (right- and
    left-hand circular towards +z)."""
    if isinstance(polarisation, str):
        key = polarisation.lower()
        if key in ("rhcp", "right", "r"):
            return np.array([1.0, -1j, 0.0]) / math.sqrt(2.0)
        if key in ("lhcp", "left", "l"):
            return np.array([1.0, 1j, 0.0]) / math.sqrt(2.0)
        raise ValueError("polarisation must be an angle in degrees, 'rhcp' or 'lhcp', not %r"
                         % polarisation)
    angle = math.radians(float(polarisation))
    return np.array([math.cos(angle), math.sin(angle), 0.0], dtype=complex)


def planar_array(frequency, count_x, count_y, spacing=None, polarisation=0.0,
                 taper="uniform", steer_theta=0.0, steer_phi=0.0, moment=1e-3):
    """count_x by count_y dipoles on a rectangular lattice centred on the
    origin, `spacing` mm apart (half a wavelength by default; a number or a
    pair (dx, dy)). polarisation: slant angle in degrees from x towards y, or
    "rhcp"/"lhcp". taper: "uniform" or "cosine" (cos(pi n / count) over the
    element index n counted from the centre, so that the edge elements keep
    some excitation). steer_theta, steer_phi: beam direction in degrees.
    moment: current moment of the strongest element, A m."""
    if spacing is None:
        spacing = wavelength_mm(frequency) / 2.0
    dx, dy = (spacing, spacing) if np.isscalar(spacing) else spacing
    nx = np.arange(count_x) - (count_x - 1) / 2.0
    ny = np.arange(count_y) - (count_y - 1) / 2.0
    gx, gy = np.meshgrid(nx * dx, ny * dy)
    if taper == "uniform":
        weight = np.ones_like(gx)
    elif taper == "cosine":
        weight = np.outer(np.cos(math.pi * ny / count_y), np.cos(math.pi * nx / count_x))
    else:
        raise ValueError("taper must be 'uniform' or 'cosine', not %r" % taper)
    k = 2.0 * math.pi * frequency / SPEED_OF_LIGHT
    st = math.sin(math.radians(steer_theta))
    cp, sp = math.cos(math.radians(steer_phi)), math.sin(math.radians(steer_phi))
    # Progressive phase that cancels the path phase exp(+j k r.r') towards the beam.
    steering = np.exp(-1j * k * st * (cp * gx + sp * gy) / 1000.0)
    amplitude = (moment * weight * steering).ravel()
    moments = np.outer(amplitude, _polarisation_vector(polarisation))
    pol = polarisation if isinstance(polarisation, str) else "%g deg" % polarisation
    name = "%d x %d %s array, %s" % (count_x, count_y, taper, pol)
    if steer_theta:
        name += ", steered to theta %g, phi %g deg" % (steer_theta, steer_phi)
    return DipoleArray(frequency, np.column_stack([gx.ravel(), gy.ravel()]), moments, name)


def single_dipole(frequency, polarisation=0.0, moment=1e-3):
    """One elementary dipole at the origin."""
    return DipoleArray(frequency, [[0.0, 0.0]], [moment * _polarisation_vector(polarisation)],
                       "single dipole, %s" % (polarisation if isinstance(polarisation, str)
                                              else "%g deg" % polarisation))


def broadside_array(frequency, count_x=8, count_y=8, **options):
    """A planar array whose beam points along +z."""
    return planar_array(frequency, count_x, count_y, **options)


def steered_array(frequency, count_x=8, count_y=8, theta=20.0, phi=0.0, **options):
    """A planar array whose beam points to (theta, phi) in degrees."""
    return planar_array(frequency, count_x, count_y, steer_theta=theta, steer_phi=phi, **options)


def circular_element(frequency, hand="rhcp", moment=1e-3):
    """Crossed dipoles in phase quadrature: circularly polarised along +z,
    right-hand (IEEE) for hand "rhcp", left-hand for "lhcp"."""
    element = single_dipole(frequency, hand, moment)
    element.name = "crossed-dipole %s element" % hand.upper()
    return element


ANTENNAS = {
    "single": single_dipole,
    "broadside": broadside_array,
    "steered": steered_array,
    "circular": circular_element,
}


def antenna(kind, frequency, count_x=8, count_y=8, polarisation=0.0, spacing=None,
            taper="uniform", steer_theta=20.0, steer_phi=0.0):
    """The antenna of the synth command: kind one of ANTENNAS; polarisation
    in degrees, or "rhcp"/"lhcp" (the hand of a circular element)."""
    common = dict(spacing=spacing, polarisation=polarisation, taper=taper)
    if kind == "single":
        return single_dipole(frequency, polarisation)
    if kind == "circular":
        hand = polarisation if isinstance(polarisation, str) else "rhcp"
        return circular_element(frequency, hand)
    if kind == "steered":
        return steered_array(frequency, count_x, count_y, steer_theta, steer_phi, **common)
    return broadside_array(frequency, count_x, count_y, **common)


def scan_grid(count, frequency, step=None, distance=None):
    """A square scan of count x count samples, step mm apart (default half a
    wavelength), distance mm away (default three wavelengths)."""
    wavelength = wavelength_mm(frequency)
    step = step or wavelength / 2.0
    distance = distance or 3.0 * wavelength
    return ScanGrid(count, count, step, step, distance)


# Fields of electric and magnetic elementary dipoles, and probes made of them ----------


def elementary_fields(frequency, positions, electric, magnetic, x, y, z):
    """The exact E (V/m) and H (A/m), each a tuple of three arrays, of
    elementary dipoles at `positions` (mm, shape (M, 3)) with electric current
    moments `electric` (A m, shape (M, 3), or None) and magnetic current
    moments `magnetic` (V m, shape (M, 3), or None), at the points x, y, z (mm,
    broadcast together). Time factor exp(+j omega t). By duality the magnetic
    dipole's E is minus the electric dipole's H and its H is the electric
    dipole's E divided by eta squared."""
    x, y, z = np.broadcast_arrays(*(np.asarray(v, dtype=float) / 1000.0 for v in (x, y, z)))
    k = 2.0 * math.pi * frequency / SPEED_OF_LIGHT
    eta = FREE_SPACE_IMPEDANCE
    positions = np.atleast_2d(np.asarray(positions, float)) / 1000.0
    count = len(positions)
    electric = np.zeros((count, 3), complex) if electric is None else np.atleast_2d(electric)
    magnetic = np.zeros((count, 3), complex) if magnetic is None else np.atleast_2d(magnetic)
    e = [np.zeros(x.shape, complex) for _ in range(3)]
    h = [np.zeros(x.shape, complex) for _ in range(3)]
    for (px, py, pz), p, m in zip(positions, electric, magnetic):
        d = (x - px, y - py, z - pz)
        r = np.sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2])
        u = tuple(c / r for c in d)
        kr = k * r
        a = 1.0 - 1j / kr - 1.0 / kr ** 2
        b = 1.0 - 3j / kr - 3.0 / kr ** 2
        c = 1.0 - 1j / kr
        g = (-1j * k / (4.0 * math.pi)) * np.exp(-1j * kr) / r
        p_dot_u = p[0] * u[0] + p[1] * u[1] + p[2] * u[2]
        m_dot_u = m[0] * u[0] + m[1] * u[1] + m[2] * u[2]
        u_cross_p = (u[1] * p[2] - u[2] * p[1], u[2] * p[0] - u[0] * p[2],
                     u[0] * p[1] - u[1] * p[0])
        u_cross_m = (u[1] * m[2] - u[2] * m[1], u[2] * m[0] - u[0] * m[2],
                     u[0] * m[1] - u[1] * m[0])
        for axis in range(3):
            e[axis] += g * (eta * (a * p[axis] - b * p_dot_u * u[axis]) - c * u_cross_m[axis])
            h[axis] += g * (c * u_cross_p[axis] + (a * m[axis] - b * m_dot_u * u[axis]) / eta)
    return tuple(e), tuple(h)


def _magnetic_field(self, x, y, z):
    """The exact magnetic field (Hx, Hy, Hz) in A/m at points given in mm."""
    return elementary_fields(self.frequency, self.positions, self.moments, None, x, y, z)[1]


DipoleArray.magnetic_field = _magnetic_field


def probe_scan(antenna, grid, probe, channels=("x", "y")):
    """What `probe` (a tavrel.probe.ElementaryProbe) records on `grid` in
    front of `antenna` (a DipoleArray): by reciprocity each channel's output is
    V(P) = sum_k p_k . E(P + r_k) - m_k . H(P + r_k) over the probe's electric
    and magnetic elements, mounted as that channel mounts them (x channel:
    probe +x along scan +x, probe +z towards the antenna; y channel: the same
    turned +90 degrees about the scan z axis). Returns one array of shape
    (count_y, count_x) per channel."""
    gx, gy = grid.mesh()
    gz = np.full_like(gx, grid.scan_distance)
    outputs = []
    for channel in channels:
        positions, electric, magnetic = probe.mounted(channel)
        v = np.zeros(gx.shape, complex)
        for r, p, m in zip(positions, electric, magnetic):
            point = (gx + r[0], gy + r[1], gz + r[2])
            if np.any(p):
                e = antenna.field(*point)
                v += p[0] * e[0] + p[1] * e[1] + p[2] * e[2]
            if np.any(m):
                h = antenna.magnetic_field(*point)
                v -= m[0] * h[0] + m[1] * h[1] + m[2] * h[2]
        outputs.append(v)
    return tuple(outputs)


def probe_pattern_file(probe, path, theta_step=1.0, phi_step=2.0):
    """Writes the closed-form transmitting pattern of `probe` as a probe
    pattern file (see tavrel.probe.write_pattern_file)."""
    from .probe import write_pattern_file
    write_pattern_file(path, probe, theta_step, phi_step)
