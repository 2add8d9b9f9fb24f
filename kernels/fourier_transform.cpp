#include "kernels/fourier_transform.h"

#include <fftw3.h>

#include <climits>
#include <mutex>

namespace tavrel {
namespace {

// The planner of the library's private FFTW is not safe to enter from two
// threads at once; executing plans is. Every planner call and plan
// destruction of the library goes through this lock. It is process state,
// the standard exception: the planner it guards is itself process state of
// the library (its own copy of FFTW, fourier_transform.h), and only a lock
// as wide as that planner serialises it. Function-local, so that it exists
// before the first plan whatever the order of static initialisation.
std::mutex &plannerLock() {
  static std::mutex lock;
  return lock;
}

fftw_complex *asFftw(Complex *data) {
  // std::complex<double> has the layout of fftw_complex: real, imaginary.
  return reinterpret_cast<fftw_complex *>(data);
}

// Destroys a pair of plans under the planner lock.
void destroyPair(fftw_plan_s *forward, fftw_plan_s *backward) {
  if (forward == nullptr && backward == nullptr)
    return;
  std::lock_guard<std::mutex> guard(plannerLock());
  if (forward != nullptr)
    fftw_destroy_plan(forward);
  if (backward != nullptr)
    fftw_destroy_plan(backward);
}

// Plans the forward (unless forward is null) and the backward transform of
// one shape, from `input` to `output` (the same array for transforms in
// place).
bool planPair(int rank, const int *size, int count, const int *stored, int inStride, int inDistance,
              int outStride, int outDistance, Complex *input, Complex *output,
              fftw_plan_s **forward, fftw_plan_s **backward) {
  std::lock_guard<std::mutex> guard(plannerLock());
  // FFTW_ESTIMATE plans from the size alone and leaves the arrays alone;
  // no wisdom is imported or exported. FFTW_NO_BUFFERING keeps out the
  // solvers that allocate scratch buffers at every execution: executions
  // then allocate nothing, inside the parallel regions or elsewhere, and
  // only planning (in the caller's allocation step) can.
  const unsigned flags = FFTW_ESTIMATE | FFTW_NO_BUFFERING;
  if (forward != nullptr)
    *forward =
        fftw_plan_many_dft(rank, size, count, asFftw(input), stored, inStride, inDistance,
                           asFftw(output), stored, outStride, outDistance, FFTW_FORWARD, flags);
  *backward =
      fftw_plan_many_dft(rank, size, count, asFftw(input), stored, inStride, inDistance,
                         asFftw(output), stored, outStride, outDistance, FFTW_BACKWARD, flags);
  return (forward == nullptr || *forward != nullptr) && *backward != nullptr;
}

} // namespace

FourierTransform2d::~FourierTransform2d() { destroyPair(forward_, backward_); }

bool FourierTransform2d::plan(int rows, int columns, int rowStride, Complex *buffer) {
  const int size[2] = {rows, columns};
  const int stored[2] = {rows, rowStride};
  return planPair(2, size, 1, stored, 1, 0, 1, 0, buffer, buffer, &forward_, &backward_);
}

void FourierTransform2d::forward(Complex *data) const {
  fftw_execute_dft(forward_, asFftw(data), asFftw(data));
}

void FourierTransform2d::backward(Complex *data) const {
  fftw_execute_dft(backward_, asFftw(data), asFftw(data));
}

FourierTransformBatch::~FourierTransformBatch() { destroyPair(forward_, backward_); }

bool FourierTransformBatch::plan(int length, int count, int stride, int distance, Complex *input,
                                 Complex *output) {
  return plan(length, count, stride, distance, stride, distance, input, output);
}

bool FourierTransformBatch::plan(int length, int count, int inStride, int inDistance, int outStride,
                                 int outDistance, Complex *input, Complex *output) {
  // A batch planned again replaces its plans.
  destroyPair(forward_, backward_);
  forward_ = backward_ = nullptr;
  const int size[1] = {length};
  return planPair(1, size, count, nullptr, inStride, inDistance, outStride, outDistance, input,
                  output, &forward_, &backward_);
}

bool FourierTransformBatch::planBackward(int length, int count, int stride, int distance,
                                         Complex *input, Complex *output) {
  destroyPair(forward_, backward_);
  forward_ = backward_ = nullptr;
  const int size[1] = {length};
  return planPair(1, size, count, nullptr, stride, distance, stride, distance, input, output,
                  nullptr, &backward_);
}

void FourierTransformBatch::forward(Complex *input, Complex *output) const {
  fftw_execute_dft(forward_, asFftw(input), asFftw(output));
}

void FourierTransformBatch::backward(Complex *input, Complex *output) const {
  fftw_execute_dft(backward_, asFftw(input), asFftw(output));
}

int fastTransformSize(int n) {
  // Only even sizes: FFTW's plans for odd sizes are much slower than for
  // the even ones next to them (docs/kernel_notes.md).
  for (int size = n < 2 ? 2 : n + n % 2;; size += 2) {
    int rest = size;
    for (int factor : {2, 3, 5, 7})
      while (rest % factor == 0)
        rest /= factor;
    if (rest == 1)
      return size;
  }
}

int fastBatchTransformSize(int n) {
  int best = 0;
  for (int odd : {1, 5, 7}) {
    long long size = 4LL * odd;
    while (size < n)
      size *= 2;
    if (size <= INT_MAX && (best == 0 || size < best))
      best = static_cast<int>(size);
  }
  return best;
}

int transformRowStride(int columns) {
  // 4 values are one 64-byte block; 16 values apart from a multiple of 16
  // keeps the rows off the power-of-two strides.
  int stride = columns;
  while (stride % 16 != 4)
    ++stride;
  return stride;
}

} // namespace tavrel
