// A starting point for the reconstruction: the sheet sources of the scan's
// aperture field, the visible plane-wave spectrum of the scan propagated
// back to z = 0 and interpolated onto the source grid.
//
// Why: where the scan cannot tell some sources apart (a coarse step puts a
// direction and its alias into the same samples; confining the sources
// leaves the pair distinguishable only by their footprints' edges) CGLS
// converges on those components very slowly, and from zero sources it
// leaves them near zero. Started from the aperture field, it keeps there
// what the plane-wave method assumes (no spectrum beyond the sampling's
// band) and corrects everything the data determine.
#ifndef TAVREL_FIELD_INITIAL_SOURCES_H
#define TAVREL_FIELD_INITIAL_SOURCES_H

#include "field/scan_grid.h"
#include "common/complex.h"
#include "field/source_region.h"

#include <cstdint>

namespace tavrel {
namespace field {

// Writes the sources (s_x, s_y) = 2 (-E_y, E_x) of the aperture field E at
// the cells of `sheet` (the scan grid refined by `divisor`) inside
// `window`, zero elsewhere: the scan ex, ey (every sample weighed alike)
// transformed on the grid zero-padded to twice its size, its visible
// spectrum multiplied by exp(+j gamma d), and transformed back on the fine
// grid (the spectrum zero beyond the scan's band). SUCCESS, ALLOCATION or
// INTERNAL (nothing written on failure).
std::int32_t apertureSources(const ScanGrid &grid, double wavenumber, const Complex *ex,
                             const Complex *ey, int divisor, const ScanGrid &sheet,
                             const CellWindow &window, int threads, Complex *sourceX,
                             Complex *sourceY);

} // namespace field
} // namespace tavrel

#endif
