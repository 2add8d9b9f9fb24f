#include "radiation_sum.h"

#include "planar_sum_plan.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tavrel {
namespace srm {
namespace {

using namespace planar;

// Interpolation is used on grids of at least this many columns whose
// nodes number at most kNodesPerColumn per column: it then costs a cut a
// few milliseconds at most and spares a map most of its radiation time.
// The choice depends on the grid and the frequency only, so that a map and
// a cut of the same session sum their common directions alike, bit for bit.
constexpr int kInterpolatedColumns = 16;
constexpr int kNodesPerColumn = 16;

// Constants of one call, shared read-only by every thread.
struct Radiation {
  const float *directionTheta;
  const float *directionPhi;
  double k;
  double area;
  Complex *farField1;
  Complex *farField2;
};

// Angles and wave components of direction d.
void DirectionOf(const Radiation &in, std::size_t d, double *sinPhi,
                 double *cosPhi, double *cosTheta, double *kappaX,
                 double *kappaY) {
  const double theta = static_cast<double>(in.directionTheta[d]);
  const double phi = static_cast<double>(in.directionPhi[d]);
  const double sinTheta = std::sin(theta);
  *cosTheta = std::cos(theta);
  *sinPhi = std::sin(phi);
  *cosPhi = std::cos(phi);
  *kappaX = in.k * (sinTheta * *cosPhi);
  *kappaY = in.k * (sinTheta * *sinPhi);
}

// Adds the field of the cells in direction d from its two sums.
void ResolveDirection(const Radiation &in, std::size_t d, Complex sums1,
                      Complex sums2) {
  double sinPhi, cosPhi, cosTheta, kappaX, kappaY;
  DirectionOf(in, d, &sinPhi, &cosPhi, &cosTheta, &kappaX, &kappaY);
  // The area is common to all cells and comes out of the sums.
  const Complex sumX(in.area * sums1.real(), in.area * sums1.imag());
  const Complex sumY(in.area * sums2.real(), in.area * sums2.imag());
  // Projections on the theta and phi unit vectors, for sources along x
  // and y.
  const Complex t(cosTheta * (cosPhi * sumX.real() + sinPhi * sumY.real()),
                  cosTheta * (cosPhi * sumX.imag() + sinPhi * sumY.imag()));
  const Complex p(cosPhi * sumY.real() - sinPhi * sumX.real(),
                  cosPhi * sumY.imag() - sinPhi * sumX.imag());
  in.farField1[d] += t;
  in.farField2[d] += p;
}

} // namespace

RadiationWork::RadiationWork(std::uint16_t countX, std::uint16_t countY,
                             std::size_t directionCount, const float *cellX,
                             double wavenumber)
    : countX(countX), countY(countY), threadCount(omp_get_max_threads()) {
  static_cast<void>(directionCount);
  const std::size_t columns = countX, rows = countY;
  std::size_t nodeCapacity = 0;
  if (columns >= kInterpolatedColumns && rows > 0) {
    double lowest = 0.0, highest = 0.0;
    for (std::size_t ix = 0; ix < columns; ++ix) {
      const double x = static_cast<double>(cellX[ix]);
      lowest = ix == 0 ? x : std::fmin(lowest, x);
      highest = ix == 0 ? x : std::fmax(highest, x);
    }
    const double kMax = std::fabs(wavenumber) * (1.0 + 1e-9) + 1e-300;
    const double halfWidth = 0.5 * (highest - lowest);
    if (std::isfinite(kMax) && std::isfinite(halfWidth)) {
      const std::size_t nodes = InterpolationNodes(kMax, halfWidth);
      if (nodes <= kNodesPerColumn * columns)
        nodeCapacity = nodes;
    }
  }
  plan = SumPlan(countX, countY, nodeCapacity);
  workspace = SumWorkspace(plan, threadCount);
  coordinates = WorkArray<double>(columns + rows);
}

void radiateSources(const float *directionTheta, const float *directionPhi,
                    std::size_t directionCount, const Complex *sourceX,
                    const Complex *sourceY, const float *cellX,
                    const float *cellY, const float *cellArea,
                    std::uint16_t countX, std::uint16_t countY,
                    double wavenumber, Complex *farField1, Complex *farField2,
                    RadiationWork &work) {
  if (directionCount == 0 || countX == 0 || countY == 0)
    return;
  double *x = work.coordinates.get();
  double *y = x + countX;
  for (int ix = 0; ix < countX; ++ix)
    x[ix] = static_cast<double>(cellX[ix]);
  for (int iy = 0; iy < countY; ++iy)
    y[iy] = static_cast<double>(cellY[static_cast<std::size_t>(iy) * countX]);

  Radiation in;
  in.directionTheta = directionTheta;
  in.directionPhi = directionPhi;
  in.k = wavenumber;
  in.area = static_cast<double>(cellArea[0]);
  in.farField1 = farField1;
  in.farField2 = farField2;

  // Whether to interpolate depends on the grid and k alone (the work's node
  // capacity), so that a direction's value does not depend on the others
  // of the call; nodes are formed only in the intervals that
  // |k sin(theta) cos(phi)| of this call's directions can reach.
  double largestSin = 0.0, largestCos = 0.0;
  for (std::size_t d = 0; d < directionCount; ++d) {
    largestSin = std::fmax(largestSin, std::fabs(std::sin(static_cast<double>(directionTheta[d]))));
    largestCos = std::fmax(largestCos, std::fabs(std::cos(static_cast<double>(directionPhi[d]))));
  }
  SumGrid grid;
  grid.x.count = countX;
  grid.x.coordinate = x;
  grid.y.count = countY;
  grid.y.coordinate = y;
  grid.component1 = sourceX;
  grid.component2 = sourceY;
  SumPlanOptions options;
  options.wavenumber = wavenumber;
  options.rowSums = RowSumRule::kInterpolateWithinCapacity;
  options.reachX = std::fabs(wavenumber) * largestSin * largestCos * (1.0 + 1e-9) + 1e-300;
  options.threads = work.threadCount;
  work.plan.build(grid, options, work.workspace);

  EvaluateSums(
      work.plan, work.workspace, directionCount, work.threadCount,
      [&in](std::size_t d, double *kappaX, double *kappaY) {
        double sinPhi, cosPhi, cosTheta;
        DirectionOf(in, d, &sinPhi, &cosPhi, &cosTheta, kappaX, kappaY);
      },
      [&in](std::size_t d, Complex sums1, Complex sums2) {
        ResolveDirection(in, d, sums1, sums2);
      });
}

} // namespace srm
} // namespace tavrel
