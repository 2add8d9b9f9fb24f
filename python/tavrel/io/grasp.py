"""TICRA GRASP field files: .grd (complex field on a two-dimensional grid)
and .cut (complex field along one-dimensional cuts), written and read after
the published description of the formats.

.grd: text records until one starting with "++++"; KTYPE (1); NSET ICOMP
NCOMP IGRID; NSET lines IX IY; then per set: XS YS XE YE; NX NY KLIMIT; and
NY rows (x fastest) of field points, each NCOMP complex values as real and
imaginary parts, preceded per row by IS IN when KLIMIT = 1 (first column
and number of points of the row; a row with IN = 0 has no points). The point
(I, J) lies at X = XCEN + XS + DX (I - 1), Y = YCEN + YS + DY (J - 1) with
DX = (XE - XS)/(NX - 1), DY = (YE - YS)/(NY - 1), XCEN = DX IX, YCEN = DY IY.
IGRID 1 is a u-v grid (X = u, Y = v, the first two coordinates of the unit
vector of the direction), IGRID 7 a theta-phi grid (X = phi, Y = theta, in
degrees).

.cut: per cut a text line, then V_INI V_INC V_NUM C ICOMP ICUT NCOMP, then
V_NUM lines of NCOMP complex values. ICUT 1: a polar cut, theta = V_INI +
V_INC (I - 1) at phi = C; ICUT 2: a conical cut, phi varying at theta = C.

Components (ICOMP): 1 E_theta and E_phi, 2 right- and left-hand circular,
3 Ludwig-3 co- and cross-polar. Written fields are normalised so that
|E|^2 summed over the components is the directivity (the power radiated is
taken as 4 pi watts, the usual far-field normalisation of these files); the
text records give the frequency and the factor back to volts.

Numbers are written as %.10E; the readers return exactly the printed values.
"""

import math
import re
from dataclasses import dataclass, field
from pathlib import Path

import numpy as np

from ..errors import MeasurementFileError
from ..patterns.far_components import FarFieldComponents
from ..constants import FREE_SPACE_IMPEDANCE
from .output_file import write_text

NUMBER_FORMAT = "%.10E"
COMPONENTS = {1: "E_theta, E_phi", 2: "E_rhc, E_lhc", 3: "E_co, E_cx (Ludwig 3)"}
GRIDS = {1: "u-v", 7: "theta-phi"}


def _components(far, icomp, reference_deg):
    if icomp == 1:
        return far.e_theta, far.e_phi
    if icomp == 2:
        return far.circular()
    if icomp == 3:
        if reference_deg is None:
            raise ValueError("Ludwig-3 components (icomp 3) need a reference polarisation")
        return far.ludwig3(reference_deg)
    raise ValueError("icomp must be 1 (E_theta, E_phi), 2 (circular) or 3 (Ludwig 3), not %r"
                     % (icomp,))


def _text_records(far, label, scale, extra=()):
    lines = ["tavrel far field%s" % (": " + label if label else ""),
             "FREQUENCY_HZ: " + NUMBER_FORMAT % far.frequency,
             "NORMALISATION: |E|^2 is the directivity; times " + NUMBER_FORMAT % (1.0 / scale)
             + " gives r E exp(jkr) in volts",
             "PHASE: " + ("absolute" if far.absolute_phase else
                          "relative between the components only")]
    lines += list(extra)
    return [line.replace("\n", " ") for line in lines]


def _number(value):
    return NUMBER_FORMAT % value


def _point(values):
    return " ".join("%s %s" % (_number(v.real), _number(v.imag)) for v in values)


def write_grd(path, far, label="", icomp=1, reference_deg=None, grid="theta-phi",
              uv_count=None):
    """Writes FarFieldComponents as a .grd file (see grd_text)."""
    write_text(path, grd_text(far, label, icomp, reference_deg, grid, uv_count))


def grd_text(far, label="", icomp=1, reference_deg=None, grid="theta-phi", uv_count=None):
    """The text of a .grd file of FarFieldComponents. grid "theta-phi" writes the
    map's own directions (X = phi, Y = signed theta); grid "u-v" interpolates
    onto a uv_count x uv_count u-v grid over the computed sector (rows hold
    only the points inside it, KLIMIT = 1)."""
    scale = math.sqrt(far.directivity_scale())
    f1, f2 = _components(far, icomp, reference_deg)
    lines = _text_records(far, label, scale, ["COMPONENTS: " + COMPONENTS[icomp]]
                          + (["REFERENCE_POLARISATION_DEG: %r" % reference_deg]
                             if icomp == 3 else []))
    if grid == "theta-phi":
        igrid, klimit = 7, 0
        xs, xe, ys, ye = far.phi_deg[0], far.phi_deg[-1], far.theta_deg[0], far.theta_deg[-1]
        ny, nx = f1.shape
        rows = [(1, nx, np.stack([f1[j], f2[j]], axis=-1)) for j in range(ny)]
    elif grid == "u-v":
        igrid, klimit = 1, 1
        nx = ny = int(uv_count or far.shape[0])
        if nx < 2:
            raise ValueError("uv_count must be at least 2")
        limit = math.sin(math.radians(min(abs(far.theta_deg[0]), abs(far.theta_deg[-1]))))
        xs = ys = -limit
        xe = ye = limit
        axis = np.linspace(-limit, limit, nx)
        g1, g2, inside = _uv_resample(far, f1, f2, axis)
        rows = []
        for j in range(ny):
            columns = np.flatnonzero(inside[j])
            if len(columns) == 0:
                rows.append((1, 0, None))
            else:
                a, b = columns[0], columns[-1] + 1
                rows.append((a + 1, b - a, np.stack([g1[j, a:b], g2[j, a:b]], axis=-1)))
    else:
        raise ValueError("grid must be 'theta-phi' or 'u-v', not %r" % (grid,))
    out = lines + ["++++", "1", "1 %d 2 %d" % (icomp, igrid), "0 0",
                   " ".join(_number(v) for v in (xs, ys, xe, ye)), "%d %d %d" % (nx, ny, klimit)]
    for first, count, values in rows:
        if klimit:
            out.append("%d %d" % (first, count))
        if count:
            out.extend(_point(v * scale) for v in values)
    return "\n".join(out) + "\n"


def _uv_resample(far, f1, f2, axis):
    """Components at the u-v points (bilinear in signed theta and phi);
    inside marks the points within the computed sector."""
    u, v = np.meshgrid(axis, axis)  # [v, u]: x (u) fastest
    s = np.hypot(u, v)
    limit = math.sin(math.radians(min(abs(far.theta_deg[0]), abs(far.theta_deg[-1]))))
    inside = s <= limit * (1 + 1e-12)
    theta = np.degrees(np.arcsin(np.minimum(s, 1.0)))
    phi = np.degrees(np.arctan2(v, u))
    # The map holds phi in [0, 180]: (theta, phi - 180) is (-theta, phi), whose
    # theta and phi unit vectors are the negatives, so both components flip sign.
    folded = phi < 0
    phi = np.where(folded, phi + 180.0, phi)
    theta = np.where(folded, -theta, theta)
    sign = np.where(folded, -1.0, 1.0)
    t0, dt = far.theta_deg[0], far.theta_deg[1] - far.theta_deg[0]
    p0, dp = far.phi_deg[0], far.phi_deg[1] - far.phi_deg[0]
    ti = np.clip((theta - t0) / dt, 0, far.shape[0] - 1)
    pi = np.clip((phi - p0) / dp, 0, far.shape[1] - 1)
    i0 = np.minimum(np.floor(ti).astype(int), far.shape[0] - 2)
    j0 = np.minimum(np.floor(pi).astype(int), far.shape[1] - 2)
    a, b = ti - i0, pi - j0

    def sample(m):
        return sign * ((1 - a) * (1 - b) * m[i0, j0] + a * (1 - b) * m[i0 + 1, j0]
                       + (1 - a) * b * m[i0, j0 + 1] + a * b * m[i0 + 1, j0 + 1])

    return sample(f1), sample(f2), inside


def write_cut(path, far, label="", icomp=1, reference_deg=None, phi_deg=None):
    """Writes a .cut file of FarFieldComponents (see cut_text)."""
    write_text(path, cut_text(far, label, icomp, reference_deg, phi_deg))


def cut_text(far, label="", icomp=1, reference_deg=None, phi_deg=None):
    """The text of polar cuts (ICUT 1: signed theta varying at fixed phi) of
    FarFieldComponents, one per phi column of the map, or at the columns
    nearest to the angles phi_deg."""
    scale = math.sqrt(far.directivity_scale())
    f1, f2 = _components(far, icomp, reference_deg)
    if phi_deg is None:
        columns = range(far.shape[1])
    else:
        columns = [int(np.argmin(np.abs(far.phi_deg - p))) for p in np.atleast_1d(phi_deg)]
    text = _text_records(far, label, scale)
    theta = far.theta_deg
    step = (theta[-1] - theta[0]) / (len(theta) - 1)
    out = []
    for j in columns:
        out.append("; ".join(text) + "; PHI_DEG: %s; COMPONENTS: %s"
                   % (_number(far.phi_deg[j]), COMPONENTS[icomp]))
        out.append("%s %s %d %s %d 1 2" % (_number(theta[0]), _number(step), len(theta),
                                           _number(far.phi_deg[j]), icomp))
        out.extend(_point(np.array([f1[i, j], f2[i, j]]) * scale) for i in range(len(theta)))
    return "\n".join(out) + "\n"


# Reading ---------------------------------------------------------------------


@dataclass
class GridSet:
    ix: int
    iy: int
    xs: float
    ys: float
    xe: float
    ye: float
    nx: int
    ny: int
    klimit: int
    values: np.ndarray  # (ny, nx, ncomp) complex, NaN where a row holds no point

    @property
    def x(self):
        dx = (self.xe - self.xs) / (self.nx - 1) if self.nx > 1 else 0.0
        return dx * self.ix + self.xs + dx * np.arange(self.nx)

    @property
    def y(self):
        dy = (self.ye - self.ys) / (self.ny - 1) if self.ny > 1 else 0.0
        return dy * self.iy + self.ys + dy * np.arange(self.ny)


@dataclass
class GridFile:
    text: list
    ktype: int
    icomp: int
    ncomp: int
    igrid: int
    sets: list = field(default_factory=list)


class _Tokens:
    """Whitespace-separated numbers with their line numbers, for error messages."""

    def __init__(self, path, lines, first_line):
        self.path = path
        self.items = [(token, first_line + n) for n, line in enumerate(lines)
                      for token in line.replace(",", " ").split()]
        self.position = 0
        self.last_line = first_line + len(lines) - 1

    def _next(self, what):
        if self.position >= len(self.items):
            raise MeasurementFileError(self.path, self.last_line,
                                       "the file ends where %s was expected" % what)
        token, line = self.items[self.position]
        self.position += 1
        return token, line

    def integer(self, what):
        token, line = self._next(what)
        try:
            return int(token)
        except ValueError:
            raise MeasurementFileError(self.path, line, "%s: expected an integer, found %r"
                                       % (what, token)) from None

    def real(self, what):
        token, line = self._next(what)
        try:
            return float(token.replace("D", "E").replace("d", "e"))
        except ValueError:
            raise MeasurementFileError(self.path, line, "%s: expected a number, found %r"
                                       % (what, token)) from None


def read_grd(path):
    """A .grd file as a GridFile (every set's field points as printed)."""
    path = Path(path)
    lines = path.read_text().splitlines()
    try:
        end = next(n for n, line in enumerate(lines) if line.startswith("++++"))
    except StopIteration:
        raise MeasurementFileError(path, 0, "no '++++' line ends the text records") from None
    tokens = _Tokens(path, lines[end + 1:], end + 2)
    ktype = tokens.integer("KTYPE")
    if ktype != 1:
        raise MeasurementFileError(path, end + 2, "KTYPE: expected 1, found %d" % ktype)
    nset = tokens.integer("NSET")
    icomp = tokens.integer("ICOMP")
    ncomp = tokens.integer("NCOMP")
    igrid = tokens.integer("IGRID")
    if nset < 1 or ncomp not in (2, 3):
        raise MeasurementFileError(path, end + 3, "expected NSET >= 1 and NCOMP 2 or 3, found "
                                   "NSET %d, NCOMP %d" % (nset, ncomp))
    centres = [(tokens.integer("IX"), tokens.integer("IY")) for _ in range(nset)]
    result = GridFile(lines[:end], ktype, icomp, ncomp, igrid)
    for ix, iy in centres:
        xs, ys, xe, ye = (tokens.real(name) for name in ("XS", "YS", "XE", "YE"))
        nx, ny, klimit = (tokens.integer(name) for name in ("NX", "NY", "KLIMIT"))
        if nx < 1 or ny < 1 or klimit not in (0, 1):
            raise MeasurementFileError(path, tokens.items[tokens.position - 1][1],
                                       "expected NX, NY >= 1 and KLIMIT 0 or 1, found %d %d %d"
                                       % (nx, ny, klimit))
        values = np.full((ny, nx, ncomp), np.nan + 1j * np.nan)
        for j in range(ny):
            first, count = 1, nx
            if klimit:
                first, count = tokens.integer("IS of row %d" % (j + 1)), tokens.integer(
                    "IN of row %d" % (j + 1))
                if count < 0 or (count and (first < 1 or first + count - 1 > nx)):
                    raise MeasurementFileError(path, tokens.items[tokens.position - 1][1],
                                               "row %d: IS %d, IN %d outside the %d columns"
                                               % (j + 1, first, count, nx))
            for i in range(first - 1, first - 1 + count):
                for c in range(ncomp):
                    what = "component %d of point (%d, %d)" % (c + 1, i + 1, j + 1)
                    values[j, i, c] = complex(tokens.real(what), tokens.real(what))
        result.sets.append(GridSet(ix, iy, xs, ys, xe, ye, nx, ny, klimit, values))
    if tokens.position != len(tokens.items):
        token, line = tokens.items[tokens.position]
        raise MeasurementFileError(path, line, "unexpected value %r after the last set" % token)
    return result


@dataclass
class CutRecord:
    text: str
    v_ini: float
    v_inc: float
    v_num: int
    c: float
    icomp: int
    icut: int
    ncomp: int
    values: np.ndarray  # (v_num, ncomp) complex

    @property
    def v(self):
        return self.v_ini + self.v_inc * np.arange(self.v_num)


def read_cut(path):
    """The cuts of a .cut file as a list of CutRecord."""
    path = Path(path)
    lines = path.read_text().splitlines()
    cuts, n = [], 0
    while n < len(lines):
        if not lines[n].strip() and all(not rest.strip() for rest in lines[n:]):
            break
        text = lines[n]
        if n + 1 >= len(lines):
            raise MeasurementFileError(path, n + 1, "a cut's text line is not followed by its "
                                       "parameters V_INI V_INC V_NUM C ICOMP ICUT NCOMP")
        tokens = _Tokens(path, [lines[n + 1]], n + 2)
        v_ini, v_inc = tokens.real("V_INI"), tokens.real("V_INC")
        v_num = tokens.integer("V_NUM")
        c = tokens.real("C")
        icomp, icut, ncomp = (tokens.integer(name) for name in ("ICOMP", "ICUT", "NCOMP"))
        if tokens.position != len(tokens.items):
            raise MeasurementFileError(path, n + 2, "expected 7 parameters V_INI V_INC V_NUM C "
                                       "ICOMP ICUT NCOMP, found %d" % len(tokens.items))
        if v_num < 1 or ncomp not in (2, 3):
            raise MeasurementFileError(path, n + 2, "expected V_NUM >= 1 and NCOMP 2 or 3, "
                                       "found %d and %d" % (v_num, ncomp))
        values = np.empty((v_num, ncomp), complex)
        for i in range(v_num):
            number = n + 3 + i
            if number > len(lines):
                raise MeasurementFileError(path, len(lines), "the cut at C = %r ends after %d "
                                           "of %d points" % (c, i, v_num))
            row = _Tokens(path, [lines[number - 1]], number)
            if len(row.items) != 2 * ncomp:
                raise MeasurementFileError(path, number, "expected %d numbers (real and "
                                           "imaginary parts of %d components), found %d"
                                           % (2 * ncomp, ncomp, len(row.items)))
            for k in range(ncomp):
                what = "component %d" % (k + 1)
                values[i, k] = complex(row.real(what), row.real(what))
        cuts.append(CutRecord(text, v_ini, v_inc, v_num, c, icomp, icut, ncomp, values))
        n += 2 + v_num
    if not cuts:
        raise MeasurementFileError(path, 0, "no cut in the file")
    return cuts


_SCALE = re.compile(r"times\s+(\S+)\s+gives r E exp\(jkr\) in volts")
_FREQUENCY = re.compile(r"FREQUENCY_HZ:\s*(\S+)")


def components_from_grd(grid_file):
    """FarFieldComponents of a theta-phi .grd with E_theta, E_phi written by
    write_grd (the text records give the frequency and the scale to volts)."""
    if grid_file.igrid != 7 or grid_file.icomp != 1 or len(grid_file.sets) != 1:
        raise ValueError("components_from_grd reads one theta-phi set of E_theta, E_phi")
    text = " ".join(grid_file.text)
    scale, frequency = _SCALE.search(text), _FREQUENCY.search(text)
    if not scale or not frequency:
        raise ValueError("the text records do not give the frequency and the scale to volts")
    volts = float(scale.group(1))
    s = grid_file.sets[0]
    e = s.values * volts
    power = 4.0 * math.pi / (2.0 * FREE_SPACE_IMPEDANCE) * volts ** 2
    return FarFieldComponents(float(frequency.group(1)), s.y, s.x, e[..., 0], e[..., 1],
                              power, absolute_phase="PHASE: absolute" in text)
