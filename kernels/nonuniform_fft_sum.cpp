#include "kernels/nonuniform_fft_sum.h"

#include "kernels/gauss_legendre.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tavrel {
namespace srm {
namespace {

// Four doubles that the AVX2 variants keep in one register: the two
// components' real and imaginary parts of one point. Arrays hold plain
// doubles (the allocation path aligns for doubles only, and a thread's
// share of a work array starts at any double) and are read and written
// through loadLanes and storeLanes, by memcpy: a vector type declared
// with a smaller alignment does not keep it through a reference in every
// compiler (clang emitted aligned loads for it, which fault on an address
// that is not a multiple of 32 bytes).
typedef double Lanes __attribute__((vector_size(32)));

// By reference and always inlined: a vector passed or returned by value
// would change the calling convention between the AVX2 and the default
// variants.
inline __attribute__((always_inline)) void loadLanes(Lanes &v, const double *p) {
  std::memcpy(&v, p, sizeof v);
}
// acc += w times the lanes at p.
inline __attribute__((always_inline)) void addScaled(Lanes &acc, double w, const double *p) {
  Lanes v;
  loadLanes(v, p);
  acc += w * v;
}
// w times the lanes at p.
inline __attribute__((always_inline)) void setScaled(Lanes &out, double w, const double *p) {
  Lanes v;
  loadLanes(v, p);
  out = w * v;
}
inline __attribute__((always_inline)) void storeLanes(double *p, const Lanes &v) {
  std::memcpy(p, &v, sizeof v);
}

constexpr double kPi = 3.14159265358979323846;
constexpr std::int32_t kSmallestCount = kSmallestSumCount;
// Steps up to 0.4 wavelengths: |k step| <= 0.8 pi leaves the offset filter
// a transition band of at least 0.4 pi below the grid's Nyquist limit.
constexpr double kLargestReach = 0.8 * kPi;
// Largest |k offset|: the filter is exact to second order, the third
// (below (1e-4)^3 / 6) is left out.
constexpr double kLargestOffsetPhase = 1e-4;
// Filter error per unit offset, relative to a sample: with offsets of a
// few millionths of a step the filter's own error stays near 1e-20, far
// below the kernel's.
constexpr double kFilterTolerance = 1e-15;
constexpr std::int32_t kLargestTaps = 64;
// Steps up to 1.6 wavelengths where upsampling is allowed: the transform
// grows with the square of the factor.
constexpr double kMostUpsampling = 4.0;
// The exponential-of-semicircle kernel exp(beta (sqrt(1 - z^2) - 1)) on
// kKernelWidth points of a transform twice the samples' length: aliasing
// and truncation near exp(-beta), 1e-14 of the samples' sum of magnitudes.
constexpr double kKernelBeta = 2.30 * kKernelWidth;
// On a transform three times the samples' length (exactly regular grids)
// the kernel's error falls as exp(-pi w sqrt(1 - 1/3)) instead of
// exp(-pi w sqrt(1 - 1/2)), two orders of magnitude lower, with beta at
// 0.97 pi w (1 - 1/6) (Barnett, Magland and af Klinteberg); a direction
// costs the same, the spectrum 2.25 times more.
constexpr double kFineKernelBeta = 2.54 * kKernelWidth;
constexpr int kOversampling = 2, kFineOversampling = 3;
// Degree of the Chebyshev series of each weight in the point's fraction:
// within 1.1e-14 of the kernel (the square root's end point dominates).
constexpr int kKernelDegree = 12;
constexpr int kQuadraturePoints = 40;
constexpr int kWeightVectors = kKernelLanes / 4;

double kernelValue(double z, double beta) {
  if (!(std::fabs(z) <= 1.0))
    return 0.0;
  return std::exp(beta * (std::sqrt(1.0 - z * z) - 1.0));
}

// Modified Bessel function I0 by its power series.
double besselI0(double x) {
  const double quarter = 0.25 * x * x;
  double term = 1.0, sum = 1.0;
  for (int k = 1; k < 500; ++k) {
    term *= quarter / (static_cast<double>(k) * k);
    sum += term;
    if (term < 1e-17 * sum)
      break;
  }
  return sum;
}

// The filter, the transform length and the points kept of an axis whose
// origin, step and largest offset are set; false if it does not suit.
// Without offsets, a step beyond half a wavelength folds the wave
// components into the grid's band (foldable only).
bool finishAxis(double k, bool foldable, int oversampling, SpectralAxis &axis) {
  axis.reach = std::fabs(k * axis.step) * (1.0 + 1e-12);
  axis.folds = false;
  if (foldable && axis.largestOffset == 0.0 && axis.reach > kPi) {
    axis.folds = true;
    axis.reach = kPi * (1.0 + 1e-12);
  }
  const double largest = axis.largestOffset * std::fabs(axis.step);
  // The offsets' filter needs a transition band below the Nyquist limit.
  if (!std::isfinite(axis.reach) || (!foldable && !(axis.reach <= kLargestReach)))
    return false;
  if (!(std::fabs(k) * largest <= kLargestOffsetPhase))
    return false;
  axis.taps = 0;
  if (axis.largestOffset > 0.0) {
    // Kaiser's design rule for the windowed ideal differentiator: its error
    // in the band |u| <= reach is about 2 pi times the window's ripple.
    const double ripple = kFilterTolerance / (2.0 * kPi * axis.largestOffset);
    const double attenuation = -20.0 * std::log10(ripple);
    const double transition = 2.0 * (kPi - axis.reach);
    const double length = (attenuation - 7.95) / (2.285 * transition);
    axis.taps = static_cast<std::int32_t>(std::ceil(0.5 * length)) + 1;
    if (axis.taps > kLargestTaps)
      return false;
  }
  axis.coefficients = axis.count + 2 * axis.taps;
  axis.centre = axis.coefficients / 2;
  axis.size = fastTransformSize(oversampling * axis.coefficients);
  axis.pointStep = 2.0 * kPi / axis.size;
  const double reachPoints = axis.reach / axis.pointStep;
  const double half = 0.5 * kKernelWidth;
  axis.first = static_cast<std::int32_t>(std::floor(-reachPoints - half)) - 1;
  const std::int32_t lastPoint =
      static_cast<std::int32_t>(std::ceil(reachPoints - half)) + kKernelWidth;
  axis.span = lastPoint - axis.first + 1;
  return true;
}

// Lays out one axis from its coordinates; false if it does not suit. With
// upsampling allowed, steps beyond kLargestReach / k are taken on a grid
// of a p-th of the step, p up to kMostUpsampling, with zeros between the
// samples.
bool layOutAxis(std::int32_t count, const float *coordinate, std::size_t stride, double k,
                bool upsampling, SpectralAxis &axis) {
  axis.count = count;
  axis.samples = count;
  axis.upsampling = 1;
  const double first = static_cast<double>(coordinate[0]);
  const double last = static_cast<double>(coordinate[(count - 1) * stride]);
  axis.origin = first;
  axis.step = (last - first) / static_cast<double>(count - 1);
  if (!std::isfinite(axis.step) || axis.step == 0.0)
    return false;
  // Frequency index 0 belongs to sample count / 2. Where that sample lies
  // within a millionth of a step of zero, the regular grid is moved to put
  // it there exactly (the difference joins the offsets), and the sums need
  // no phase factor for the grid's position.
  const double middle = static_cast<double>(count / 2) * axis.step;
  if (std::fabs(first + middle) <= 1e-6 * std::fabs(axis.step))
    axis.origin = -middle;
  double largest = 0.0;
  for (std::int32_t i = 0; i < count; ++i) {
    const double offset = static_cast<double>(coordinate[i * stride]) -
                          (axis.origin + static_cast<double>(i) * axis.step);
    if (!std::isfinite(offset))
      return false;
    largest = std::fmax(largest, std::fabs(offset));
  }
  axis.largestOffset = largest / std::fabs(axis.step);
  const double reach = std::fabs(k * axis.step) * (1.0 + 1e-12);
  if (upsampling && reach > kLargestReach) {
    const double factor = std::ceil(reach / kLargestReach);
    if (!(factor <= kMostUpsampling))
      return false;
    axis.upsampling = static_cast<std::int32_t>(factor);
    axis.count = axis.upsampling * (count - 1) + 1;
    axis.step /= factor;
    axis.largestOffset *= factor;
  }
  return finishAxis(k, false, kOversampling, axis);
}

// Lays out an exactly regular axis; false if it does not suit.
bool layOutRegularAxis(const GridAxis &grid, double k, SpectralAxis &axis) {
  if (grid.coordinate != nullptr || grid.count < kSmallestSumCount ||
      grid.count > std::numeric_limits<std::int32_t>::max() / 4 || !std::isfinite(grid.origin) ||
      !std::isfinite(grid.step) || grid.step == 0.0 ||
      !std::isfinite(grid.origin + static_cast<double>(grid.count) * grid.step))
    return false;
  axis.count = static_cast<std::int32_t>(grid.count);
  axis.samples = axis.count;
  axis.upsampling = 1;
  axis.origin = grid.origin;
  axis.step = grid.step;
  axis.largestOffset = 0.0;
  return finishAxis(k, true, kFineOversampling, axis);
}

// u taken into [-pi, pi] where the axis folds.
inline double folded(const SpectralAxis &axis, double u) {
  if (!axis.folds)
    return u;
  return u - 2.0 * kPi * std::nearbyint(u / (2.0 * kPi));
}

// Weights of the kKernelWidth transform points from *point on, for the
// frequency u (radians per sample); the lanes beyond the width stay zero.
inline __attribute__((always_inline)) void KernelWeights(const double *kernel, double pointStep,
                                                         double u, std::int32_t *point,
                                                         Lanes *weights) {
  const double start = u / pointStep - 0.5 * kKernelWidth;
  const double lowest = std::ceil(start);
  *point = static_cast<std::int32_t>(lowest);
  const double t = 2.0 * (lowest - start) - 1.0;
  Lanes b1[kWeightVectors], b2[kWeightVectors];
  for (int v = 0; v < kWeightVectors; ++v)
    b1[v] = b2[v] = Lanes{0.0, 0.0, 0.0, 0.0};
  const double twoT = 2.0 * t;
  for (int degree = kKernelDegree; degree >= 1; --degree) {
    for (int v = 0; v < kWeightVectors; ++v) {
      Lanes coefficient;
      loadLanes(coefficient, kernel + 4 * (degree * kWeightVectors + v));
      const Lanes b = coefficient + twoT * b1[v] - b2[v];
      b2[v] = b1[v];
      b1[v] = b;
    }
  }
  for (int v = 0; v < kWeightVectors; ++v) {
    Lanes coefficient;
    loadLanes(coefficient, kernel + 4 * v);
    weights[v] = coefficient + t * b1[v] - b2[v];
  }
}

// Sum over the kernel's rows first, a column per accumulator, so that the
// multiply-adds of a point form kKernelWidth independent chains.
inline __attribute__((always_inline)) void KernelSum(const double *spectrum, std::size_t rowLength,
                                                     const Lanes *weightsX, const Lanes *weightsY,
                                                     double *result) {
  const double *wx = reinterpret_cast<const double *>(weightsX);
  const double *wy = reinterpret_cast<const double *>(weightsY);
  Lanes columns[kKernelWidth];
  for (int i = 0; i < kKernelWidth; ++i)
    setScaled(columns[i], wy[0], spectrum + 4 * i);
  for (int r = 1; r < kKernelWidth; ++r) {
    const double *row = spectrum + 4 * static_cast<std::size_t>(r) * rowLength;
    for (int i = 0; i < kKernelWidth; ++i)
      addScaled(columns[i], wy[r], row + 4 * i);
  }
  Lanes total = wx[0] * columns[0];
  for (int i = 1; i < kKernelWidth; ++i)
    total += wx[i] * columns[i];
  storeLanes(result, total);
}

// The kernel-weighted sum of the spectrum (rowLength points a row, from
// point (firstX, firstY)) around the frequencies (u, v), radians per sample.
__attribute__((target_clones("avx2", "default"))) void
SpectrumAt(const double *kernel, const double *spectrum, std::size_t rowLength, std::int32_t firstX,
           std::int32_t firstY, double pointStepX, double pointStepY, double u, double v,
           double *result) {
  Lanes weightsX[kWeightVectors], weightsY[kWeightVectors];
  std::int32_t pointX = 0, pointY = 0;
  KernelWeights(kernel, pointStepX, u, &pointX, weightsX);
  KernelWeights(kernel, pointStepY, v, &pointY, weightsY);
  const double *corner = spectrum + 4 * (static_cast<std::size_t>(pointY - firstY) * rowLength +
                                         static_cast<std::size_t>(pointX - firstX));
  KernelSum(corner, rowLength, weightsX, weightsY, result);
}

// The spectrum's rows (rowLength points each, from point firstX) contracted
// with the kernel's weights around u (radians per sample) into column, one
// lane vector per row.
__attribute__((target_clones("avx2", "default"))) void
contractRows(const double *kernel, const double *spectrum, std::size_t rowLength, std::int32_t rows,
             std::int32_t firstX, double pointStepX, double u, double *column) {
  Lanes weightsX[kWeightVectors];
  std::int32_t pointX = 0;
  KernelWeights(kernel, pointStepX, u, &pointX, weightsX);
  const double *wx = reinterpret_cast<const double *>(weightsX);
  const double *start = spectrum + 4 * static_cast<std::size_t>(pointX - firstX);
  for (std::int32_t r = 0; r < rows; ++r) {
    const double *row = start + 4 * static_cast<std::size_t>(r) * rowLength;
    // Two chains of multiply-adds, joined at the end.
    Lanes even, odd;
    setScaled(even, wx[0], row);
    setScaled(odd, wx[1], row + 4);
    for (int i = 2; i < kKernelWidth; i += 2) {
      addScaled(even, wx[i], row + 4 * i);
      addScaled(odd, wx[i + 1], row + 4 * i + 4);
    }
    storeLanes(column + 4 * static_cast<std::size_t>(r), even + odd);
  }
}

// The kernel-weighted sum of a contracted column (from point firstY) around
// v, radians per sample.
__attribute__((target_clones("avx2", "default"))) void
columnAt(const double *kernel, const double *column, std::int32_t firstY, double pointStepY,
         double v, double *result) {
  Lanes weightsY[kWeightVectors];
  std::int32_t pointY = 0;
  KernelWeights(kernel, pointStepY, v, &pointY, weightsY);
  const double *wy = reinterpret_cast<const double *>(weightsY);
  const double *c = column + 4 * static_cast<std::size_t>(pointY - firstY);
  Lanes even, odd;
  setScaled(even, wy[0], c);
  setScaled(odd, wy[1], c + 4);
  for (int i = 2; i < kKernelWidth; i += 2) {
    addScaled(even, wy[i], c + 4 * i);
    addScaled(odd, wy[i + 1], c + 4 * i + 4);
  }
  storeLanes(result, even + odd);
}

// Filtered row iy along x: out[m] = sum over j of taps[m][j] a[m - j];
// samples is room for the row's samples, both components of each in one
// lane vector.
__attribute__((target_clones("avx2", "default"))) void
FilterRow(const Complex *component1, const Complex *component2, const SpectralAxis &axis,
          const double *taps, double *samples, double *out) {
  // An upsampled axis has zeros between its samples.
  const std::int32_t p = axis.upsampling;
  for (std::int32_t v = 0; v < axis.count; ++v) {
    if (v % p != 0) {
      samples[4 * v] = samples[4 * v + 1] = samples[4 * v + 2] = samples[4 * v + 3] = 0.0;
      continue;
    }
    const std::int32_t ix = v / p;
    samples[4 * v] = component1[ix].real();
    samples[4 * v + 1] = component1[ix].imag();
    samples[4 * v + 2] = component2[ix].real();
    samples[4 * v + 3] = component2[ix].imag();
  }
  const std::int32_t width = 2 * axis.taps + 1;
  for (std::int32_t m = 0; m < axis.coefficients; ++m) {
    const std::int32_t jFirst = std::max(0, m - (axis.count - 1));
    const std::int32_t jLast = std::min(width - 1, m);
    const double *t = taps + static_cast<std::size_t>(m) * width;
    Lanes sum{0.0, 0.0, 0.0, 0.0};
    for (std::int32_t j = jFirst; j <= jLast; ++j)
      addScaled(sum, t[j], samples + 4 * static_cast<std::size_t>(m - j));
    storeLanes(out + 4 * static_cast<std::size_t>(m), sum);
  }
}

// Filtered row m of the filtered rows along y into out, four columns at a
// time in registers (each still summed over j in order).
__attribute__((target_clones("avx2", "default"))) void
FilterColumns(const double *filtered, std::int32_t columns, const SpectralAxis &axis,
              const double *taps, std::int32_t m, double *out) {
  const std::int32_t width = 2 * axis.taps + 1;
  const std::int32_t jFirst = std::max(0, m - (axis.count - 1));
  const std::int32_t jLast = std::min(width - 1, m);
  const double *t = taps + static_cast<std::size_t>(m) * width;
  std::int32_t c = 0;
  for (; c + 4 <= columns; c += 4) {
    Lanes s0{0.0, 0.0, 0.0, 0.0}, s1 = s0, s2 = s0, s3 = s0;
    for (std::int32_t j = jFirst; j <= jLast; ++j) {
      const double *row = filtered + 4 * (static_cast<std::size_t>(m - j) * columns + c);
      const double tap = t[j];
      addScaled(s0, tap, row);
      addScaled(s1, tap, row + 4);
      addScaled(s2, tap, row + 8);
      addScaled(s3, tap, row + 12);
    }
    storeLanes(out + 4 * c, s0);
    storeLanes(out + 4 * c + 4, s1);
    storeLanes(out + 4 * c + 8, s2);
    storeLanes(out + 4 * c + 12, s3);
  }
  for (; c < columns; ++c) {
    Lanes sum{0.0, 0.0, 0.0, 0.0};
    for (std::int32_t j = jFirst; j <= jLast; ++j)
      addScaled(sum, t[j], filtered + 4 * (static_cast<std::size_t>(m - j) * columns + c));
    storeLanes(out + 4 * c, sum);
  }
}

// The windowed differentiator d (response j u on |u| <= reach) and second
// difference e (response -u^2) of 2 taps + 1 values each, into prototypes:
// d, then e. Kaiser's window on the ideal filters' Fourier series.
void filterPrototypes(const SpectralAxis &axis, double *prototypes) {
  const std::int32_t L = axis.taps, width = 2 * L + 1;
  double *d = prototypes, *e = prototypes + width;
  d[L] = 0.0;
  e[L] = 0.0;
  if (L == 0)
    return;
  const double ripple = kFilterTolerance / (2.0 * kPi * axis.largestOffset);
  const double attenuation = -20.0 * std::log10(ripple);
  const double beta = 0.1102 * (attenuation - 8.7);
  const double norm = besselI0(beta);
  double e0 = 0.0;
  for (std::int32_t l = 1; l <= L; ++l) {
    const double r = static_cast<double>(l) / (L + 1);
    const double window = besselI0(beta * std::sqrt(1.0 - r * r)) / norm;
    const double sign = l % 2 == 1 ? 1.0 : -1.0;
    d[L + l] = window * sign / l;
    d[L - l] = -d[L + l];
    e[L + l] = e[L - l] = window * 2.0 * sign / (static_cast<double>(l) * l);
    e0 -= 2.0 * e[L + l];
  }
  // No response at u = 0, as -u^2.
  e[L] = e0;
}

// Row m of an axis's filter (the taps from the samples m - j, j = 0 ...
// 2 taps, to filtered sample m: identity plus the offset's first and second
// order) and its scale, 2 pi / (size psi^(p)) with psi^ the kernel's
// transform at the row's frequency index p. quadrature holds the positive
// Gauss-Legendre points, then their weights times the kernel, twice.
void axisTablesRow(const SpectralAxis &axis, const double *offset, const double *prototypes,
                   const double *quadrature, std::int32_t m, double *taps, double *scale) {
  const std::int32_t L = axis.taps, width = 2 * L + 1;
  const double *d = prototypes, *e = prototypes + width;
  double *row = taps + static_cast<std::size_t>(m) * width;
  for (std::int32_t j = 0; j < width; ++j) {
    const std::int32_t ix = m - j;
    double tap = 0.0;
    if (ix >= 0 && ix < axis.count) {
      const double rho = offset[ix];
      tap = (j == L ? 1.0 : 0.0) + (rho * d[j] + 0.5 * rho * rho * e[j]);
    }
    row[j] = tap;
  }
  const double p = static_cast<double>(m - axis.centre);
  const double a = 0.5 * kKernelWidth * axis.pointStep;
  constexpr int half = kQuadraturePoints / 2;
  double integral = 0.0;
  for (int q = 0; q < half; ++q)
    integral += quadrature[half + q] * std::cos(p * a * quadrature[q]);
  scale[m] = 2.0 / (kKernelWidth * integral);
}

// Chebyshev series in t = 2 delta - 1 of the weight of point i, at
// z = 1 - 2 (i + delta) / width: lane i of every degree's row of kernel.
void kernelSeries(int i, double beta, double *kernel) {
  constexpr int nodes = kKernelDegree + 1;
  double values[nodes];
  for (int q = 0; q < nodes; ++q) {
    const double t = std::cos(kPi * (q + 0.5) / nodes);
    values[q] = kernelValue(1.0 - 2.0 * (i + 0.5 * (t + 1.0)) / kKernelWidth, beta);
  }
  for (int degree = 0; degree < nodes; ++degree) {
    double sum = 0.0;
    for (int q = 0; q < nodes; ++q)
      sum += values[q] * std::cos(kPi * degree * (q + 0.5) / nodes);
    kernel[degree * kKernelLanes + i] = (degree == 0 ? 1.0 : 2.0) * sum / nodes;
  }
}

inline std::int64_t wrap(std::int64_t index, std::int64_t size) {
  // Without a division for the indices the loops pass, within a length.
  if (index >= 0 && index < size)
    return index;
  if (index < 0 && index >= -size)
    return index + size;
  const std::int64_t r = index % size;
  return r < 0 ? r + size : r;
}

} // namespace

NonuniformFftSum::NonuniformFftSum(std::int32_t countX, std::int32_t countY, const float *cellX,
                                   const float *cellY, double k, int threads)
    : NonuniformFftSum(countX, countY, cellX, cellY, static_cast<std::size_t>(countX), k, threads,
                       false) {}

NonuniformFftSum::NonuniformFftSum(std::int32_t countX, std::int32_t countY, const float *x,
                                   const float *y, std::size_t strideY, double k, int threads,
                                   bool wideSteps, double mostBytes) {
  threads_ = threads < 1 ? 1 : threads;
  if (x == nullptr || y == nullptr || countX < kSmallestCount || countY < kSmallestCount ||
      !std::isfinite(k) || k == 0.0)
    return;
  strideY_ = strideY;
  if (!layOutAxis(countX, x, 1, k, wideSteps, x_) ||
      !layOutAxis(countY, y, strideY, k, wideSteps, y_))
    return;
  beta_ = kKernelBeta;
  reserve(x, y, mostBytes);
}

NonuniformFftSum::NonuniformFftSum(const GridAxis &x, const GridAxis &y, double k, int threads) {
  threads_ = threads < 1 ? 1 : threads;
  if (!std::isfinite(k) || k == 0.0)
    return;
  if (!layOutRegularAxis(x, k, x_) || !layOutRegularAxis(y, k, y_))
    return;
  beta_ = kFineKernelBeta;
  reserve(nullptr, nullptr, std::numeric_limits<double>::infinity());
}

double regularSumBytes(std::int64_t countX, std::int64_t countY, int threads) {
  if (countX < kSmallestCount || countY < kSmallestCount ||
      countX > std::numeric_limits<std::int32_t>::max() / 4 ||
      countY > std::numeric_limits<std::int32_t>::max() / 4)
    return 0.0;
  const double sizeX = fastTransformSize(static_cast<int>(kFineOversampling * countX));
  const double sizeY = fastTransformSize(static_cast<int>(kFineOversampling * countY));
  // Up to the whole transform is kept (steps of half a wavelength or more).
  const double spanX = sizeX + kKernelWidth + 4.0;
  const double spanY = sizeY + kKernelWidth + 4.0;
  // Filtered samples, the lines after the transform along x, the spectrum
  // kept (both components), and each thread's lines.
  const double values = 2.0 * countX * countY + 2.0 * countY * sizeX + 2.0 * spanX * spanY +
                        (2.0 * sizeX + 4.0 * kColumnBlock * sizeY) * (threads < 1 ? 1 : threads);
  return 16.0 * values;
}

// Storage, transform plans and filter tables of the axes laid out; offsets
// from the coordinates (none where they are null).
void NonuniformFftSum::reserve(const float *cellX, const float *cellY, double mostBytes) {
  const std::int32_t countX = x_.count, countY = y_.count;
  // The filtered samples, the lines after the transform along x, the kept
  // spectrum and each thread's lines: where they would take more than the
  // caller allows, the evaluation is not used.
  const double lines = static_cast<double>(transformRowStride(x_.size));
  const double bytes =
      32.0 * countY * x_.coefficients + 32.0 * y_.coefficients * lines + 32.0 * x_.span * y_.span +
      16.0 * threads_ * (2.0 * lines + 4.0 * kColumnBlock * transformRowStride(y_.size));
  if (!(bytes <= mostBytes))
    return;
  used_ = true;
  centreX_ = x_.origin + static_cast<double>(x_.centre - x_.taps) * x_.step;
  centreY_ = y_.origin + static_cast<double>(y_.centre - y_.taps) * y_.step;
  centred_ = centreX_ == 0.0 && centreY_ == 0.0;
  lineX_ = transformRowStride(x_.size);
  lineY_ = transformRowStride(y_.size);

  const std::size_t tapsX = static_cast<std::size_t>(x_.coefficients) * (2 * x_.taps + 1);
  const std::size_t tapsY = static_cast<std::size_t>(y_.coefficients) * (2 * y_.taps + 1);
  offsets_ = WorkArray<double>(static_cast<std::size_t>(countX) + countY);
  prototypes_ = WorkArray<double>(2 * (2 * x_.taps + 1) + 2 * (2 * y_.taps + 1));
  quadrature_ = WorkArray<double>(kQuadraturePoints);
  taps_ = WorkArray<double>(tapsX + tapsY);
  scale_ = WorkArray<double>(static_cast<std::size_t>(x_.coefficients) + y_.coefficients);
  kernel_ = WorkArray<double>((kKernelDegree + 1) * kKernelLanes);
  filtered_ = WorkArray<double>(static_cast<std::size_t>(countY) * x_.coefficients, 4);
  scratch_ = WorkArray<double>(static_cast<std::size_t>(threads_) * x_.coefficients, 4);
  const std::size_t spare = kTransformAlignment / sizeof(Complex);
  lines_ = WorkArray<Complex>(2 * static_cast<std::size_t>(y_.coefficients) * lineX_ + spare);
  threadValues_ =
      2 * static_cast<std::size_t>(lineX_) + 4 * static_cast<std::size_t>(kColumnBlock) * lineY_;
  threadWork_ = WorkArray<Complex>(threadValues_ * threads_ + spare);
  spectrum_ = WorkArray<double>(static_cast<std::size_t>(y_.span) * x_.span, 4);
  if (!offsets_ || !prototypes_ || !quadrature_ || !taps_ || !scale_ || !kernel_ || !filtered_ ||
      !scratch_ || !lines_ || !threadWork_ || !spectrum_)
    return;
  Complex *rowIn = threadLines(0), *columnIn = rowIn + 2 * lineX_;
  Complex *columnOut = columnIn + 2 * kColumnBlock * lineY_;
  planned_ =
      rowTransform_.planBackward(x_.size, 2, 1, lineX_, rowIn, alignedLines()) &&
      columnTransform_.planBackward(y_.size, 2 * kColumnBlock, 1, lineY_, columnIn, columnOut);
  if (!planned_)
    return;

  // An exactly regular grid has no offsets; the zeros between the samples
  // of an upsampled axis take none.
  for (std::int32_t i = 0; i < countX; ++i)
    offsets_[i] =
        cellX == nullptr || i % x_.upsampling != 0
            ? 0.0
            : (static_cast<double>(cellX[i / x_.upsampling]) - (x_.origin + i * x_.step)) / x_.step;
  for (std::int32_t i = 0; i < countY; ++i)
    offsets_[countX + i] =
        cellY == nullptr || i % y_.upsampling != 0
            ? 0.0
            : (static_cast<double>(cellY[static_cast<std::size_t>(i / y_.upsampling) * strideY_]) -
               (y_.origin + i * y_.step)) /
                  y_.step;
  filterPrototypes(x_, prototypes_.get());
  filterPrototypes(y_, prototypes_.get() + 2 * (2 * x_.taps + 1));
  // The integrand of the kernel's transform is even: the positive points,
  // with twice their weights.
  double points[kQuadraturePoints], weights[kQuadraturePoints];
  GaussLegendre(kQuadraturePoints, points, weights);
  constexpr int half = kQuadraturePoints / 2;
  for (int q = 0; q < half; ++q) {
    quadrature_[q] = points[q];
    quadrature_[half + q] = 2.0 * weights[q] * kernelValue(points[q], beta_);
  }

  // The lanes beyond the kernel's width; build fills the others.
  double *kernel = kernel_.get();
  std::fill(kernel, kernel + (kKernelDegree + 1) * kKernelLanes, 0.0);
}

Complex *NonuniformFftSum::alignedLines() const {
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(lines_.get());
  return reinterpret_cast<Complex *>((base + kTransformAlignment - 1) / kTransformAlignment *
                                     kTransformAlignment);
}

Complex *NonuniformFftSum::threadLines(int thread) const {
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(threadWork_.get());
  Complex *first = reinterpret_cast<Complex *>((base + kTransformAlignment - 1) /
                                               kTransformAlignment * kTransformAlignment);
  return first + static_cast<std::size_t>(thread) * threadValues_;
}

bool NonuniformFftSum::allocated() const {
  return !used_ || (offsets_ && prototypes_ && quadrature_ && taps_ && scale_ && kernel_ &&
                    filtered_ && scratch_ && lines_ && threadWork_ && spectrum_ && planned_);
}

void NonuniformFftSum::build(const Complex *component1, const Complex *component2, int threads) {
  if (!used_)
    return;
  const int team = threads < 1 ? 1 : std::min(threads, threads_);
  const std::size_t tapsX = static_cast<std::size_t>(x_.coefficients) * (2 * x_.taps + 1);
  double *tapsY = taps_.get() + tapsX;
  double *scaleX = scale_.get();
  double *scaleY = scale_.get() + x_.coefficients;
  double *filtered = filtered_.get();
  Complex *lines = alignedLines();
  const std::int32_t rows = y_.count, columns = x_.coefficients;
  const std::int32_t tableRows = x_.coefficients + y_.coefficients;
  const std::int32_t blocks = (x_.span + kColumnBlock - 1) / kColumnBlock;
  const double *prototypesY = prototypes_.get() + 2 * (2 * x_.taps + 1);
#pragma omp parallel num_threads(team)
  {
    const int thread = omp_get_thread_num();
    Complex *rowIn = threadLines(thread), *columnIn = rowIn + 2 * lineX_;
    Complex *columnOut = columnIn + 2 * kColumnBlock * lineY_;
    // The weights' series (needed only after the build), the filters' taps
    // and the kernel's transform, a row of each at a time.
#pragma omp for schedule(static) nowait
    for (int i = 0; i < kKernelWidth; ++i)
      kernelSeries(i, beta_, kernel_.get());
#pragma omp for schedule(static)
    for (std::int32_t m = 0; m < tableRows; ++m) {
      if (m < x_.coefficients)
        axisTablesRow(x_, offsets_.get(), prototypes_.get(), quadrature_.get(), m, taps_.get(),
                      scaleX);
      else
        axisTablesRow(y_, offsets_.get() + x_.count, prototypesY, quadrature_.get(),
                      m - x_.coefficients, tapsY, scaleY);
    }
    double *row = scratch_.get() + 4 * static_cast<std::size_t>(thread) * columns;
#pragma omp for schedule(static)
    for (std::int32_t iy = 0; iy < rows; ++iy) {
      double *out = filtered + 4 * static_cast<std::size_t>(iy) * columns;
      if (iy % y_.upsampling != 0) {
        std::memset(static_cast<void *>(out), 0,
                    4 * static_cast<std::size_t>(columns) * sizeof(double));
        continue;
      }
      const std::size_t first = static_cast<std::size_t>(iy / y_.upsampling) * x_.samples;
      FilterRow(component1 + first, component2 + first, x_, taps_.get(), row, out);
    }
    // Along y, scaled by the kernel's transform, into the two lines of the
    // row's frequency index, transformed along x. The transform takes its
    // input away: the padding between the coefficients is cleared each time.
    const std::size_t padX = static_cast<std::size_t>(x_.coefficients - x_.centre);
    const std::size_t padLengthX = static_cast<std::size_t>(x_.size - x_.coefficients);
#pragma omp for schedule(static)
    for (std::int32_t m = 0; m < y_.coefficients; ++m) {
      FilterColumns(filtered, columns, y_, tapsY, m, row);
      std::memset(static_cast<void *>(rowIn + padX), 0, padLengthX * sizeof(Complex));
      std::memset(static_cast<void *>(rowIn + lineX_ + padX), 0, padLengthX * sizeof(Complex));
      for (std::int32_t c = 0; c < columns; ++c) {
        const std::size_t at = static_cast<std::size_t>(wrap(c - x_.centre, x_.size));
        const double s = scaleX[c] * scaleY[m];
        const double *f = row + 4 * c;
        rowIn[at] = Complex(s * f[0], s * f[1]);
        rowIn[lineX_ + at] = Complex(s * f[2], s * f[3]);
      }
      rowTransform_.backward(rowIn, lines + 2 * static_cast<std::size_t>(m) * lineX_);
    }
    // The kept columns in blocks, transformed along y, into the spectrum.
    double *spectrum = spectrum_.get();
#pragma omp for schedule(static)
    for (std::int32_t b = 0; b < blocks; ++b) {
      const std::int32_t first = b * kColumnBlock;
      const std::int32_t width = std::min(kColumnBlock, x_.span - first);
      const std::size_t padY = static_cast<std::size_t>(y_.coefficients - y_.centre);
      const std::size_t padLengthY = static_cast<std::size_t>(y_.size - y_.coefficients);
      for (std::int32_t t = 0; t < 2 * kColumnBlock; ++t) {
        Complex *line = columnIn + static_cast<std::size_t>(t) * lineY_;
        if (t % kColumnBlock < width)
          std::memset(static_cast<void *>(line + padY), 0, padLengthY * sizeof(Complex));
        else
          std::memset(static_cast<void *>(line), 0, y_.size * sizeof(Complex));
      }
      for (std::int32_t t = 0; t < width; ++t) {
        const std::size_t l = static_cast<std::size_t>(wrap(x_.first + first + t, x_.size));
        Complex *in1 = columnIn + static_cast<std::size_t>(t) * lineY_;
        Complex *in2 = columnIn + static_cast<std::size_t>(kColumnBlock + t) * lineY_;
        for (std::int32_t m = 0; m < y_.coefficients; ++m) {
          const std::size_t at = static_cast<std::size_t>(wrap(m - y_.centre, y_.size));
          const Complex *source = lines + 2 * static_cast<std::size_t>(m) * lineX_;
          in1[at] = source[l];
          in2[at] = source[lineX_ + l];
        }
      }
      columnTransform_.backward(columnIn, columnOut);
      for (std::int32_t r = 0; r < y_.span; ++r) {
        const std::size_t fine = static_cast<std::size_t>(wrap(y_.first + r, y_.size));
        double *out = spectrum + 4 * (static_cast<std::size_t>(r) * x_.span + first);
        for (std::int32_t t = 0; t < width; ++t) {
          const Complex g1 = columnOut[static_cast<std::size_t>(t) * lineY_ + fine];
          const Complex g2 = columnOut[static_cast<std::size_t>(kColumnBlock + t) * lineY_ + fine];
          out[4 * t] = g1.real();
          out[4 * t + 1] = g1.imag();
          out[4 * t + 2] = g2.real();
          out[4 * t + 3] = g2.imag();
        }
      }
    }
  }
}

void NonuniformFftSum::sums(double kx, double ky, Complex *sum1, Complex *sum2) const {
  const double u = folded(x_, kx * x_.step), v = folded(y_, ky * y_.step);
  if (!(std::fabs(u) <= x_.reach && std::fabs(v) <= y_.reach)) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    *sum1 = *sum2 = Complex(nan, nan);
    return;
  }
  double g[4];
  SpectrumAt(kernel_.get(), spectrum_.get(), static_cast<std::size_t>(x_.span), x_.first, y_.first,
             x_.pointStep, y_.pointStep, u, v, g);
  if (centred_) {
    *sum1 = Complex(g[0], g[1]);
    *sum2 = Complex(g[2], g[3]);
    return;
  }
  // The phase of frequency index 0's coordinates.
  const double phase = kx * centreX_ + ky * centreY_;
  const double c = std::cos(phase), s = std::sin(phase);
  *sum1 = Complex(c * g[0] - s * g[1], c * g[1] + s * g[0]);
  *sum2 = Complex(c * g[2] - s * g[3], c * g[3] + s * g[2]);
}

void NonuniformFftSum::sumsAlongY(double kx, std::size_t count, const double *ky, Complex *sum1,
                                  Complex *sum2, double *scratch, Phase phase) const {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double u = folded(x_, kx * x_.step);
  const bool rowsUsable = std::fabs(u) <= x_.reach;
  if (rowsUsable)
    contractRows(kernel_.get(), spectrum_.get(), static_cast<std::size_t>(x_.span), y_.span,
                 x_.first, x_.pointStep, u, scratch);
  for (std::size_t i = 0; i < count; ++i) {
    const double v = folded(y_, ky[i] * y_.step);
    if (!rowsUsable || !(std::fabs(v) <= y_.reach)) {
      sum1[i] = sum2[i] = Complex(nan, nan);
      continue;
    }
    double g[4];
    columnAt(kernel_.get(), scratch, y_.first, y_.pointStep, v, g);
    if (centred_ || phase == kWithoutCommonPhase) {
      sum1[i] = Complex(g[0], g[1]);
      sum2[i] = Complex(g[2], g[3]);
      continue;
    }
    const double phase = kx * centreX_ + ky[i] * centreY_;
    const double c = std::cos(phase), s = std::sin(phase);
    sum1[i] = Complex(c * g[0] - s * g[1], c * g[1] + s * g[0]);
    sum2[i] = Complex(c * g[2] - s * g[3], c * g[3] + s * g[2]);
  }
}

} // namespace srm
} // namespace tavrel
