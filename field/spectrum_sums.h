// The sums at the heart of every far-field result: for wave components
// (kx, ky), the sums over the scan grid of two complex sample arrays times
// exp(j (kx x + ky y)).
#ifndef TAVREL_FIELD_SPECTRUM_SUMS_H
#define TAVREL_FIELD_SPECTRUM_SUMS_H

#include "allocation.h"
#include "scan_grid.h"
#include "session.h"

#include <cstddef>

namespace tavrel {
namespace field {

using tavrel::Complex;

// Work storage of one evaluation for a grid and a thread count; allocated
// before anything is written, usable if allocated().
class SpectrumSums {
public:
  SpectrumSums(const ScanGrid &grid, int threadCount);
  bool allocated() const { return static_cast<bool>(tables_); }

  // sum1[i] and sum2[i] = sum over the samples (ix, iy) of samples1 and
  // samples2 [iy * countX + ix] times exp(j (kx[i] x_ix + ky[i] y_iy)), for
  // i < count. Parallel over the wave components, each on one thread, so the
  // result does not depend on the thread count.
  void evaluate(const Complex *samples1, const Complex *samples2,
                const double *kx, const double *ky, std::size_t count,
                Complex *sum1, Complex *sum2) const;

private:
  ScanGrid grid_;
  int threadCount_;
  WorkArray<Complex> tables_; // countX + countY phase factors per thread
};

} // namespace field
} // namespace tavrel

#endif
