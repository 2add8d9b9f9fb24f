// Equivalent sources confined to the antenna's extent: the cells of a sheet
// that lie in a rectangle of the aperture plane, and the field operator of
// those cells alone.
//
// Why: a scan sampled coarser than half a wavelength cannot tell a beam
// from its alias (a direction whose transverse wavenumber differs by a
// multiple of 2 pi / step). CGLS from zero sources then picks the sources of
// least norm, which share the power between the two. Sources kept inside
// the antenna's extent radiate the alias into a part of the scan plane far
// from the antenna's footprint, where the data have no such field, so the
// confined fit puts the power into the right beam.
#ifndef TAVREL_FIELD_SOURCE_REGION_H
#define TAVREL_FIELD_SOURCE_REGION_H

#include "common/allocation.h"
#include "kernels/field_operator.h"
#include "field/scan_grid.h"

#include <cmath>
#include <cstdint>

namespace tavrel {
namespace field {

// A rectangle of the aperture plane, metres, edges included; infinite
// edges are the default (no confinement).
struct SourceRegion {
  double xMin = -INFINITY, xMax = INFINITY;
  double yMin = -INFINITY, yMax = INFINITY;

  bool confines() const {
    return std::isfinite(xMin) || std::isfinite(xMax) || std::isfinite(yMin) || std::isfinite(yMax);
  }
};

// The cells (ix, iy) with x0 <= ix <= x1, y0 <= iy <= y1 of a sheet grid.
struct CellWindow {
  std::int64_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;

  bool empty() const { return x1 < x0 || y1 < y0; }
  bool whole(const ScanGrid &sheet) const {
    return x0 == 0 && y0 == 0 && x1 == sheet.countX - 1 && y1 == sheet.countY - 1;
  }
};

// The cells of `sheet` whose centres lie in the region (an edge within a
// millionth of a step of a cell counts as through it, so that a region
// given by the samples' own coordinates keeps its edge cells).
CellWindow cellWindowOf(const ScanGrid &sheet, const SourceRegion &region);

// The operator of `inner` on the cells of the window only: sources outside
// it are read as zero and receive nothing from the adjoint, so that CGLS
// from zero keeps them zero. Holds three work pairs of a sheet's size (none
// for an empty sheet: an operator built but not used).
class ConfinedFieldOperator : public FieldOperator {
public:
  ConfinedFieldOperator(FieldOperator &inner, const ScanGrid &sheet, CellWindow window);
  bool allocated() const;

  void applyForward(SourceVector v, FieldVector forward) override;
  void applyAdjoint(FieldVector w, SourceVector adjoint) override;
  void applyForwardAndAdjoint(SourceVector v, FieldVector w, FieldVector forward,
                              SourceVector adjoint) override;
  void applyAdjointPair(FieldVector w, FieldVector w2, SourceVector adjoint,
                        SourceVector adjoint2) override;

private:
  // masked = v inside the window, zero outside.
  SourceVector masked(SourceVector v);
  SourceVector cleared(int pair);
  // adjoint += work inside the window.
  void addInside(SourceVector work, SourceVector adjoint) const;

  FieldOperator &inner_;
  std::int64_t countX_;
  CellWindow window_;
  std::size_t cells_;
  WorkArray<Complex> work_[6];
};

} // namespace field
} // namespace tavrel

#endif
