"""Values of a far-field map between its samples.

A map is indexed [theta, phi] with signed theta (a negative theta at phi is
the direction of |theta| at phi + 180 degrees) and phi ascending; both axes
evenly spaced. Where the map holds phi 0..180 degrees with a theta axis
symmetric about zero, it covers the sphere's cap, and the interpolation
crosses phi = 0 and phi = 180 degrees by that symmetry; elsewhere it stops
at the edges. Interpolation is four-point Lagrange (cubic) along each axis.
"""

import math

import numpy as np

EXTENSION = 3


def _lagrange_weights(s):
    """Weights of the four unit-spaced nodes 0..3 at offset s from the first."""
    return ((s - 1) * (s - 2) * (s - 3) / -6.0, s * (s - 2) * (s - 3) / 2.0,
            s * (s - 1) * (s - 3) / -2.0, s * (s - 1) * (s - 2) / 6.0)


def _even_step(axis, name):
    axis = np.asarray(axis, float)
    if axis.ndim != 1 or len(axis) < 4:
        raise ValueError("a map needs at least four %s samples" % name)
    step = (axis[-1] - axis[0]) / (len(axis) - 1)
    if not step > 0 or np.abs(np.diff(axis) - step).max() > 1e-6 * step:
        raise ValueError("the %s samples of a map must be evenly spaced and ascending" % name)
    return step


class MapInterpolator:
    """Cubic interpolation of one real map [theta, phi] (degrees)."""

    def __init__(self, theta_deg, phi_deg, values):
        theta = np.asarray(theta_deg, float)
        phi = np.asarray(phi_deg, float)
        values = np.asarray(values, float)
        if values.shape != (len(theta), len(phi)):
            raise ValueError("the map is %s, its axes %d theta x %d phi"
                             % (values.shape, len(theta), len(phi)))
        self.theta_step = _even_step(theta, "theta")
        self.phi_step = _even_step(phi, "phi")
        self.theta0 = theta[0]
        self.theta_max = float(np.abs(theta).max())
        symmetric = np.allclose(theta, -theta[::-1], atol=1e-6 * self.theta_step)
        self.closed = bool(symmetric and abs(phi[0]) < 1e-6 and abs(phi[-1] - 180.0) < 1e-6)
        if self.closed:
            # phi - 180 and phi + 180 of the neighbours: the same directions at -theta.
            e = EXTENSION
            before = values[::-1, -1 - e:-1]
            after = values[::-1, 1:1 + e]
            self.table = np.concatenate([before, values, after], axis=1)
            self.phi0 = phi[0] - e * self.phi_step
        else:
            self.table = values
            self.phi0 = phi[0]

    def __call__(self, theta_deg, phi_deg):
        theta, phi = np.broadcast_arrays(np.asarray(theta_deg, float),
                                         np.asarray(phi_deg, float))
        rows, cols = self.table.shape
        ft = (theta - self.theta0) / self.theta_step
        it = np.clip(np.floor(ft).astype(int) - 1, 0, rows - 4)
        wt = _lagrange_weights(ft - it)
        fp = (phi - self.phi0) / self.phi_step
        ip = np.clip(np.floor(fp).astype(int) - 1, 0, cols - 4)
        wp = _lagrange_weights(fp - ip)
        out = np.zeros(theta.shape)
        for a in range(4):
            for b in range(4):
                out += wt[a] * wp[b] * self.table[it + a, ip + b]
        return out

    def at_uv(self, u, v):
        """Values at direction cosines u = sin(theta) cos(phi), v = sin(theta) sin(phi)."""
        theta, phi = signed_direction(u, v)
        return self(theta, phi)


def signed_direction(u, v):
    """(theta, phi) in degrees of the forward directions with direction
    cosines (u, v), written as a map writes them: phi in [0, 180), theta
    negative for the directions with phi in [180, 360)."""
    u, v = np.broadcast_arrays(np.asarray(u, float), np.asarray(v, float))
    theta = np.degrees(np.arcsin(np.clip(np.hypot(u, v), 0.0, 1.0)))
    phi = np.degrees(np.arctan2(v, u))
    back = phi < 0.0
    return np.where(back, -theta, theta), np.where(back, phi + 180.0, phi)


def direction_cosines(theta_deg, phi_deg):
    """(u, v, w) of directions given in degrees (signed theta allowed)."""
    t, p = np.radians(np.asarray(theta_deg, float)), np.radians(np.asarray(phi_deg, float))
    return np.sin(t) * np.cos(p), np.sin(t) * np.sin(p), np.cos(t)


def folded(theta_deg, phi_deg):
    """(theta, phi) in degrees with theta >= 0 and phi in (-180, 180]."""
    theta_deg, phi_deg = float(theta_deg), float(phi_deg)
    if theta_deg < 0:
        theta_deg, phi_deg = -theta_deg, phi_deg + 180.0
    if theta_deg < 1e-9:
        phi_deg = 0.0
    phi_deg = math.fmod(phi_deg, 360.0) % 360.0
    return theta_deg, phi_deg - 360.0 if phi_deg > 180.0 + 1e-9 else phi_deg


def connected_region(mask, start, closed=False):
    """The part of a boolean grid `mask` connected (through edge neighbours)
    to the index `start`; empty when mask[start] is False. closed: the grid
    is a map over phi 0..180 degrees with a symmetric theta axis, whose
    first and last columns are the same directions in reverse order."""
    mask = np.asarray(mask, bool)
    region = np.zeros_like(mask)
    if not mask[start]:
        return region
    region[start] = True
    while True:
        grown = region.copy()
        grown[1:, :] |= region[:-1, :]
        grown[:-1, :] |= region[1:, :]
        grown[:, 1:] |= region[:, :-1]
        grown[:, :-1] |= region[:, 1:]
        if closed:
            grown[:, 0] |= grown[::-1, -1]
            grown[:, -1] |= grown[::-1, 0]
        grown &= mask
        if np.array_equal(grown, region):
            return region
        region = grown
