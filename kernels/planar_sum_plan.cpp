#include "kernels/planar_sum_plan.h"

#include "common/thread_budget.h"

#include <cmath>

namespace tavrel {
namespace planar {
namespace {

// Work units (one sample of one direction, about a nanosecond) of a region
// up to which it runs on the calling thread alone: about a millisecond.
// Larger regions take all the threads they are given (teamForWork).
constexpr double kThreadGrain = 1e6;

std::size_t tileDoublesFor(std::int64_t columns, std::int64_t rows) {
  // Two tables of 2 * kTileWidth doubles per column and row and the weights
  // of the nodes, rounded up to whole cache lines so that no two threads
  // write into one.
  return ((static_cast<std::size_t>(columns) + static_cast<std::size_t>(rows)) * 2 * kTileWidth +
          kNodes * kTileWidth + 7) /
         8 * 8;
}

bool countUsable(std::int64_t count) {
  return count >= 1 && count <= std::numeric_limits<std::int32_t>::max();
}

} // namespace

double directSumCost(double directions, double samples) { return directions * samples; }

double interpolatedSumCost(double directions, double countX, double countY, double intervals) {
  return intervals * kNodes * countX * countY +
         directions * (0.5 * kNodes * countY + 2.0 * countY + 100.0);
}

std::size_t interpolationNodes(double kMax, double halfWidth) {
  return static_cast<std::size_t>(intervalCount(kMax, halfWidth)) * kNodes;
}

double nodeWork(std::size_t nodes, double countX, double countY) {
  return static_cast<double>(nodes) * countX * countY;
}

bool nodeWorkBounded(std::size_t nodes, double countX, double countY) {
  return nodeWork(nodes, countX, countY) <= kMostNodeWork;
}

SumPlan::SumPlan(std::int64_t countX, std::int64_t countY, std::size_t nodeCapacity)
    : nodeCapacity_(nodeCapacity), reservedX_(countX), reservedY_(countY) {
  if (!countUsable(countX) || !countUsable(countY))
    return;
  tileDoubles_ = tileDoublesFor(countX, countY);
  const std::size_t columns = static_cast<std::size_t>(countX);
  const std::size_t rows = static_cast<std::size_t>(countY);
  // The coordinates of the columns, their offsets from a regular grid,
  // the same about the centre column, the rows and their offsets, then the
  // row sums at the nodes (four doubles each). An overflowing size fails.
  const std::size_t nodeDoubles = arrayBytes(4 * rows, nodeCapacity, 1);
  // Three doubles more leave room to align the node values to a lane
  // vector, so that no load of a node value spans two cache lines.
  const std::size_t total = 4 * columns + 2 * rows + nodeDoubles + 3;
  storage_ = WorkArray<double>(total < nodeDoubles ? SIZE_MAX : total);
}

int SumPlan::threadsFor(std::size_t count, int most) const {
  const double samples = static_cast<double>(x_.count) * y_.count;
  const double perDirection = ip_.used ? 0.5 * kNodes * y_.count + 2.0 * y_.count + 100.0 : samples;
  return teamForWork(static_cast<double>(count) * perDirection, kThreadGrain, most);
}

std::int32_t SumPlan::sourceOf(double kappaX) const {
  if (!ip_.used)
    return kDirect;
  if (!std::isfinite(kappaX))
    return kNotANumber;
  if (std::fabs(kappaX) > layoutK_)
    return kDirect;
  const std::int32_t interval = intervalOf(ip_, kappaX);
  if (interval < ip_.firstInterval || interval > ip_.lastInterval)
    return kDirect;
  return interval;
}

void SumPlan::build(const SumGrid &grid, const SumPlanOptions &options,
                    const SumWorkspace &workspace) {
  const std::int32_t countX = static_cast<std::int32_t>(reservedX_);
  const std::int32_t countY = static_cast<std::int32_t>(reservedY_);
  const double k = options.wavenumber;
  wavenumber_ = k;
  component1_ = grid.component1;
  component2_ = grid.component2;
  double *x = storage_.get();
  double *residualX = x + countX;
  double *centredX = residualX + countX;
  double *residualCentredX = centredX + countX;
  double *y = residualCentredX + countX;
  double *residualY = y + countY;
  double lowestX = 0.0, highestX = 0.0;
  for (std::int32_t ix = 0; ix < countX; ++ix) {
    x[ix] = grid.x.coordinate != nullptr ? grid.x.coordinate[ix]
                                         : grid.x.origin + static_cast<double>(ix) * grid.x.step;
    lowestX = ix == 0 ? x[ix] : std::fmin(lowestX, x[ix]);
    highestX = ix == 0 ? x[ix] : std::fmax(highestX, x[ix]);
  }
  for (std::int32_t iy = 0; iy < countY; ++iy)
    y[iy] = grid.y.coordinate != nullptr ? grid.y.coordinate[iy]
                                         : grid.y.origin + static_cast<double>(iy) * grid.y.step;
  x_ = makeAxis(x, countX, k, residualX);
  y_ = makeAxis(y, countY, k, residualY);
  centredX_ = x_;

  // The intervals cover [-|k|, |k|] whatever the directions, so that a
  // direction's value does not depend on the others of the call; nodes are
  // formed only in the intervals that the reach of the directions needs.
  ip_ = Interpolation{};
  ip_.centre = 0.5 * (lowestX + highestX);
  double halfWidth = 0.0;
  for (std::int32_t ix = 0; ix < countX; ++ix) {
    centredX[ix] = x[ix] - ip_.centre;
    halfWidth = std::fmax(halfWidth, std::fabs(centredX[ix]));
  }
  // A margin for the roundings of the wave components.
  layoutK_ = std::fabs(k) * (1.0 + 1e-9) + 1e-300;
  if (nodeCapacity_ > 0 && options.rowSums != RowSumRule::kDirect && std::isfinite(layoutK_) &&
      std::isfinite(halfWidth) && std::isfinite(ip_.centre)) {
    ip_.intervals = intervalCount(layoutK_, halfWidth);
    ip_.nodeCount = static_cast<std::size_t>(ip_.intervals) * kNodes;
    ip_.halfWidth = layoutK_ / ip_.intervals;
    ip_.lowest = -layoutK_;
    if (std::isfinite(options.reachX)) {
      ip_.firstInterval = intervalOf(ip_, -options.reachX);
      ip_.lastInterval = intervalOf(ip_, options.reachX);
    } else {
      ip_.firstInterval = 0;
      ip_.lastInterval = ip_.intervals - 1;
    }
    ip_.used = ip_.nodeCount <= nodeCapacity_;
    if (options.rowSums == RowSumRule::kCostModel) {
      const double samples = static_cast<double>(countX) * countY;
      ip_.used = ip_.used && interpolatedSumCost(options.directionCount, countX, countY,
                                                 ip_.lastInterval - ip_.firstInterval + 1) <
                                 0.8 * directSumCost(options.directionCount, samples);
    }
    const std::uintptr_t end =
        reinterpret_cast<std::uintptr_t>(y + 2 * static_cast<std::size_t>(countY));
    nodeValues_ =
        reinterpret_cast<double *>((end + kLanesAlignment - 1) / kLanesAlignment * kLanesAlignment);
    ip_.nodeValues = nodeValues_;
    for (int q = 0; q < kNodes; ++q) {
      ip_.points[q] = chebyshevPoint(q);
      ip_.pointWeights[q] = barycentricWeight(q);
    }
    centredX_ = makeAxis(centredX, countX, k, residualCentredX);
  }
  if (!ip_.used)
    return;

  // The node values, each group formed by one thread in a fixed order;
  // groups go to whichever thread is free.
  const std::size_t firstNode = static_cast<std::size_t>(ip_.firstInterval) * kNodes;
  const std::size_t neededNodes =
      static_cast<std::size_t>(ip_.lastInterval - ip_.firstInterval + 1) * kNodes;
  const std::int64_t groups =
      static_cast<std::int64_t>((neededNodes + kTileWidth - 1) / kTileWidth);
  const int team = teamForWork(static_cast<double>(neededNodes) * countX * countY, kThreadGrain,
                               std::min(options.threads, workspace.threads()));
#pragma omp parallel for num_threads(team) schedule(dynamic, 1)
  for (std::int64_t group = 0; group < groups; ++group) {
    const std::size_t offset = static_cast<std::size_t>(group) * kTileWidth;
    const std::size_t left = neededNodes - offset;
    formNodes(firstNode + offset, left < kTileWidth ? static_cast<int>(left) : kTileWidth,
              workspace.tile(omp_get_thread_num()));
  }
}

// The row sums of both components at the interpolation nodes
// first ... first + width - 1 (width <= kTileWidth).
void SumPlan::formNodes(std::size_t first, int width, double *tile) {
  double kappa[kTileWidth];
  for (int b = 0; b < kTileWidth; ++b) {
    const std::size_t node = first + static_cast<std::size_t>(b < width ? b : 0);
    const std::size_t a = node / kNodes;
    const double middle = ip_.lowest + (2.0 * static_cast<double>(a) + 1.0) * ip_.halfWidth;
    kappa[b] = middle + ip_.halfWidth * ip_.points[node % kNodes];
  }
  Lanes *tableX = reinterpret_cast<Lanes *>(tile);
  fillPhaseTable(centredX_, kappa, tableX);
  nodeRowSums(component1_, component2_, centredX_.count, y_.count, tableX, first, width,
              nodeValues_);
}

// The interpolated sums of the lanes of a tile, all of whose kx lie in one
// interval (or are not numbers, interval -1, which gives sums that are not
// numbers; so does a ky that is not a number).
void SumPlan::interpolateTile(std::int32_t interval, const double *kappaX, const double *kappaY,
                              int width, const Lanes *tableY, Lanes *weights, Lanes *sums) const {
  for (int k = 0; k < 4 * kVectors; ++k)
    sums[k] = Lanes{};
  const double notANumber = std::nan("");
  if (interval >= 0) {
    const double middle = ip_.lowest + (2.0 * interval + 1.0) * ip_.halfWidth;
    double t[kTileWidth];
    for (int b = 0; b < width; ++b)
      t[b] = (kappaX[b] - middle) / ip_.halfWidth;
    setTileWeights(ip_, t, width, weights);
    interpolatedSums(ip_.nodeValues, static_cast<std::size_t>(interval) * kNodes, y_.count, weights,
                     tableY, sums);
  }
  for (int b = 0; b < width; ++b) {
    const int v = b / kLanes, lane = b % kLanes;
    if (interval < 0 || !std::isfinite(kappaY[b])) {
      for (int k = 0; k < 4; ++k)
        sums[k * kVectors + v][lane] = notANumber;
      continue;
    }
    // The nodes were taken about the centre column: exp(j kx centre) back.
    const double psi = kappaX[b] * ip_.centre;
    const double c = std::cos(psi), s = std::sin(psi);
    for (int k = 0; k < 4; k += 2) {
      const double re = sums[k * kVectors + v][lane];
      const double im = sums[(k + 1) * kVectors + v][lane];
      sums[k * kVectors + v][lane] = re * c - im * s;
      sums[(k + 1) * kVectors + v][lane] = re * s + im * c;
    }
  }
}

void SumPlan::sumTile(std::int32_t source, const double *kappaX, const double *kappaY, int count,
                      double *tile, TileResult &result) const {
  double kx[kTileWidth], ky[kTileWidth];
  for (int b = 0; b < kTileWidth; ++b) {
    // Unused lanes: plain unit factors, never read.
    kx[b] = b < count ? kappaX[b] : 0.0;
    ky[b] = b < count ? kappaY[b] : 0.0;
  }
  Lanes *tableX = reinterpret_cast<Lanes *>(tile);
  Lanes *tableY = tableX + 2 * kVectors * static_cast<std::size_t>(x_.count);
  Lanes *weights = tableY + 2 * kVectors * static_cast<std::size_t>(y_.count);
  fillPhaseTable(y_, ky, tableY);
  if (source == kDirect) {
    fillPhaseTable(x_, kx, tableX);
    tileSums(component1_, component2_, x_.count, y_.count, tableX, tableY, result.sums);
  } else {
    interpolateTile(source, kx, ky, count, tableY, weights, result.sums);
  }
}

SumWorkspace::SumWorkspace(const SumPlan &plan, int threads)
    : threads_(threads < 1 ? 1 : threads), tileDoubles_(plan.tileDoubles()) {
  if (tileDoubles_ == 0)
    return;
  // Four more doubles leave room to align the first table.
  storage_ =
      WorkArray<double>((tileDoubles_ + 3 * kBlock) * static_cast<std::size_t>(threads_) + kLanes);
}

double *SumWorkspace::block(int thread) const { return tile(thread) + tileDoubles_; }

double *SumWorkspace::tile(int thread) const {
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(storage_.get());
  const std::uintptr_t aligned = (base + kLanesAlignment - 1) / kLanesAlignment * kLanesAlignment;
  return reinterpret_cast<double *>(aligned) +
         static_cast<std::size_t>(thread) * (tileDoubles_ + 3 * kBlock);
}

void evaluateSums(const SumPlan &plan, const SumWorkspace &workspace, const double *kappaX,
                  const double *kappaY, std::size_t count, Complex *sum1, Complex *sum2,
                  int threads) {
  evaluateSums(
      plan, workspace, count, threads,
      [kappaX, kappaY](std::size_t d, double *kx, double *ky) {
        *kx = kappaX[d];
        *ky = kappaY[d];
      },
      [sum1, sum2](std::size_t d, Complex s1, Complex s2) {
        sum1[d] = s1;
        sum2[d] = s2;
      });
}

void evaluateSumsAtAngles(const SumPlan &plan, const SumWorkspace &workspace, const double *theta,
                          const double *phi, std::size_t count, Complex *sum1, Complex *sum2,
                          int threads) {
  const double k = plan.wavenumber();
  evaluateSums(
      plan, workspace, count, threads,
      [k, theta, phi](std::size_t d, double *kx, double *ky) {
        const double sinTheta = std::sin(theta[d]);
        *kx = k * (sinTheta * std::cos(phi[d]));
        *ky = k * (sinTheta * std::sin(phi[d]));
      },
      [sum1, sum2](std::size_t d, Complex s1, Complex s2) {
        sum1[d] = s1;
        sum2[d] = s2;
      });
}

} // namespace planar
} // namespace tavrel
