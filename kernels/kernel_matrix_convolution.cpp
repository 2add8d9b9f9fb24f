/*
 * Two complex source components are carried to two field components through a 2 x 2 matrix of
 * kernels, by multiplication in the Fourier domain. The constructor sizes one allocation, cuts it
 * into four spectra and two work buffers, and makes the single plan pair that transforms all six.
 * setKernels must then fill the spectra before either product runs. Each product loads the
 * buffers, transforms them, combines them bin by bin with the spectra, transforms back and adds
 * into the caller's arrays. Both products overwrite the same two buffers.
 */
#include "kernels/kernel_matrix_convolution.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace tavrel {
namespace {

Complex times(Complex a, Complex b) {
  return Complex(a.real() * b.real() - a.imag() * b.imag(),
                 a.real() * b.imag() + a.imag() * b.real());
}

// conj(a) b
Complex conjugateTimes(Complex a, Complex b) {
  return Complex(a.real() * b.real() + a.imag() * b.imag(),
                 a.real() * b.imag() - a.imag() * b.real());
}

bool finite(Complex a) { return std::isfinite(a.real()) && std::isfinite(a.imag()); }

} // namespace

KernelMatrixConvolution::KernelMatrixConvolution(std::int64_t countX, std::int64_t countY,
                                                 int divisorX, int divisorY, int threads)
    : threads_(threads < 1 ? 1 : threads) {
  // At the largest count and divisor a side has (2^20 - 1) * 64 + 1 = 67108801 cells, below 2^26,
  // so 2 * sourceX_ - 1 still fits an int.
  constexpr std::int64_t kLargestCount = 1 << 20;
  if (countX < 2 || countY < 2 || countX > kLargestCount || countY > kLargestCount ||
      divisorX < 1 || divisorY < 1 || divisorX > 64 || divisorY > 64)
    return;
  countX_ = static_cast<int>(countX);
  countY_ = static_cast<int>(countY);
  divisorX_ = divisorX;
  divisorY_ = divisorY;
  const std::int64_t sourceX = (countX - 1) * divisorX + 1;
  const std::int64_t sourceY = (countY - 1) * divisorY + 1;
  if (sourceX > (1 << 26) || sourceY > (1 << 26))
    return;
  sourceX_ = static_cast<int>(sourceX);
  sourceY_ = static_cast<int>(sourceY);
  // Example: 5 scan points with divisor 2 give 9 cells, offsets -8 ... 8 need 17 values, the next
  // fast size is 18 and the row stride becomes 20.
  columns_ = fastTransformSize(2 * sourceX_ - 1);
  rows_ = fastTransformSize(2 * sourceY_ - 1);
  rowStride_ = transformRowStride(columns_);
  stride_ = static_cast<std::size_t>(rows_) * static_cast<std::size_t>(rowStride_);
  const std::size_t spare = kTransformAlignment / sizeof(Complex);
  // The bound keeps 6 * stride_ + spare, and its size in bytes, from wrapping round to a small
  // request; a larger grid asks for SIZE_MAX values instead.
  const std::size_t limit = SIZE_MAX / sizeof(Complex) / 8;
  storage_ = WorkArray<Complex>(stride_ < limit ? 6 * stride_ + spare : SIZE_MAX);
  if (!storage_)
    return;
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(storage_.get());
  // Rounds up to the next boundary: an address ending 16 bytes past one moves on by 48 bytes,
  // which the spare values cover.
  const std::uintptr_t aligned =
      (base + kTransformAlignment - 1) / kTransformAlignment * kTransformAlignment;
  Complex *next = reinterpret_cast<Complex *>(aligned);
  // The row stride is 4 modulo 16 values, so stride_ is a whole number of 64-byte blocks. Each
  // array therefore starts aligned like the first, as the plan made on buffer_[0] requires.
  for (int c = 0; c < 2; ++c)
    for (int o = 0; o < 2; ++o) {
      spectrum_[c][o] = next;
      next += stride_;
    }
  buffer_[0] = next;
  buffer_[1] = next + stride_;
  allocated_ = transform_.plan(rows_, columns_, rowStride_, buffer_[0]);
}

void KernelMatrixConvolution::setKernels(double sourceStepX, double sourceStepY,
                                         KernelMatrixEvaluator evaluate, const void *context) {
  if (!allocated_)
    return;
  // The transforms are unnormalised, so a round trip multiplies by rows_ * columns_. Folding the
  // inverse into the spectra once spares both products a scaling step.
  const double normalisation = 1.0 / (static_cast<double>(rows_) * columns_);
  const int offsetRows = 2 * sourceY_ - 1;
  int bad = 0;
#pragma omp parallel num_threads(threads_) reduction(+ : bad)
  {
#pragma omp for schedule(static)
    // Offsets that no kernel value reaches must stay zero. The barrier ending each omp for makes
    // the clearing finish before values are stored, and the storing before the transforms.
    for (int i = 0; i < 4; ++i)
      for (std::size_t b = 0; b < stride_; ++b)
        spectrum_[i / 2][i % 2][b] = Complex(0.0, 0.0);
        // Offsets -(count - 1) ... count - 1 along each axis, stored circularly.
#pragma omp for schedule(static)
    for (int row = 0; row < offsetRows; ++row) {
      // With 9 cells and 18 rows, row 0 is offset -8 and lands in row 10, while offset 8 lands in
      // row 8. No two offsets share a target row, so threads write apart.
      const int offsetY = row - (sourceY_ - 1);
      const int targetRow = offsetY < 0 ? offsetY + rows_ : offsetY;
      for (int offsetX = -(sourceX_ - 1); offsetX < sourceX_; ++offsetX) {
        const std::size_t b = at(targetRow, offsetX < 0 ? offsetX + columns_ : offsetX);
        Complex kernel[2][2];
        evaluate(context, offsetX * sourceStepX, offsetY * sourceStepY, kernel);
        for (int c = 0; c < 2; ++c)
          for (int o = 0; o < 2; ++o) {
            bad += finite(kernel[c][o]) ? 0 : 1;
            spectrum_[c][o][b] = kernel[c][o] * normalisation;
          }
      }
    }
#pragma omp for schedule(static)
    for (int i = 0; i < 4; ++i)
      transform_.forward(spectrum_[i / 2][i % 2]);
  }
  // Assigned afresh on each call, so finite kernels set later lift the mark.
  notFinite_ = bad > 0;
}

void KernelMatrixConvolution::applyForward(SourceVector v, FieldVector forward) {
  const std::int64_t points = static_cast<std::int64_t>(countX_) * countY_;
  const std::int64_t cells = static_cast<std::int64_t>(sourceCount());
  // The scan stops at the first bad value, and is skipped if the kernels are already bad. Every
  // output then becomes NaN.
  bool inputFinite = !notFinite_;
  for (std::int64_t j = 0; inputFinite && j < cells; ++j)
    inputFinite = finite(v.component1[j]) && finite(v.component2[j]);
  if (!inputFinite) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::int64_t j = 0; j < points; ++j) {
      forward.x[j] += Complex(nan, nan);
      forward.y[j] += Complex(nan, nan);
    }
    return;
  }
  const std::int64_t bins = static_cast<std::int64_t>(stride_);
#pragma omp parallel num_threads(threads_)
  {
#pragma omp for schedule(static)
    // Only two iterations, so at most two threads work here; the loop over bins can use them all.
    for (int o = 0; o < 2; ++o) {
      Complex *const buffer = buffer_[o];
      const Complex *const values = o == 0 ? v.component1 : v.component2;
      for (std::size_t b = 0; b < stride_; ++b)
        buffer[b] = Complex(0.0, 0.0);
      for (int iy = 0; iy < sourceY_; ++iy)
        for (int ix = 0; ix < sourceX_; ++ix)
          buffer[at(iy, ix)] = values[static_cast<std::size_t>(iy) * sourceX_ + ix];
      transform_.forward(buffer);
    }
#pragma omp for schedule(static)
    for (std::int64_t b = 0; b < bins; ++b) {
      // Both inputs are copied first because the products overwrite them in place.
      const Complex s0 = buffer_[0][b], s1 = buffer_[1][b];
      buffer_[0][b] = times(spectrum_[0][0][b], s0) + times(spectrum_[0][1][b], s1);
      buffer_[1][b] = times(spectrum_[1][0][b], s0) + times(spectrum_[1][1][b], s1);
    }
#pragma omp for schedule(static)
    for (int c = 0; c < 2; ++c) {
      transform_.backward(buffer_[c]);
      Complex *const out = c == 0 ? forward.x : forward.y;
      // Only cells under a scan point are read. The padding keeps circular wrap-around out of this
      // range.
      for (int jy = 0; jy < countY_; ++jy)
        for (int jx = 0; jx < countX_; ++jx)
          out[static_cast<std::size_t>(jy) * countX_ + jx] +=
              buffer_[c][at(jy * divisorY_, jx * divisorX_)];
    }
  }
}

void KernelMatrixConvolution::applyAdjoint(FieldVector w, SourceVector adjoint) {
  const std::int64_t points = static_cast<std::int64_t>(countX_) * countY_;
  const std::int64_t cells = static_cast<std::int64_t>(sourceCount());
  bool inputFinite = !notFinite_;
  for (std::int64_t j = 0; inputFinite && j < points; ++j)
    inputFinite = finite(w.x[j]) && finite(w.y[j]);
  if (!inputFinite) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::int64_t j = 0; j < cells; ++j) {
      adjoint.component1[j] += Complex(nan, nan);
      adjoint.component2[j] += Complex(nan, nan);
    }
    return;
  }
  const std::int64_t bins = static_cast<std::int64_t>(stride_);
#pragma omp parallel num_threads(threads_)
  {
#pragma omp for schedule(static)
    for (int c = 0; c < 2; ++c) {
      Complex *const buffer = buffer_[c];
      const Complex *const values = c == 0 ? w.x : w.y;
      for (std::size_t b = 0; b < stride_; ++b)
        buffer[b] = Complex(0.0, 0.0);
      // Cells between scan points keep their zeros: with divisor 2, values go to columns 0, 2, 4
      // and so on.
      for (int jy = 0; jy < countY_; ++jy)
        for (int jx = 0; jx < countX_; ++jx)
          buffer[at(jy * divisorY_, jx * divisorX_)] =
              values[static_cast<std::size_t>(jy) * countX_ + jx];
      transform_.forward(buffer);
    }
#pragma omp for schedule(static)
    for (std::int64_t b = 0; b < bins; ++b) {
      const Complex r0 = buffer_[0][b], r1 = buffer_[1][b];
      // Conjugate transpose of the forward matrix: the sum runs over field components, so the
      // off-diagonal spectra swap places. The normalisation is real and needs no change.
      buffer_[0][b] =
          conjugateTimes(spectrum_[0][0][b], r0) + conjugateTimes(spectrum_[1][0][b], r1);
      buffer_[1][b] =
          conjugateTimes(spectrum_[0][1][b], r0) + conjugateTimes(spectrum_[1][1][b], r1);
    }
#pragma omp for schedule(static)
    for (int o = 0; o < 2; ++o) {
      transform_.backward(buffer_[o]);
      Complex *const out = o == 0 ? adjoint.component1 : adjoint.component2;
      // Unlike the forward pass, every cell receives a value, including those between scan points.
      for (int iy = 0; iy < sourceY_; ++iy)
        for (int ix = 0; ix < sourceX_; ++ix)
          out[static_cast<std::size_t>(iy) * sourceX_ + ix] += buffer_[o][at(iy, ix)];
    }
  }
}

} // namespace tavrel
