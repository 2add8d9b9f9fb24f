/*
 * Evaluates, for two sample sets at once, the sum of samples times exp(+j (kx x + ky y)) at
 * arbitrary pairs (kx, ky), directly rather than by FFT. Each thread fills its own phase tables
 * for a direction, then sums the grid row by row.
 */
#include "spectrum_sums.h"

#include <omp.h>

#include <cmath>

namespace tavrel {
namespace field {

// One table of countX + countY phases per thread, allocated once and reused by every evaluate().
// Two overlapping calls on one object would write the same tables.
SpectrumSums::SpectrumSums(const ScanGrid &grid, int threadCount)
    : grid_(grid), threadCount_(threadCount),
      tables_(static_cast<std::size_t>(grid.countX + grid.countY),
              static_cast<std::size_t>(threadCount)) {}

void SpectrumSums::evaluate(const Complex *samples1, const Complex *samples2,
                            const double *kx, const double *ky,
                            std::size_t count, Complex *sum1,
                            Complex *sum2) const {
  const std::size_t countX = static_cast<std::size_t>(grid_.countX);
  const std::size_t countY = static_cast<std::size_t>(grid_.countY);
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(count);
#pragma omp parallel num_threads(threadCount_)
  {
    // The thread number stays below threadCount_, so the slice lies inside the allocation.
    Complex *phaseX =
        tables_.get() + static_cast<std::size_t>(omp_get_thread_num()) * (countX + countY);
    Complex *phaseY = phaseX + countX;
#pragma omp for schedule(static)
    for (std::ptrdiff_t i = 0; i < n; ++i) {
      // The phase separates along the axes: countX + countY factors.
      for (std::size_t ix = 0; ix < countX; ++ix) {
        // A 200 by 100 grid needs 300 sine and cosine pairs per direction instead of 20000.
        const double psi = kx[i] * grid_.x(static_cast<std::int64_t>(ix));
        phaseX[ix] = Complex(std::cos(psi), std::sin(psi));
      }
      for (std::size_t iy = 0; iy < countY; ++iy) {
        const double psi = ky[i] * grid_.y(static_cast<std::int64_t>(iy));
        phaseY[iy] = Complex(std::cos(psi), std::sin(psi));
      }
      Complex total1(0.0, 0.0), total2(0.0, 0.0);
      for (std::size_t iy = 0; iy < countY; ++iy) {
        const Complex *row1 = samples1 + iy * countX;
        const Complex *row2 = samples2 + iy * countX;
        double re1 = 0.0, im1 = 0.0, re2 = 0.0, im2 = 0.0;
        for (std::size_t ix = 0; ix < countX; ++ix) {
          const double c = phaseX[ix].real(), s = phaseX[ix].imag();
          // The complex product (a + jb)(c + js) written out in real arithmetic.
          re1 += row1[ix].real() * c - row1[ix].imag() * s;
          im1 += row1[ix].real() * s + row1[ix].imag() * c;
          re2 += row2[ix].real() * c - row2[ix].imag() * s;
          im2 += row2[ix].real() * s + row2[ix].imag() * c;
        }
        // The y phase is constant along a row, so it is applied once to the row's sum.
        total1 += Complex(re1, im1) * phaseY[iy];
        total2 += Complex(re2, im2) * phaseY[iy];
      }
      // Written by one thread from a serial sum, so the thread count does not alter the rounding.
      sum1[i] = total1;
      sum2[i] = total2;
    }
  }
}

} // namespace field
} // namespace tavrel
