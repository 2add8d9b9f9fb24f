// The full far-field map of the source-reconstruction library: checks the
// session, lays out scan points and cells, reconstructs the equivalent
// sources into the session, radiates them and fills the caller's maps.
#ifndef TAVREL_SRM_FAR_FIELD_DRIVER_H
#define TAVREL_SRM_FAR_FIELD_DRIVER_H

#include "pattern_outputs.h"
#include "session.h"

#include <cstdint>

namespace tavrel {
namespace srm {

struct FarFieldMapOutputs {
  PatternOutputs maps; // thetaCount x phiCount elements each
  float *thetaAngles;  // thetaCount
  float *phiAngles;    // phiCount
  float *radiatedPower;
};

// Whether a full map can be computed from the session: a grid of at least
// two samples along each axis with non-zero spacings, a near field loaded
// for that grid, a non-zero frequency, the six per-cell arrays, and a scan
// plane apart from the source plane. A spacing or frequency that is not a
// number passes.
bool acceptsSessionForMap(const Session &session);

// The far-field stage that follows the reconstruction: allocates its work
// arrays, writes the grids, radiates the session's stored sources to every
// direction and fills the maps and the radiated power. -1 (nothing written)
// if a work array cannot be allocated.
std::int32_t radiateStoredSources(const Session &session, double wavenumber,
                                  std::uint16_t thetaCount,
                                  std::uint16_t phiCount,
                                  const FarFieldMapOutputs &outputs);

// tavrelGetFarField. Returns 0, or -1 for a rejected session or output, or
// an allocation failure. Sets the calling thread's thread count to four.
// When iterationCount is not null it receives the number of source updates
// of the reconstruction (left alone if the reconstruction did not run).
std::int32_t computeFarFieldMap(Session *session, std::uint16_t thetaCount,
                                std::uint16_t phiCount,
                                const FarFieldMapOutputs &outputs,
                                int *iterationCount);

} // namespace srm
} // namespace tavrel

#endif
