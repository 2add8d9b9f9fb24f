"""tavrel: planar near-field to far-field transformation for antenna measurements.

Transforms a planar scan by either method (method "pw", plane-wave
integration, or "srm", equivalent-source reconstruction) through the
field-level library libtavrel_field: hand it Ex and Ey of a planar scan, get
the complex E_theta and E_phi in volts and every pattern derived from them
(directivity, RHCP, LHCP, Ludwig-3 co/cross, the polarisation ellipse), and
the field propagated back to the antenna's aperture. Angles are degrees,
lengths millimetres.

Modules: session (the wrapper), field_native (the field library's binding),
native (the loader and the map libraries' calls), library_session and
conventions (the map libraries' own outputs and what they mean),
polarisation (patterns from complex fields), measurement (near-field files:
read_measurements, read_measurement, write_measurement; the reading itself
in scan_text, column_mapping, header_values, grid_inference, row_layout,
scan_reader, read_info and units; reader_options adds its command-line
options), export (far-field CSV and JSON), aperture (propagated-field
files), synth (exact fields of dipole arrays), beam (peak and beamwidths),
plot (PNG figures), cli (python3 -m tavrel, or the `tavrel` command of an
installed package). Campaigns: batch (many files and frequencies, serially,
on local workers or on a Dask cluster), campaign_store (the HDF5 file),
far_components (complex E_theta, E_phi), pattern_figures (figures through
the beam peak), grasp and complex_csv (exports and their readers),
frequency_plots (figures against frequency).
"""

from ._version import __version__
from .errors import MeasurementFileError, TavrelError
from ._native.native import find_library, library_path, load_library
from .patterns.results import Cut, FarField, Parameters, Reconstruction
from .session import Session
from .grid import ScanGrid

__all__ = ["Session", "FarField", "Cut", "Parameters", "Reconstruction", "ScanGrid",
           "TavrelError", "MeasurementFileError", "load_library", "library_path",
           "find_library", "__version__"]
