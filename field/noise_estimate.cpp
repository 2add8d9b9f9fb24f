#include "field/noise_estimate.h"

#include "common/allocation.h"
#include "kernels/fourier_transform.h"
#include "tavrel_field.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace tavrel {
namespace field {
namespace {

constexpr double kTwoPi = 6.283185307179586;
// Evanescent waves 100 dB down at the scan plane: ln(1e5).
constexpr double kDecayNepers = 11.512925464970229;
// Largest sample part taken as it is: the squares of a transform's bins
// (up to the sample count times this) stay far below the largest double.
constexpr double kLargestUnscaled = 0x1p400;

// The four-term Blackman-Harris window over n samples.
double blackmanHarris(std::int64_t i, std::int64_t n) {
  const double t = kTwoPi * static_cast<double>(i) / static_cast<double>(n > 1 ? n - 1 : 1);
  return 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
}

// The signed frequency index of bin m of n (numpy's fftfreq order).
double signedIndex(std::int64_t m, std::int64_t n) {
  return static_cast<double>(m < (n + 1) / 2 ? m : m - n);
}

} // namespace

std::int32_t estimateNoise(const ScanGrid &grid, double wavenumber, const Complex *ex,
                           const Complex *ey, double *rms, std::int64_t *bins) {
  if (grid.countX > INT_MAX || grid.countY > INT_MAX)
    return TAVREL_FIELD_ERROR_ALLOCATION;
  const int columns = static_cast<int>(grid.countX), rows = static_cast<int>(grid.countY);
  const double k = wavenumber;
  const double limit = k * k + std::pow(kDecayNepers / grid.scanDistance, 2);
  auto inRegion = [&](int n, int m) {
    const double ky = kTwoPi * signedIndex(n, rows) / (rows * grid.stepY);
    const double kx = kTwoPi * signedIndex(m, columns) / (columns * grid.stepX);
    return kx * kx + ky * ky > limit;
  };
  std::int64_t count = 0;
  for (int n = 0; n < rows; ++n)
    for (int m = 0; m < columns; ++m)
      count += inRegion(n, m) ? 1 : 0;
  const double total = static_cast<double>(rows) * static_cast<double>(columns);
  if (static_cast<double>(count) < std::fmax(static_cast<double>(kNoiseLeastBins), 0.02 * total)) {
    *bins = count;
    return TAVREL_FIELD_ERROR_NOISE;
  }

  const int stride = transformRowStride(columns);
  const std::size_t values = static_cast<std::size_t>(rows) * static_cast<std::size_t>(stride);
  WorkArray<Complex> storage(values + kTransformAlignment / sizeof(Complex));
  if (!storage)
    return TAVREL_FIELD_ERROR_ALLOCATION;
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(storage.get());
  Complex *buffer = reinterpret_cast<Complex *>((base + kTransformAlignment - 1) /
                                                kTransformAlignment * kTransformAlignment);
  FourierTransform2d transform;
  if (!transform.plan(rows, columns, stride, buffer))
    return TAVREL_FIELD_ERROR_INTERNAL;

  double windowPower = 0.0; // sum of the window's squares
  for (int n = 0; n < rows; ++n)
    for (int m = 0; m < columns; ++m) {
      const double w = blackmanHarris(n, rows) * blackmanHarris(m, columns);
      windowPower += w * w;
    }
  // Samples near the largest doubles would overflow the squared bins: they
  // are scaled by a power of two (exactly) and the estimate scaled back.
  const std::size_t samples = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
  double largest = 0.0;
  for (const Complex *field : {ex, ey})
    for (std::size_t j = 0; j < samples; ++j)
      largest =
          std::fmax(largest, std::fmax(std::fabs(field[j].real()), std::fabs(field[j].imag())));
  const int exponent = largest > kLargestUnscaled ? std::ilogb(largest) : 0;
  const double scale = std::ldexp(1.0, -exponent);
  double power = 0.0;
  const Complex *components[2] = {ex, ey};
  for (const Complex *field : components) {
    for (int n = 0; n < rows; ++n) {
      const double wy = blackmanHarris(n, rows);
      for (int m = 0; m < columns; ++m) {
        Complex value = field[static_cast<std::size_t>(n) * columns + m];
        if (exponent != 0)
          value *= scale;
        buffer[static_cast<std::size_t>(n) * stride + m] =
            (wy * blackmanHarris(m, columns)) * value;
      }
    }
    transform.forward(buffer);
    double sum = 0.0;
    for (int n = 0; n < rows; ++n)
      for (int m = 0; m < columns; ++m)
        if (inRegion(n, m))
          sum += std::norm(buffer[static_cast<std::size_t>(n) * stride + m]);
    power += sum / static_cast<double>(count) / windowPower;
  }
  *rms = std::ldexp(std::sqrt(power / 2.0), exponent);
  *bins = count;
  return TAVREL_FIELD_SUCCESS;
}

} // namespace field
} // namespace tavrel
