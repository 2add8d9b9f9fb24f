"""Aperture diagnostics: the field of a scan propagated to a plane parallel
to it (z = 0 is the antenna's aperture), written as CSV and PNG.

The CSV holds one row per sample, x fastest: x_mm, y_mm, then for each of
Ex and Ey its amplitude in dB (20 log10 of the field in its unit: dB V/m for
a scan in V/m) and its phase in degrees. The PNG shows both amplitudes
relative to the larger peak of the two and both phases.
"""

from dataclasses import dataclass
from pathlib import Path

import numpy as np

FLOOR_DB = -40.0
COLUMNS = ("x_mm", "y_mm", "ex_db", "ex_phase_deg", "ey_db", "ey_phase_deg")


@dataclass
class ApertureField:
    """Ex and Ey (complex, shape (count_y, count_x), x along the second axis)
    on the plane z mm in front of the aperture, at the columns x and rows y
    (mm) of the scan grid."""

    x: np.ndarray
    y: np.ndarray
    z: float
    ex: np.ndarray
    ey: np.ndarray
    frequency: float
    field_unit: str = "V/m"

    @property
    def amplitude_db(self):
        """(Ex, Ey) amplitudes in dB of the field unit (-inf where zero)."""
        with np.errstate(divide="ignore"):
            return tuple(20.0 * np.log10(np.abs(c)) for c in (self.ex, self.ey))

    @property
    def phase_deg(self):
        """(Ex, Ey) phases in degrees, (-180, 180]."""
        return tuple(np.degrees(np.angle(c)) for c in (self.ex, self.ey))


def _format(value):
    if np.isnan(value):
        return ""
    if np.isinf(value):
        return "-inf" if value < 0 else "inf"
    return "%.7g" % value


def write_csv(path, field):
    """One row per sample, x fastest, COLUMNS."""
    gx, gy = np.meshgrid(field.x, field.y)
    (ax, ay), (px, py) = field.amplitude_db, field.phase_deg
    columns = [c.ravel() for c in (gx, gy, ax, px, ay, py)]
    with Path(path).open("w") as out:
        out.write("# aperture field at z = %g mm, %g Hz, amplitudes in dB %s\n"
                  % (field.z, field.frequency, field.field_unit))
        out.write(",".join(COLUMNS) + "\n")
        for row in zip(*columns):
            out.write(",".join(_format(v) for v in row) + "\n")
    return Path(path)


def plot(field, path, floor_db=FLOOR_DB, title=None, label=None):
    """Amplitudes of Ex and Ey relative to the larger peak (clipped at
    floor_db) above their phases; the phase is blanked where the amplitude
    lies below the floor. label: the file and method the title names."""
    # matplotlib (a third of a second) only where a figure is drawn: the
    # package is imported with every command, most draw nothing.
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    figure, axes = plt.subplots(2, 2, figsize=(10.5, 9.0), constrained_layout=True,
                                sharex=True, sharey=True)
    from .plot import MASKED_COLOUR
    phase_colours = plt.get_cmap("twilight").with_extremes(bad=MASKED_COLOUR)
    amplitudes = field.amplitude_db
    top = max(float(np.max(a)) for a in amplitudes)
    extent = [field.x[0], field.x[-1], field.y[0], field.y[-1]]
    for column, (name, amplitude, phase) in enumerate(zip(("Ex", "Ey"), amplitudes,
                                                          field.phase_deg)):
        relative = np.clip(amplitude - top, floor_db, 0.0)
        blank = bool(np.any(amplitude - top <= floor_db))
        image = axes[0, column].imshow(relative, origin="lower", extent=extent, cmap="viridis",
                                       vmin=floor_db, vmax=0.0, aspect="equal",
                                       interpolation="nearest")
        axes[0, column].set_title("|%s| relative to the peak (dB)" % name)
        figure.colorbar(image, ax=axes[0, column], shrink=0.85)
        shown = np.where(amplitude - top > floor_db, phase, np.nan)
        image = axes[1, column].imshow(shown, origin="lower", extent=extent, cmap=phase_colours,
                                       vmin=-180.0, vmax=180.0, aspect="equal",
                                       interpolation="nearest")
        axes[1, column].set_title("phase of %s (deg)%s" % (
            name, "; left out: |%s| below %g dB" % (name, floor_db) if blank else ""))
        figure.colorbar(image, ax=axes[1, column], shrink=0.85)
        axes[1, column].set_xlabel("x (mm)")
    for row in range(2):
        axes[row, 0].set_ylabel("y (mm)")
    what = "aperture field at z = %g mm, %.6g GHz" % (field.z, field.frequency / 1e9)
    figure.suptitle(title or ("%s: %s" % (label, what) if label else what))
    figure.savefig(path, dpi=110)
    plt.close(figure)
    return Path(path)


def write_outputs(field, directory, label=None):
    """aperture_field.csv and aperture_field.png in `directory`; returns the
    paths. label: the file and method the figure's title names."""
    directory = Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    return [write_csv(directory / "aperture_field.csv", field),
            plot(field, directory / "aperture_field.png", label=label)]
