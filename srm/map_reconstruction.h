// The first stage of a full map: the scan laid out as a grid, the cells
// written into the session, and the equivalent sources reconstructed into
// it with the convolution field operator.
#ifndef TAVREL_SRM_MAP_RECONSTRUCTION_H
#define TAVREL_SRM_MAP_RECONSTRUCTION_H

#include "maps/session.h"

#include <cstdint>

namespace tavrel {
namespace srm {

// For a session that acceptsSessionForMap: allocates the near field, the
// operator and the solver's vectors (-1, the session untouched, if any
// allocation fails), then overwrites the session's cell arrays, solves on
// `threads` threads and stores the final sources with sourcesValid set.
// *iterations receives the number of source updates. Everything the stage
// allocated is released before it returns.
std::int32_t reconstructMapSources(Session &session, double wavenumber, int threads,
                                   int *iterations);

} // namespace srm
} // namespace tavrel

#endif
