#include "kernels/planar_phase_sums.h"

#include <cmath>

namespace tavrel {
namespace planar {
Axis makeAxis(const double *coordinate, std::int32_t count, double wavenumber, double *residual) {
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
  // |kappa| <= |k| for every direction. A wave number or coordinate that is
  // not finite takes the direct path, which propagates it as a term-by-term
  // sum does.
  axis.regular = finite && largest * std::fabs(wavenumber) <= kResidualPhaseLimit;
  return axis;
}

// Table of exp(j kappa coordinate[c]) for the kTileWidth wave components of
// a tile: entry c holds kVectors vectors of real parts, then kVectors of
// imaginary parts.
__attribute__((target_clones("avx2", "default"))) void
fillPhaseTable(const Axis &axis, const double *kappa, Lanes *table) {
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
    loadLanes(kappaV[v], kappa + kLanes * v);
    zRe[0][v] = Lanes{} + 1.0;
    zIm[0][v] = Lanes{};
    loadLanes(zRe[1][v], rotationRe + kLanes * v);
    loadLanes(zIm[1][v], rotationIm + kLanes * v);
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
      loadLanes(re, startRe + kLanes * v);
      loadLanes(im, startIm + kLanes * v);
      for (int m = 0; m < kChains; ++m) {
        eRe[m][v] = re * zRe[m][v] - im * zIm[m][v];
        eIm[m][v] = re * zIm[m][v] + im * zRe[m][v];
      }
    }
    const std::int32_t end = start + kRestart < axis.count ? start + kRestart : axis.count;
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

namespace {

// The row sums of both components times exp(j kappa x) for the lanes of a
// tile, one row after another. The AVX2 variants are chosen at load time
// where the processor has them; both variants do the same IEEE operations
// lane by lane.
struct RowSumLanes {
  Lanes re1[kVectors], im1[kVectors], re2[kVectors], im2[kVectors];
};

inline void sumRow(const Complex *row1, const Complex *row2, std::int32_t countX,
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

} // namespace

// The sums of both components over the grid for the directions of a
// tile: sum over rows of exp(j ky y) times the row's sum. sums receives
// 4 * kVectors vectors: real and imaginary parts of component 1, then of
// component 2. This is the whole cost of the direct evaluation.
__attribute__((target_clones("avx2", "default"))) void
tileSums(const Complex *component1, const Complex *component2, std::int32_t countX,
         std::int32_t countY, const Lanes *tableX, const Lanes *tableY, Lanes *sums) {
  Lanes s1Re[kVectors] = {}, s1Im[kVectors] = {};
  Lanes s2Re[kVectors] = {}, s2Im[kVectors] = {};
  RowSumLanes g;
  for (std::int32_t iy = 0; iy < countY; ++iy) {
    const std::size_t rowStart = static_cast<std::size_t>(iy) * countX;
    sumRow(component1 + rowStart, component2 + rowStart, countX, tableX, g);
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
// whose kappa the table holds, into nodeValues at nodeOffset: real and
// imaginary part of component 1, then of component 2.
__attribute__((target_clones("avx2", "default"))) void
nodeRowSums(const Complex *component1, const Complex *component2, std::int32_t countX,
            std::int32_t countY, const Lanes *tableX, std::size_t first, int width,
            double *nodeValues) {
  RowSumLanes g;
  for (std::int32_t iy = 0; iy < countY; ++iy) {
    const std::size_t rowStart = static_cast<std::size_t>(iy) * countX;
    sumRow(component1 + rowStart, component2 + rowStart, countX, tableX, g);
    for (int b = 0; b < width; ++b) {
      const int v = b / kLanes, lane = b % kLanes;
      double *out = nodeValues + nodeOffset(first + static_cast<std::size_t>(b), iy, countY);
      out[0] = g.re1[v][lane];
      out[1] = g.im1[v][lane];
      out[2] = g.re2[v][lane];
      out[3] = g.im2[v][lane];
    }
  }
}

// Adds to sums (laid out as for tileSums) the interpolated sums
// of the lanes whose kx lies in the interval of the nodes first ...
// first + kNodes - 1: sum over rows of exp(j ky y) times the weighted
// combination of the node values of the row. weights holds kNodes lane
// vectors of barycentric weights, zero for the other lanes.
//
// Here the lanes of a vector are the four parts of one direction's row sum
// (the four doubles of a node value, one load), each direction's weights
// broadcast to all four lanes and read as memory operands: one load per
// eight products instead of six, the loads being what bounds this loop.
// Every part still gets its products and additions in the order of the
// nodes and then of the rows, with the same operands, so the bits are
// those of one direction summed alone.
__attribute__((target_clones("avx2", "default"))) void
interpolatedSums(const double *nodeValues, std::size_t first, std::int32_t countY,
                 const Lanes *weights, const Lanes *tableY, Lanes *sums) {
  Lanes broadcast[kNodes * kTileWidth];
  for (int q = 0; q < kNodes; ++q)
    for (int d = 0; d < kTileWidth; ++d) {
      const double w = weights[q * kVectors + d / kLanes][d % kLanes];
      broadcast[q * kTileWidth + d] = Lanes{w, w, w, w};
    }
  Lanes total[kTileWidth];
  for (int d = 0; d < kTileWidth; ++d)
    for (int k = 0; k < 4; ++k)
      total[d][k] = sums[k * kVectors + d / kLanes][d % kLanes];
  for (std::int32_t iy = 0; iy < countY; ++iy) {
    const double *g = nodeValues + nodeOffset(first, iy, countY);
    Lanes r[kTileWidth] = {};
    for (int q = 0; q < kNodes; ++q) {
      Lanes node;
      loadLanes(node, g + 4 * q);
      const Lanes *w = broadcast + q * kTileWidth;
      for (int d = 0; d < kTileWidth; ++d)
        r[d] += w[d] * node;
    }
    // (eRe r0 - eIm r1, eRe r1 + eIm r0, eRe r2 - eIm r3, eRe r3 + eIm r2).
    const Lanes *e = tableY + 2 * kVectors * iy;
    for (int d = 0; d < kTileWidth; ++d) {
      const double eRe = e[d / kLanes][d % kLanes];
      const double eIm = e[kVectors + d / kLanes][d % kLanes];
      const Lanes swapped = __builtin_shufflevector(r[d], r[d], 1, 0, 3, 2);
      const Lanes p = eRe * r[d], s = eIm * swapped;
      total[d] += __builtin_shufflevector(p - s, p + s, 0, 5, 2, 7);
    }
  }
  for (int d = 0; d < kTileWidth; ++d)
    for (int k = 0; k < 4; ++k)
      sums[k * kVectors + d / kLanes][d % kLanes] = total[d][k];
}

// Chebyshev points of the second kind on [-1, 1], descending, and their
// barycentric weights (alternating signs, halved at both ends).
double chebyshevPoint(int q) { return std::cos(3.141592653589793 * q / (kNodes - 1)); }
double barycentricWeight(int q) {
  const double sign = q % 2 == 0 ? 1.0 : -1.0;
  return q == 0 || q == kNodes - 1 ? 0.5 * sign : sign;
}

// Barycentric weights of the Chebyshev points at t[b] into lane b of
// weights (kNodes lane vectors) for the lanes b < width, zero in the
// others. Each lane does the arithmetic of a lone value, in the same order,
// so vector division and addition give it the same bits.
__attribute__((target_clones("avx2", "default"))) void
setTileWeights(const Interpolation &ip, const double *t, int width, Lanes *weights) {
  for (int v = 0; v < kVectors; ++v) {
    double lanesT[kLanes];
    for (int lane = 0; lane < kLanes; ++lane) {
      const int b = v * kLanes + lane;
      lanesT[lane] = b < width ? t[b] : 0.0;
    }
    Lanes tv;
    loadLanes(tv, lanesT);
    Lanes total = Lanes{};
    for (int q = 0; q < kNodes; ++q) {
      const Lanes w = ip.pointWeights[q] / (tv - ip.points[q]);
      weights[q * kVectors + v] = w;
      total += w;
    }
    for (int q = 0; q < kNodes; ++q)
      weights[q * kVectors + v] /= total;
    for (int lane = 0; lane < kLanes; ++lane) {
      const int b = v * kLanes + lane;
      int hit = -1;
      for (int q = 0; q < kNodes && b < width; ++q)
        if (lanesT[lane] == ip.points[q]) {
          hit = q;
          break;
        }
      if (b < width && hit < 0)
        continue;
      // An unused lane, or t at a node: the node's value itself.
      for (int r = 0; r < kNodes; ++r)
        weights[r * kVectors + v][lane] = r == hit ? 1.0 : 0.0;
    }
  }
}

// The interval of a kx, -1 if it is not a number.
std::int32_t intervalOf(const Interpolation &ip, double kappaX) {
  if (!std::isfinite(kappaX))
    return -1;
  const double position = std::floor((kappaX - ip.lowest) / (2.0 * ip.halfWidth));
  if (position < 0.0)
    return 0;
  return position >= ip.intervals ? ip.intervals - 1 : static_cast<std::int32_t>(position);
}

// Intervals of the interpolation for wave components up to kMax and columns
// up to halfWidth from the centre.
std::int32_t intervalCount(double kMax, double halfWidth) {
  const double intervals = std::ceil(kMax * halfWidth / kIntervalPhase);
  // Huge (or infinite) products from extreme spacings or frequencies: so
  // many intervals never pay, and the cap keeps the count and the count plus
  // one representable instead of an undefined conversion.
  constexpr double kMostIntervals = 1 << 30;
  if (!(intervals < kMostIntervals))
    return static_cast<std::int32_t>(kMostIntervals);
  return intervals < 1.0 ? 1 : static_cast<std::int32_t>(intervals);
}

} // namespace planar
} // namespace tavrel
