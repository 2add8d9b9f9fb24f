// The record behind a tavrelFieldTransform handle: the scan, the options,
// the loaded near field and the results of the last execution. Every array
// comes from the allocation path and goes with the record.
#ifndef TAVREL_FIELD_FIELD_TRANSFORM_H
#define TAVREL_FIELD_FIELD_TRANSFORM_H

#include "common/allocation.h"
#include "field/field_options.h"
#include "kernels/planar_sum_plan.h"
#include "field/probe_correction.h"
#include "field/scan_grid.h"
#include "common/complex.h"
#include "field/source_region.h"
#include "kernels/nonuniform_fft_sum.h"
#include "tavrel_field.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tavrel {
namespace field {

using tavrel::Complex;

// What an execution leaves: the spectrum samples (see aperture_spectrum.h),
// the radiated power and, for source reconstruction, the sources and the
// residual of every iteration.
struct ExecutionResults {
  WorkArray<Complex> samples1, samples2;
  // On samples1 and samples2: their spectrum where the grid suits it, else
  // the plan.
  std::unique_ptr<srm::NonuniformFftSum> spectral;
  planar::SumPlan plan;
  double spectrumDistance = 0.0;
  double radiatedPower = 0.0;
  ScanGrid sheetGrid; // of the sources and spectrum samples (source reconstruction)
  WorkArray<Complex> sourceX, sourceY;
  std::int64_t iterationCount = 0;
  std::int32_t stopReason = 0; // TAVREL_FIELD_STOP_*
  WorkArray<double> residuals; // percent, one per iteration run
  std::size_t residualCount = 0;
};

} // namespace field
} // namespace tavrel

struct tavrelFieldTransformRecord {
  std::int32_t method = 0;
  tavrel::field::FieldOptions options;
  bool hasGrid = false;
  tavrel::field::ScanGrid grid;
  bool hasNearField = false;
  double frequency = 0.0;
  tavrel::WorkArray<tavrel::Complex> ex, ey; // the caller's near field, copied
  // The probes of the two channels (tavrelFieldSetProbe): no elements for
  // the ideal probe; probeY without elements takes probeX's.
  tavrel::WorkArray<tavrel::field::ProbeElement> probeX, probeY;
  std::size_t probeCountX = 0, probeCountY = 0;
  // Source reconstruction: the rectangle the sources are confined to
  // (tavrelFieldSetSourceRegion); unbounded by default.
  tavrel::field::SourceRegion sourceRegion;
  bool executed = false;
  tavrel::field::ExecutionResults results;
};

namespace tavrel {
namespace field {

// The live record of a handle this library issued (handle_registry.h);
// nullptr for any other handle, which is then never dereferenced.
tavrelFieldTransformRecord *recordOf(tavrelFieldTransform handle);

} // namespace field
} // namespace tavrel

#endif
