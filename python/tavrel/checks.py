"""Argument checks made before a library call, so that a user learns which
argument is wrong and why instead of getting a bare -1."""

import math
import numbers

import numpy as np

UINT16_MAX = 65535
FLOAT32_MAX = float(np.finfo(np.float32).max)


def count(value, name, call, minimum=2, maximum=UINT16_MAX):
    """An integer from minimum up to maximum (default: the 16-bit counts of
    the map libraries' interface; None: no upper bound)."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Integral):
        raise TypeError("%s: %s must be an integer, not %r" % (call, name, value))
    value = int(value)
    if maximum is None:
        if value < minimum:
            raise ValueError("%s: %s = %d must be at least %d" % (call, name, value, minimum))
    elif not minimum <= value <= maximum:
        raise ValueError("%s: %s = %d is outside %d..%d (a 16-bit count%s)"
                         % (call, name, value, minimum, maximum,
                            ", and the grid needs at least two samples along each axis"
                            if minimum == 2 else ""))
    return value


def number(value, name, call, positive=False, nonzero=False, allow_minus_infinity=False):
    """A finite real number that single precision represents."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError("%s: %s must be a real number, not %r" % (call, name, value))
    value = float(value)
    if allow_minus_infinity and value == -math.inf:
        return value
    if not math.isfinite(value) or abs(value) > FLOAT32_MAX:
        raise ValueError("%s: %s = %r must be finite in single precision" % (call, name, value))
    if positive and not value > 0:
        raise ValueError("%s: %s = %r must be positive" % (call, name, value))
    if (positive or nonzero) and np.float32(value) == 0:
        raise ValueError("%s: %s = %r must be non-zero (it rounds to 0 in single precision)"
                         % (call, name, value))
    return value


def field_array(value, name, call, shape, allow_complex=True, non_negative=False):
    """A finite numeric array of exactly `shape` (count_y, count_x)."""
    array = np.asarray(value)
    if array.dtype == object or not (np.issubdtype(array.dtype, np.number)
                                     or array.dtype == np.bool_):
        raise TypeError("%s: %s must be a numeric array, not dtype %s" % (call, name, array.dtype))
    if np.iscomplexobj(array) and not allow_complex:
        raise TypeError("%s: %s must be real (amplitudes and phases are separate arrays)"
                        % (call, name))
    if array.shape != tuple(shape):
        raise ValueError("%s: %s has shape %s; the grid needs (count_y, count_x) = %s, "
                         "x running along the second axis" % (call, name, array.shape, tuple(shape)))
    if not np.all(np.isfinite(array)):
        bad = np.argwhere(~np.isfinite(array))[0]
        raise ValueError("%s: %s holds a non-finite value at row %d, column %d"
                         % (call, name, bad[0], bad[1]))
    if np.iscomplexobj(array):
        if np.abs(array).max(initial=0.0) > FLOAT32_MAX:
            raise ValueError("%s: %s exceeds the single-precision range" % (call, name))
    elif np.abs(array).max(initial=0.0) > FLOAT32_MAX:
        raise ValueError("%s: %s exceeds the single-precision range" % (call, name))
    if non_negative and np.any(array < 0):
        bad = np.argwhere(array < 0)[0]
        raise ValueError("%s: %s must be non-negative (linear amplitudes; put a sign in the "
                         "phase), found %r at row %d, column %d"
                         % (call, name, array[tuple(bad)], bad[0], bad[1]))
    return array
