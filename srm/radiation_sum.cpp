#include "radiation_sum.h"

#include "planar_phase_sums.h"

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
  const Complex *sourceX;
  const Complex *sourceY;
  Axis x;
  Axis y;
  Axis centredX; // x - centre, for the interpolation nodes
  Interpolation interpolation;
  double k;
  double area;
  Complex *farField1;
  Complex *farField2;
};

// The interpolated sums of the lanes of a tile, all of whose kx lie in one
// interval (or are not numbers, interval -1, which gives sums that are not
// numbers; so does a ky that is not a number).
void InterpolateTile(const Radiation &in, std::int32_t interval,
                     const double *kappaX, const double *kappaY, int width,
                     const Lanes *tableY, Lanes *weights, Lanes *sums) {
  const Interpolation &ip = in.interpolation;
  for (int k = 0; k < 4 * kVectors; ++k)
    sums[k] = Lanes{};
  const double notANumber = std::nan("");
  if (interval >= 0) {
    for (int k = 0; k < kNodes * kVectors; ++k)
      weights[k] = Lanes{};
    const double middle = ip.lowest + (2.0 * interval + 1.0) * ip.halfWidth;
    for (int b = 0; b < width; ++b)
      SetLaneWeights(ip, (kappaX[b] - middle) / ip.halfWidth, b, weights);
    InterpolatedSums(ip.nodeValues, ip.nodeCount,
                     static_cast<std::size_t>(interval) * kNodes, in.y.count,
                     weights, tableY, sums);
  }
  for (int b = 0; b < width; ++b) {
    const int v = b / kLanes, lane = b % kLanes;
    if (interval < 0 || !std::isfinite(kappaY[b])) {
      for (int k = 0; k < 4; ++k)
        sums[k * kVectors + v][lane] = notANumber;
      continue;
    }
    // The nodes were taken about the centre column: exp(j kx centre) back.
    const double psi = kappaX[b] * ip.centre;
    const double c = std::cos(psi), s = std::sin(psi);
    for (int k = 0; k < 4; k += 2) {
      const double re = sums[k * kVectors + v][lane];
      const double im = sums[(k + 1) * kVectors + v][lane];
      sums[k * kVectors + v][lane] = re * c - im * s;
      sums[(k + 1) * kVectors + v][lane] = re * s + im * c;
    }
  }
}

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

// The count <= kTileWidth directions of the list, with the phase tables and
// weights in `tile`. Where the row sums are interpolated, the kx of all of
// them lie in one interval (-1: kx not a number).
void RadiateTile(const Radiation &in, const std::size_t *directions, int count,
                 std::int32_t interval, double *tile) {
  double sinPhi[kTileWidth], cosPhi[kTileWidth], cosTheta[kTileWidth];
  double kappaX[kTileWidth], kappaY[kTileWidth];
  for (int b = 0; b < kTileWidth; ++b) {
    if (b >= count) {
      // Unused lanes: plain unit factors, never stored.
      kappaX[b] = kappaY[b] = 0.0;
      continue;
    }
    DirectionOf(in, directions[b], &sinPhi[b], &cosPhi[b], &cosTheta[b],
                &kappaX[b], &kappaY[b]);
  }

  Lanes *tableX = reinterpret_cast<Lanes *>(tile);
  Lanes *tableY = tableX + 2 * kVectors * static_cast<std::size_t>(in.x.count);
  Lanes *weights = tableY + 2 * kVectors * static_cast<std::size_t>(in.y.count);
  FillPhaseTable(in.y, kappaY, tableY);
  Lanes sums[4 * kVectors];
  if (in.interpolation.used) {
    InterpolateTile(in, interval, kappaX, kappaY, count, tableY, weights, sums);
  } else {
    FillPhaseTable(in.x, kappaX, tableX);
    TileSums(in.sourceX, in.sourceY, in.x.count, in.y.count, tableX, tableY,
             sums);
  }

  for (int b = 0; b < count; ++b) {
    const int v = b / kLanes, lane = b % kLanes;
    // The area is common to all cells and comes out of the sums.
    const Complex sumX(in.area * sums[v][lane], in.area * sums[kVectors + v][lane]);
    const Complex sumY(in.area * sums[2 * kVectors + v][lane],
                       in.area * sums[3 * kVectors + v][lane]);
    // Projections on the theta and phi unit vectors, for sources along x
    // and y.
    const Complex t(cosTheta[b] * (cosPhi[b] * sumX.real() + sinPhi[b] * sumY.real()),
                    cosTheta[b] * (cosPhi[b] * sumX.imag() + sinPhi[b] * sumY.imag()));
    const Complex p(cosPhi[b] * sumY.real() - sinPhi[b] * sumX.real(),
                    cosPhi[b] * sumY.imag() - sinPhi[b] * sumX.imag());
    const std::size_t d = directions[b];
    in.farField1[d] += t;
    in.farField2[d] += p;
  }
}

} // namespace

RadiationWork::RadiationWork(std::uint16_t countX, std::uint16_t countY,
                             std::size_t directionCount, const float *cellX,
                             double wavenumber)
    : countX(countX), countY(countY), threadCount(omp_get_max_threads()),
      tileDoubles(0) {
  const std::size_t columns = countX, rows = countY;
  // Two tables of 2 * kTileWidth doubles per column and row and the weights
  // of the nodes, rounded up to whole cache lines so that no two threads
  // write into one.
  tileDoubles = ((columns + rows) * 2 * kTileWidth + kNodes * kTileWidth + 7) / 8 * 8;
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
      const std::size_t nodes =
          static_cast<std::size_t>(IntervalCount(kMax, halfWidth)) * kNodes;
      if (nodes <= kNodesPerColumn * columns)
        nodeCapacity = nodes;
    }
  }
  const std::size_t axisDoubles = 4 * columns + 2 * rows;
  // Four more doubles leave room to align the first table.
  storage = WorkArray<double>(
      axisDoubles + tileDoubles * static_cast<std::size_t>(threadCount) + kLanes +
      4 * rows * nodeCapacity + (nodeCapacity > 0 ? (directionCount + 1) / 2 : 0));
  if (!storage)
    return;
  nodeValues = tile(threadCount);
  intervals = reinterpret_cast<std::int32_t *>(nodeValues + 4 * rows * nodeCapacity);
}

double *RadiationWork::tile(int thread) const {
  const std::size_t axisDoubles =
      4 * static_cast<std::size_t>(countX) + 2 * static_cast<std::size_t>(countY);
  const std::uintptr_t base =
      reinterpret_cast<std::uintptr_t>(storage.get() + axisDoubles);
  const std::uintptr_t aligned =
      (base + kLanesAlignment - 1) / kLanesAlignment * kLanesAlignment;
  return reinterpret_cast<double *>(aligned) +
         static_cast<std::size_t>(thread) * tileDoubles;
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
  double *x = work.storage.get();
  double *residualX = x + countX;
  double *centredX = residualX + countX;
  double *residualCentredX = centredX + countX;
  double *y = residualCentredX + countX;
  double *residualY = y + countY;
  double lowestX = 0.0, highestX = 0.0;
  for (int ix = 0; ix < countX; ++ix) {
    x[ix] = static_cast<double>(cellX[ix]);
    lowestX = ix == 0 ? x[ix] : std::fmin(lowestX, x[ix]);
    highestX = ix == 0 ? x[ix] : std::fmax(highestX, x[ix]);
  }
  for (int iy = 0; iy < countY; ++iy)
    y[iy] = static_cast<double>(cellY[static_cast<std::size_t>(iy) * countX]);

  Radiation in;
  in.directionTheta = directionTheta;
  in.directionPhi = directionPhi;
  in.sourceX = sourceX;
  in.sourceY = sourceY;
  in.x = MakeAxis(x, countX, wavenumber, residualX);
  in.y = MakeAxis(y, countY, wavenumber, residualY);
  in.centredX = in.x;
  in.k = wavenumber;
  in.area = static_cast<double>(cellArea[0]);
  in.farField1 = farField1;
  in.farField2 = farField2;

  // The intervals cover [-|k|, |k|] whatever the directions, and whether
  // to interpolate depends on the grid and k alone (the work's node
  // capacity), so that a direction's value does not depend on the others
  // of the call; nodes are formed only in the intervals that
  // |k sin(theta) cos(phi)| of this call's directions can reach.
  Interpolation &ip = in.interpolation;
  ip.centre = 0.5 * (lowestX + highestX);
  double halfWidth = 0.0;
  for (int ix = 0; ix < countX; ++ix) {
    centredX[ix] = x[ix] - ip.centre;
    halfWidth = std::fmax(halfWidth, std::fabs(centredX[ix]));
  }
  double largestSin = 0.0, largestCos = 0.0;
  for (std::size_t d = 0; d < directionCount; ++d) {
    largestSin = std::fmax(largestSin, std::fabs(std::sin(static_cast<double>(directionTheta[d]))));
    largestCos = std::fmax(largestCos, std::fabs(std::cos(static_cast<double>(directionPhi[d]))));
  }
  const double kLayout = std::fabs(wavenumber) * (1.0 + 1e-9) + 1e-300;
  const double kReach = std::fabs(wavenumber) * largestSin * largestCos * (1.0 + 1e-9) + 1e-300;
  if (work.nodeCapacity > 0 && std::isfinite(kLayout) &&
      std::isfinite(halfWidth) && std::isfinite(ip.centre)) {
    ip.intervals = IntervalCount(kLayout, halfWidth);
    ip.nodeCount = static_cast<std::size_t>(ip.intervals) * kNodes;
    ip.halfWidth = kLayout / ip.intervals;
    ip.lowest = -kLayout;
    ip.firstInterval = IntervalOf(ip, -kReach);
    ip.lastInterval = IntervalOf(ip, kReach);
    ip.used = ip.nodeCount <= work.nodeCapacity;
    ip.nodeValues = work.nodeValues;
    for (int q = 0; q < kNodes; ++q) {
      ip.points[q] = ChebyshevPoint(q);
      ip.pointWeights[q] = BarycentricWeight(q);
    }
    in.centredX = MakeAxis(centredX, countX, wavenumber, residualCentredX);
  }
  const std::size_t firstNode =
      static_cast<std::size_t>(ip.used ? ip.firstInterval : 0) * kNodes;
  const std::size_t neededNodes =
      ip.used ? static_cast<std::size_t>(ip.lastInterval - ip.firstInterval + 1) * kNodes : 0;
  const std::int64_t nodeGroups =
      static_cast<std::int64_t>((neededNodes + kTileWidth - 1) / kTileWidth);

#pragma omp parallel num_threads(work.threadCount)
  {
    const std::size_t thread = static_cast<std::size_t>(omp_get_thread_num());
    const std::size_t threads = static_cast<std::size_t>(omp_get_num_threads());
    double *tile = work.tile(static_cast<int>(thread));
    // The node values, each formed by one thread in a fixed order.
#pragma omp for schedule(static)
    for (std::int64_t group = 0; group < nodeGroups; ++group) {
      const std::size_t offset = static_cast<std::size_t>(group) * kTileWidth;
      const std::size_t left = neededNodes - offset;
      NodeRowSumsAt(in.interpolation, in.centredX, in.sourceX, in.sourceY,
                    in.y.count, firstNode + offset,
                    left < kTileWidth ? static_cast<int>(left) : kTileWidth,
                    tile, work.nodeValues);
    }
    // Each thread owns one contiguous block of directions, as a static
    // schedule would give it.
    const std::size_t share = directionCount / threads;
    const std::size_t extra = directionCount % threads;
    const std::size_t begin = thread * share + (thread < extra ? thread : extra);
    const std::size_t end = begin + share + (thread < extra ? 1 : 0);
    ForEachTile(
        in.interpolation, begin, end, work.intervals,
        [&in](std::size_t d) {
          double sinPhi, cosPhi, cosTheta, kappaX, kappaY;
          DirectionOf(in, d, &sinPhi, &cosPhi, &cosTheta, &kappaX, &kappaY);
          return IntervalOf(in.interpolation, kappaX);
        },
        [&in, tile](const std::size_t *list, int count, std::int32_t interval) {
          RadiateTile(in, list, count, interval, tile);
        });
  }
}

} // namespace srm
} // namespace tavrel
