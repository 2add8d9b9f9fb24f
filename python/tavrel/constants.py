"""Physical constants and fixed conventions, each defined once for the whole
package. Imports nothing of the package.

The speed of light is the libraries' 3e8 m/s, so that the package and the
libraries agree on every wavelength; the free-space impedance is the one of
the plane-wave library and the field library.
"""

SPEED_OF_LIGHT = 3e8               # m/s
FREE_SPACE_IMPEDANCE = 376.73031346177  # ohm
SECTOR_LIMIT_DEG = 80.0            # signed theta of a default far-field map: -80..80 degrees


def wavelength_mm(frequency):
    """The free-space wavelength in mm of a frequency in hertz."""
    return SPEED_OF_LIGHT / frequency * 1000.0
