"""Measurement probes: their transmitting patterns, their mounting on the
scanner and what they receive.

A probe is described by its transmitting far field in its own frame: it
points along its own +z axis, its principal polarisation (the channel that
is recorded as the x component) is along its own +x axis and its reference
point is its origin. A pattern is the vector F(r) of the far field
E = (-j k eta / 4 pi) exp(-j k r) / r * F, so an elementary electric dipole of
moment p at the origin has F = p - (p . r) r; any common scale and phase of a
pattern is allowed (it scales the corrected far field and cancels in every
directivity).

Mounting (the rows of MOUNTS are the probe axes in scan coordinates):
  x channel: probe +x along scan +x, probe +z towards the antenna (scan -z),
             hence probe +y along scan -y;
  y channel: that mounting turned +90 degrees about the scan z axis (probe +x
             along scan +y).
An ideal probe (an x-directed elementary dipole of unit moment) thus records
Ex in the x channel and Ey in the y channel.

Reception (reciprocity): a plane wave E0 exp(-j k . r) arriving from the
direction r (seen in the probe frame) gives the output E0 . F(r); for a probe
made of elementary electric dipoles p_k and magnetic dipoles m_k (V m) at r_k,
V = sum p_k . E(r_k) - m_k . H(r_k), and its pattern is
F(r) = sum [p_k - (p_k . r) r - (r x m_k) / eta] exp(j k r . r_k).
In the plane-wave spectrum of the scan, V(x, y) = (1/4 pi^2) integral of
A(K) . S'(K) exp(-j (K . P + gamma d)) dK, with the receiving vector
S'(K) = M^T F(M (-k^)) in scan coordinates (M the mounting matrix, k^ the
wave's direction of travel).

Built-in probes: `ideal` (today's results, no correction), elementary-dipole
clusters (exact, for tests), the open-ended rectangular waveguide (TE10
aperture model, presets of common guides) and patterns read from a file.
"""

import csv
import io
import math
import re
from pathlib import Path

import numpy as np

from .errors import MeasurementFileError
from .io.output_file import replacing
from .constants import FREE_SPACE_IMPEDANCE, SPEED_OF_LIGHT

MOUNTS = {
    "x": np.array([[1.0, 0.0, 0.0], [0.0, -1.0, 0.0], [0.0, 0.0, -1.0]]),
    "y": np.array([[0.0, 1.0, 0.0], [1.0, 0.0, 0.0], [0.0, 0.0, -1.0]]),
}

PATTERN_COLUMNS = ("theta_deg", "phi_deg", "e_theta_re", "e_theta_im", "e_phi_re", "e_phi_im")

# Inner broad and narrow wall of common rectangular waveguides (EIA designations), mm.
WAVEGUIDES = {
    "WR-10": (2.540, 1.270), "WR-15": (3.759, 1.880), "WR-22": (5.690, 2.845),
    "WR-28": (7.112, 3.556), "WR-34": (8.636, 4.318), "WR-42": (10.668, 4.318),
    "WR-51": (12.954, 6.477), "WR-62": (15.799, 7.899), "WR-75": (19.050, 9.525),
    "WR-90": (22.860, 10.160), "WR-112": (28.499, 12.624), "WR-137": (34.849, 15.799),
    "WR-159": (40.386, 20.193), "WR-187": (47.549, 22.149), "WR-229": (58.166, 29.083),
    "WR-284": (72.136, 34.036), "WR-340": (86.360, 43.180), "WR-430": (109.220, 54.610),
}


def _wavenumber(frequency):
    return 2.0 * math.pi * frequency / SPEED_OF_LIGHT


def _unit_vectors(theta, phi):
    st, ct, sp, cp = np.sin(theta), np.cos(theta), np.sin(phi), np.cos(phi)
    return ((st * cp, st * sp, ct), (ct * cp, ct * sp, -st), (-sp, cp, np.zeros_like(st)))


class Probe:
    """What every probe offers. Subclasses define `pattern_cartesian`."""

    name = "probe"
    frequency = None

    def pattern_cartesian(self, ux, uy, uz):
        """(Fx, Fy, Fz) in the probe frame towards the probe-frame unit
        directions (ux, uy, uz) (arrays broadcast together), forward
        hemisphere uz >= 0."""
        raise NotImplementedError

    def pattern(self, theta_deg, phi_deg):
        """(F_theta, F_phi) of the pattern at probe-frame angles in degrees."""
        theta, phi = np.broadcast_arrays(np.radians(np.asarray(theta_deg, float)),
                                         np.radians(np.asarray(phi_deg, float)))
        r, t, p = _unit_vectors(theta, phi)
        f = self.pattern_cartesian(*r)
        return (f[0] * t[0] + f[1] * t[1] + f[2] * t[2], f[0] * p[0] + f[1] * p[1] + f[2] * p[2])

    def receiving(self, kx, ky, channel):
        """S'(K) = (S'x, S'y, S'z) in scan coordinates for propagating plane
        waves of transverse wavenumbers kx, ky (rad/m, |K| <= k) travelling
        towards +z, for channel "x" or "y"."""
        mount = MOUNTS[channel]
        k = _wavenumber(self.frequency)
        kx, ky = np.broadcast_arrays(np.asarray(kx, float), np.asarray(ky, float))
        kz = np.sqrt(np.maximum(k * k - kx * kx - ky * ky, 0.0))
        arriving = (-kx / k, -ky / k, -kz / k)
        u = [mount[i, 0] * arriving[0] + mount[i, 1] * arriving[1] + mount[i, 2] * arriving[2]
             for i in range(3)]
        f = self.pattern_cartesian(*u)
        return tuple(mount[0, j] * f[0] + mount[1, j] * f[1] + mount[2, j] * f[2]
                     for j in range(3))

    def elementary(self):
        """The probe as elementary dipoles (an ElementaryProbe), or None when
        only its pattern is known."""
        return None


class ElementaryProbe(Probe):
    """A probe made of elementary dipoles: positions in mm (K, 3) in the probe
    frame, electric current moments (A m, (K, 3)) and magnetic current
    moments (V m, (K, 3), or None). Its pattern is closed-form and its scan of
    any synthetic antenna exact (tavrel.synth.probe_scan)."""

    def __init__(self, frequency, positions, electric, magnetic=None, name="dipole probe"):
        positions = np.atleast_2d(np.asarray(positions, float))
        if positions.shape[1] == 2:
            positions = np.column_stack([positions, np.zeros(len(positions))])
        electric = np.atleast_2d(np.asarray(electric, complex))
        magnetic = (np.zeros(positions.shape, complex) if magnetic is None
                    else np.atleast_2d(np.asarray(magnetic, complex)))
        if positions.shape[1] != 3 or electric.shape != positions.shape \
                or magnetic.shape != positions.shape:
            raise ValueError("ElementaryProbe: positions must be (K, 2) or (K, 3) and the "
                             "moments (K, 3); got %s, %s and %s"
                             % (positions.shape, electric.shape, magnetic.shape))
        if not (math.isfinite(frequency) and frequency > 0):
            raise ValueError("ElementaryProbe: frequency must be a positive number of hertz")
        self.frequency = float(frequency)
        self.positions = positions
        self.electric = electric
        self.magnetic = magnetic
        self.name = name

    def elementary(self):
        return self

    def mounted(self, channel):
        """Positions (mm), electric and magnetic moments in scan coordinates
        for channel "x" or "y"."""
        mount = MOUNTS[channel]
        return self.positions @ mount, self.electric @ mount, self.magnetic @ mount

    def pattern_cartesian(self, ux, uy, uz):
        ux, uy, uz = np.broadcast_arrays(*(np.asarray(v, float) for v in (ux, uy, uz)))
        k = _wavenumber(self.frequency)
        f = [np.zeros(ux.shape, complex) for _ in range(3)]
        for r, p, m in zip(self.positions / 1000.0, self.electric, self.magnetic):
            phase = np.exp(1j * k * (ux * r[0] + uy * r[1] + uz * r[2]))
            p_dot_u = p[0] * ux + p[1] * uy + p[2] * uz
            u_cross_m = (uy * m[2] - uz * m[1], uz * m[0] - ux * m[2], ux * m[1] - uy * m[0])
            for axis, u in enumerate((ux, uy, uz)):
                f[axis] += phase * (p[axis] - p_dot_u * u - u_cross_m[axis] / FREE_SPACE_IMPEDANCE)
        return tuple(f)


def ideal(frequency):
    """An x-directed elementary dipole of unit moment: records Ex and Ey."""
    return ElementaryProbe(frequency, [[0.0, 0.0, 0.0]], [[1.0, 0.0, 0.0]], name="ideal")


def dipole_pair(frequency, separation_wavelengths=0.4, axis="x"):
    """Two in-phase x-directed dipoles of moment 1/2 each, separation_wavelengths
    apart along the probe's `axis` ("x" or "y"), centred on the origin."""
    half = 0.5 * separation_wavelengths * SPEED_OF_LIGHT / frequency * 1000.0
    offset = np.array([half, 0.0, 0.0]) if axis == "x" else np.array([0.0, half, 0.0])
    return ElementaryProbe(frequency, [-offset, offset], [[0.5, 0, 0], [0.5, 0, 0]],
                           name="two x-dipoles %g wavelengths apart along %s"
                           % (separation_wavelengths, axis))


class WaveguideProbe(Probe):
    """An open-ended rectangular waveguide: broad wall a (mm) along the probe's
    y axis, narrow wall b (mm) along x, so that the TE10 field (across the
    narrow wall) is the principal polarisation along probe +x; aperture in the
    plane z = 0 radiating into +z; `reflection` the aperture reflection
    coefficient of the TE10 mode.

    The pattern is the TE10 aperture model: the aperture fields
    E = (1 + G) cos(pi s / a), H = -(beta / omega mu)(1 - G) cos(pi s / a)
    (s along the broad wall) radiating through both equivalent currents
    (Huygens integration, Paris-Leach-Joy 1978, Yaghjian 1984):
      E-plane factor  1 + (beta/k) cos(theta) + G (1 - (beta/k) cos(theta)),
      H-plane factor  cos(theta) + beta/k + G (cos(theta) - beta/k),
      times (pi a b / 2) cos X / ((pi/2)^2 - X^2) * sin Y / Y,
      X = (k a / 2) sin(theta) cos(phi_g), Y = (k b / 2) sin(theta) sin(phi_g).
    The pattern is normalised to +1 along probe x on axis, as the ideal
    probe's. It neglects the currents on the outside of the walls and the flange, so
    it is a good model of the forward region (on-axis gain within a few
    tenths of a dB, patterns within about 2 dB to 60-70 degrees for X-band
    and larger guides) and a poor one near and beyond 90 degrees."""

    def __init__(self, frequency, a, b, reflection=0.0, name=None):
        if not (a > 0 and b > 0 and math.isfinite(a) and math.isfinite(b)):
            raise ValueError("waveguide probe: the walls a and b must be positive lengths in mm")
        k = _wavenumber(frequency)
        cutoff = SPEED_OF_LIGHT / (2.0 * a / 1000.0)
        if frequency <= cutoff:
            raise ValueError("waveguide probe %g x %g mm: %g GHz is below the TE10 cut-off "
                             "%.4g GHz" % (a, b, frequency / 1e9, cutoff / 1e9))
        self.frequency = float(frequency)
        self.a, self.b = float(a), float(b)
        self.reflection = complex(reflection)
        self.beta_over_k = math.sqrt(1.0 - (math.pi / (a / 1000.0) / k) ** 2)
        self.name = name or "open-ended waveguide %g x %g mm" % (a, b)
        # Normalised to an on-axis response of +1 along probe x, as the ideal probe's.
        self.scale = 1.0
        self.scale = 1.0 / complex(self.pattern_cartesian(0.0, 0.0, 1.0)[0])

    def pattern_cartesian(self, ux, uy, uz):
        ux, uy, uz = np.broadcast_arrays(*(np.asarray(v, float) for v in (ux, uy, uz)))
        # Guide frame: broad wall along x_g, field along y_g; probe (x, y, z) = (y_g, -x_g, z_g).
        gx, gy, gz = -uy, ux, uz
        k = _wavenumber(self.frequency)
        a, b = self.a / 1000.0, self.b / 1000.0
        theta = np.arccos(np.clip(gz, -1.0, 1.0))
        phi = np.arctan2(gy, gx)
        st, ct = np.sin(theta), np.cos(theta)
        x = 0.5 * k * a * st * np.cos(phi)
        y = 0.5 * k * b * st * np.sin(phi)
        denominator = (math.pi / 2.0) ** 2 - x * x
        near_pole = np.abs(denominator) < 1e-9
        cos_factor = np.where(near_pole, 1.0 / math.pi,
                              np.cos(x) / np.where(near_pole, 1.0, denominator))
        sinc = np.sinc(y / math.pi)
        integral = 0.5 * math.pi * a * b * cos_factor * sinc
        g, q = self.reflection, self.beta_over_k
        e_theta = np.sin(phi) * (1.0 + q * ct + g * (1.0 - q * ct)) * integral
        e_phi = np.cos(phi) * (ct + q + g * (ct - q)) * integral
        _, t, p = _unit_vectors(theta, phi)
        # The equivalent currents of a unit aperture field, normalised on axis.
        scale = -self.scale / FREE_SPACE_IMPEDANCE
        vg = [scale * (e_theta * t[i] + e_phi * p[i]) for i in range(3)]
        return vg[1], -vg[0], vg[2]

    def elementary(self, count_broad=16, count_narrow=8):
        """The same aperture model as elementary dipoles: the equivalent
        electric (z x H) and magnetic (-z x E) currents of the TE10 aperture
        on a midpoint grid of count_broad x count_narrow cells. Its pattern
        equals the closed form to the midpoint rule's error (a near-uniform
        scale of (pi/2n)/sin(pi/2n) and a shape error of the same order)."""
        a, b = self.a, self.b
        s = (np.arange(count_broad) + 0.5) / count_broad * a - a / 2.0
        t = (np.arange(count_narrow) + 0.5) / count_narrow * b - b / 2.0
        gs, gt = np.meshgrid(s, t)
        cell = (a / count_broad) * (b / count_narrow) / 1e6
        taper = np.cos(math.pi * gs.ravel() / a) * cell * self.scale
        g = self.reflection
        h_broad = -self.beta_over_k / FREE_SPACE_IMPEDANCE * (1.0 - g) * taper
        e_narrow = (1.0 + g) * taper
        count = taper.size
        # Guide frame x_g = -y_probe, y_g = x_probe: J = H_xg y_g, M = E_yg x_g.
        positions = np.column_stack([gt.ravel(), -gs.ravel(), np.zeros(count)])
        electric = np.zeros((count, 3), complex)
        magnetic = np.zeros((count, 3), complex)
        electric[:, 0] = h_broad
        magnetic[:, 1] = -e_narrow
        return ElementaryProbe(self.frequency, positions, electric, magnetic,
                               name=self.name + " (aperture elements)")


def waveguide(name_or_size, frequency, reflection=0.0):
    """An open-ended waveguide probe from a preset name ("WR-90", "WR90",
    "wr90") or a size "A x B" in mm ("22.86x10.16")."""
    text = str(name_or_size).strip()
    match = re.fullmatch(r"[Ww][Rr]-?(\d+)", text)
    if match:
        key = "WR-%s" % match.group(1)
        if key not in WAVEGUIDES:
            raise ValueError("unknown waveguide %r; presets: %s, or a size such as 22.86x10.16 "
                             "(broad x narrow wall, mm)" % (text, ", ".join(WAVEGUIDES)))
        a, b = WAVEGUIDES[key]
        return WaveguideProbe(frequency, a, b, reflection, name="open-ended %s" % key)
    match = re.fullmatch(r"\s*([0-9.eE+-]+)\s*[xX*]\s*([0-9.eE+-]+)\s*", text)
    if match:
        try:
            a, b = float(match.group(1)), float(match.group(2))
        except ValueError:
            match = None
        else:
            return WaveguideProbe(frequency, a, b, reflection)
    raise ValueError("waveguide %r: expected a preset such as WR-90 or a size such as "
                     "22.86x10.16 (broad x narrow wall, mm)" % text)


# Probe pattern files ------------------------------------------------------------------


class PatternProbe(Probe):
    """A probe known by its pattern on a regular grid: theta from 0 to at
    least 90 degrees, phi over 0..360 degrees (the grid holds 180 degrees so
    that the pole can be crossed). Values between the samples come from
    cubic (four-point Lagrange) interpolation of the Cartesian components,
    which are smooth through the pole, where theta and phi components are not.
    The pattern is divided by its on-axis x component (when that is not
    zero), so its scale and phase are those of the ideal probe."""

    def __init__(self, frequency, theta_deg, phi_deg, e_theta, e_phi, name="pattern probe",
                 metadata=None):
        theta_deg = np.asarray(theta_deg, float)
        phi_deg = np.asarray(phi_deg, float)
        self.frequency = float(frequency)
        self.name = name
        self.metadata = dict(metadata or {})
        self.theta_step = theta_deg[1] - theta_deg[0]
        self.phi_step = phi_deg[1] - phi_deg[0]
        half = int(round(180.0 / self.phi_step))
        count_phi = len(phi_deg)
        theta, phi = np.meshgrid(np.radians(theta_deg), np.radians(phi_deg), indexing="ij")
        _, t, p = _unit_vectors(theta, phi)
        e_theta = np.asarray(e_theta, complex)
        e_phi = np.asarray(e_phi, complex)
        cart = np.stack([e_theta * t[i] + e_phi * p[i] for i in range(3)])
        # Any common scale and phase: normalised to the on-axis response along
        # probe x (the mean over the theta = 0 row), as the ideal probe's.
        on_axis = complex(cart[0, 0].mean())
        if abs(on_axis) > 1e-12 * np.abs(cart).max():
            cart = cart / on_axis
        # Two rows of negative theta: F(-theta, phi) = F(theta, phi + 180).
        mirrored = np.roll(cart[:, 1:3][:, ::-1], -half, axis=2)
        self._table = np.concatenate([mirrored, cart], axis=1)
        self._theta0 = -2.0 * self.theta_step
        self._count_phi = count_phi
        self.theta_max = float(theta_deg[-1])
        self._fitted = None

    def elementary(self):
        """Elementary dipoles fitted to the pattern (see fit_elementary),
        computed once; `fit_misfit` is their relative rms misfit."""
        if self._fitted is None:
            self._fitted = fit_elementary(self)
        return self._fitted[0]

    @property
    def fit_misfit(self):
        self.elementary()
        return self._fitted[1]

    def pattern_cartesian(self, ux, uy, uz):
        ux, uy, uz = np.broadcast_arrays(*(np.asarray(v, float) for v in (ux, uy, uz)))
        theta = np.degrees(np.arccos(np.clip(uz, -1.0, 1.0)))
        phi = np.degrees(np.arctan2(uy, ux)) % 360.0
        rows = self._table.shape[1]
        ft = (theta - self._theta0) / self.theta_step
        it = np.clip(np.floor(ft).astype(int) - 1, 0, rows - 4)
        wt = _lagrange_weights(ft - it)
        fp = phi / self.phi_step
        ip = np.floor(fp).astype(int) - 1
        wp = _lagrange_weights(fp - ip)
        out = [np.zeros(theta.shape, complex) for _ in range(3)]
        for a in range(4):
            row = it + a
            for b in range(4):
                col = (ip + b) % self._count_phi
                w = wt[a] * wp[b]
                for axis in range(3):
                    out[axis] += w * self._table[axis][row, col]
        return tuple(out)


FIT_TOLERANCE = 1e-3


def fit_elementary(pattern_probe, sizes_wavelengths=(1.0, 1.5, 2.0, 3.0), spacing=0.25,
                   theta_step=2.0, phi_step=4.0):
    """An ElementaryProbe whose pattern matches `pattern_probe` over the forward
    hemisphere: Huygens elements (x- and y-directed electric and magnetic
    dipoles) on a square grid `spacing` wavelengths apart in the probe's
    aperture plane, their moments fitted by least squares weighted by solid
    angle. The aperture grows through sizes_wavelengths until the relative
    rms misfit is below FIT_TOLERANCE. Returns (probe, misfit)."""
    frequency = pattern_probe.frequency
    wavelength = SPEED_OF_LIGHT / frequency * 1000.0
    theta = np.radians(np.arange(0.0, 90.0 + 1e-9, theta_step))
    phi = np.radians(np.arange(0.0, 360.0 - 1e-9, phi_step))
    t, p = np.meshgrid(theta, phi, indexing="ij")
    weight = np.sqrt(np.maximum(np.sin(t), np.sin(np.radians(theta_step)) / 4.0)).ravel()
    u = (np.sin(t) * np.cos(p), np.sin(t) * np.sin(p), np.cos(t))
    target = np.concatenate([np.ravel(c) * weight for c in pattern_probe.pattern_cartesian(*u)])
    best = None
    for size in sizes_wavelengths:
        count = int(round(size / spacing)) + 1
        axis = (np.arange(count) - (count - 1) / 2.0) * spacing * wavelength
        gx, gy = np.meshgrid(axis, axis)
        positions = np.column_stack([gx.ravel(), gy.ravel(), np.zeros(gx.size)])
        columns = []
        unit = np.eye(3)
        for r in positions:
            for kind in ("electric", "magnetic"):
                for direction in (unit[0], unit[1]):
                    moment = direction if kind == "electric" else direction * FREE_SPACE_IMPEDANCE
                    element = ElementaryProbe(frequency, [r], [moment * (kind == "electric")],
                                              [moment * (kind == "magnetic")])
                    f = element.pattern_cartesian(*u)
                    columns.append(np.concatenate([np.ravel(c) * weight for c in f]))
        matrix = np.column_stack(columns)
        solution, *_ = np.linalg.lstsq(matrix, target, rcond=1e-10)
        misfit = float(np.linalg.norm(matrix @ solution - target) / np.linalg.norm(target))
        coefficients = solution.reshape(len(positions), 2, 2)
        electric = np.zeros((len(positions), 3), complex)
        magnetic = np.zeros((len(positions), 3), complex)
        electric[:, :2] = coefficients[:, 0, :]
        magnetic[:, :2] = coefficients[:, 1, :] * FREE_SPACE_IMPEDANCE
        fitted = ElementaryProbe(frequency, positions, electric, magnetic,
                                 name=pattern_probe.name + " (fitted elements)")
        if best is None or misfit < best[1]:
            best = (fitted, misfit)
        if misfit < FIT_TOLERANCE:
            break
    return best


def _lagrange_weights(s):
    """Weights of the four-point Lagrange interpolation at offset s from the
    first of four unit-spaced nodes (s in [1, 2] between the middle two)."""
    return ((s - 1) * (s - 2) * (s - 3) / -6.0, s * (s - 2) * (s - 3) / 2.0,
            s * (s - 1) * (s - 3) / -2.0, s * (s - 1) * (s - 2) / 6.0)


def write_pattern_file(path, probe, theta_step=1.0, phi_step=2.0, theta_max=90.0):
    """Writes the pattern of `probe` as a probe pattern file: `# key = value`
    header lines (frequency_hz, probe), then the columns theta_deg, phi_deg,
    e_theta_re, e_theta_im, e_phi_re, e_phi_im on the grid theta 0..theta_max,
    phi 0..360 - phi_step, theta outer."""
    theta = np.arange(0.0, theta_max + 0.5 * theta_step, theta_step)
    phi = np.arange(0.0, 360.0 - 0.5 * phi_step, phi_step)
    gt, gp = np.meshgrid(theta, phi, indexing="ij")
    e_theta, e_phi = probe.pattern(gt, gp)
    with replacing(path, "w", newline="") as out:
        out.write("# tavrel probe pattern, transmitting far field in the probe's own frame\n")
        out.write("# frequency_hz = %.12g\n" % probe.frequency)
        out.write("# probe = %s\n" % probe.name.replace("=", " ").replace(",", ";"))
        out.write(",".join(PATTERN_COLUMNS) + "\n")
        for row in zip(gt.ravel(), gp.ravel(), e_theta.real.ravel(), e_theta.imag.ravel(),
                       e_phi.real.ravel(), e_phi.imag.ravel()):
            out.write("%.10g,%.10g,%.12g,%.12g,%.12g,%.12g\n" % row)


def read_pattern_file(path):
    """Reads a probe pattern file (see write_pattern_file); any common scale
    and phase. Errors name the file, the line and what was expected."""
    path = Path(path)
    try:
        text = path.read_text()
    except UnicodeDecodeError:
        raise MeasurementFileError(path, 0, "not a text file") from None
    except OSError as error:
        raise MeasurementFileError(path, 0, "cannot be read (%s)" % error.strerror) from None
    header, rows, numbers = {}, [], []
    names_seen = False
    reader = csv.reader(io.StringIO(text))
    for fields in reader:
        number = reader.line_num
        if not fields or all(not f.strip() for f in fields):
            continue
        if fields[0].strip().startswith("#"):
            line = ",".join(fields).lstrip().lstrip("#").strip()
            if "=" in line and not names_seen:
                key, _, value = line.partition("=")
                key, value = key.strip(), value.strip()
                if key in header:
                    raise MeasurementFileError(path, number, "header key %r given twice" % key)
                header[key] = (value, number)
            continue
        if not names_seen:
            names = tuple(f.strip() for f in fields)
            if names != PATTERN_COLUMNS:
                raise MeasurementFileError(path, number, "expected the column names %s, found %s"
                                           % (",".join(PATTERN_COLUMNS), ",".join(names)))
            names_seen = True
            continue
        if len(fields) != len(PATTERN_COLUMNS):
            raise MeasurementFileError(path, number, "expected %d comma-separated numbers (%s), "
                                       "found %d fields" % (len(PATTERN_COLUMNS),
                                                            ",".join(PATTERN_COLUMNS),
                                                            len(fields)))
        row = []
        for c, value in enumerate(fields):
            try:
                v = float(value)
            except ValueError:
                v = float("nan")
            if not math.isfinite(v):
                raise MeasurementFileError(path, number, "column %d (%s): expected a finite "
                                           "number, found %r" % (c + 1, PATTERN_COLUMNS[c],
                                                                 value.strip()))
            row.append(v)
        rows.append(row)
        numbers.append(number)
    if "frequency_hz" not in header:
        raise MeasurementFileError(path, 0, "the header lacks '# frequency_hz = ...'")
    value, number = header["frequency_hz"]
    try:
        frequency = float(value)
    except ValueError:
        frequency = float("nan")
    if not (math.isfinite(frequency) and frequency > 0):
        raise MeasurementFileError(path, number, "frequency_hz: expected a positive number of "
                                   "hertz, found %r" % value)
    if not names_seen:
        raise MeasurementFileError(path, 0, "no column-name row %s" % ",".join(PATTERN_COLUMNS))
    if not rows:
        raise MeasurementFileError(path, 0, "no pattern samples")
    values = np.array(rows)
    theta = _pattern_axis(path, values[:, 0], numbers, "theta_deg", 90.0)
    phi = _pattern_axis(path, values[:, 1], numbers, "phi_deg", None)
    # A closing phi = 360 column repeats phi = 0; keep one of them.
    if abs(phi[-1] - 360.0) < 1e-6 * max(1.0, phi[1] - phi[0]):
        keep = values[:, 1] < 360.0 - 1e-6
        values, numbers = values[keep], [n for n, k in zip(numbers, keep) if k]
        phi = phi[:-1]
    step = phi[1] - phi[0]
    if phi[0] != 0.0 or phi[-1] + step < 360.0 - 1e-6 * step:
        raise MeasurementFileError(path, numbers[-1], "phi_deg must run over 0..360 degrees "
                                   "(found %g..%g in steps of %g)" % (phi[0], phi[-1], step))
    if abs(360.0 / step - round(360.0 / step)) > 1e-6 or round(360.0 / step) % 2:
        raise MeasurementFileError(path, 0, "phi_deg step %g: 360 degrees must hold an even "
                                   "number of steps (phi + 180 on the grid)" % step)
    it = np.rint((values[:, 0] - theta[0]) / (theta[1] - theta[0])).astype(int)
    ip = np.rint((values[:, 1] - phi[0]) / step).astype(int)
    grid = np.full((len(theta), len(phi)), -1, int)
    for r, (i, j) in enumerate(zip(it, ip)):
        if grid[i, j] >= 0:
            raise MeasurementFileError(path, numbers[r], "theta %g, phi %g deg given twice "
                                       "(first on line %d)" % (values[r, 0], values[r, 1],
                                                               numbers[grid[i, j]]))
        grid[i, j] = r
    if np.any(grid < 0):
        i, j = np.argwhere(grid < 0)[0]
        raise MeasurementFileError(path, 0, "the grid is not complete: no sample at theta %g, "
                                   "phi %g deg (expected %d x %d samples, found %d)"
                                   % (theta[i], phi[j], len(theta), len(phi), len(values)))
    e_theta = (values[:, 2] + 1j * values[:, 3])[grid]
    e_phi = (values[:, 4] + 1j * values[:, 5])[grid]
    if not np.any(np.abs(e_theta) + np.abs(e_phi) > 0):
        raise MeasurementFileError(path, 0, "the pattern is zero everywhere")
    metadata = {key: value for key, (value, _) in header.items()}
    return PatternProbe(frequency, theta, phi, e_theta, e_phi,
                        name=metadata.get("probe", "pattern file %s" % path.name),
                        metadata=metadata)


def _pattern_axis(path, values, numbers, name, minimum_end):
    """The sorted distinct values of one coordinate, checked to be a regular
    grid starting at 0 (and reaching minimum_end when given)."""
    distinct = np.unique(np.round(values, 9))
    if len(distinct) < 2:
        raise MeasurementFileError(path, 0, "%s: expected a grid of at least two values, "
                                   "found %d" % (name, len(distinct)))
    step = distinct[1] - distinct[0]
    expected = distinct[0] + step * np.arange(len(distinct))
    off = np.abs(distinct - expected) > 1e-6 * step
    if off.any():
        bad = distinct[np.argmax(off)]
        line = numbers[int(np.argmin(np.abs(values - bad)))]
        raise MeasurementFileError(path, line, "%s = %g is off the regular grid of step %g "
                                   "starting at %g" % (name, bad, step, distinct[0]))
    if distinct[0] != 0.0:
        raise MeasurementFileError(path, numbers[int(np.argmin(values))], "%s must start at 0, "
                                   "found %g" % (name, distinct[0]))
    if minimum_end is not None and distinct[-1] < minimum_end - 1e-9:
        raise MeasurementFileError(path, numbers[int(np.argmax(values))], "%s must reach at "
                                   "least %g degrees, found %g" % (name, minimum_end,
                                                                   distinct[-1]))
    if name == "theta_deg" and distinct[-1] > 180.0 + 1e-9:
        raise MeasurementFileError(path, numbers[int(np.argmax(values))], "theta_deg beyond "
                                   "180 degrees (%g)" % distinct[-1])
    return distinct


def exact_probe(word, frequency):
    """A probe made of elementary dipoles, to record a synthesised scan with:
    "pair" (two in-phase x-dipoles 0.4 wavelengths apart) or "oewg:PRESET"
    (the waveguide as elementary aperture dipoles)."""
    if word == "pair":
        return dipole_pair(frequency, 0.4)
    if word.lower().startswith("oewg:"):
        guide = waveguide(word[5:], frequency)
        return guide.elementary()
    raise ValueError("--probe must be pair or oewg:PRESET, not %r" % word)


def probe_from_word(word, frequency):
    """A probe from a command-line word: "ideal", "oewg:WR90" (any preset or a
    size "oewg:22.86x10.16" in mm) or the path of a probe pattern file."""
    text = str(word).strip()
    if text.lower() == "ideal":
        return ideal(frequency)
    if text.lower().startswith("oewg:"):
        return waveguide(text[5:], frequency)
    probe = read_pattern_file(text)
    if abs(probe.frequency - frequency) > 1e-6 * frequency:
        raise ValueError("probe pattern %s is for %g Hz, the measurement for %g Hz"
                         % (text, probe.frequency, frequency))
    return probe
