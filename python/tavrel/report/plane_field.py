"""The field on a plane that a report draws: the aperture field or the
measured near field."""

from dataclasses import dataclass

import numpy as np


@dataclass
class PlaneField:
    """Ex and Ey on a plane (amplitude in dB of the field unit, phase in
    degrees), [y, x], at the columns x and rows y in mm."""

    x_mm: np.ndarray
    y_mm: np.ndarray
    amplitude_db: tuple   # (Ex, Ey)
    phase_deg: tuple      # (Ex, Ey)
    title: str
    unit: str = "V/m"
