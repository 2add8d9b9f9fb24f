// The planar sum plan: for a regular grid of samples of two complex
// components, the sums
//
//   S_c(kx, ky) = sum over iy, ix of component_c[iy * countX + ix]
//                 * exp(j (kx x[ix] + ky y[iy])),   c = 1, 2,
//
// for any list of wave components (kx, ky). This is the one kernel behind
// the plane-wave aperture integration, the radiation of reconstructed
// sources and the field-level far fields; each caller supplies only the
// wave components of its directions and what it does with the two sums of
// each (its per-direction resolution).
//
// The phase factor separates along the axes, so a tile of eight directions
// needs countX + countY phase factors per direction instead of
// countX * countY, and the double sum becomes a product of the sample
// matrix with two small tables. With interpolated row sums the sums over x
// are formed once, at Chebyshev nodes in kx covering [-|k|, |k|], when the
// plan is built (cost countX * countY * nodes), and every direction then
// costs about 14 * countY (the interpolation of its rows and the sum over
// y): the cost of a call grows like N + D instead of N * D. The
// interpolation error stays below double-precision rounding (see
// planar_phase_sums.h), so both ways agree with the term-by-term sum to
// rounding; a direction's value depends only on its (kx, ky), the samples
// and the plan, never on the thread count or on the other directions of a
// call.
//
// Use: reserve a SumPlan for the grid (allocation, on the calling thread),
// build it (no allocation; reads the samples, which must then stay
// unchanged and alive while the plan is used), reserve a SumWorkspace, and
// evaluate any number of direction lists. A built plan is read-only and may
// be evaluated by several threads at once, each with its own workspace.
// Nothing here changes process-wide or per-thread state: the thread counts
// are parameters and go into num_threads clauses.
#ifndef TAVREL_PLANAR_SUM_PLAN_H
#define TAVREL_PLANAR_SUM_PLAN_H

#include "common/allocation.h"
#include "kernels/grid_axis.h"
#include "kernels/planar_phase_sums.h"
#include "common/complex.h"

#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace tavrel {
namespace planar {

// One axis of the grid (grid_axis.h). With exact coordinates the plan takes
// the origin from the first, the step from the first and the last, and
// corrects every phase factor for the offset of its coordinate from that
// regular grid (or, where those offsets are too large for a correction at
// this wave number, evaluates every factor from a sine and a cosine).
// Counts must lie in 1 ... 2^31 - 1.
using tavrel::GridAxis;

// The samples: component1 and component2 hold x.count * y.count values,
// element iy * x.count + ix. The caller keeps them alive and unchanged for
// as long as the plan is used.
struct SumGrid {
  GridAxis x;
  GridAxis y;
  const Complex *component1 = nullptr;
  const Complex *component2 = nullptr;
};

// How the row sums are formed. The choice decides the rounding of the sums
// (both are exact to double-precision rounding, but not bit for bit the
// same), so a library whose outputs must not change keeps its own rule.
enum class RowSumRule {
  kDirect,                    // every direction sums its rows itself
  kInterpolateWithinCapacity, // interpolated when the nodes fit the plan
  kCostModel,                 // interpolated when they fit and it is cheaper
                              // for options.directionCount directions
};

struct SumPlanOptions {
  // Wave number k, radians per metre. Interpolation nodes cover
  // |kx| <= |k| (1 + 1e-9); directions outside, or outside reachX, are
  // summed directly.
  double wavenumber = 0.0;
  RowSumRule rowSums = RowSumRule::kCostModel;
  // Number of directions the plan is built for (kCostModel only).
  double directionCount = 0.0;
  // Largest |kx| that evaluations will ask for, radians per metre: nodes
  // are formed only in the intervals that reach them. Infinity (or not a
  // number): all of [-|k|, |k|].
  double reachX = std::numeric_limits<double>::infinity();
  // Threads for forming the nodes (one for small work, else all of these;
  // at most the workspace's).
  int threads = 1;
};

// Work units of the two ways, in terms of one sample of one direction:
// what kCostModel compares (interpolated < 0.8 direct).
double directSumCost(double directions, double samples);
double interpolatedSumCost(double directions, double countX, double countY, double intervals);
// Nodes that interpolated row sums need for |kx| up to kMax and columns up
// to halfWidth metres from their centre.
std::size_t interpolationNodes(double kMax, double halfWidth);

// Work units of forming `nodes` node row sums over countX x countY samples.
// A plan pays it whatever the number of directions, and pays it back only
// over about as many directions as there are nodes; on a long grid (many
// columns, few rows) the nodes outnumber the samples, and a call of a few
// directions would wait minutes on them. Callers that reserve node
// capacity from the grid and the wave number alone (kInterpolateWithinCapacity)
// weigh it: nodeWorkBounded is at most kMostNodeWork, some seconds of one
// core.
constexpr double kMostNodeWork = 2e9;
double nodeWork(std::size_t nodes, double countX, double countY);
bool nodeWorkBounded(std::size_t nodes, double countX, double countY);

// Four lane vectors per component and part of one tile's sums (the layout
// of tileSums in planar_phase_sums.h).
struct TileResult {
  Lanes sums[4 * kVectors];
  Complex sum1(int lane) const {
    return Complex(sums[lane / kLanes][lane % kLanes],
                   sums[kVectors + lane / kLanes][lane % kLanes]);
  }
  Complex sum2(int lane) const {
    return Complex(sums[2 * kVectors + lane / kLanes][lane % kLanes],
                   sums[3 * kVectors + lane / kLanes][lane % kLanes]);
  }
};

class SumWorkspace;

class SumPlan {
public:
  SumPlan() = default;
  // Storage for a grid of countX x countY samples and up to nodeCapacity
  // interpolation nodes (0: the row sums are always direct). Counts outside
  // 1 ... 2^31 - 1 leave it unallocated.
  SumPlan(std::int64_t countX, std::int64_t countY, std::size_t nodeCapacity);
  bool allocated() const { return static_cast<bool>(storage_); }

  // Lays out the axes and the interpolation for this grid and forms the
  // node row sums, with workspace (reserved for this plan) as scratch;
  // allocates nothing. The grid's counts must be those the plan was
  // reserved for.
  void build(const SumGrid &grid, const SumPlanOptions &options, const SumWorkspace &workspace);

  bool interpolated() const { return ip_.used; }
  double wavenumber() const { return wavenumber_; }
  std::int64_t countX() const { return x_.count; }
  std::int64_t countY() const { return y_.count; }
  std::size_t nodeCapacity() const { return nodeCapacity_; }
  // Doubles of phase tables and weights one tile needs.
  std::size_t tileDoubles() const { return tileDoubles_; }
  // Threads for count directions: 1 for up to about a millisecond of work,
  // else `most`, never a team in between (teamForWork), so that the
  // regions of a call do not make the parallel runtime end and create
  // threads.
  int threadsFor(std::size_t count, int most) const;

  // Where a direction's row sums come from: the interval of its kx, or
  // kNotANumber (kx not a number: the sums are not numbers) or kDirect.
  static constexpr std::int32_t kNotANumber = -1;
  static constexpr std::int32_t kDirect = -2;
  std::int32_t sourceOf(double kappaX) const;

  // The sums of up to kTileWidth directions whose row sums all come from
  // `source`; tile is scratch of tileDoubles() doubles aligned to
  // kLanesAlignment.
  void sumTile(std::int32_t source, const double *kappaX, const double *kappaY, int count,
               double *tile, TileResult &result) const;

private:
  void interpolateTile(std::int32_t interval, const double *kappaX, const double *kappaY, int width,
                       const Lanes *tableY, Lanes *weights, Lanes *sums) const;
  void formNodes(std::size_t first, int width, double *tile);

  WorkArray<double> storage_;
  std::size_t nodeCapacity_ = 0;
  std::size_t tileDoubles_ = 0;
  std::int64_t reservedX_ = 0, reservedY_ = 0;
  const Complex *component1_ = nullptr;
  const Complex *component2_ = nullptr;
  Axis x_{};
  Axis y_{};
  Axis centredX_{}; // x - centre, for the interpolation nodes
  Interpolation ip_{};
  double *nodeValues_ = nullptr;
  double layoutK_ = 0.0; // |kx| the intervals cover
  double wavenumber_ = 0.0;
};

// Scratch of up to `threads` threads evaluating one plan: a phase table, and
// the wave components and order of a block of directions, per thread.
class SumWorkspace {
public:
  static constexpr std::size_t kBlock = 2048; // directions sorted at once
  SumWorkspace() = default;
  SumWorkspace(const SumPlan &plan, int threads);
  bool allocated() const { return static_cast<bool>(storage_); }
  int threads() const { return threads_; }
  double *tile(int thread) const;
  double *kappaX(int thread) const { return block(thread); }
  double *kappaY(int thread) const { return block(thread) + kBlock; }
  std::uint64_t *keys(int thread) const {
    return reinterpret_cast<std::uint64_t *>(block(thread) + 2 * kBlock);
  }

private:
  double *block(int thread) const;
  WorkArray<double> storage_;
  int threads_ = 0;
  std::size_t tileDoubles_ = 0;
};

// Sorts the directions first ... first + count - 1 (count <= kBlock) of one
// thread by the source of their row sums and hands them to resolve in tiles
// whose lanes share a source.
template <class Wave, class Resolve>
void evaluateBlock(const SumPlan &plan, const SumWorkspace &workspace, int thread,
                   std::size_t first, std::size_t count, Wave &wave, Resolve &resolve) {
  double *kx = workspace.kappaX(thread);
  double *ky = workspace.kappaY(thread);
  std::uint64_t *keys = workspace.keys(thread);
  for (std::size_t i = 0; i < count; ++i) {
    wave(first + i, &kx[i], &ky[i]);
    const std::int64_t source = plan.sourceOf(kx[i]);
    keys[i] = static_cast<std::uint64_t>(source + 2) << 32 | i;
  }
  if (plan.interpolated())
    std::sort(keys, keys + count);
  double *tile = workspace.tile(thread);
  TileResult result;
  double tileX[kTileWidth], tileY[kTileWidth];
  std::size_t index[kTileWidth];
  for (std::size_t start = 0; start < count;) {
    const std::uint64_t source = keys[start] >> 32;
    int width = 0;
    while (start < count && width < kTileWidth && keys[start] >> 32 == source) {
      index[width] = keys[start] & 0xffffffffu;
      tileX[width] = kx[index[width]];
      tileY[width] = ky[index[width]];
      ++width;
      ++start;
    }
    plan.sumTile(static_cast<std::int32_t>(source) - 2, tileX, tileY, width, tile, result);
    for (int b = 0; b < width; ++b)
      resolve(first + index[b], result.sum1(b), result.sum2(b));
  }
}

// Evaluates the plan for count directions on `threads` threads (at most
// workspace.threads(); one for small work). wave(d, &kx, &ky) gives
// the wave components of direction d (radians per metre); resolve(d, sum1,
// sum2) receives its two sums. Both are called on the worker threads, once
// for every d; resolve writes only what belongs to direction d. The
// directions go in contiguous blocks, about four per thread (at most
// SumWorkspace::kBlock), to whichever thread is free: on a busy machine a
// thread that loses its processor for a while holds up one block, not a
// quarter of the call. A direction's value does not depend on its block.
template <class Wave, class Resolve>
void evaluateSums(const SumPlan &plan, const SumWorkspace &workspace, std::size_t count,
                  int threads, Wave wave, Resolve resolve) {
  if (count == 0)
    return;
  const int team = plan.threadsFor(count, std::min(threads, workspace.threads()));
  const std::size_t parts = 4 * static_cast<std::size_t>(team);
  const std::size_t block = team == 1 ? SumWorkspace::kBlock
                                      : std::min(SumWorkspace::kBlock, (count + parts - 1) / parts);
  const std::int64_t blocks = static_cast<std::int64_t>((count + block - 1) / block);
#pragma omp parallel for num_threads(team) schedule(dynamic, 1)
  for (std::int64_t b = 0; b < blocks; ++b) {
    const std::size_t first = static_cast<std::size_t>(b) * block;
    const std::size_t n = std::min(block, count - first);
    evaluateBlock(plan, workspace, omp_get_thread_num(), first, n, wave, resolve);
  }
}

// The sums for a list of count wave components kappaX[d], kappaY[d]
// (radians per metre) into sum1[d] and sum2[d].
void evaluateSums(const SumPlan &plan, const SumWorkspace &workspace, const double *kappaX,
                  const double *kappaY, std::size_t count, Complex *sum1, Complex *sum2,
                  int threads);

// The same for directions theta[d], phi[d] (radians; theta from the grid's
// normal, phi from its x axis): kx = k sin(theta) cos(phi),
// ky = k sin(theta) sin(phi), with k the plan's wave number.
void evaluateSumsAtAngles(const SumPlan &plan, const SumWorkspace &workspace, const double *theta,
                          const double *phi, std::size_t count, Complex *sum1, Complex *sum2,
                          int threads);

} // namespace planar
} // namespace tavrel

#endif
