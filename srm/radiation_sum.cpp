#include "srm/radiation_sum.h"

#include "srm/pattern_outputs.h"
#include "kernels/planar_sum_plan.h"
#include "common/thread_budget.h"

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
// nodes number at most kNodesPerColumn per column, and at most the samples
// or at most kFewNodeWork to form: it then costs a cut little and spares a
// map most of its radiation time. Forming the nodes costs nodes x samples
// (planar::nodeWork), paid back over about as many directions as nodes; a
// long grid of few rows (65535 x 2) has more nodes than samples, and a map
// of a few directions would wait minutes on them, so such a grid sums
// directly. The choice depends on the grid and the frequency only, so that
// a map and a cut of the same session sum their common directions alike,
// bit for bit.
constexpr int kInterpolatedColumns = 16;
constexpr int kNodesPerColumn = 16;
constexpr double kFewNodeWork = 1e8;

// Constants of one call, shared read-only by every thread.
struct Radiation {
  // sin theta, cos theta, sin phi, cos phi of each direction; for a grid
  // of directions, sin and cos of each theta sample and of each of the
  // phiCount phi samples instead (thetaTable null otherwise).
  const double *trigonometry;
  const double *thetaTable, *phiTable;
  std::size_t phiCount;
  double k;
  double area;
  Complex *farField1;
  Complex *farField2;
  bool store;             // write the fields (as added into zeros), not add
  DirectionFinish finish; // apply may be null
};

// The sines and cosines of a direction's angles.
struct Angles {
  double sinTheta, cosTheta, sinPhi, cosPhi;
};

// Those of theta sample i and phi sample j of a grid.
Angles gridAngles(const Radiation &in, std::size_t i, std::size_t j) {
  return Angles{in.thetaTable[2 * i], in.thetaTable[2 * i + 1], in.phiTable[2 * j],
                in.phiTable[2 * j + 1]};
}

// Those of direction d.
Angles anglesOf(const Radiation &in, std::size_t d) {
  if (in.thetaTable != nullptr) {
    const std::size_t i = d / in.phiCount;
    return gridAngles(in, i, d - i * in.phiCount);
  }
  const double *t = in.trigonometry + 4 * d;
  return Angles{t[0], t[1], t[2], t[3]};
}

// Wave components of a direction.
void waveOf(const Radiation &in, const Angles &a, double *kappaX, double *kappaY) {
  *kappaX = in.k * (a.sinTheta * a.cosPhi);
  *kappaY = in.k * (a.sinTheta * a.sinPhi);
}

// Adds (or with in.store writes) the field of the cells in direction d from
// its two sums, then hands the direction to in.finish.
void resolveDirection(const Radiation &in, std::size_t d, const Angles &a, Complex sums1,
                      Complex sums2) {
  const double cosTheta = a.cosTheta, sinPhi = a.sinPhi, cosPhi = a.cosPhi;
  // The area is common to all cells and comes out of the sums.
  const Complex sumX(in.area * sums1.real(), in.area * sums1.imag());
  const Complex sumY(in.area * sums2.real(), in.area * sums2.imag());
  // Projections on the theta and phi unit vectors, for sources along x
  // and y.
  const Complex t(cosTheta * (cosPhi * sumX.real() + sinPhi * sumY.real()),
                  cosTheta * (cosPhi * sumX.imag() + sinPhi * sumY.imag()));
  const Complex p(cosPhi * sumY.real() - sinPhi * sumX.real(),
                  cosPhi * sumY.imag() - sinPhi * sumX.imag());
  if (in.store) {
    Complex field1(0.0, 0.0), field2(0.0, 0.0);
    field1 += t;
    field2 += p;
    in.farField1[d] = field1;
    in.farField2[d] = field2;
  } else {
    in.farField1[d] += t;
    in.farField2[d] += p;
  }
  if (in.finish.apply != nullptr)
    in.finish.apply(in.finish.context, d, a.sinTheta);
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Directions up to which the calling thread alone takes the sines and
// cosines (too little work to wake a team for); more take the call's team
// (teamForWork).
constexpr double kTrigonometryOnOneThread = 4096.0;

// The sines and cosines of every direction into trigonometry (four per
// direction); a run of equal angles reuses the values of its first. Returns
// the largest |sin theta| and |cos phi| (not-a-number values left out), as
// std::fmax gives them whatever the order.
void takeTrigonometry(const float *directionTheta, const float *directionPhi, std::size_t count,
                      int threads, double *trigonometry, double *largestSin, double *largestCos) {
  const int team = teamForWork(static_cast<double>(count), kTrigonometryOnOneThread, threads);
  double sinMax = 0.0, cosMax = 0.0;
#pragma omp declare reduction(largest:double                                                       \
                              : omp_out = std::fmax(omp_out, omp_in)) initializer(omp_priv = 0.0)
#pragma omp parallel num_threads(team) reduction(largest : sinMax, cosMax)
  {
    const std::size_t thread = static_cast<std::size_t>(omp_get_thread_num());
    const std::size_t members = static_cast<std::size_t>(omp_get_num_threads());
    const std::size_t share = count / members, extra = count % members;
    const std::size_t begin = thread * share + (thread < extra ? thread : extra);
    const std::size_t end = begin + share + (thread < extra ? 1 : 0);
    for (std::size_t d = begin; d < end; ++d) {
      double *t = trigonometry + 4 * d;
      if (d > begin && sameBits(directionTheta[d], directionTheta[d - 1])) {
        t[0] = t[-4];
        t[1] = t[-3];
      } else {
        const double theta = static_cast<double>(directionTheta[d]);
        t[0] = std::sin(theta);
        t[1] = std::cos(theta);
      }
      if (d > begin && sameBits(directionPhi[d], directionPhi[d - 1])) {
        t[2] = t[-2];
        t[3] = t[-1];
      } else {
        const double phi = static_cast<double>(directionPhi[d]);
        t[2] = std::sin(phi);
        t[3] = std::cos(phi);
      }
      sinMax = std::fmax(sinMax, std::fabs(t[0]));
      cosMax = std::fmax(cosMax, std::fabs(t[3]));
    }
  }
  *largestSin = sinMax;
  *largestCos = cosMax;
}

// Directions per block of the spectral evaluation: large enough that
// handing out a block costs little beside it, small enough that a thread
// held up on a busy machine delays few directions.
constexpr std::size_t kSpectralBlock = 512;

void radiateFromSpectrum(const Radiation &in, const Complex *sourceX, const Complex *sourceY,
                         std::size_t count, RadiationWork &work) {
  work.spectral.build(sourceX, sourceY, work.threadCount);
  const NonuniformFftSum &spectral = work.spectral;
  const int team = directionThreads(count, work.threadCount);
  const std::int64_t blocks =
      static_cast<std::int64_t>((count + kSpectralBlock - 1) / kSpectralBlock);
#pragma omp parallel for num_threads(team) schedule(dynamic, 1)
  for (std::int64_t b = 0; b < blocks; ++b) {
    const std::size_t first = static_cast<std::size_t>(b) * kSpectralBlock;
    const std::size_t last = std::min(count, first + kSpectralBlock);
    // A grid's samples of the block's first direction, then one step at a
    // time.
    std::size_t i = in.thetaTable != nullptr ? first / in.phiCount : 0;
    std::size_t j = in.thetaTable != nullptr ? first - i * in.phiCount : 0;
    for (std::size_t d = first; d < last; ++d) {
      Angles a;
      if (in.thetaTable != nullptr) {
        a = gridAngles(in, i, j);
        if (++j == in.phiCount) {
          j = 0;
          ++i;
        }
      } else {
        a = anglesOf(in, d);
      }
      double kappaX = 0.0, kappaY = 0.0;
      waveOf(in, a, &kappaX, &kappaY);
      Complex sums1, sums2;
      spectral.sums(kappaX, kappaY, &sums1, &sums2);
      resolveDirection(in, d, a, sums1, sums2);
    }
  }
}

} // namespace

double radiationWorkPerRegion(std::uint16_t countX, std::uint16_t countY,
                              std::size_t directionCount) {
  const double padded = 4.0 * countX * countY;
  const double spectrum = padded > 1.0 ? 4.0 * padded * std::log2(padded) : 0.0;
  const double directions =
      static_cast<double>(directionCount) * 4.0 * (static_cast<double>(countX) + countY);
  return (spectrum + directions) / 3.0;
}

RadiationWork::RadiationWork(std::uint16_t countX, std::uint16_t countY, std::size_t directionCount,
                             const float *cellX, const float *cellY, double wavenumber, int threads)
    : countX(countX), countY(countY), threadCount(threads < 1 ? 1 : threads),
      spectral(countX, countY, cellX, cellY, wavenumber, threadCount),
      directionCapacity(directionCount) {
  const std::size_t columns = countX, rows = countY;
  coordinates = WorkArray<double>(columns + rows);
  trigonometry = WorkArray<double>(directionCount, 4);
  if (spectral.used())
    return;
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
      const std::size_t nodes = interpolationNodes(kMax, halfWidth);
      if (nodes <= kNodesPerColumn * columns &&
          (nodes <= columns * rows || nodeWork(nodes, static_cast<double>(columns),
                                               static_cast<double>(rows)) <= kFewNodeWork))
        nodeCapacity = nodes;
    }
  }
  plan = SumPlan(countX, countY, nodeCapacity);
  workspace = SumWorkspace(plan, threadCount);
}

namespace {

// The sines and cosines of the samples of a grid of directions (theta
// sample i and phi sample j at direction i * phiCount + j) into axisTable
// (2 thetaCount values for theta, then 2 phiCount for phi), as
// takeTrigonometry takes them.
void takeGridTrigonometry(const float *thetaSamples, std::size_t thetaCount,
                          const float *phiSamples, std::size_t phiCount, double *axisTable,
                          double *largestSin, double *largestCos) {
  double *thetaTable = axisTable, *phiTable = axisTable + 2 * thetaCount;
  double sinMax = 0.0, cosMax = 0.0;
  for (std::size_t i = 0; i < thetaCount; ++i) {
    const double theta = static_cast<double>(thetaSamples[i]);
    thetaTable[2 * i] = std::sin(theta);
    thetaTable[2 * i + 1] = std::cos(theta);
    sinMax = std::fmax(sinMax, std::fabs(thetaTable[2 * i]));
  }
  for (std::size_t j = 0; j < phiCount; ++j) {
    const double phi = static_cast<double>(phiSamples[j]);
    phiTable[2 * j] = std::sin(phi);
    phiTable[2 * j + 1] = std::cos(phi);
    cosMax = std::fmax(cosMax, std::fabs(phiTable[2 * j + 1]));
  }
  *largestSin = sinMax;
  *largestCos = cosMax;
}

// radiateSources after the direction table (or a grid's axis table, if not
// null) is filled.
void radiateWithTrigonometry(std::size_t directionCount, const double *axisTable,
                             std::size_t thetaCount, std::size_t phiCount, double largestSin,
                             double largestCos, const Complex *sourceX, const Complex *sourceY,
                             const float *cellX, const float *cellY, const float *cellArea,
                             std::uint16_t countX, std::uint16_t countY, double wavenumber,
                             Complex *farField1, Complex *farField2, RadiationWork &work,
                             bool store, DirectionFinish finish) {
  Radiation in;
  in.trigonometry = work.trigonometry.get();
  in.thetaTable = axisTable;
  in.phiTable = axisTable != nullptr ? axisTable + 2 * thetaCount : nullptr;
  in.phiCount = phiCount;
  in.k = wavenumber;
  in.area = static_cast<double>(cellArea[0]);
  in.farField1 = farField1;
  in.farField2 = farField2;
  in.store = store;
  in.finish = finish;
  if (work.spectral.used()) {
    radiateFromSpectrum(in, sourceX, sourceY, directionCount, work);
    return;
  }
  double *x = work.coordinates.get();
  double *y = x + countX;
  for (int ix = 0; ix < countX; ++ix)
    x[ix] = static_cast<double>(cellX[ix]);
  for (int iy = 0; iy < countY; ++iy)
    y[iy] = static_cast<double>(cellY[static_cast<std::size_t>(iy) * countX]);
  // Whether to interpolate depends on the grid and k alone (the work's node
  // capacity), so that a direction's value does not depend on the others
  // of the call; nodes are formed only in the intervals that
  // |k sin(theta) cos(phi)| of this call's directions can reach.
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

  evaluateSums(
      work.plan, work.workspace, directionCount, work.threadCount,
      [&in](std::size_t d, double *kappaX, double *kappaY) {
        waveOf(in, anglesOf(in, d), kappaX, kappaY);
      },
      [&in](std::size_t d, Complex sums1, Complex sums2) {
        resolveDirection(in, d, anglesOf(in, d), sums1, sums2);
      });
}

} // namespace

void radiateSources(const float *directionTheta, const float *directionPhi,
                    std::size_t directionCount, const Complex *sourceX, const Complex *sourceY,
                    const float *cellX, const float *cellY, const float *cellArea,
                    std::uint16_t countX, std::uint16_t countY, double wavenumber,
                    Complex *farField1, Complex *farField2, RadiationWork &work) {
  if (directionCount == 0 || countX == 0 || countY == 0 || directionCount > work.directionCapacity)
    return;
  double largestSin = 0.0, largestCos = 0.0;
  takeTrigonometry(directionTheta, directionPhi, directionCount, work.threadCount,
                   work.trigonometry.get(), &largestSin, &largestCos);
  radiateWithTrigonometry(directionCount, nullptr, 0, 0, largestSin, largestCos, sourceX, sourceY,
                          cellX, cellY, cellArea, countX, countY, wavenumber, farField1, farField2,
                          work, false, DirectionFinish{nullptr, nullptr});
}

void radiateSourcesOnGrid(const float *thetaSamples, std::size_t thetaCount,
                          const float *phiSamples, std::size_t phiCount, double *axisTable,
                          const Complex *sourceX, const Complex *sourceY, const float *cellX,
                          const float *cellY, const float *cellArea, std::uint16_t countX,
                          std::uint16_t countY, double wavenumber, Complex *farField1,
                          Complex *farField2, RadiationWork &work, DirectionFinish finish) {
  const std::size_t directionCount = thetaCount * phiCount;
  if (directionCount == 0 || countX == 0 || countY == 0 || directionCount > work.directionCapacity)
    return;
  double largestSin = 0.0, largestCos = 0.0;
  takeGridTrigonometry(thetaSamples, thetaCount, phiSamples, phiCount, axisTable, &largestSin,
                       &largestCos);
  radiateWithTrigonometry(directionCount, axisTable, thetaCount, phiCount, largestSin, largestCos,
                          sourceX, sourceY, cellX, cellY, cellArea, countX, countY, wavenumber,
                          farField1, farField2, work, true, finish);
}

} // namespace srm
} // namespace tavrel
