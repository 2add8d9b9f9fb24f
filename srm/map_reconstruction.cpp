#include "srm/map_reconstruction.h"

#include "common/allocation.h"
#include "kernels/convolution_field_operator.h"
#include "srm/scan_geometry.h"
#include "srm/source_reconstruction.h"

namespace tavrel {
namespace srm {

std::int32_t reconstructMapSources(Session &s, double wavenumber, int threads, int *iterations) {
  const std::size_t n = s.sampleCount();
  WorkArray<Complex> nearField1(n);
  WorkArray<Complex> nearField2(n);
  // Coordinates of the columns and rows, then the cells' offsets from them.
  WorkArray<double> axes(2 * (static_cast<std::size_t>(s.countX) + s.countY));
  constexpr int kSolverArrayCount = 10;
  WorkArray<Complex> solver[kSolverArrayCount];
  for (WorkArray<Complex> &a : solver)
    a = WorkArray<Complex>(n);
  // The kernel spectra, transform buffers and plans of the field operator.
  ConvolutionFieldOperator fieldOperator(s.countX, s.countY, true, threads);
  bool allocated = nearField1 && nearField2 && axes && fieldOperator.allocated();
  for (const WorkArray<Complex> &a : solver)
    allocated = allocated && a;
  if (!allocated)
    return -1;

  convertNearField(s.amplitude1, s.phase1, n, nearField1.get(), threads);
  convertNearField(s.amplitude2, s.phase2, n, nearField2.get(), threads);
  double *x = axes.get();
  double *y = x + s.countX;
  double *offsetX = y + s.countY;
  double *offsetY = offsetX + s.countX;
  const ScanGrid grid = layOutScanGrid(s.countX, s.countY, s.stepX, s.stepY, s.scanDistance, x, y);

  // From here on the session's per-cell arrays are overwritten.
  s.sourcesValid = false;
  layOutCells(grid, s);
  // The map's own grid always fits the operator it was allocated for.
  if (!fieldOperator.setGrid(operatorGridOf(grid, wavenumber, offsetX, offsetY)))
    return -1;
  const CglsVectors vectors{{solver[0].get(), solver[1].get()},
                            {solver[2].get(), solver[3].get()},
                            {solver[4].get(), solver[5].get()},
                            {solver[6].get(), solver[7].get()},
                            {solver[8].get(), solver[9].get()}};
  const FieldVector measuredField{nearField1.get(), nearField2.get()};
  *iterations = reconstructSources(fieldOperator, measuredField, n, vectors, s, threads);
  // The solver has written its final sources; they stay valid even if the
  // far-field stage cannot get its work arrays.
  s.sourcesValid = true;
  return 0;
}

} // namespace srm
} // namespace tavrel
