// Where the scan points and the source cells lie, and the measured field as
// complex samples. The grid is centred on the z axis, the cells lie at the
// feet of the scan points on the plane z = 0, and lengths are metres.
#ifndef TAVREL_SRM_SCAN_GEOMETRY_H
#define TAVREL_SRM_SCAN_GEOMETRY_H

#include "session.h"

#include <cstddef>
#include <cstdint>

namespace tavrel {
namespace srm {

using tavrel::Complex;

// Scan point j = iy * countX + ix, rows outer and columns inner; spacings
// and distance in millimetres.
void layOutScanPoints(std::uint16_t countX, std::uint16_t countY, float stepX,
                      float stepY, float scanDistance, double *scanX,
                      double *scanY, double *scanZ);

// The smallest strictly positive |c[j+1] - c[j]| over consecutive entries in
// storage order, row ends included; the largest finite double if there is
// none.
double smallestPositiveStep(const double *coordinate, std::size_t count);

// The area of every cell: the product of the smallest positive spacings
// along x and y, rounded to single precision.
float cellAreaOf(const double *scanX, const double *scanY, std::size_t count);

// amplitude (cos phase + j sin phase), wholly in double precision.
void convertNearField(const float *amplitude, const float *phase,
                      std::size_t count, Complex *nearField);

} // namespace srm
} // namespace tavrel

#endif
