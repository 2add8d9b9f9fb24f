// The second stage of a full map: the session's stored sources radiated to
// the map's directions and turned into the caller's maps.
#ifndef TAVREL_SRM_MAP_RADIATION_H
#define TAVREL_SRM_MAP_RADIATION_H

#include "srm/pattern_outputs.h"
#include "maps/session.h"

#include <cstdint>

namespace tavrel {
namespace srm {

// Allocates its work arrays, writes the grids, radiates the session's
// stored sources to every direction and fills the maps and the radiated
// power, on up to `threads` threads. -1 (nothing written) if a work array
// cannot be allocated.
std::int32_t radiateStoredSources(const Session &session, double wavenumber,
                                  std::uint16_t thetaCount, std::uint16_t phiCount,
                                  const MapOutputs &outputs, int threads);

} // namespace srm
} // namespace tavrel

#endif
