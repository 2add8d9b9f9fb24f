"""What every error term needs to know about the scan it perturbs: the
measured channels, the sample positions, the acquisition order, the
largest sample and the plane-wave spectrum (built once, when a term first
needs it)."""

import numpy as np

from .scan_spectrum import ScanSpectrum


def acquisition_time(shape, order):
    """The acquisition time of every sample as a fraction 0 ... 1 of the
    whole scan, shape (count_y, count_x): "rows" measures row after row with
    x fastest (the sample order of the file), "columns" column after column,
    "-serpentine" reverses every second row (column)."""
    count_y, count_x = shape
    index = np.arange(count_y * count_x, dtype=float)
    if order.startswith("rows"):
        grid = index.reshape(count_y, count_x)
        if order.endswith("serpentine"):
            grid[1::2] = grid[1::2, ::-1].copy()
    else:
        grid = index.reshape(count_x, count_y)
        if order.endswith("serpentine"):
            grid[1::2] = grid[1::2, ::-1].copy()
        grid = grid.T
    total = max(count_y * count_x - 1, 1)
    return np.ascontiguousarray(grid) / total


class PerturbationContext:
    """vx, vy: the measured channels (count_y, count_x); x, y: sample
    coordinates in mm (1-D, the file's order); scan_distance in mm;
    frequency in Hz; model: the ErrorModel (its noise level resolved)."""

    def __init__(self, vx, vy, x, y, scan_distance, frequency, model):
        self.vx = np.asarray(vx, complex)
        self.vy = np.asarray(vy, complex)
        self.shape = self.vx.shape
        self.x = np.asarray(x, float)
        self.y = np.asarray(y, float)
        self.step_x = float(self.x[1] - self.x[0]) if len(self.x) > 1 else 1.0
        self.step_y = float(self.y[1] - self.y[0]) if len(self.y) > 1 else 1.0
        self.mesh_x, self.mesh_y = np.meshgrid(self.x, self.y)
        self.scan_distance = float(scan_distance)
        self.frequency = float(frequency)
        self.model = model
        self.peak = float(max(np.abs(self.vx).max(), np.abs(self.vy).max()))
        self.time = acquisition_time(self.shape, model.acquisition.order)
        self._spectrum = None
        self.cache = {}  # fields computed once from the spectrum, by the terms that need them

    @property
    def spectrum(self):
        if self._spectrum is None:
            self._spectrum = ScanSpectrum(self.vx, self.vy, self.step_x, self.step_y,
                                          self.frequency)
        return self._spectrum

    def normalised_position(self):
        """(xi, eta): the sample positions from -1 to +1 across the scan."""
        def scale(values):
            span = values.max() - values.min()
            middle = 0.5 * (values.max() + values.min())
            return (values - middle) / (0.5 * span) if span > 0 else np.zeros_like(values)
        return scale(self.mesh_x), scale(self.mesh_y)
