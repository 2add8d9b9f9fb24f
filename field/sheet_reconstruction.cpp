#include "sheet_reconstruction.h"

#include "allocation.h"
#include "cgls.h"
#include "convolution_field_operator.h"
#include "tavrel_field.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tavrel {
namespace field {
namespace {

// The residual of every iteration, kept as the solver reports it; grows by
// doubling, through the allocation path. A growth that fails is remembered
// and reported after the solve (the solver cannot be stopped from here).
struct ResidualLog {
  WorkArray<double> values;
  std::size_t count = 0;
  std::size_t capacity = 0;
  bool failed = false;

  void add(double residual) {
    if (failed)
      return;
    if (count == capacity) {
      const std::size_t grown = capacity == 0 ? 64 : 2 * capacity;
      WorkArray<double> larger(grown);
      if (!larger) {
        failed = true;
        return;
      }
      if (count > 0)
        std::memcpy(larger.get(), values.get(), count * sizeof(double));
      values = std::move(larger);
      capacity = grown;
    }
    values[count++] = residual;
  }
};

void logResidual(void *context, int, double residual, SourceVector) {
  static_cast<ResidualLog *>(context)->add(residual);
}

} // namespace

std::int32_t reconstructSheet(const ScanGrid &grid, double wavenumber,
                              const Complex *ex, const Complex *ey,
                              const FieldOptions &options,
                              ExecutionResults &results) {
  const std::size_t n = grid.sampleCount();
  // The sources x become the results; p, s, r and q are work.
  WorkArray<Complex> sourceX(n), sourceY(n);
  WorkArray<Complex> work[8];
  for (WorkArray<Complex> &a : work)
    a = WorkArray<Complex>(n);
  // A pass gives each of its few transforms to one thread whole, so more
  // than four threads only wait; small grids get fewer.
  const int operatorThreads =
      std::min(4, threadsForWork(options, 64.0 * static_cast<double>(n)));
  ConvolutionFieldOperator fieldOperator(grid.countX, grid.countY, false, operatorThreads);
  bool allocated = sourceX && sourceY && fieldOperator.allocated();
  for (const WorkArray<Complex> &a : work)
    allocated = allocated && a;
  if (!allocated)
    return TAVREL_FIELD_ERROR_ALLOCATION;

  ConvolutionGrid convolution;
  convolution.x.origin = grid.originX;
  convolution.x.step = grid.stepX;
  convolution.x.count = grid.countX;
  convolution.y.origin = grid.originY;
  convolution.y.step = grid.stepY;
  convolution.y.count = grid.countY;
  convolution.height = grid.scanDistance;
  convolution.wavenumber = wavenumber;
  convolution.cellArea = grid.stepX * grid.stepY;
  if (!fieldOperator.setGrid(convolution))
    return TAVREL_FIELD_ERROR_INTERNAL;

  const CglsVectors vectors{{sourceX.get(), sourceY.get()},
                            {work[0].get(), work[1].get()},
                            {work[2].get(), work[3].get()},
                            {work[4].get(), work[5].get()},
                            {work[6].get(), work[7].get()}};
  ResidualLog log;
  CglsOptions cgls;
  cgls.maximumIterations = static_cast<int>(options.maximumIterations);
  cgls.residualTarget = options.residualTarget;
  cgls.stagnationLimit = options.stagnationLimit;
  cgls.progress = logResidual;
  cgls.progressContext = &log;
  // The solver reads the measured field only.
  const FieldVector measured{const_cast<Complex *>(ex), const_cast<Complex *>(ey)};
  const CglsResult solved = solveCgls(fieldOperator, measured, n, n, vectors, cgls);
  if (log.failed)
    return TAVREL_FIELD_ERROR_ALLOCATION;

  // The cells' tangents are x and y: the two amplitudes are the x and y
  // components of the sources.
  results.sourceX = std::move(sourceX);
  results.sourceY = std::move(sourceY);
  results.iterationCount = solved.iterations;
  results.residualCount = log.count;
  results.residuals = std::move(log.values);
  return TAVREL_FIELD_SUCCESS;
}

} // namespace field
} // namespace tavrel
