// The radiation sum of the reconstructed sources: the field of every cell
// in every direction, with the phase factor separated along the grid axes.
// The cells of a map lie in z = 0 on the scan grid, so exp(j psi) = exp(j kx cellX) exp(j ky cellY) with
// kx = k sin(theta) cos(phi) and ky = k sin(theta) sin(phi): a direction
// needs countX + countY phase factors, and the sums over the cells become
// products of the source matrix with tables of those factors, formed for
// several directions at once. The result agrees with the sum taken cell by
// cell to double-precision rounding; a direction's value depends only on
// its angles and the sources, so a cut reproduces a map's column bit for
// bit.
#ifndef TAVREL_SRM_RADIATION_SUM_H
#define TAVREL_SRM_RADIATION_SUM_H

#include "allocation.h"
#include "session.h"

#include <cstddef>
#include <cstdint>

namespace tavrel {
namespace srm {

using tavrel::Complex;

// Work storage of radiateSources for one grid, sized from the grid and from
// the thread count that the calling thread's next parallel region will
// have. Allocated with the far-field work arrays, before any output is
// written.
struct RadiationWork {
  RadiationWork(std::uint16_t countX, std::uint16_t countY);

  bool allocated() const { return static_cast<bool>(storage); }
  // The phase tables of one thread, aligned for the vector loads.
  double *tile(int thread) const;

  std::uint16_t countX;
  std::uint16_t countY;
  int threadCount;
  std::size_t tileDoubles; // per thread
  // One block: the coordinates of the columns and rows and their offsets
  // from a regular grid (countX + countY values each), then the phase
  // tables of every thread.
  WorkArray<double> storage;
};

// Adds into farField1 (theta component) and farField2 (phi component) of
// each of the directionCount directions the field of the countX x countY
// cells: the projections of the radiation vector of sources along x and y,
// each cell weighted by its area and e^(+j psi). The cells must lie as a
// map lays them out in the session: rows repeating the x coordinates of the
// first row, columns repeating the y coordinates of the first column, cellZ
// zero and one area for all. Parallel over directions in contiguous blocks,
// each direction on one thread, so the result does not depend on the
// thread count.
void radiateSources(const float *directionTheta, const float *directionPhi,
                    std::size_t directionCount, const Complex *sourceX,
                    const Complex *sourceY, const float *cellX,
                    const float *cellY, const float *cellArea,
                    std::uint16_t countX, std::uint16_t countY,
                    double wavenumber, Complex *farField1, Complex *farField2,
                    RadiationWork &work);

} // namespace srm
} // namespace tavrel

#endif
