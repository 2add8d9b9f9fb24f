// The radiation sum of the reconstructed sources: the field of every cell
// in every direction, with the phase factor separated along the grid axes.
// The cells of a map lie in z = 0 on the scan grid, so exp(j psi) = exp(j kx cellX) exp(j ky cellY) with
// kx = k sin(theta) cos(phi) and ky = k sin(theta) sin(phi): a direction
// needs countX + countY phase factors, and the sums over the cells become
// products of the source matrix with tables of those factors, formed for
// several directions at once. On grids of many columns the row sums (over
// x) are interpolated in kx between Chebyshev points, where they are formed
// once for all directions: a row sum is a band-limited function of kx, and
// the interpolation error stays below double-precision rounding. The result
// agrees with the sum taken cell by cell to double-precision rounding; a
// direction's value depends only on its angles, the sources and the
// frequency, so a cut reproduces a map's column bit for bit.
#ifndef TAVREL_SRM_RADIATION_SUM_H
#define TAVREL_SRM_RADIATION_SUM_H

#include "common/allocation.h"
#include "kernels/planar_sum_plan.h"
#include "common/complex.h"
#include "kernels/nonuniform_fft_sum.h"

#include <cstddef>
#include <cstdint>

namespace tavrel {
namespace srm {

using tavrel::Complex;

// Work storage of radiateSources for one grid and up to directionCount
// directions, sized from the grid, the coordinates of the cells (laid out
// as a session lays them out) and the wavenumber, and from the thread count
// that the calling thread's next parallel region would have. Allocated with
// the far-field work arrays, before any output is written.
//
// On grids that suit it (nonuniform_fft_sum.h: at least 16 cells along each
// axis, steps up to 0.4 wavelengths) the sums come from the oversampled
// spectrum of the sources; elsewhere from the shared planar sum plan. The
// choice depends on the grid and k alone, so a map and a cut of one session
// sum their common directions alike.
// Work units (thread_budget.h) of one parallel region of a radiation of
// directionCount directions on a countX x countY grid and its outputs: the
// sources' spectrum or row sums, the directions' sums, the outputs.
double radiationWorkPerRegion(std::uint16_t countX, std::uint16_t countY,
                              std::size_t directionCount);

struct RadiationWork {
  // threads: the largest team of the radiation and its outputs (the
  // caller's choice, thread_budget.h); the work storage is sized for it.
  RadiationWork(std::uint16_t countX, std::uint16_t countY, std::size_t directionCount,
                const float *cellX, const float *cellY, double wavenumber, int threads);

  bool allocated() const {
    return (spectral.used() ? spectral.allocated() : plan.allocated() && workspace.allocated()) &&
           static_cast<bool>(coordinates) && static_cast<bool>(trigonometry);
  }
  // Whether the sums come from the sources' spectrum.
  bool spectralSums() const { return spectral.used(); }
  // After radiateSources (not radiateSourcesOnGrid, which reads its axis
  // table instead): sin theta, cos theta, sin phi and cos phi of its
  // direction d at 4 d ... 4 d + 3, as std::sin and std::cos give them.
  const double *directionTrigonometry() const { return trigonometry.get(); }
  // Room for interpolated row sums, decided by the grid and k alone.
  std::size_t nodeCapacity() const { return plan.nodeCapacity(); }

  std::uint16_t countX;
  std::uint16_t countY;
  int threadCount;
  NonuniformFftSum spectral;
  planar::SumPlan plan;
  planar::SumWorkspace workspace;
  WorkArray<double> coordinates; // of the columns, then of the rows
  std::size_t directionCapacity;
  WorkArray<double> trigonometry; // four per direction
};

// Adds into farField1 (theta component) and farField2 (phi component) of
// each of the directionCount directions the field of the countX x countY
// cells: the projections of the radiation vector of sources along x and y,
// each cell weighted by its area and e^(+j psi). The cells must lie as a
// map lays them out in the session: rows repeating the x coordinates of the
// first row, columns repeating the y coordinates of the first column, cellZ
// zero and one area for all. The sums come from the sources' spectrum or
// the shared planar sum plan, parallel over directions in contiguous
// blocks, each direction on one thread, so the result does not depend on
// the thread count. The sines and
// cosines of the angles are taken once per direction (once per run of
// equal angles) and kept in the work: directionCount must be at most the
// work's.
void radiateSources(const float *directionTheta, const float *directionPhi,
                    std::size_t directionCount, const Complex *sourceX, const Complex *sourceY,
                    const float *cellX, const float *cellY, const float *cellArea,
                    std::uint16_t countX, std::uint16_t countY, double wavenumber,
                    Complex *farField1, Complex *farField2, RadiationWork &work);

// What a caller does with direction d once its field is in farField1[d]
// and farField2[d]: apply(context, d, sinTheta), once per direction, on the
// thread that summed it, right after; sinTheta is the sine of the
// direction's theta that the sum took. It may read and write what belongs
// to direction d.
struct DirectionFinish {
  void (*apply)(void *context, std::size_t d, double sinTheta);
  void *context;
};

// The same for the directions of a grid: theta sample i and phi sample j
// (radians) at direction i * phiCount + j, with the sines and cosines taken
// once per sample (the same values radiateSources takes) into axisTable,
// work storage of 2 (thetaCount + phiCount) values: sine and cosine of each
// theta sample, then of each phi sample. Writes farField1 and
// farField2 instead of adding into them (each holds what radiateSources
// adds into an array of zeros, bit for bit), then hands each direction to
// finish.
void radiateSourcesOnGrid(const float *thetaSamples, std::size_t thetaCount,
                          const float *phiSamples, std::size_t phiCount, double *axisTable,
                          const Complex *sourceX, const Complex *sourceY, const float *cellX,
                          const float *cellY, const float *cellArea, std::uint16_t countX,
                          std::uint16_t countY, double wavenumber, Complex *farField1,
                          Complex *farField2, RadiationWork &work, DirectionFinish finish);

} // namespace srm
} // namespace tavrel

#endif
