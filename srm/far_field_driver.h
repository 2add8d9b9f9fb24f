// The full far-field map of the source-reconstruction library: checks the
// session, then reconstructs the equivalent sources into the session
// (map_reconstruction.h) and radiates them into the caller's maps
// (map_radiation.h).
#ifndef TAVREL_SRM_FAR_FIELD_DRIVER_H
#define TAVREL_SRM_FAR_FIELD_DRIVER_H

#include "srm/map_radiation.h"
#include "srm/pattern_outputs.h"
#include "maps/session.h"

#include <cstdint>

namespace tavrel {
namespace srm {

// Whether a full map can be computed from the session: a grid of at least
// two samples along each axis with non-zero spacings, a near field loaded
// for that grid, a non-zero frequency, the six per-cell arrays, and a scan
// plane apart from the source plane. A spacing or frequency that is not a
// number passes.
bool acceptsSessionForMap(const Session &session);

// tavrelGetFarField. Returns 0, or -1 for a rejected session or output, or
// an allocation failure. Sets the calling thread's thread count to four.
// When iterationCount is not null it receives the number of source updates
// of the reconstruction (left alone if the reconstruction did not run).
std::int32_t computeFarFieldMap(Session *session, std::uint16_t thetaCount, std::uint16_t phiCount,
                                const MapOutputs &outputs, int *iterationCount);

} // namespace srm
} // namespace tavrel

#endif
