#include "field/sheet_reconstruction.h"

#include "common/allocation.h"
#include "kernels/cgls.h"
#include "kernels/convolution_field_operator.h"
#include "field/initial_sources.h"
#include "kernels/kernel_matrix_convolution.h"
#include "field/probe_kernel.h"
#include "tavrel_field.h"

#include <algorithm>
#include <cmath>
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
  // The solver's residuals are relative to the data it is given; started
  // from sources of their own it fits what they leave, and `scale` (that
  // remainder's norm over the data's) turns its figures into the data's.
  double scale = 1.0;

  void add(double residual) {
    if (failed)
      return;
    residual *= scale;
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

// TAVREL_FIELD_RULE_NO_LONGER_FALLS (and with the discrepancy rule): the
// residual of iteration i against that of iteration i - kFallWindow, both
// in the log (which has every iteration's, the current one included).
constexpr int kFallWindow = 5;
constexpr double kFallFraction = 1e-3;
// The relative residual (percent) at which those rules call the fit done.
constexpr double kFloorPercent = 1e-3;

bool noLongerFalls(void *context, int i, double residual) {
  const ResidualLog &log = *static_cast<const ResidualLog *>(context);
  if (i < kFallWindow || log.failed || log.count <= static_cast<std::size_t>(i))
    return false;
  return residual * log.scale >
         (1.0 - kFallFraction) * log.values[static_cast<std::size_t>(i - kFallWindow)];
}

double squaredSum(const Complex *values, std::size_t n) {
  double sum = 0.0;
  for (std::size_t j = 0; j < n; ++j)
    sum += std::norm(values[j]);
  return sum;
}

} // namespace

int sourceDivisorFor(const ScanGrid &grid, double wavenumber, int option) {
  if (option >= 1)
    return option;
  // The smallest q with step / q <= lambda / 2 on both axes.
  const double half = 3.141592653589793 / wavenumber;
  const double most = std::fmax(grid.stepX, grid.stepY) / half;
  int q = 1;
  while (q < TAVREL_FIELD_MOST_SOURCE_DIVISOR && most > q * (1.0 + 1e-12))
    ++q;
  return q;
}

ScanGrid sheetGridOf(const ScanGrid &grid, int divisor) {
  if (divisor <= 1)
    return grid;
  ScanGrid sheet = grid;
  sheet.countX = (grid.countX - 1) * divisor + 1;
  sheet.countY = (grid.countY - 1) * divisor + 1;
  sheet.stepX = grid.stepX / divisor;
  sheet.stepY = grid.stepY / divisor;
  return sheet;
}

std::int32_t reconstructSheet(const ScanGrid &grid, double wavenumber, const Complex *ex,
                              const Complex *ey, const FieldOptions &options,
                              const ProbeModel *probeX, const ProbeModel *probeY, int divisor,
                              const SourceRegion &region, ExecutionResults &results) {
  const std::size_t n = grid.sampleCount();
  const ScanGrid sheet = sheetGridOf(grid, divisor);
  const std::size_t cells = sheet.sampleCount();
  const CellWindow window = cellWindowOf(sheet, region);
  if (window.empty())
    return TAVREL_FIELD_ERROR_REGION;
  // The sources x become the results; p and s (cells), r and q (samples)
  // are work.
  WorkArray<Complex> sourceX(cells), sourceY(cells);
  WorkArray<Complex> work[8];
  for (int a = 0; a < 8; ++a)
    work[a] = WorkArray<Complex>(a < 4 ? cells : n);
  // A pass gives each of its few transforms to one thread whole, so more
  // than four threads only wait; small grids get fewer.
  const int operatorThreads = std::min(4, threadsForWork(options, 64.0 * static_cast<double>(n)));
  const bool probed = probeX != nullptr && probeY != nullptr;
  // With cells at the samples' feet and no probe the operator of
  // libtavrel_srm (its rounding kept); otherwise the kernel matrix of the
  // mounted probe (the ideal one if none) on the source grid.
  const bool general = probed || divisor > 1;
  ConvolutionFieldOperator plainOperator(general ? 0 : grid.countX, general ? 0 : grid.countY,
                                         false, operatorThreads);
  KernelMatrixConvolution probeOperator(general ? grid.countX : 0, general ? grid.countY : 0,
                                        divisor, divisor, std::min(2, operatorThreads));
  // The ideal probe: a unit x-directed electric dipole at the reference point.
  ProbeElement ideal{{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
  const ProbeModel idealModel{&ideal, 1};
  if (general && !probed) {
    probeX = &idealModel;
    probeY = &idealModel;
  }
  WorkArray<ProbeElement> mountedX, mountedY;
  if (general) {
    mountedX = WorkArray<ProbeElement>(probeX->count);
    mountedY = WorkArray<ProbeElement>(probeY->count);
  }
  bool allocated =
      sourceX && sourceY &&
      (general ? probeOperator.allocated() && mountedX && mountedY : plainOperator.allocated());
  for (const WorkArray<Complex> &a : work)
    allocated = allocated && a;
  if (!allocated)
    return TAVREL_FIELD_ERROR_ALLOCATION;

  FieldOperator *fieldOperator = &plainOperator;
  if (general) {
    mountProbe(*probeX, ProbeChannel::X, mountedX.get());
    mountProbe(*probeY, ProbeChannel::Y, mountedY.get());
    ProbeKernelContext context;
    context.mounted[0] = mountedX.get();
    context.mounted[1] = mountedY.get();
    context.count[0] = probeX->count;
    context.count[1] = probeY->count;
    context.wavenumber = wavenumber;
    context.height = grid.scanDistance;
    context.cellArea = sheet.stepX * sheet.stepY;
    probeOperator.setKernels(sheet.stepX, sheet.stepY, probeKernel, &context);
    fieldOperator = &probeOperator;
  } else {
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
    if (!plainOperator.setGrid(convolution))
      return TAVREL_FIELD_ERROR_INTERNAL;
  }
  // Without a region, or with one that holds every cell, the operator as
  // it is (its results bit for bit).
  const bool confined = !window.whole(sheet);
  ConfinedFieldOperator confinedOperator(*fieldOperator, confined ? sheet : ScanGrid(), window);
  if (confined) {
    if (!confinedOperator.allocated())
      return TAVREL_FIELD_ERROR_ALLOCATION;
    fieldOperator = &confinedOperator;
  }

  const CglsVectors vectors{{sourceX.get(), sourceY.get()},
                            {work[0].get(), work[1].get()},
                            {work[2].get(), work[3].get()},
                            {work[4].get(), work[5].get()},
                            {work[6].get(), work[7].get()}};
  ResidualLog log;
  CglsOptions cgls;
  cgls.maximumIterations = static_cast<int>(options.maximumIterations);
  cgls.progress = logResidual;
  cgls.progressContext = &log;
  // The residual target that stops the run, and what reaching it means.
  std::int32_t targetReason = TAVREL_FIELD_STOP_RESIDUAL_TARGET;
  if (options.stoppingRule == TAVREL_FIELD_RULE_SPECIFIED) {
    cgls.residualTarget = options.residualTarget;
    cgls.stagnationLimit = options.stagnationLimit;
  } else {
    cgls.residualTarget = kFloorPercent;
    cgls.stagnationLimit = -1.0;
    cgls.stopTest = noLongerFalls;
    cgls.stopContext = &log;
    if (options.stoppingRule == TAVREL_FIELD_RULE_DISCREPANCY) {
      const double measured = std::sqrt(squaredSum(ex, n) + squaredSum(ey, n));
      const double discrepancy =
          100.0 * options.noiseLevel * std::sqrt(2.0 * static_cast<double>(n)) / measured;
      if (discrepancy > cgls.residualTarget) {
        cgls.residualTarget = discrepancy;
        targetReason = TAVREL_FIELD_STOP_DISCREPANCY;
      }
    }
  }
  // The solver reads the measured field only.
  FieldVector measured{const_cast<Complex *>(ex), const_cast<Complex *>(ey)};
  // Started from the aperture field x0, CGLS fits the remainder b - A x0
  // from zero and x0 is added after; its targets, given for b, are scaled
  // to the remainder.
  const bool started = options.initialSources == TAVREL_FIELD_START_APERTURE_FIELD;
  WorkArray<Complex> startX, startY, remainderX, remainderY;
  if (started) {
    startX = WorkArray<Complex>(cells);
    startY = WorkArray<Complex>(cells);
    remainderX = WorkArray<Complex>(n);
    remainderY = WorkArray<Complex>(n);
    if (!startX || !startY || !remainderX || !remainderY)
      return TAVREL_FIELD_ERROR_ALLOCATION;
    const std::int32_t status = apertureSources(
        grid, wavenumber, ex, ey, divisor, sheet, window,
        threadsForWork(options, 16.0 * static_cast<double>(cells)), startX.get(), startY.get());
    if (status != TAVREL_FIELD_SUCCESS)
      return status;
    for (std::size_t j = 0; j < n; ++j) {
      remainderX[j] = Complex(0.0, 0.0);
      remainderY[j] = Complex(0.0, 0.0);
    }
    fieldOperator->applyForward(SourceVector{startX.get(), startY.get()},
                                FieldVector{remainderX.get(), remainderY.get()});
    for (std::size_t j = 0; j < n; ++j) {
      remainderX[j] = ex[j] - remainderX[j];
      remainderY[j] = ey[j] - remainderY[j];
    }
    const double data = squaredSum(ex, n) + squaredSum(ey, n);
    const double rest = squaredSum(remainderX.get(), n) + squaredSum(remainderY.get(), n);
    if (data > 0.0 && rest > 0.0) {
      log.scale = std::sqrt(rest / data);
      cgls.residualTarget /= log.scale;
      if (cgls.stagnationLimit > 0.0)
        cgls.stagnationLimit /= log.scale;
    }
    measured = FieldVector{remainderX.get(), remainderY.get()};
  }
  const CglsResult solved = solveCgls(*fieldOperator, measured, cells, n, vectors, cgls);
  if (log.failed)
    return TAVREL_FIELD_ERROR_ALLOCATION;
  if (started)
    for (std::size_t j = 0; j < cells; ++j) {
      sourceX[j] += startX[j];
      sourceY[j] += startY[j];
    }

  // The cells' tangents are x and y: the two amplitudes are the x and y
  // components of the sources.
  results.sheetGrid = sheet;
  results.sourceX = std::move(sourceX);
  results.sourceY = std::move(sourceY);
  results.iterationCount = solved.iterations;
  switch (solved.stop) {
  case CglsStop::kConverged:
    results.stopReason = targetReason;
    break;
  case CglsStop::kStagnated:
    results.stopReason = TAVREL_FIELD_STOP_STAGNATION;
    break;
  case CglsStop::kIterationCap:
    results.stopReason = TAVREL_FIELD_STOP_ITERATION_CAP;
    break;
  case CglsStop::kNotANumber:
    results.stopReason = TAVREL_FIELD_STOP_NOT_A_NUMBER;
    break;
  case CglsStop::kZeroGradient:
    results.stopReason = TAVREL_FIELD_STOP_ZERO_FIELD;
    break;
  case CglsStop::kStoppedByCaller:
    results.stopReason = TAVREL_FIELD_STOP_NO_LONGER_FALLS;
    break;
  }
  results.residualCount = log.count;
  results.residuals = std::move(log.values);
  return TAVREL_FIELD_SUCCESS;
}

} // namespace field
} // namespace tavrel
