// Source reconstruction for the field library: the CGLS reconstruction of
// the x- and y-directed sources of the cells under a regular scan grid from
// the measured field, with the solver options of the transform.
#ifndef TAVREL_FIELD_SHEET_RECONSTRUCTION_H
#define TAVREL_FIELD_SHEET_RECONSTRUCTION_H

#include "field/field_options.h"
#include "field/field_transform.h"
#include "field/probe_correction.h"
#include "field/scan_grid.h"
#include "common/complex.h"
#include "field/source_region.h"

#include <cstdint>

namespace tavrel {
namespace field {

// The cells lie on the scan grid refined by `divisor` (sheetGridOf).
// Writes results.sheetGrid, results.sourceX/sourceY (allocated here, one
// value per cell each), the
// iteration count and the residual of every iteration (percent). With
// probeX and probeY (both or neither; null: the ideal probe) the field is
// their outputs and the operator the exact kernel of the mounted probes
// (probe_kernel.h), so that the sources explain the probe outputs.
// With TAVREL_FIELD_START_APERTURE_FIELD the solver starts from the
// aperture field's sources (initial_sources.h). Sources outside `region`
// are held at zero (source_region.h); the
// cells reported stay those of the whole sheet.
// TAVREL_FIELD_SUCCESS, or REGION (no cell in the region), ALLOCATION /
// INTERNAL with results untouched beyond what the caller discards.
std::int32_t reconstructSheet(const ScanGrid &grid, double wavenumber, const Complex *ex,
                              const Complex *ey, const FieldOptions &options,
                              const ProbeModel *probeX, const ProbeModel *probeY, int divisor,
                              const SourceRegion &region, ExecutionResults &results);

// The source divisor of TAVREL_FIELD_OPTION_SOURCE_DIVISOR's value `option`
// (0: the smallest that brings both steps to half a wavelength or less, at
// most TAVREL_FIELD_MOST_SOURCE_DIVISOR).
int sourceDivisorFor(const ScanGrid &grid, double wavenumber, int option);

// The grid of the cells for a divisor: the scan's origin and plane, steps
// divided by it, (count - 1) divisor + 1 cells a side; the scan grid itself
// for 1.
ScanGrid sheetGridOf(const ScanGrid &grid, int divisor);

} // namespace field
} // namespace tavrel

#endif
