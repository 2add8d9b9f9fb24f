/*
 * Reports the library's version and turns a status code into a fixed English sentence. Both
 * functions work without a transform and keep no state, so they can be called at any time, also
 * after a failed create. The texts are string literals: they stay valid for the whole run, and the
 * caller must neither free nor change them.
 */
#include "tavrel_field.h"

// Gives the version compiled into the library, which a caller can compare with the macro of the
// header it was built with.
extern "C" TAVREL_FIELD_API int32_t tavrelFieldVersion(void) { return TAVREL_FIELD_VERSION; }

extern "C" TAVREL_FIELD_API const char *tavrelFieldStatusMessage(int32_t status) {
  switch (status) {
  case TAVREL_FIELD_SUCCESS:
    return "success";
  case TAVREL_FIELD_ERROR_NULL_ARGUMENT:
    return "a null transform or a null pointer where an array or result is needed";
  case TAVREL_FIELD_ERROR_ALLOCATION:
    return "memory could not be allocated";
  case TAVREL_FIELD_ERROR_METHOD:
    return "unknown method, or a result that this transform's method does not have";
  case TAVREL_FIELD_ERROR_OPTION:
    return "unknown option or option value out of range";
  case TAVREL_FIELD_ERROR_GRID:
    // Adjacent literals join without a separator, so each piece but the last ends in a space. The
    // limits are plain text here: changing a check elsewhere means changing its sentence too.
    return "grid rejected: counts must be at least 2, steps finite and positive, "
           "origin finite, and the sample count must fit in 64 bits; at the loaded "
           "frequency no coordinate may lie beyond 1e15 radians of phase and no cell "
           "area or source step may round to zero";
  case TAVREL_FIELD_ERROR_SCAN_DISTANCE:
    // The phase limit depends on frequency: at 30 GHz the wavenumber is about 629 radians per
    // metre, so 1e15 radians is about 1.6e12 metres.
    return "scan distance must be finite and not negative (for source reconstruction "
           "at least a millionth of the source step), and within 1e15 radians of phase "
           "at the loaded frequency";
  case TAVREL_FIELD_ERROR_FREQUENCY:
    return "frequency must be finite and positive";
  case TAVREL_FIELD_ERROR_NEAR_FIELD:
    return "the near field holds a value that is not finite";
  case TAVREL_FIELD_ERROR_ORDER:
    return "called out of order: set the grid, then the near field, then execute "
           "before asking for results";
  case TAVREL_FIELD_ERROR_DIRECTION:
    return "direction out of range: angles must be finite and theta within "
           "[-pi/2, pi/2]";
  case TAVREL_FIELD_ERROR_PLANE:
    return "propagation plane must be finite, not negative and within 1e15 radians "
           "of phase, and the spectrum limit positive";
  case TAVREL_FIELD_ERROR_SECTOR:
    return "unknown sector rule, or a sector grid smaller than 2 x 2 or with steps "
           "that are not finite";
  case TAVREL_FIELD_ERROR_POWER:
    return "the normalising power must be finite and positive";
  case TAVREL_FIELD_ERROR_INTERNAL:
    return "internal failure (an FFT plan could not be made)";
  case TAVREL_FIELD_ERROR_COUNT:
    return "a count or capacity is negative";
  case TAVREL_FIELD_ERROR_PROBE:
    return "probe rejected: an element value is not finite, or the probe's two "
           "channels do not determine the field straight ahead";
  case TAVREL_FIELD_ERROR_REGION:
    return "source region rejected: its edges must be numbers with the minimum at most "
           "the maximum, and it must hold at least one source cell";
  case TAVREL_FIELD_ERROR_NOISE:
    return "no noise estimate: too few spectrum bins lie beyond the antenna's evanescent "
           "spectrum (finer steps are needed); give the noise level";
  case TAVREL_FIELD_ERROR_HANDLE:
    return "not a transform of this library: destroyed already, or never created by "
           "tavrelFieldCreate";
  case TAVREL_FIELD_ERROR_NOT_FINITE:
    return "the arithmetic overflowed (the radiated power is not a number): the near "
           "field's values are too large for double precision";
  default:
    // The fuzz harness compares with this exact text to detect a status without a case, so a new
    // code needs its own case above and this wording must stay in step with the harness.
    return "unknown status";
  }
}
