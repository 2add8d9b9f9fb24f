// Two-dimensional discrete Fourier transforms of one size, in place, planned
// once and executed on any buffer of that size: the FFTW wrapper of every
// library that needs transforms.
//
// FFTW's planner keeps tables of its own and may not be entered from two
// threads at once, while executing plans may. Each shared library that
// transforms links a private copy of FFTW with its symbols hidden
// (kernels/CMakeLists.txt), so these tables belong to the library alone: a
// host that plans with its own FFTW, on any thread and before or after the
// library's first plan, shares no planner, wisdom or hook with it, and the
// library changes nothing in the host's FFTW. Within the library every
// planner call and plan destruction goes through one lock of the wrapper.
#ifndef TAVREL_FOURIER_TRANSFORM_H
#define TAVREL_FOURIER_TRANSFORM_H

#include "common/complex.h"

#include <cstddef>

struct fftw_plan_s;

namespace tavrel {

// Buffers handed to a transform must start on this boundary, as the one it
// was planned with does: FFTW runs a plan on another array only if that
// array is aligned like the planning one.
constexpr std::size_t kTransformAlignment = 64;

class FourierTransform2d {
public:
  FourierTransform2d() = default;
  FourierTransform2d(const FourierTransform2d &) = delete;
  FourierTransform2d &operator=(const FourierTransform2d &) = delete;
  ~FourierTransform2d();

  // Plans the forward and the backward transform of rows x columns complex
  // values (columns run fastest, rows rowStride values apart) in place on
  // `buffer`, aligned to kTransformAlignment, without reading or writing
  // it. Plans are estimated, not measured, so the same size always gets the
  // same plan and the same rounding. Any thread may plan, also while other
  // threads of the process plan or execute. false if FFTW gives no plan.
  bool plan(int rows, int columns, int rowStride, Complex *buffer);

  // Unnormalised: backward(forward(x)) = rows * columns * x. Safe to call
  // from several threads at once on different buffers.
  void forward(Complex *data) const;
  void backward(Complex *data) const;

private:
  fftw_plan_s *forward_ = nullptr;
  fftw_plan_s *backward_ = nullptr;
};

// A batch of one-dimensional transforms of one shape, from one array into
// another, planned once and executed on any pair of arrays aligned like the
// planning pair: `count` transforms of `length` values each, value k of
// transform t at k * stride + t * distance in both. (Out of place, FFTW
// transforms lengths that are not powers of two without the copies that
// its in-place plans make.) A two-dimensional transform split into such
// batches (rows, then columns) can be spread over threads batch by batch,
// and every value still comes out of the same operations whatever thread
// runs its batch.
class FourierTransformBatch {
public:
  FourierTransformBatch() = default;
  FourierTransformBatch(const FourierTransformBatch &) = delete;
  FourierTransformBatch &operator=(const FourierTransformBatch &) = delete;
  ~FourierTransformBatch();

  // Plans the forward and the backward batch from `input` to `output`
  // (distinct arrays) without reading or writing them; estimated, as
  // FourierTransform2d's plans are, so one shape always gets one plan. Any
  // thread may plan. false if FFTW gives no plan.
  bool plan(int length, int count, int stride, int distance, Complex *input, Complex *output);
  // The same with a layout of its own for each side: value k of transform t
  // at k * inStride + t * inDistance of the input and k * outStride +
  // t * outDistance of the output.
  bool plan(int length, int count, int inStride, int inDistance, int outStride, int outDistance,
            Complex *input, Complex *output);
  // The backward batch alone, for a caller that never transforms forward
  // (half the planning time; forward must not be called then). The plan is
  // the one plan() makes for the backward direction.
  bool planBackward(int length, int count, int stride, int distance, Complex *input,
                    Complex *output);

  // Unnormalised, from `input` (whose values are lost) to `output`, two
  // arrays that do not overlap and are aligned like the planning ones (the
  // same remainders modulo kTransformAlignment). Safe to call from several
  // threads at once on separate arrays.
  void forward(Complex *input, Complex *output) const;
  void backward(Complex *input, Complex *output) const;

private:
  fftw_plan_s *forward_ = nullptr;
  fftw_plan_s *backward_ = nullptr;
};

// The smallest even size >= n whose prime factors are 2, 3, 5 and 7, the
// sizes that FFTW transforms fastest.
int fastTransformSize(int n);

// The smallest size >= n of the form 2^a times 1, 5 or 7 (a >= 2), the
// sizes whose one-dimensional transforms FFTW's estimated plans make
// fastest: a power-of-two radix with at most one small odd factor, where
// other sizes with factors 2, 3, 5 and 7 get slower codelets
// (docs/kernel_notes.md).
int fastBatchTransformSize(int n);

// A row stride of at least `columns` values, a whole number of alignment
// blocks, that is not a multiple of a large power of two: rows a power of
// two apart map onto the same cache sets, which slows the transforms down
// the columns several times over.
int transformRowStride(int columns);

} // namespace tavrel

#endif
