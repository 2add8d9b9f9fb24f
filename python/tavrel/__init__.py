"""tavrel: planar near-field to far-field transformation for antenna measurements.

Loads either library (method "pw", plane-wave integration, or "srm",
equivalent-source reconstruction) through its C interface and presents
physical patterns: hand it Ex and Ey of a planar scan, get E_theta, E_phi,
RHCP, LHCP and Ludwig-3 co/cross patterns from either library.

Modules: session (the wrapper), conventions (what the library outputs mean),
measurement (near-field files: read_measurements, read_measurement,
write_measurement; the reading itself in scan_text, column_mapping,
header_values, grid_inference, row_layout, scan_reader, read_info and
units; reader_options adds its command-line options), export (far-field
CSV and JSON), synth (exact fields of dipole arrays), beam (peak and
beamwidths), plot (PNG figures), cli (python3 -m tavrel).
"""

from .errors import MeasurementFileError, TavrelError
from .native import library_path, load_library
from .results import Cut, FarField, Parameters
from .session import Session
from .synth import ScanGrid

__all__ = ["Session", "FarField", "Cut", "Parameters", "ScanGrid", "TavrelError",
           "MeasurementFileError", "load_library", "library_path"]
