"""tavrel: planar near-field to far-field transformation for antenna measurements.

Transforms a planar scan by either method (method "pw", plane-wave
integration, or "srm", equivalent-source reconstruction) through the
field-level library libtavrel_field: hand it Ex and Ey of a planar scan, get
the complex E_theta and E_phi in volts and every pattern derived from them
(directivity, RHCP, LHCP, Ludwig-3 co/cross, the polarisation ellipse), and
the field propagated back to the antenna's aperture. Angles are degrees,
lengths millimetres.

The package, from the bottom up (a module imports only from layers below
its own; tests/test_package_layers.py checks it):

- constants (physical constants), grid (ScanGrid), errors: import nothing;
  checks (argument checks) and conventions (what the map libraries' own
  outputs mean) nothing above them.
- _native/: the ctypes bindings, private (the loader, the field library,
  the map libraries' sessions, library calls on a worker thread).
- patterns/: results, polarisation, beam, beam figures, far components,
  phase centre and beam pointing.
- io/: readers and writers: near-field measurement files (tavrel.measurement
  is io.measurement under its short name), far-field exports, aperture files.
- plots/: PNG figures.
- session (the wrapper), synth (exact fields of dipole arrays), probe,
  scan_validity, plane_wave_transform, source_reconstruction,
  corrected_transform (the scan's validity checks; probe correction in the
  package), transform (one scan and its outputs), transform_options (every option of one transformation and
  the transformation they ask for, probe-corrected or not: the front end of
  transform and batch), demo.
- gain/: absolute gain of a scan recorded as a receiver's reading, by
  comparison with a reference antenna or by insertion with a probe of known
  gain, with the mismatch factors, gain tables and network-analyser files.
- campaign/: many files and frequencies, serially, on local workers or on a
  Dask cluster, with the HDF5 store and the summaries.
- uncertainty/: the Monte Carlo uncertainty of a scan under an error model,
  its trials on the campaign's runners.
- cli: python3 -m tavrel, or the `tavrel` command of an installed package;
  it parses and dispatches.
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
