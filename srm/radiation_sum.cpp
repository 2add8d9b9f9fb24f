#include "radiation_sum.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tavrel {
namespace srm {
namespace {

// Four doubles that the AVX2 variant of the sums keeps in one register;
// every lane belongs to one direction (or one interpolation node) and runs
// the same scalar arithmetic, so a direction's result does not depend on
// the lanes beside it.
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
// centre of the columns, on kNodes Chebyshev points each. A row sum times
// exp(-j kx centre) is a sum of exp(j kx u) with |u| <= H, so on one
// interval it is a function of t = (kx - middle) / D in [-1, 1] with
// frequencies up to D H, and its interpolation error is of the order of
// 2 (D H / 2)^kNodes / kNodes!, 4e-19 here, relative to the sum of the
// source magnitudes.
constexpr double kIntervalPhase = 4.0;
constexpr int kNodes = 25;
// Interpolation is used on grids of at least this many columns whose
// nodes number at most kNodesPerColumn per column: it then costs a cut a
// few milliseconds at most and spares a map most of its radiation time.
// The choice depends on the grid and the frequency only, so that a map and
// a cut of the same session sum their common directions alike, bit for bit.
constexpr int kInterpolatedColumns = 16;
constexpr int kNodesPerColumn = 16;

// One axis of the cell grid: the coordinates (single-precision values,
// widened) and their offsets from origin + index * step.
struct Axis {
  const double *coordinate;
  std::int32_t count;
  double origin;
  double step;
  const double *residual;
  bool regular;
};

Axis MakeAxis(const double *coordinate, std::int32_t count, double wavenumber,
              double *residual) {
  Axis axis{coordinate, count, 0.0, 0.0, residual, false};
  if (count < 2)
    return axis;
  axis.origin = coordinate[0];
  axis.step = (coordinate[count - 1] - axis.origin) / static_cast<double>(count - 1);
  double largest = 0.0;
  bool finite = true;
  for (std::int32_t c = 0; c < count; ++c) {
    residual[c] = coordinate[c] - (axis.origin + static_cast<double>(c) * axis.step);
    finite = finite && std::isfinite(residual[c]);
    largest = std::fmax(largest, std::fabs(residual[c]));
  }
  // |kappa| <= |k| for every direction. Anything not finite takes the
  // direct path, which propagates it as a term-by-term sum does.
  axis.regular = finite && largest * std::fabs(wavenumber) <= kResidualPhaseLimit;
  return axis;
}

void LoadLanes(Lanes &lanes, const double *values) {
  std::memcpy(&lanes, values, sizeof lanes);
}

// Table of exp(j kappa coordinate[c]) for the kTileWidth wave components of
// a tile: entry c holds kVectors vectors of real parts, then kVectors of
// imaginary parts.
__attribute__((target_clones("avx2", "default"))) void
FillPhaseTable(const Axis &axis, const double *kappa, Lanes *table) {
  if (!axis.regular) {
    for (std::int32_t c = 0; c < axis.count; ++c) {
      Lanes *entry = table + 2 * kVectors * c;
      for (int b = 0; b < kTileWidth; ++b) {
        const double psi = kappa[b] * axis.coordinate[c];
        entry[b / kLanes][b % kLanes] = std::cos(psi);
        entry[kVectors + b / kLanes][b % kLanes] = std::sin(psi);
      }
    }
    return;
  }

  // exp(j kappa (origin + c step)) by rotation from a restart point, times
  // the factor exp(j kappa residual[c]) of the rounding. Four chains, each
  // rotating by four steps, take entries c, c + 1, c + 2 and c + 3, so that
  // the products do not wait for one another.
  constexpr int kChains = 4;
  double rotationRe[kTileWidth], rotationIm[kTileWidth];
  for (int b = 0; b < kTileWidth; ++b) {
    rotationRe[b] = std::cos(kappa[b] * axis.step);
    rotationIm[b] = std::sin(kappa[b] * axis.step);
  }
  Lanes kappaV[kVectors];
  Lanes zRe[kChains + 1][kVectors], zIm[kChains + 1][kVectors]; // z^0 ... z^4
  for (int v = 0; v < kVectors; ++v) {
    LoadLanes(kappaV[v], kappa + kLanes * v);
    zRe[0][v] = Lanes{} + 1.0;
    zIm[0][v] = Lanes{};
    LoadLanes(zRe[1][v], rotationRe + kLanes * v);
    LoadLanes(zIm[1][v], rotationIm + kLanes * v);
    for (int m = 2; m <= kChains; ++m) {
      const int half = m / 2, rest = m - half;
      zRe[m][v] = zRe[half][v] * zRe[rest][v] - zIm[half][v] * zIm[rest][v];
      zIm[m][v] = zRe[half][v] * zIm[rest][v] + zIm[half][v] * zRe[rest][v];
    }
  }
  for (std::int32_t start = 0; start < axis.count; start += kRestart) {
    double startRe[kTileWidth], startIm[kTileWidth];
    const double x = axis.origin + static_cast<double>(start) * axis.step;
    for (int b = 0; b < kTileWidth; ++b) {
      startRe[b] = std::cos(kappa[b] * x);
      startIm[b] = std::sin(kappa[b] * x);
    }
    Lanes eRe[kChains][kVectors], eIm[kChains][kVectors];
    for (int v = 0; v < kVectors; ++v) {
      Lanes re, im;
      LoadLanes(re, startRe + kLanes * v);
      LoadLanes(im, startIm + kLanes * v);
      for (int m = 0; m < kChains; ++m) {
        eRe[m][v] = re * zRe[m][v] - im * zIm[m][v];
        eIm[m][v] = re * zIm[m][v] + im * zRe[m][v];
      }
    }
    const std::int32_t end =
        start + kRestart < axis.count ? start + kRestart : axis.count;
    for (std::int32_t c = start; c < end; c += kChains) {
      for (int m = 0; m < kChains && c + m < end; ++m) {
        const double r = axis.residual[c + m];
        Lanes *entry = table + 2 * kVectors * (c + m);
        for (int v = 0; v < kVectors; ++v) {
          const Lanes a = kappaV[v] * r;
          const Lanes a2 = a * a;
          const Lanes cRe = 1.0 - 0.5 * a2;
          const Lanes cIm = a - a * a2 * (1.0 / 6.0);
          entry[v] = eRe[m][v] * cRe - eIm[m][v] * cIm;
          entry[kVectors + v] = eRe[m][v] * cIm + eIm[m][v] * cRe;
          const Lanes nextRe = eRe[m][v] * zRe[kChains][v] - eIm[m][v] * zIm[kChains][v];
          eIm[m][v] = eRe[m][v] * zIm[kChains][v] + eIm[m][v] * zRe[kChains][v];
          eRe[m][v] = nextRe;
        }
      }
    }
  }
}

// The row sums of the sources along x and along y times exp(j kappa x) for
// the lanes of a tile, one row after another. The AVX2 variants below are
// chosen at load time where the processor has them; both variants do the
// same IEEE operations lane by lane.
struct RowSumLanes {
  Lanes re1[kVectors], im1[kVectors], re2[kVectors], im2[kVectors];
};

inline void SumRow(const Complex *row1, const Complex *row2, std::int32_t countX,
                   const Lanes *tableX, RowSumLanes &g) {
  for (int v = 0; v < kVectors; ++v)
    g.re1[v] = g.im1[v] = g.re2[v] = g.im2[v] = Lanes{};
  for (std::int32_t ix = 0; ix < countX; ++ix) {
    const double a = row1[ix].real(), b = row1[ix].imag();
    const double c = row2[ix].real(), d = row2[ix].imag();
    const Lanes *e = tableX + 2 * kVectors * ix;
    for (int v = 0; v < kVectors; ++v) {
      const Lanes eRe = e[v], eIm = e[kVectors + v];
      g.re1[v] += a * eRe - b * eIm;
      g.im1[v] += a * eIm + b * eRe;
      g.re2[v] += c * eRe - d * eIm;
      g.im2[v] += c * eIm + d * eRe;
    }
  }
}

// The sums over all cells of both source components times exp(j psi) for
// the directions of a tile: sum over rows of exp(j ky y) times the row's
// sum. sums receives 4 * kVectors vectors: real and imaginary parts of the
// x sum, then of the y sum. This is the whole cost of the direct
// evaluation.
__attribute__((target_clones("avx2", "default"))) void
TileSums(const Complex *sourceX, const Complex *sourceY,
         std::int32_t countX, std::int32_t countY, const Lanes *tableX,
         const Lanes *tableY, Lanes *sums) {
  Lanes s1Re[kVectors] = {}, s1Im[kVectors] = {};
  Lanes s2Re[kVectors] = {}, s2Im[kVectors] = {};
  RowSumLanes g;
  for (std::int32_t iy = 0; iy < countY; ++iy) {
    const std::size_t rowStart = static_cast<std::size_t>(iy) * countX;
    SumRow(sourceX + rowStart, sourceY + rowStart, countX, tableX, g);
    const Lanes *e = tableY + 2 * kVectors * iy;
    for (int v = 0; v < kVectors; ++v) {
      const Lanes eRe = e[v], eIm = e[kVectors + v];
      s1Re[v] += eRe * g.re1[v] - eIm * g.im1[v];
      s1Im[v] += eRe * g.im1[v] + eIm * g.re1[v];
      s2Re[v] += eRe * g.re2[v] - eIm * g.im2[v];
      s2Im[v] += eRe * g.im2[v] + eIm * g.re2[v];
    }
  }
  for (int v = 0; v < kVectors; ++v) {
    sums[v] = s1Re[v];
    sums[kVectors + v] = s1Im[v];
    sums[2 * kVectors + v] = s2Re[v];
    sums[3 * kVectors + v] = s2Im[v];
  }
}

// The row sums at the interpolation nodes first ... first + width - 1,
// whose kappa the table holds: node n of row iy goes to
// nodeValues[(iy * nodeCount + n) * 4 ...], real and imaginary part of
// the x sum, then of the y sum.
__attribute__((target_clones("avx2", "default"))) void
NodeRowSums(const Complex *sourceX, const Complex *sourceY,
            std::int32_t countX, std::int32_t countY, const Lanes *tableX,
            std::size_t nodeCount, std::size_t first, int width,
            double *nodeValues) {
  RowSumLanes g;
  for (std::int32_t iy = 0; iy < countY; ++iy) {
    const std::size_t rowStart = static_cast<std::size_t>(iy) * countX;
    SumRow(sourceX + rowStart, sourceY + rowStart, countX, tableX, g);
    double *out = nodeValues + (static_cast<std::size_t>(iy) * nodeCount + first) * 4;
    for (int b = 0; b < width; ++b) {
      const int v = b / kLanes, lane = b % kLanes;
      out[4 * b] = g.re1[v][lane];
      out[4 * b + 1] = g.im1[v][lane];
      out[4 * b + 2] = g.re2[v][lane];
      out[4 * b + 3] = g.im2[v][lane];
    }
  }
}

// Adds to sums (laid out as for TileSums) the interpolated trapezoidal sums
// of the lanes whose kx lies in the interval of the nodes first ...
// first + kNodes - 1: sum over rows of exp(j ky y) times the weighted
// combination of the node values of the row. weights holds kNodes lane
// vectors of barycentric weights, zero for the other lanes.
__attribute__((target_clones("avx2", "default"))) void
InterpolatedSums(const double *nodeValues, std::size_t nodeCount,
                 std::size_t first, std::int32_t countY, const Lanes *weights,
                 const Lanes *tableY, Lanes *sums) {
  for (std::int32_t iy = 0; iy < countY; ++iy) {
    const double *g =
        nodeValues + (static_cast<std::size_t>(iy) * nodeCount + first) * 4;
    // Eight independent partial sums keep the additions from waiting on
    // one another.
    Lanes r[4][kVectors] = {};
    for (int q = 0; q < kNodes; ++q) {
      const double a = g[4 * q], b = g[4 * q + 1];
      const double c = g[4 * q + 2], d = g[4 * q + 3];
      for (int v = 0; v < kVectors; ++v) {
        const Lanes w = weights[q * kVectors + v];
        r[0][v] += w * a;
        r[1][v] += w * b;
        r[2][v] += w * c;
        r[3][v] += w * d;
      }
    }
    const Lanes *e = tableY + 2 * kVectors * iy;
    for (int v = 0; v < kVectors; ++v) {
      const Lanes eRe = e[v], eIm = e[kVectors + v];
      sums[v] += eRe * r[0][v] - eIm * r[1][v];
      sums[kVectors + v] += eRe * r[1][v] + eIm * r[0][v];
      sums[2 * kVectors + v] += eRe * r[2][v] - eIm * r[3][v];
      sums[3 * kVectors + v] += eRe * r[3][v] + eIm * r[2][v];
    }
  }
}

// Chebyshev points of the second kind on [-1, 1], descending, and their
// barycentric weights (alternating signs, halved at both ends).
double ChebyshevPoint(int q) {
  return std::cos(3.141592653589793 * q / (kNodes - 1));
}
double BarycentricWeight(int q) {
  const double sign = q % 2 == 0 ? 1.0 : -1.0;
  return q == 0 || q == kNodes - 1 ? 0.5 * sign : sign;
}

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

// Barycentric weights of the Chebyshev points at t, into lane b of weights
// (kNodes lane vectors).
void SetLaneWeights(const Interpolation &ip, double t, int b, Lanes *weights) {
  const int v = b / kLanes, lane = b % kLanes;
  for (int q = 0; q < kNodes; ++q) {
    if (t == ip.points[q]) {
      for (int r = 0; r < kNodes; ++r)
        weights[r * kVectors + v][lane] = r == q ? 1.0 : 0.0;
      return;
    }
  }
  double total = 0.0;
  for (int q = 0; q < kNodes; ++q) {
    const double w = ip.pointWeights[q] / (t - ip.points[q]);
    weights[q * kVectors + v][lane] = w;
    total += w;
  }
  for (int q = 0; q < kNodes; ++q)
    weights[q * kVectors + v][lane] /= total;
}

// The interval of a kx, -1 if it is not a number.
std::int32_t IntervalOf(const Interpolation &ip, double kappaX) {
  if (!std::isfinite(kappaX))
    return -1;
  const double position = std::floor((kappaX - ip.lowest) / (2.0 * ip.halfWidth));
  if (position < 0.0)
    return 0;
  return position >= ip.intervals ? ip.intervals - 1
                                  : static_cast<std::int32_t>(position);
}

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

// The directions begin ... end - 1 of one thread. Interpolated row sums
// come in tiles of directions that share an interval, gathered interval by
// interval over all the thread's directions, so that the lanes are full.
void RadiateDirections(const Radiation &in, std::size_t begin, std::size_t end,
                       std::int32_t *intervals, double *tile) {
  std::size_t list[kTileWidth];
  int count = 0;
  if (!in.interpolation.used) {
    for (std::size_t d = begin; d < end; ++d) {
      list[count++] = d;
      if (count == kTileWidth || d + 1 == end) {
        RadiateTile(in, list, count, 0, tile);
        count = 0;
      }
    }
    return;
  }
  const Interpolation &ip = in.interpolation;
  for (std::size_t d = begin; d < end; ++d) {
    double sinPhi, cosPhi, cosTheta, kappaX, kappaY;
    DirectionOf(in, d, &sinPhi, &cosPhi, &cosTheta, &kappaX, &kappaY);
    intervals[d] = IntervalOf(ip, kappaX);
  }
  for (std::int32_t a = -1; a <= ip.lastInterval; ++a) {
    if (a >= 0 && a < ip.firstInterval)
      continue;
    for (std::size_t d = begin; d < end; ++d) {
      if (intervals[d] != a)
        continue;
      list[count++] = d;
      if (count == kTileWidth) {
        RadiateTile(in, list, count, a, tile);
        count = 0;
      }
    }
    if (count > 0) {
      RadiateTile(in, list, count, a, tile);
      count = 0;
    }
  }
}

// The row sums at the nodes first ... first + width - 1.
void RadiateNodes(const Radiation &in, std::size_t first, int width,
                    double *tile, double *nodeValues) {
  const Interpolation &ip = in.interpolation;
  double kappa[kTileWidth];
  for (int b = 0; b < kTileWidth; ++b) {
    const std::size_t node = first + static_cast<std::size_t>(b < width ? b : 0);
    const std::size_t a = node / kNodes;
    const double middle = ip.lowest + (2.0 * static_cast<double>(a) + 1.0) * ip.halfWidth;
    kappa[b] = middle + ip.halfWidth * ip.points[node % kNodes];
  }
  Lanes *tableX = reinterpret_cast<Lanes *>(tile);
  FillPhaseTable(in.centredX, kappa, tableX);
  NodeRowSums(in.sourceX, in.sourceY, in.x.count, in.y.count, tableX,
              ip.nodeCount, first, width, nodeValues);
}

// Intervals of the interpolation for wave components up to kMax and columns
// up to halfWidth from the centre.
std::int32_t IntervalCount(double kMax, double halfWidth) {
  const double intervals = std::ceil(kMax * halfWidth / kIntervalPhase);
  // Huge (or infinite) products from extreme spacings or frequencies: so
  // many intervals never pay, and the cap keeps the count and the count plus
  // one representable instead of an undefined conversion.
  constexpr double kMostIntervals = 1 << 30;
  if (!(intervals < kMostIntervals))
    return static_cast<std::int32_t>(kMostIntervals);
  return intervals < 1.0 ? 1 : static_cast<std::int32_t>(intervals);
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
      RadiateNodes(in, firstNode + offset,
                   left < kTileWidth ? static_cast<int>(left) : kTileWidth, tile,
                   work.nodeValues);
    }
    // Each thread owns one contiguous block of directions, as a static
    // schedule would give it.
    const std::size_t share = directionCount / threads;
    const std::size_t extra = directionCount % threads;
    const std::size_t begin = thread * share + (thread < extra ? thread : extra);
    const std::size_t end = begin + share + (thread < extra ? 1 : 0);
    RadiateDirections(in, begin, end, work.intervals, tile);
  }
}

} // namespace srm
} // namespace tavrel
