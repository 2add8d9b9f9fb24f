"""Near-field measurement files under their short name, tavrel.measurement:
the readers and the writer live in tavrel.io.measurement."""

from .io.measurement import (NearFieldMeasurement, read_measurement,  # noqa: F401
                             read_measurements, select_frequency, write_measurement)
