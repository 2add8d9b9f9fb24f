/*
 * Evaluates sums over two arrays of cell values times exp(j (kx x + ky y)) at arbitrary kx and ky
 * by interpolating one oversampled Fourier transform per array. The constructor decides whether
 * the grid suits, obtains the storage and forms the tables that depend only on the grid and k.
 * build then filters the sources for the small offsets of the cells from an even grid, scales and
 * transforms them, and copies the needed window of the result. sums reads that window with kernel
 * weights, so it needs a used, allocated object and an earlier build; it changes no member.
 */
#include "spectral_sum.h"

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
// doubles (the allocation path aligns for doubles only) and are read and
// written through Load and Store.
typedef double Lanes __attribute__((vector_size(32)));

inline Lanes Load(const double *p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store(double *p, Lanes v) { std::memcpy(p, &v, sizeof v); }

constexpr double kPi = 3.14159265358979323846;
constexpr std::int32_t kSmallestCount = 16;
// Steps up to 0.4 wavelengths: |k step| <= 0.8 pi leaves the offset filter
// a transition band of at least 0.4 pi below the grid's Nyquist limit.
constexpr double kLargestReach = 0.8 * kPi;
// Largest |k offset|: the filter is exact to second order, the third
// (below (1e-4)^3 / 6) is left out.
constexpr double kLargestOffsetPhase = 1e-4;
// Filter error per unit offset, relative to a sample: with offsets of a
// few millionths of a step the filter's own error stays near 1e-16.
constexpr double kFilterTolerance = 1e-16;
// Also the bound of the stack arrays in formAxisTables, which hold 2 * 64 + 1 = 129 values;
// LayOutAxis turns down an axis that would need more.
constexpr std::int32_t kLargestTaps = 64;
// The exponential-of-semicircle kernel exp(beta (sqrt(1 - z^2) - 1)) on
// kKernelWidth points of a transform twice the samples' length: aliasing
// and truncation near exp(-beta), 1e-14.
constexpr double kKernelBeta = 2.30 * kKernelWidth;
// Degree of the Chebyshev series of each weight in the point's fraction:
// about 6e-15 from the kernel (the square root's end point dominates).
constexpr int kKernelDegree = 14;
constexpr int kQuadraturePoints = 40;
constexpr int kWeightVectors = kKernelLanes / 4;

double Kernel(double z) {
  // Written as a negation so that an argument that is not a number gives zero too, like one
  // outside the support.
  if (!(std::fabs(z) <= 1.0))
    return 0.0;
  return std::exp(kKernelBeta * (std::sqrt(1.0 - z * z) - 1.0));
}

// Modified Bessel function I0 by its power series.
double BesselI0(double x) {
  const double quarter = 0.25 * x * x;
  double term = 1.0, sum = 1.0;
  // Term k is (x^2 / 4)^k / (k!)^2, formed from the one before. For x = 2 the factor is 1 and the
  // sum runs 1 + 1 + 1/4 + 1/36 + ..., about 2.2796.
  for (int k = 1; k < 500; ++k) {
    term *= quarter / (static_cast<double>(k) * k);
    sum += term;
    if (term < 1e-17 * sum)
      break;
  }
  return sum;
}

// Gauss-Legendre points and weights on [-1, 1].
void GaussLegendre(int count, double *points, double *weights) {
  for (int i = 0; i < count; ++i) {
    // The usual cosine estimate of root i of the Legendre polynomial of this degree, refined below
    // by Newton steps. The inner recurrence leaves the polynomial in p1 and the one of the degree
    // below in p0, from which the derivative follows.
    double x = std::cos(kPi * (i + 0.75) / (count + 0.5));
    double derivative = 1.0;
    for (int iteration = 0; iteration < 100; ++iteration) {
      double p0 = 1.0, p1 = x;
      for (int k = 2; k <= count; ++k) {
        const double p2 = ((2.0 * k - 1.0) * x * p1 - (k - 1.0) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      derivative = count * (x * p1 - p0) / (x * x - 1.0);
      const double dx = p1 / derivative;
      x -= dx;
      if (std::fabs(dx) < 1e-16)
        break;
    }
    // The loop's last derivative belongs to the point before the final Newton step, so the
    // recurrence runs once more at the settled x for the weight.
    double p0 = 1.0, p1 = x;
    for (int k = 2; k <= count; ++k) {
      const double p2 = ((2.0 * k - 1.0) * x * p1 - (k - 1.0) * p0) / k;
      p0 = p1;
      p1 = p2;
    }
    derivative = count * (x * p1 - p0) / (x * x - 1.0);
    points[i] = x;
    weights[i] = 2.0 / ((1.0 - x * x) * derivative * derivative);
  }
}

// Lays out one axis from its coordinates; false if it does not suit.
bool LayOutAxis(std::int32_t count, const float *coordinate, std::size_t stride,
                double k, SpectralAxis &axis) {
  axis.count = count;
  const double first = static_cast<double>(coordinate[0]);
  // The stride is 1 along x and the row length along y, where the first column is read. The axis
  // is modelled as an even grid through its end points, and what each cell deviates from it is its
  // offset.
  const double last = static_cast<double>(coordinate[(count - 1) * stride]);
  axis.origin = first;
  axis.step = (last - first) / static_cast<double>(count - 1);
  if (!std::isfinite(axis.step) || axis.step == 0.0)
    return false;
  double largest = 0.0;
  for (std::int32_t i = 0; i < count; ++i) {
    const double offset = static_cast<double>(coordinate[i * stride]) -
                          (axis.origin + static_cast<double>(i) * axis.step);
    if (!std::isfinite(offset))
      return false;
    largest = std::fmax(largest, std::fabs(offset));
  }
  // The slight widening keeps a direction with |kx| = |k| inside the reach after rounding; sums
  // answers with not-a-number values beyond it. The step may be negative, hence the absolute
  // value.
  axis.reach = std::fabs(k * axis.step) * (1.0 + 1e-12);
  // Negated comparisons also turn down a reach or an offset phase that is not a number.
  if (!(axis.reach <= kLargestReach) || !(std::fabs(k) * largest <= kLargestOffsetPhase))
    return false;
  axis.largestOffset = largest / std::fabs(axis.step);
  axis.taps = 0;
  if (axis.largestOffset > 0.0) {
    // Kaiser's design rule for the windowed ideal differentiator: its error
    // in the band |u| <= reach is about 2 pi times the window's ripple.
    const double ripple = kFilterTolerance / (2.0 * kPi * axis.largestOffset);
    const double attenuation = -20.0 * std::log10(ripple);
    const double transition = 2.0 * (kPi - axis.reach);
    const double length = (attenuation - 7.95) / (2.285 * transition);
    // With a largest offset of 1e-6 steps and a reach of 0.8 pi the ripple is about 1.6e-11, the
    // attenuation 216 dB, the transition 0.4 pi and the length 72.4, so there are 37 + 1 = 38 taps
    // on each side.
    axis.taps = static_cast<std::int32_t>(std::ceil(0.5 * length)) + 1;
    if (axis.taps > kLargestTaps)
      return false;
  }
  // Filtering spreads the samples by taps positions at both ends: 16 samples with 38 taps become
  // 92 coefficients, whose frequency indices run from -46 to 45 about centre 46. The factor of two
  // in the transform size is the oversampling that the kernel relies on.
  axis.coefficients = count + 2 * axis.taps;
  axis.centre = axis.coefficients / 2;
  axis.size = fastTransformSize(2 * axis.coefficients);
  axis.pointStep = 2.0 * kPi / axis.size;
  const double reachPoints = axis.reach / axis.pointStep;
  const double half = 0.5 * kKernelWidth;
  // The window holds the transform points that any |u| <= reach can touch, with one to spare at
  // either end, so that sums can index it without wrapping. Its first index is negative; build
  // wraps it when copying.
  axis.first = static_cast<std::int32_t>(std::floor(-reachPoints - half)) - 1;
  const std::int32_t lastPoint =
      static_cast<std::int32_t>(std::ceil(reachPoints - half)) + kKernelWidth;
  axis.span = lastPoint - axis.first + 1;
  return true;
}

// Weights of the kKernelWidth transform points from *point on, for the
// frequency u (radians per sample); the lanes beyond the width stay zero.
__attribute__((target_clones("avx2", "default"))) void
KernelWeights(const double *kernel, double pointStep, double u,
              std::int32_t *point, Lanes *weights) {
  // The points nearest to u are taken, half the width to each side. For a width of 4 and u /
  // pointStep = 10.3, start is 8.3, lowest 9, the points are 9 to 12 and t = 2 * 0.7 - 1 = 0.4; t
  // always stays within [-1, 1), where the series hold.
  const double start = u / pointStep - 0.5 * kKernelWidth;
  const double lowest = std::ceil(start);
  *point = static_cast<std::int32_t>(lowest);
  const double t = 2.0 * (lowest - start) - 1.0;
  Lanes b1[kWeightVectors], b2[kWeightVectors];
  for (int v = 0; v < kWeightVectors; ++v)
    b1[v] = b2[v] = Lanes{0.0, 0.0, 0.0, 0.0};
  const double twoT = 2.0 * t;
  // Clenshaw's recurrence from the highest degree down, for all weights at once. Degree 0 is left
  // to the closing step, which takes t instead of 2 t.
  for (int degree = kKernelDegree; degree >= 1; --degree) {
    for (int v = 0; v < kWeightVectors; ++v) {
      const Lanes b = Load(kernel + 4 * (degree * kWeightVectors + v)) + twoT * b1[v] - b2[v];
      b2[v] = b1[v];
      b1[v] = b;
    }
  }
  for (int v = 0; v < kWeightVectors; ++v)
    weights[v] = Load(kernel + 4 * v) + t * b1[v] - b2[v];
}

// Weighted sum over a square of kKernelWidth by kKernelWidth points whose first corner is
// spectrum: each row is summed along x, then the rows along y. rowLength counts points of four
// doubles, not doubles.
__attribute__((target_clones("avx2", "default"))) void
KernelSum(const double *spectrum, std::size_t rowLength, const Lanes *weightsX,
          const Lanes *weightsY, double *result) {
  const double *wx = reinterpret_cast<const double *>(weightsX);
  const double *wy = reinterpret_cast<const double *>(weightsY);
  Lanes total{0.0, 0.0, 0.0, 0.0};
  for (int r = 0; r < kKernelWidth; ++r) {
    const double *row = spectrum + 4 * static_cast<std::size_t>(r) * rowLength;
    Lanes sum{0.0, 0.0, 0.0, 0.0};
    for (int i = 0; i < kKernelWidth; ++i)
      sum += wx[i] * Load(row + 4 * i);
    total += wy[r] * sum;
  }
  Store(result, total);
}

// Filtered row iy along x: out[m] = sum over j of taps[m][j] a[m - j].
__attribute__((target_clones("avx2", "default"))) void
FilterRow(const Complex *component1, const Complex *component2,
          const SpectralAxis &axis, const double *taps, double *out) {
  const std::int32_t width = 2 * axis.taps + 1;
  for (std::int32_t m = 0; m < axis.coefficients; ++m) {
    // The limits keep m - j within the samples. With 16 samples and 2 taps there are 20 outputs: m
    // = 0 uses only j = 0, and m = 19 only j = 4, which is sample 15.
    const std::int32_t jFirst = std::max(0, m - (axis.count - 1));
    const std::int32_t jLast = std::min(width - 1, m);
    const double *t = taps + static_cast<std::size_t>(m) * width;
    Lanes sum{0.0, 0.0, 0.0, 0.0};
    for (std::int32_t j = jFirst; j <= jLast; ++j) {
      const std::size_t ix = static_cast<std::size_t>(m - j);
      const Lanes a{component1[ix].real(), component1[ix].imag(),
                    component2[ix].real(), component2[ix].imag()};
      sum += t[j] * a;
    }
    Store(out + 4 * static_cast<std::size_t>(m), sum);
  }
}

// Filtered row m of the filtered rows along y, scaled, into out.
__attribute__((target_clones("avx2", "default"))) void
FilterColumns(const double *filtered, std::int32_t columns, const SpectralAxis &axis,
              const double *taps, std::int32_t m, double *out) {
  const std::int32_t width = 2 * axis.taps + 1;
  const std::int32_t jFirst = std::max(0, m - (axis.count - 1));
  const std::int32_t jLast = std::min(width - 1, m);
  const double *t = taps + static_cast<std::size_t>(m) * width;
  for (std::int32_t c = 0; c < columns; ++c)
    Store(out + 4 * c, Lanes{0.0, 0.0, 0.0, 0.0});
  // Whole rows are added one after another, so memory is walked in order; out must therefore be
  // cleared first and must not overlap filtered.
  for (std::int32_t j = jFirst; j <= jLast; ++j) {
    const double *row = filtered + 4 * static_cast<std::size_t>(m - j) * columns;
    const double tap = t[j];
    for (std::int32_t c = 0; c < columns; ++c)
      Store(out + 4 * c, Load(out + 4 * c) + tap * Load(row + 4 * c));
  }
}

std::int64_t Wrap(std::int64_t index, std::int64_t size) {
  // The remainder takes the sign of the index: -3 with size 8 gives -3, which becomes 5. Negative
  // frequencies thus land in the upper part of the transform.
  const std::int64_t r = index % size;
  return r < 0 ? r + size : r;
}

} // namespace

SpectralSum::SpectralSum(std::int32_t countX, std::int32_t countY, const float *cellX,
                         const float *cellY, double k, int threads) {
  threads_ = threads < 1 ? 1 : threads;
  // Returning with used_ still false is not a failure: nothing is allocated, build does nothing
  // and allocated() reports true.
  if (countX < kSmallestCount || countY < kSmallestCount || !std::isfinite(k) || k == 0.0)
    return;
  if (!LayOutAxis(countX, cellX, 1, k, x_) ||
      !LayOutAxis(countY, cellY, static_cast<std::size_t>(countX), k, y_))
    return;
  used_ = true;
  // Filtered coefficient m stands at sample position m - taps, so this is the coordinate of
  // frequency index 0, whose phase sums puts back.
  centreX_ = x_.origin + static_cast<double>(x_.centre - x_.taps) * x_.step;
  centreY_ = y_.origin + static_cast<double>(y_.centre - y_.taps) * y_.step;
  rowStride_ = transformRowStride(x_.size);

  const std::size_t tapsX = static_cast<std::size_t>(x_.coefficients) * (2 * x_.taps + 1);
  const std::size_t tapsY = static_cast<std::size_t>(y_.coefficients) * (2 * y_.taps + 1);
  taps_ = WorkArray<double>(tapsX + tapsY);
  scale_ = WorkArray<double>(static_cast<std::size_t>(x_.coefficients) + y_.coefficients);
  kernel_ = WorkArray<double>((kKernelDegree + 1) * kKernelLanes);
  filtered_ = WorkArray<double>(static_cast<std::size_t>(countY) * x_.coefficients, 4);
  scratch_ = WorkArray<double>(static_cast<std::size_t>(threads_) * x_.coefficients, 4);
  const std::size_t bufferValues = static_cast<std::size_t>(y_.size) * rowStride_;
  // Each buffer gets one alignment's worth of spare elements: the first may shift forward to an
  // aligned address and the second still ends within the storage.
  const std::size_t spare = kTransformAlignment / sizeof(Complex);
  transform_ = WorkArray<Complex>(2 * (bufferValues + spare));
  spectrum_ = WorkArray<double>(static_cast<std::size_t>(y_.span) * x_.span, 4);
  if (!taps_ || !scale_ || !kernel_ || !filtered_ || !scratch_ || !transform_ || !spectrum_)
    return;
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(transform_.get());
  const std::uintptr_t aligned =
      (base + kTransformAlignment - 1) / kTransformAlignment * kTransformAlignment;
  buffer1_ = reinterpret_cast<Complex *>(aligned);
  buffer2_ = buffer1_ + bufferValues + spare;
  planned_ = fourier_.plan(y_.size, x_.size, rowStride_, buffer1_);
  if (!planned_)
    return;

  // Offsets per axis, then the filter taps and the kernel's transform.
  WorkArray<double> offsets(static_cast<std::size_t>(countX) + countY);
  if (!offsets) {
    // The offsets are only needed while the tables are formed, but without them the tables would
    // stay unset; clearing planned_ makes allocated() report the failure.
    planned_ = false;
    return;
  }
  // Offsets are measured in steps, with the step's sign, because the filters work in radians per
  // sample.
  for (std::int32_t i = 0; i < countX; ++i)
    offsets[i] = (static_cast<double>(cellX[i]) - (x_.origin + i * x_.step)) / x_.step;
  for (std::int32_t i = 0; i < countY; ++i)
    offsets[countX + i] =
        (static_cast<double>(cellY[static_cast<std::size_t>(i) * countX]) -
         (y_.origin + i * y_.step)) / y_.step;
  formAxisTables(x_, offsets.get(), taps_.get(), scale_.get());
  formAxisTables(y_, offsets.get() + countX, taps_.get() + tapsX,
                 scale_.get() + x_.coefficients);

  // Chebyshev series in t = 2 delta - 1 of the weight of point i, at
  // z = 1 - 2 (i + delta) / width.
  double *kernel = kernelCoefficients();
  std::fill(kernel, kernel + (kKernelDegree + 1) * kKernelLanes, 0.0);
  constexpr int nodes = kKernelDegree + 1;
  for (int i = 0; i < kKernelWidth; ++i) {
    double values[nodes];
    for (int q = 0; q < nodes; ++q) {
      // The kernel is sampled at the Chebyshev nodes and the cosine sums below turn the samples
      // into coefficients. Each degree fills kKernelLanes entries, the stride by which
      // KernelWeights reads them.
      const double t = std::cos(kPi * (q + 0.5) / nodes);
      values[q] = Kernel(1.0 - 2.0 * (i + 0.5 * (t + 1.0)) / kKernelWidth);
    }
    for (int degree = 0; degree < nodes; ++degree) {
      double sum = 0.0;
      for (int q = 0; q < nodes; ++q)
        sum += values[q] * std::cos(kPi * degree * (q + 0.5) / nodes);
      kernel[degree * kKernelLanes + i] = (degree == 0 ? 1.0 : 2.0) * sum / nodes;
    }
  }
}

double *SpectralSum::kernelCoefficients() const { return kernel_.get(); }

bool SpectralSum::allocated() const {
  return !used_ || (taps_ && scale_ && kernel_ && filtered_ && scratch_ && transform_ &&
                    spectrum_ && planned_);
}

// Forms one axis's filter and scale tables. A cell offset by rho steps contributes exp(j u rho),
// close to 1 + j u rho - (u rho)^2 / 2; multiplying by j u and by -u^2 is done by the filters d
// and e, which act on the samples.
void SpectralSum::formAxisTables(const SpectralAxis &axis, const double *offset,
                                 double *taps, double *scale) const {
  const std::int32_t L = axis.taps, width = 2 * L + 1;
  // Windowed differentiator d (response j u) and second difference e
  // (response -u^2) of the ideal band-unlimited filters.
  double d[2 * kLargestTaps + 1], e[2 * kLargestTaps + 1];
  if (L > 0) {
    // Must follow the same ripple and attenuation formulas as LayOutAxis, which chose the number
    // of taps from them.
    const double ripple = kFilterTolerance / (2.0 * kPi * axis.largestOffset);
    const double attenuation = -20.0 * std::log10(ripple);
    const double beta = 0.1102 * (attenuation - 8.7);
    const double norm = BesselI0(beta);
    double e0 = 0.0;
    for (std::int32_t l = 1; l <= L; ++l) {
      // Dividing by L + 1 rather than L keeps the outermost tap inside the window's support.
      const double r = static_cast<double>(l) / (L + 1);
      const double window = BesselI0(beta * std::sqrt(1.0 - r * r)) / norm;
      const double sign = l % 2 == 1 ? 1.0 : -1.0;
      d[L + l] = window * sign / l;
      d[L - l] = -d[L + l];
      e[L + l] = e[L - l] = window * 2.0 * sign / (static_cast<double>(l) * l);
      // The centre tap balances all others, so the second difference of a constant is zero, as
      // -u^2 is at u = 0.
      e0 -= 2.0 * e[L + l];
    }
    d[L] = 0.0;
    e[L] = e0;
  }
  for (std::int32_t m = 0; m < axis.coefficients; ++m) {
    for (std::int32_t j = 0; j < width; ++j) {
      const std::int32_t ix = m - j;
      double tap = 0.0;
      if (ix >= 0 && ix < axis.count) {
        // The offset is that of the input sample, not of the output, so the taps differ from one m
        // to the next and a full row is kept for each. With a zero offset only the centre tap
        // remains, equal to 1.
        const double rho = offset[ix];
        tap = (j == L ? 1.0 : 0.0);
        if (L > 0)
          tap += rho * d[j] + 0.5 * rho * rho * e[j];
      }
      taps[static_cast<std::size_t>(m) * width + j] = tap;
    }
  }
  // 2 pi / (size psi^(p)) with psi^ the kernel's transform at frequency p,
  // psi(u) = Kernel(2 u / (width pointStep)).
  double points[kQuadraturePoints], weights[kQuadraturePoints];
  GaussLegendre(kQuadraturePoints, points, weights);
  // Half the kernel's width in radians, which maps the quadrature's [-1, 1] onto the support. The
  // kernel is even, so the cosine alone gives its transform, and the factors of 2 pi / size cancel
  // in the scale.
  const double a = 0.5 * kKernelWidth * axis.pointStep;
  for (std::int32_t m = 0; m < axis.coefficients; ++m) {
    const double p = static_cast<double>(m - axis.centre);
    double integral = 0.0;
    for (int q = 0; q < kQuadraturePoints; ++q)
      integral += weights[q] * Kernel(points[q]) * std::cos(p * a * points[q]);
    scale[m] = 2.0 / (kKernelWidth * integral);
  }
}

void SpectralSum::build(const Complex *component1, const Complex *component2,
                        int threads) {
  if (!used_)
    return;
  // Never more than the constructor's thread count, because scratch_ holds one row per thread of
  // that count.
  const int team = threads < 1 ? 1 : std::min(threads, threads_);
  const std::size_t tapsX = static_cast<std::size_t>(x_.coefficients) * (2 * x_.taps + 1);
  const double *tapsY = taps_.get() + tapsX;
  const double *scaleX = scale_.get();
  const double *scaleY = scale_.get() + x_.coefficients;
  double *filtered = filtered_.get();
  const std::int32_t rows = y_.count, columns = x_.coefficients;
  const std::size_t stride = static_cast<std::size_t>(rowStride_);
#pragma omp parallel num_threads(team)
  {
#pragma omp for schedule(static) nowait
    // No wait is needed here, as clearing the buffers touches other memory. The barrier after the
    // clearing loop ensures that all rows are filtered before FilterColumns reads them.
    for (std::int32_t iy = 0; iy < rows; ++iy)
      FilterRow(component1 + static_cast<std::size_t>(iy) * x_.count,
                component2 + static_cast<std::size_t>(iy) * x_.count, x_, taps_.get(),
                filtered + 4 * static_cast<std::size_t>(iy) * columns);
#pragma omp for schedule(static)
    for (std::int32_t r = 0; r < y_.size; ++r) {
      // Needed on every build: the coefficients fill only part of each buffer, and the rest still
      // holds the previous transform.
      std::memset(static_cast<void *>(buffer1_ + r * stride), 0, stride * sizeof(Complex));
      std::memset(static_cast<void *>(buffer2_ + r * stride), 0, stride * sizeof(Complex));
    }
    double *row = scratch_.get() + 4 * static_cast<std::size_t>(omp_get_thread_num()) * columns;
#pragma omp for schedule(static)
    for (std::int32_t m = 0; m < y_.coefficients; ++m) {
      FilterColumns(filtered, columns, y_, tapsY, m, row);
      // Coefficient m has frequency index m - centre, so with centre 46 the first one goes to row
      // size - 46. Different m give different rows, which lets the threads write without locking.
      const std::size_t r = static_cast<std::size_t>(Wrap(m - y_.centre, y_.size));
      for (std::int32_t c = 0; c < columns; ++c) {
        const std::size_t at = r * stride + static_cast<std::size_t>(Wrap(c - x_.centre, x_.size));
        const double s = scaleX[c] * scaleY[m];
        const double *f = row + 4 * c;
        buffer1_[at] = Complex(s * f[0], s * f[1]);
        buffer2_[at] = Complex(s * f[2], s * f[3]);
      }
    }
#pragma omp for schedule(static)
    // One transform per component, so at most two threads have work in this loop.
    for (int component = 0; component < 2; ++component)
      fourier_.backward(component == 0 ? buffer1_ : buffer2_);
    double *spectrum = spectrum_.get();
#pragma omp for schedule(static)
    for (std::int32_t r = 0; r < y_.span; ++r) {
      // The window starts at a negative index, so its rows and columns are wrapped here once, and
      // the two components are interleaved as KernelSum loads them.
      const std::size_t fineRow = static_cast<std::size_t>(Wrap(y_.first + r, y_.size));
      const Complex *b1 = buffer1_ + fineRow * stride;
      const Complex *b2 = buffer2_ + fineRow * stride;
      double *out = spectrum + 4 * static_cast<std::size_t>(r) * x_.span;
      for (std::int32_t c = 0; c < x_.span; ++c) {
        const std::size_t l = static_cast<std::size_t>(Wrap(x_.first + c, x_.size));
        out[4 * c] = b1[l].real();
        out[4 * c + 1] = b1[l].imag();
        out[4 * c + 2] = b2[l].real();
        out[4 * c + 3] = b2[l].imag();
      }
    }
  }
}

void SpectralSum::sums(double kx, double ky, Complex *sum1, Complex *sum2) const {
  const double u = kx * x_.step, v = ky * y_.step;
  // Beyond the reach the kernel's points could lie outside the copied window. The negated test
  // also catches a kx or ky that is not a number.
  if (!(std::fabs(u) <= x_.reach && std::fabs(v) <= y_.reach)) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    *sum1 = *sum2 = Complex(nan, nan);
    return;
  }
  Lanes weightsX[kWeightVectors], weightsY[kWeightVectors];
  std::int32_t pointX = 0, pointY = 0;
  const double *kernel = kernelCoefficients();
  KernelWeights(kernel, x_.pointStep, u, &pointX, weightsX);
  KernelWeights(kernel, y_.pointStep, v, &pointY, weightsY);
  // The window's rows and columns start at y_.first and x_.first, so the differences are never
  // negative within the reach.
  const double *corner = spectrum_.get() +
                         4 * (static_cast<std::size_t>(pointY - y_.first) * x_.span +
                              static_cast<std::size_t>(pointX - x_.first));
  double g[4];
  KernelSum(corner, static_cast<std::size_t>(x_.span), weightsX, weightsY, g);
  // The phase of frequency index 0's coordinates.
  const double phase = kx * centreX_ + ky * centreY_;
  // The interpolated values count positions from frequency index 0; turning them by its phase
  // refers the sums to the origin of the cell coordinates.
  const double c = std::cos(phase), s = std::sin(phase);
  *sum1 = Complex(c * g[0] - s * g[1], c * g[1] + s * g[0]);
  *sum2 = Complex(c * g[2] - s * g[3], c * g[3] + s * g[2]);
}

} // namespace srm
} // namespace tavrel
