"""What a planar scan can and cannot tell: the valid angle, sampling and
aliasing, the time convention of the data, and the noise level.

All from the two recorded channels alone (or with the antenna's extent when
the caller knows it); lengths in mm, angles in degrees, frequency in Hz.
"""

import math

import numpy as np

from .constants import SPEED_OF_LIGHT

EVANESCENT_DECAY = 1e-5   # noise region: evanescent waves 100 dB down at the scan plane
APERTURE_THRESHOLD_DB = -20.0
SIGNAL_FLOOR_DB = -40.0


def wavenumber_mm(frequency):
    return 2.0 * math.pi * frequency / SPEED_OF_LIGHT / 1000.0


def valid_angle(scan_extent, antenna_extent, distance):
    """The far-field angle up to which the scan captures the antenna's rays,
    per axis: atan((L - D) / (2 d)) for scan length L, antenna size D and
    distance d (Joy and Paris 1972; IEEE Std 1720). scan_extent and
    antenna_extent are (x, y) pairs in mm. Returns {"x_deg", "y_deg", "deg"}
    ("deg" the smaller, 0 when the antenna is as large as the scan)."""
    result = {}
    for axis, length, size in zip("xy", scan_extent, antenna_extent):
        result[axis + "_deg"] = math.degrees(math.atan(max(length - size, 0.0) / (2.0 * distance)))
    result["deg"] = min(result["x_deg"], result["y_deg"])
    return result


def _spectrum_axes(shape, step_x, step_y):
    ky = 2.0 * math.pi * np.fft.fftfreq(shape[0], step_y)
    kx = 2.0 * math.pi * np.fft.fftfreq(shape[1], step_x)
    return np.meshgrid(kx, ky)


def aperture_field(vx, vy, step_x, step_y, distance, frequency, pad=2, smooth=False):
    """The field of both channels propagated back over `distance` to the
    antenna plane (propagating part only), on the scan's own grid: the
    magnitude sqrt(|x|^2 + |y|^2), shape of vx. A plane-wave propagation with
    the data zero-padded `pad` times; `smooth` windows the spectrum (a
    blurred image without ringing)."""
    shape = (pad * vx.shape[0], pad * vx.shape[1])
    gx, gy = _spectrum_axes(shape, step_x, step_y)
    k = wavenumber_mm(frequency)
    kz2 = k * k - gx * gx - gy * gy
    visible = kz2 > 0
    back = np.where(visible, np.exp(1j * np.sqrt(np.where(visible, kz2, 0.0)) * distance), 0.0)
    if smooth:
        # A Hann window over the visible disc keeps the image of a uniformly lit
        # aperture from ringing beyond its edges (13 dB sidelobes otherwise).
        radius = np.sqrt(np.maximum(gx * gx + gy * gy, 0.0)) / k
        back = back * np.where(visible, 0.5 * (1.0 + np.cos(math.pi * radius)), 0.0)
    total = np.zeros(vx.shape)
    for v in (vx, vy):
        a = np.fft.ifft2(np.fft.fft2(v, s=shape) * back)[:vx.shape[0], :vx.shape[1]]
        total += np.abs(a) ** 2
    return np.sqrt(total)


def antenna_extent(vx, vy, step_x, step_y, distance, frequency,
                   threshold_db=APERTURE_THRESHOLD_DB):
    """The antenna's size (x, y) in mm estimated from the back-propagated
    aperture field: the box holding every sample within threshold_db of its
    peak that is connected to it, in the image of a Hann-windowed spectrum (resolution about a
    wavelength, so sizes come out within about a wavelength)."""
    return antenna_footprint(vx, vy, step_x, step_y, distance, frequency, threshold_db)["size"]


def antenna_footprint(vx, vy, step_x, step_y, distance, frequency,
                      threshold_db=APERTURE_THRESHOLD_DB):
    """The box of antenna_extent (the strong part of the image connected to
    its peak) with its centre and how much it holds:
    {"size": (x, y) mm, "centre": (x, y) mm from the first sample (steps
    signed as given), "energy_fraction": the share of the aperture image's
    energy inside the box}."""
    aperture = aperture_field(vx, vy, step_x, step_y, distance, frequency, smooth=True)
    strong = _peak_region(aperture, aperture >= aperture.max() * 10.0 ** (threshold_db / 20.0))
    rows, cols = np.nonzero(strong)
    inside = np.zeros(aperture.shape, bool)
    inside[rows.min():rows.max() + 1, cols.min():cols.max() + 1] = True
    energy = float(np.sum(aperture ** 2))
    return {"size": (float((cols.max() - cols.min()) * abs(step_x)),
                     float((rows.max() - rows.min()) * abs(step_y))),
            "centre": (0.5 * (cols.max() + cols.min()) * step_x,
                       0.5 * (rows.max() + rows.min()) * step_y),
            "energy_fraction": float(np.sum(aperture[inside] ** 2)) / energy if energy > 0
            else 0.0}


def _peak_region(values, mask):
    """The part of mask connected (through its eight neighbours) to the
    largest value: an aliased scan's image has ghosts apart from the
    antenna's, which are no part of its extent."""
    region = np.zeros(mask.shape, bool)
    region[np.unravel_index(int(np.argmax(values)), values.shape)] = True
    while True:
        grown = region.copy()
        grown[1:, :] |= region[:-1, :]
        grown[:-1, :] |= region[1:, :]
        grown[:, 1:] |= grown[:, :-1].copy()
        grown[:, :-1] |= grown[:, 1:].copy()
        grown &= mask
        if np.array_equal(grown, region):
            return region
        region = grown


def _blackman_harris(n):
    t = 2.0 * math.pi * np.arange(n) / max(n - 1, 1)
    return 0.35875 - 0.48829 * np.cos(t) + 0.14128 * np.cos(2 * t) - 0.01168 * np.cos(3 * t)


def _windowed_power(v):
    w = np.outer(_blackman_harris(v.shape[0]), _blackman_harris(v.shape[1]))
    return np.abs(np.fft.fft2(v * w)) ** 2, float(np.sum(w * w))


def estimate_noise(vx, vy, step_x, step_y, distance, frequency, library=None):
    """The rms noise amplitude of one sample, estimated by the field library
    (tavrelFieldEstimateNoise) from the part of the sampled spectrum that no
    wave from the antenna reaches: transverse wavenumbers whose evanescent
    waves have decayed by 100 dB over the scan distance, so only noise
    (white, in every bin) remains there, each channel windowed by a
    Blackman-Harris window (sidelobes 92 dB down) against the truncation
    leakage of the strong visible spectrum. Returns (rms or None, a sentence
    saying how it was found); None when the sampling leaves too little of
    that region (steps near or above half a wavelength, or a very close
    scan). vx, vy: (count_y, count_x); steps and distance in mm."""
    from ._native import field_native
    vx, vy = np.asarray(vx, complex), np.asarray(vy, complex)
    count_y, count_x = vx.shape
    with field_native.FieldTransform("pw", library) as t:
        t.set_grid(count_x, count_y, 0.0, 0.0, abs(step_x) / 1000.0, abs(step_y) / 1000.0,
                   distance / 1000.0)
        t.set_near_field(frequency, vx, vy)
        rms, bins = t.estimate_noise()
    k = wavenumber_mm(frequency)
    cut = math.sqrt(k * k + (math.log(1.0 / EVANESCENT_DECAY) / distance) ** 2) / k
    if rms is None:
        return None, ("no noise estimate: only %d of %d spectrum bins lie beyond the "
                      "antenna's evanescent spectrum (finer steps are needed)"
                      % (bins, vx.size))
    return rms, ("estimated from %d spectrum bins beyond the evanescent cut-off "
                 "(|K| > %.3g k)" % (bins, cut))


def sampling_warnings(vx, vy, step_x, step_y, frequency):
    """Warnings for steps above half a wavelength, each with the estimated
    aliasing level: the share of the sampled spectrum's energy in the outer
    fifth of the resolved band along that axis, in dB of the total. That band
    continues beyond the Nyquist limit into waves the antenna does radiate,
    and folds back with about that level."""
    half = SPEED_OF_LIGHT / frequency * 1000.0 / 2.0
    warnings = []
    for axis, step in (("x", step_x), ("y", step_y)):
        if abs(step) <= half * (1.0 + 1e-9):
            continue
        total, edge = 0.0, 0.0
        for v in (vx, vy):
            p, _ = _windowed_power(v)
            k_axis = np.abs(np.fft.fftfreq(v.shape[1 if axis == "x" else 0]))  # of 1/step
            outer = k_axis > 0.4
            band = p[:, outer] if axis == "x" else p[outer, :]
            total += float(p.sum())
            edge += float(band.sum())
        level = 10.0 * math.log10(max(edge / total, 1e-30)) if total > 0 else float("nan")
        warnings.append({"axis": axis, "step_mm": abs(step), "half_wavelength_mm": half,
                         "aliasing_level_db": level,
                         "message": "step along %s is %.3g mm, above half a wavelength "
                                    "(%.3g mm): waves beyond %.0f degrees fold back; estimated "
                                    "aliasing level %.1f dB (energy near the band edge)"
                                    % (axis, abs(step), half,
                                       math.degrees(math.asin(min(1.0, half / abs(step)))),
                                       level)})
    return warnings


def time_convention_test(vx, vy, step_x, step_y, distance, frequency, threshold=0.02):
    """Do the data follow exp(+j omega t)? A field leaving the antenna has a
    phase that falls away from the centre of its intensity (exp(-j k R)); with
    exp(-j omega t) data (conjugated phases) it rises. The test is the
    intensity-weighted radial phase gradient
        s = -sum rho . Im(V* grad V) / (k sum |rho| |V|^2)
    over both channels, rho measured from the intensity centroid (a uniform
    phase slope, a steered beam, adds nothing to it): s > 0 for outgoing
    waves in exp(+j omega t), s < 0 for the other convention. s is about the
    mean sine of the ray angle seen from the antenna, 0.2 to 0.6 for usual
    scans. Returns {"score", "looks_conjugated" (s < -threshold),
    "conclusive" (|s| >= threshold)}."""
    k = wavenumber_mm(frequency)
    ny, nx = vx.shape
    y, x = np.meshgrid(np.arange(ny) * step_y, np.arange(nx) * step_x, indexing="ij")
    intensity = np.abs(vx) ** 2 + np.abs(vy) ** 2
    total = float(intensity.sum())
    if total == 0.0 or nx < 3 or ny < 3:
        return {"score": float("nan"), "looks_conjugated": False, "conclusive": False}
    cx, cy = float((intensity * x).sum() / total), float((intensity * y).sum() / total)
    rx, ry = x - cx, y - cy
    radial = np.hypot(rx, ry)
    radial[radial == 0.0] = np.inf
    slope = np.zeros(vx.shape)
    for v in (vx, vy):
        gx = np.zeros(v.shape, complex)
        gy = np.zeros(v.shape, complex)
        gx[:, 1:-1] = (v[:, 2:] - v[:, :-2]) / (2.0 * step_x)
        gy[1:-1, :] = (v[2:, :] - v[:-2, :]) / (2.0 * step_y)
        slope += (rx * np.imag(np.conj(v) * gx) + ry * np.imag(np.conj(v) * gy)) / radial
    inner = np.zeros(vx.shape, bool)
    inner[1:-1, 1:-1] = True
    used = inner & (intensity >= intensity.max() * 10.0 ** (SIGNAL_FLOOR_DB / 10.0))
    score = float(-np.mean(slope[used] / (k * intensity[used]))) if used.any() else float("nan")
    half = math.pi / k
    coarse = max(abs(step_x), abs(step_y)) > half * (1.0 + 1e-9)
    conclusive = bool(abs(score) >= threshold and not coarse)
    return {"score": score, "looks_conjugated": bool(conclusive and score < -threshold),
            "conclusive": conclusive}
