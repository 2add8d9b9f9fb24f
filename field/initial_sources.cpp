#include "field/initial_sources.h"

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

int signedIndex(int m, int n) { return m < n / 2 ? m : m - n; }

// A buffer of `count` complex values on the transform boundary inside
// storage (which has kTransformAlignment spare bytes).
Complex *aligned(const WorkArray<Complex> &storage) {
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(storage.get());
  return reinterpret_cast<Complex *>((base + kTransformAlignment - 1) / kTransformAlignment *
                                     kTransformAlignment);
}

} // namespace

std::int32_t apertureSources(const ScanGrid &grid, double wavenumber, const Complex *ex,
                             const Complex *ey, int divisor, const ScanGrid &sheet,
                             const CellWindow &window, int threads, Complex *sourceX,
                             Complex *sourceY) {
  if (grid.countX > INT_MAX / (4 * divisor) || grid.countY > INT_MAX / (4 * divisor))
    return TAVREL_FIELD_ERROR_ALLOCATION;
  const int countX = static_cast<int>(grid.countX), countY = static_cast<int>(grid.countY);
  // The coarse transform on the scan padded to twice its size; the fine one
  // has the same bins (spacing 2 pi / (columns stepX)) over a band divisor
  // times wider.
  const int columns = fastTransformSize(2 * countX), rows = fastTransformSize(2 * countY);
  const int fineColumns = divisor * columns, fineRows = divisor * rows;
  const int stride = transformRowStride(columns), fineStride = transformRowStride(fineColumns);
  const std::size_t coarseValues = static_cast<std::size_t>(rows) * stride;
  const std::size_t fineValues = static_cast<std::size_t>(fineRows) * fineStride;
  const std::size_t spare = kTransformAlignment / sizeof(Complex);
  WorkArray<Complex> coarseStorage(coarseValues + spare), fineStorage(fineValues + spare);
  if (!coarseStorage || !fineStorage)
    return TAVREL_FIELD_ERROR_ALLOCATION;
  Complex *coarse = aligned(coarseStorage), *fine = aligned(fineStorage);
  FourierTransform2d coarseTransform, fineTransform;
  if (!coarseTransform.plan(rows, columns, stride, coarse) ||
      !fineTransform.plan(fineRows, fineColumns, fineStride, fine))
    return TAVREL_FIELD_ERROR_INTERNAL;

  const double k = wavenumber, d = grid.scanDistance;
  const double scale = 1.0 / (static_cast<double>(rows) * static_cast<double>(columns));
  const Complex *components[2] = {ex, ey};
  // The aperture field's x and y components in turn, the sources from them.
  for (int c = 0; c < 2; ++c) {
    const Complex *field = components[c];
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int iy = 0; iy < rows; ++iy) {
      Complex *row = coarse + static_cast<std::size_t>(iy) * stride;
      for (int ix = 0; ix < columns; ++ix)
        row[ix] = iy < countY && ix < countX ? field[static_cast<std::size_t>(iy) * countX + ix]
                                             : Complex(0.0, 0.0);
    }
    // Sum of samples times exp(+j (kx x + ky y)): FFTW's backward sign.
    coarseTransform.backward(coarse);
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int n = 0; n < fineRows; ++n)
      for (int m = 0; m < fineColumns; ++m)
        fine[static_cast<std::size_t>(n) * fineStride + m] = Complex(0.0, 0.0);
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int n = 0; n < rows; ++n) {
      const int sn = signedIndex(n, rows);
      const double ky = kTwoPi * sn / (rows * grid.stepY);
      const int fn = sn < 0 ? sn + fineRows : sn;
      for (int m = 0; m < columns; ++m) {
        const int sm = signedIndex(m, columns);
        const double kx = kTwoPi * sm / (columns * grid.stepX);
        const double square = k * k - kx * kx - ky * ky;
        if (!(square > 0.0))
          continue;
        const int fm = sm < 0 ? sm + fineColumns : sm;
        // Back to z = 0: exp(+j gamma d).
        const double phase = std::sqrt(square) * d;
        fine[static_cast<std::size_t>(fn) * fineStride + fm] =
            coarse[static_cast<std::size_t>(n) * stride + m] *
            Complex(scale * std::cos(phase), scale * std::sin(phase));
      }
    }
    // E = (1 / 4 pi^2) Int A exp(-j (kx x + ky y)) dk: FFTW's forward sign.
    fineTransform.forward(fine);
    // (s_x, s_y) = 2 (-E_y, E_x): the sheet whose spectrum is this field's.
    Complex *target = c == 0 ? sourceY : sourceX;
    const double factor = c == 0 ? 2.0 : -2.0;
    const std::int64_t cellsX = sheet.countX;
#pragma omp parallel for schedule(static) num_threads(threads)
    for (std::int64_t iy = 0; iy < sheet.countY; ++iy)
      for (std::int64_t ix = 0; ix < cellsX; ++ix) {
        const bool inside =
            iy >= window.y0 && iy <= window.y1 && ix >= window.x0 && ix <= window.x1;
        target[iy * cellsX + ix] =
            inside ? factor * fine[static_cast<std::size_t>(iy) * fineStride + ix]
                   : Complex(0.0, 0.0);
      }
  }
  return TAVREL_FIELD_SUCCESS;
}

} // namespace field
} // namespace tavrel
