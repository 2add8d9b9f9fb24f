"""The figure of an aperture field (io/aperture.py): both amplitudes relative
to the larger peak of the two above both phases; and the aperture command's
outputs, the CSV and the figure."""

from pathlib import Path

import numpy as np

from ..io.aperture import write_csv
from ..io.output_file import save_figure

FLOOR_DB = -40.0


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
    from .far_field import MASKED_COLOUR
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
    try:
        save_figure(figure, path, dpi=110)
    finally:
        plt.close(figure)
    return Path(path)


def write_outputs(field, directory, label=None):
    """aperture_field.csv and aperture_field.png in `directory`; returns the
    paths. label: the file and method the figure's title names."""
    directory = Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    return [write_csv(directory / "aperture_field.csv", field),
            plot(field, directory / "aperture_field.png", label=label)]
