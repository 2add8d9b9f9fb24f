#include "field/propagation.h"

#include "common/allocation.h"
#include "field/field_options.h"
#include "kernels/fourier_transform.h"
#include "tavrel_field.h"

#include <omp.h>

#include <climits>
#include <cmath>
#include <cstdint>

namespace tavrel {
namespace field {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// Signed frequency index of bin m of n.
double signedIndex(int m, int n) { return m < n / 2 ? m : m - n; }

} // namespace

std::int32_t propagate(const tavrelFieldTransformRecord &t, double z, double spectrumLimit,
                       Complex *ex, Complex *ey, Complex *ez) {
  // The spectrum's own grid: the scan, or the cells of the reconstructed
  // sheet, which may be finer by a whole number (the output then takes
  // every divisor-th point, those at the samples).
  const bool sheet = t.method == TAVREL_FIELD_SOURCE_RECONSTRUCTION;
  const ScanGrid &g = sheet ? t.results.sheetGrid : t.grid;
  const std::int64_t divisor = (g.countX - 1) / (t.grid.countX - 1);
  // The grid zero-padded to at least twice its size, so that the circular
  // convolution of the FFT is the linear one over the scan.
  if (g.countX > INT_MAX / 4 || g.countY > INT_MAX / 4)
    return TAVREL_FIELD_ERROR_ALLOCATION;
  const int countX = static_cast<int>(g.countX), countY = static_cast<int>(g.countY);
  const int columns = fastTransformSize(2 * countX);
  const int rows = fastTransformSize(2 * countY);
  const int stride = transformRowStride(columns);
  const std::size_t values = static_cast<std::size_t>(rows) * static_cast<std::size_t>(stride);
  const int components = ez != nullptr ? 3 : 2;
  const std::size_t spare = kTransformAlignment / sizeof(Complex);
  WorkArray<Complex> storage(values + spare, static_cast<std::size_t>(components));
  if (!storage)
    return TAVREL_FIELD_ERROR_ALLOCATION;
  Complex *buffer[3] = {};
  {
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(storage.get());
    const std::uintptr_t aligned =
        (base + kTransformAlignment - 1) / kTransformAlignment * kTransformAlignment;
    // Every buffer starts on the boundary: values is a whole number of
    // alignment blocks (the stride is).
    for (int c = 0; c < components; ++c)
      buffer[c] = reinterpret_cast<Complex *>(aligned) + static_cast<std::size_t>(c) * values;
  }
  FourierTransform2d transform;
  if (!transform.plan(rows, columns, stride, buffer[0]))
    return TAVREL_FIELD_ERROR_INTERNAL;

  // The transverse field on the plane of the spectrum's reference: the scan
  // itself (every sample weighed alike), or the sheet's field just above
  // z = 0, (s_y, -s_x) / 2.
  const double reference = sheet ? 0.0 : g.scanDistance;
  const int threads = threadsForWork(t.options, static_cast<double>(values));
#pragma omp parallel for schedule(static) num_threads(threads)
  for (int iy = 0; iy < rows; ++iy) {
    for (int c = 0; c < 2; ++c) {
      Complex *row = buffer[c] + static_cast<std::size_t>(iy) * stride;
      for (int ix = 0; ix < columns; ++ix)
        row[ix] = Complex(0.0, 0.0);
      if (iy >= countY)
        continue;
      const std::size_t j = static_cast<std::size_t>(iy) * static_cast<std::size_t>(countX);
      for (int ix = 0; ix < countX; ++ix) {
        if (sheet)
          row[ix] = c == 0 ? 0.5 * t.results.sourceY[j + ix] : -0.5 * t.results.sourceX[j + ix];
        else
          row[ix] = c == 0 ? t.ex[j + ix] : t.ey[j + ix];
      }
    }
  }
  // Sum of samples times exp(+j (kx x + ky y)): FFTW's backward sign. One
  // transform per thread; the loops over the components keep the team of
  // the others (a smaller team makes the OpenMP runtime end threads and
  // create them again at the next loop).
#pragma omp parallel for schedule(static) num_threads(threads)
  for (int c = 0; c < 2; ++c)
    transform.backward(buffer[c]);

  const double k = 6.283185307179586 * t.frequency / TAVREL_FIELD_SPEED_OF_LIGHT;
  const double limit = spectrumLimit * k;
  const double limitSquared = std::isinf(limit) ? INFINITY : limit * limit;
  const double dz = z - reference;
  const double scale = 1.0 / (static_cast<double>(rows) * static_cast<double>(columns));
#pragma omp parallel for schedule(static) num_threads(threads)
  for (int n = 0; n < rows; ++n) {
    const double ky = kTwoPi * signedIndex(n, rows) / (rows * g.stepY);
    for (int m = 0; m < columns; ++m) {
      const double kx = kTwoPi * signedIndex(m, columns) / (columns * g.stepX);
      const std::size_t i = static_cast<std::size_t>(n) * stride + m;
      const double transverse = kx * kx + ky * ky;
      if (!(transverse <= limitSquared)) {
        for (int c = 0; c < components; ++c)
          buffer[c][i] = Complex(0.0, 0.0);
        continue;
      }
      // gamma = sqrt(k^2 - kt^2), or -j sqrt(kt^2 - k^2) where evanescent,
      // so that exp(-j gamma dz) decays away from the antenna.
      const double square = k * k - transverse;
      const Complex gamma =
          square >= 0.0 ? Complex(std::sqrt(square), 0.0) : Complex(0.0, -std::sqrt(-square));
      const Complex step = std::exp(Complex(0.0, -1.0) * gamma * dz) * scale;
      const Complex ax = buffer[0][i] * step, ay = buffer[1][i] * step;
      buffer[0][i] = ax;
      buffer[1][i] = ay;
      if (components == 3)
        // A . (kx, ky, gamma) = 0; the rim gamma = 0 carries no field.
        buffer[2][i] = gamma == 0.0 ? Complex(0.0, 0.0) : -(kx * ax + ky * ay) / gamma;
    }
  }
  // E = (1 / 4 pi^2) Int A exp(-j (kx x + ky y)) dk: FFTW's forward sign.
#pragma omp parallel for schedule(static) num_threads(threads)
  for (int c = 0; c < components; ++c)
    transform.forward(buffer[c]);

  Complex *out[3] = {ex, ey, ez};
  const int scanX = static_cast<int>(t.grid.countX), scanY = static_cast<int>(t.grid.countY);
  const std::size_t q = static_cast<std::size_t>(divisor);
#pragma omp parallel for schedule(static) num_threads(threads)
  for (int iy = 0; iy < scanY; ++iy)
    for (int c = 0; c < components; ++c)
      for (int ix = 0; ix < scanX; ++ix)
        out[c][static_cast<std::size_t>(iy) * scanX + ix] =
            buffer[c][static_cast<std::size_t>(iy) * q * stride + static_cast<std::size_t>(ix) * q];
  return TAVREL_FIELD_SUCCESS;
}

} // namespace field
} // namespace tavrel
