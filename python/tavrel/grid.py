"""The planar scan grid. Imports nothing of the package."""

from dataclasses import dataclass

import numpy as np


@dataclass(frozen=True)
class ScanGrid:
    """A planar scan: count_x columns spaced step_x mm, count_y rows spaced
    step_y mm, centred on the z axis, scan_distance mm above the antenna."""

    count_x: int
    count_y: int
    step_x: float
    step_y: float
    scan_distance: float

    @property
    def x(self):
        """Column coordinates in mm."""
        return (np.arange(self.count_x) - (self.count_x - 1) / 2.0) * self.step_x

    @property
    def y(self):
        """Row coordinates in mm."""
        return (np.arange(self.count_y) - (self.count_y - 1) / 2.0) * self.step_y

    def mesh(self):
        """x and y of every sample, shape (count_y, count_x), x fastest."""
        return np.meshgrid(self.x, self.y)
