// The full far-field map of the source-reconstruction library evaluated
// term by term: the same geometry, solver and outputs as tavrelGetFarField,
// with the pair-by-pair field operator and the cell-by-cell radiation sum.
// The reference for the library's map as a whole, and the literal side of
// its benchmarks.
#ifndef TAVREL_ORACLES_LITERAL_SOURCE_RECONSTRUCTION_MAP_H
#define TAVREL_ORACLES_LITERAL_SOURCE_RECONSTRUCTION_MAP_H

#include "srm/far_field_driver.h"
#include "maps/session.h"

#include <cstdint>

namespace tavrel {
namespace srm {

// As computeFarFieldMap for a session that it accepts (the caller checks):
// sets four threads, writes the session's cells and sources and the
// outputs, and returns the number of source updates of the reconstruction,
// or -1 if a work array cannot be allocated.
int literalFarFieldMap(Session &session, std::uint16_t thetaCount, std::uint16_t phiCount,
                       const MapOutputs &outputs);

} // namespace srm
} // namespace tavrel

#endif
