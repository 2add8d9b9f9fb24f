// Where the scan points and the source cells lie, and the measured field as
// complex samples. The grid is centred on the z axis, the cells lie at the
// feet of the scan points on the plane z = 0, and lengths are metres.
#ifndef TAVREL_SRM_SCAN_GEOMETRY_H
#define TAVREL_SRM_SCAN_GEOMETRY_H

#include "kernels/convolution_field_operator.h"
#include "maps/session.h"

#include <cstddef>
#include <cstdint>

namespace tavrel {
namespace srm {

using tavrel::Complex;

// Coordinate i of an axis of count samples spaced step metres, centred on
// zero.
inline double scanCoordinate(std::size_t i, std::uint16_t count, double step) {
  const double centre = ((count - 1.0) * 0.5) * step;
  return static_cast<double>(i) * step - centre;
}

// The scan of a map as its grid: the coordinates of the columns (x,
// countX values) and rows (y, countY values) in metres, the scan plane's
// distance from the cells' plane z = 0, and the cell area (the product of
// the smallest positive spacings along x and y, rounded to single
// precision). The scan point of column ix and row iy lies at (x[ix], y[iy],
// z); cellAreaOf over those points gives the same area.
struct ScanGrid {
  std::uint16_t countX, countY;
  const double *x, *y;
  double z;
  float cellArea;
};
ScanGrid layOutScanGrid(std::uint16_t countX, std::uint16_t countY, float stepX, float stepY,
                        float scanDistance, double *x, double *y);

// Writes the session's per-cell arrays for the grid: cell iy * countX + ix
// at the scan point's foot, rounded to single precision, in z = 0, with the
// grid's cell area.
void layOutCells(const ScanGrid &grid, Session &session);

// The grid of the field operator: the steps of the columns and rows (from
// their first and last coordinates), the scan distance, and the offsets of
// the cells (single precision) from the feet of their scan points, per
// column into offsetX (countX values) and per row into offsetY (countY).
ConvolutionGrid operatorGridOf(const ScanGrid &grid, double wavenumber, double *offsetX,
                               double *offsetY);

// Scan point j = iy * countX + ix, rows outer and columns inner; spacings
// and distance in millimetres.
void layOutScanPoints(std::uint16_t countX, std::uint16_t countY, float stepX, float stepY,
                      float scanDistance, double *scanX, double *scanY, double *scanZ);

// The smallest strictly positive |c[j+1] - c[j]| over consecutive entries in
// storage order, row ends included; the largest finite double if there is
// none.
double smallestPositiveStep(const double *coordinate, std::size_t count);

// The area of every cell: the product of the smallest positive spacings
// along x and y, rounded to single precision.
float cellAreaOf(const double *scanX, const double *scanY, std::size_t count);

// amplitude (cos phase + j sin phase), wholly in double precision; each
// value on its own, on up to `threads` threads (fewer for short arrays).
void convertNearField(const float *amplitude, const float *phase, std::size_t count,
                      Complex *nearField, int threads = 1);

} // namespace srm
} // namespace tavrel

#endif
