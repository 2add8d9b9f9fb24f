#include "fourier_transform.h"

#include <fftw3.h>

#include <mutex>

namespace tavrel {
namespace {

// FFTW's planner keeps process-wide tables and is not safe to enter from two
// threads at once, while executing plans is. A lock of the library's own
// would serialise only the library's planner calls, not a host's; FFTW's
// planner hooks serialise them all. They are installed once, before the
// first plan of the process that comes through here; installing them again
// would only store the same two pointers.
void makePlannerThreadSafe() {
  static const bool installed = [] {
    fftw_make_planner_thread_safe();
    return true;
  }();
  static_cast<void>(installed);
}

// The library's planner calls also go through one lock of its own, so that
// they stay serialised among themselves even against a host that installs
// other planner hooks.
std::mutex &plannerLock() {
  static std::mutex lock;
  return lock;
}

fftw_complex *asFftw(Complex *data) {
  // std::complex<double> has the layout of fftw_complex: real, imaginary.
  return reinterpret_cast<fftw_complex *>(data);
}

} // namespace

FourierTransform2d::~FourierTransform2d() {
  if (forward_ == nullptr && backward_ == nullptr)
    return;
  // Plans exist only after plan(), which installed the hooks.
  std::lock_guard<std::mutex> guard(plannerLock());
  if (forward_ != nullptr)
    fftw_destroy_plan(forward_);
  if (backward_ != nullptr)
    fftw_destroy_plan(backward_);
}

bool FourierTransform2d::plan(int rows, int columns, int rowStride,
                              Complex *buffer) {
  makePlannerThreadSafe();
  std::lock_guard<std::mutex> guard(plannerLock());
  const int size[2] = {rows, columns};
  const int stored[2] = {rows, rowStride};
  // FFTW_ESTIMATE plans from the size alone and leaves the buffer alone;
  // no wisdom is imported or exported. FFTW_NO_BUFFERING keeps out the
  // solvers that allocate scratch buffers at every execution: executions
  // then allocate nothing, inside the parallel regions or elsewhere, and
  // only planning (in the caller's allocation step) can.
  const unsigned flags = FFTW_ESTIMATE | FFTW_NO_BUFFERING;
  forward_ = fftw_plan_many_dft(2, size, 1, asFftw(buffer), stored, 1, 0,
                                asFftw(buffer), stored, 1, 0, FFTW_FORWARD,
                                flags);
  backward_ = fftw_plan_many_dft(2, size, 1, asFftw(buffer), stored, 1, 0,
                                 asFftw(buffer), stored, 1, 0, FFTW_BACKWARD,
                                 flags);
  return forward_ != nullptr && backward_ != nullptr;
}

void FourierTransform2d::forward(Complex *data) const {
  fftw_execute_dft(forward_, asFftw(data), asFftw(data));
}

void FourierTransform2d::backward(Complex *data) const {
  fftw_execute_dft(backward_, asFftw(data), asFftw(data));
}

int fastTransformSize(int n) {
  // Odd sizes come out several times slower than the even ones next to
  // them (63 against 64).
  for (int size = n < 2 ? 2 : n + n % 2;; size += 2) {
    int rest = size;
    for (int factor : {2, 3, 5, 7})
      while (rest % factor == 0)
        rest /= factor;
    if (rest == 1)
      return size;
  }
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
