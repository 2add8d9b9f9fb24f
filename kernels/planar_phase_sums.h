// Sums over a planar grid of two complex sample arrays times
// exp(j (kx x + ky y)) for many wave components (kx, ky) at once: the core of
// both the plane-wave aperture integration and the radiation of the
// reconstructed sources. The phase factor separates along the axes, the sums
// run eight directions per tile in lane vectors, and with many directions
// the row sums are interpolated in kx between Chebyshev points.
#ifndef TAVREL_PLANAR_PHASE_SUMS_H
#define TAVREL_PLANAR_PHASE_SUMS_H

#include "common/complex.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tavrel {
namespace planar {

// Four doubles that the AVX2 variant of the kernel keeps in one register;
// every lane belongs to one direction (or one interpolation node) and runs
// the same scalar arithmetic, so a direction's result does not depend on
// the lanes beside it. (The interpolated sums put the four parts of one
// direction's row sum in the lanes instead; each lane again does the
// arithmetic of that part alone.)
typedef double Lanes __attribute__((vector_size(32)));
constexpr int kLanes = 4;
constexpr int kVectors = 2;                   // lane vectors per tile
constexpr int kTileWidth = kLanes * kVectors; // directions per tile
constexpr std::size_t kLanesAlignment = sizeof(Lanes);

// A phase table is restarted from a sine and a cosine every kRestart
// entries, so the recurrence adds at most a few dozen roundings to a factor.
constexpr std::int32_t kRestart = 64;
// Largest |kappa r| for which 1 - a^2/2 + j(a - a^3/6) is exp(j a) to
// double precision (the first term left out is a^4/24, below 5e-18).
constexpr double kResidualPhaseLimit = 1e-4;

// The row sums are interpolated in kx over intervals of half-width D with
// D H <= kIntervalPhase, H the largest distance of a column from the
// aperture's centre, on kNodes Chebyshev points each. A row sum times
// exp(-j kx centre) is a sum of exp(j kx u) with |u| <= H, so on one
// interval it is a function of t = (kx - middle) / D in [-1, 1] with
// frequencies up to D H, and its interpolation error is of the order of
// 2 (D H / 2)^kNodes / kNodes!, 4e-19 here, relative to the sum of the
// sample magnitudes.
constexpr double kIntervalPhase = 4.0;
constexpr int kNodes = 25;

// One axis of the grid as the phase tables read it; on a regular grid the
// coordinates are origin + index * step up to a small residual (their
// rounding to single precision).
struct Axis {
  const double *coordinate;
  std::int32_t count;
  double origin;
  double step;
  const double *residual;
  bool regular;
};

// Fills residual (count values) with the offsets of the coordinates from
// origin + index * step; the axis is regular when those offsets are small
// enough for the phase tables' correction at this wave number.
Axis makeAxis(const double *coordinate, std::int32_t count, double wavenumber, double *residual);

inline void loadLanes(Lanes &lanes, const double *values) {
  std::memcpy(&lanes, values, sizeof lanes);
}

// Table of exp(j kappa coordinate[c]) for the kTileWidth wave components of
// a tile: entry c holds kVectors vectors of real parts, then kVectors of
// imaginary parts.
void fillPhaseTable(const Axis &axis, const double *kappa, Lanes *table);

// The sums of both components for the directions of a tile: sum over rows
// of exp(j ky y) times the row's sum. sums receives 4 * kVectors vectors:
// real and imaginary parts of component 1, then of component 2.
void tileSums(const Complex *component1, const Complex *component2, std::int32_t countX,
              std::int32_t countY, const Lanes *tableX, const Lanes *tableY, Lanes *sums);

// Where the row sum of row iy at interpolation node n lies in the node
// values: four doubles (real and imaginary part of component 1, then of
// component 2), the rows of one interval's kNodes nodes one after another,
// so that the sums of a direction read one contiguous block.
inline std::size_t nodeOffset(std::size_t node, std::int32_t iy, std::int32_t countY) {
  const std::size_t interval = node / kNodes, q = node % kNodes;
  return ((interval * static_cast<std::size_t>(countY) + static_cast<std::size_t>(iy)) * kNodes +
          q) *
         4;
}

// The row sums at the interpolation nodes first ... first + width - 1,
// whose kappa the table holds, into nodeValues at nodeOffset.
void nodeRowSums(const Complex *component1, const Complex *component2, std::int32_t countX,
                 std::int32_t countY, const Lanes *tableX, std::size_t first, int width,
                 double *nodeValues);

// Adds to sums (laid out as for tileSums) the interpolated sums of the lanes
// whose kx lies in the interval of the nodes first ... first + kNodes - 1.
void interpolatedSums(const double *nodeValues, std::size_t first, std::int32_t countY,
                      const Lanes *weights, const Lanes *tableY, Lanes *sums);

// Chebyshev points of the second kind on [-1, 1], descending, and their
// barycentric weights.
double chebyshevPoint(int q);
double barycentricWeight(int q);

// How the row sums are formed for the directions of one call.
struct Interpolation {
  bool used = false;
  double centre = 0.0;    // of the columns
  double lowest = 0.0;    // kx at the start of the first interval
  double halfWidth = 0.0; // of every interval, in kx
  std::int32_t intervals = 0;
  std::size_t nodeCount = 0; // intervals * kNodes
  // The intervals that hold the directions of the call; only their nodes
  // are formed.
  std::int32_t firstInterval = 0;
  std::int32_t lastInterval = -1;
  const double *nodeValues = nullptr;
  double points[kNodes];
  double pointWeights[kNodes];
};

// Barycentric weights of the Chebyshev points at t[b], into lane b of
// weights (kNodes lane vectors), for the lanes b < width; zero in the other
// lanes.
void setTileWeights(const Interpolation &ip, const double *t, int width, Lanes *weights);

// The interval of a kx, -1 if it is not a number.
std::int32_t intervalOf(const Interpolation &ip, double kappaX);

// Intervals of the interpolation for wave components up to kMax and columns
// up to halfWidth from the centre.
std::int32_t intervalCount(double kMax, double halfWidth);

} // namespace planar
} // namespace tavrel

#endif
