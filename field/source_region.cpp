/*
 * Restricts a field operator to the sheet cells inside a rectangle of the aperture plane.
 * cellWindowOf turns the region's edges into inclusive index ranges, and the operator wraps
 * another one. Forward calls pass on a copy of the sources zeroed outside the window; adjoint
 * calls collect the result in scratch arrays and add only the window's cells to the caller's. The
 * scratch arrays are shared by the calls, so one object must not run two calls at once.
 */
#include "field/source_region.h"

namespace tavrel {
namespace field {
namespace {

// The index range [first, last] of the cells origin + i step (i < count)
// within [low, high], with a tolerance of a millionth of a step.
void indexRange(double origin, double step, std::int64_t count, double low, double high,
                std::int64_t *first, std::int64_t *last) {
  // Rounding in the division may put an edge just past its own cell: a quotient of 3.0000000004
  // would round up to 4, but less the slack it gives 3.
  const double slack = 1e-6;
  const double a = std::ceil((low - origin) / step - slack);
  const double b = std::floor((high - origin) / step + slack);
  // The limits are compared as doubles before the casts, because infinite edges make a or b
  // infinite and converting that to an integer is undefined. With 5 cells, a region beyond the
  // last gives first 5, last 4, and one before the first gives 0 and -1: both empty ranges.
  const double top = static_cast<double>(count - 1);
  *first = a <= 0.0 ? 0 : a > top ? count : static_cast<std::int64_t>(a);
  *last = b >= top ? count - 1 : b < 0.0 ? -1 : static_cast<std::int64_t>(b);
}

} // namespace

CellWindow cellWindowOf(const ScanGrid &sheet, const SourceRegion &region) {
  CellWindow w;
  indexRange(sheet.originX, sheet.stepX, sheet.countX, region.xMin, region.xMax, &w.x0, &w.x1);
  indexRange(sheet.originY, sheet.stepY, sheet.countY, region.yMin, region.yMax, &w.y0, &w.y1);
  return w;
}

ConfinedFieldOperator::ConfinedFieldOperator(FieldOperator &inner, const ScanGrid &sheet,
                                             CellWindow window)
    : inner_(inner), countX_(sheet.countX), window_(window), cells_(sheet.sampleCount()) {
  // An empty sheet (an operator not used) takes no memory.
  if (cells_ > 0)
    for (WorkArray<Complex> &a : work_)
      a = WorkArray<Complex>(cells_);
}

bool ConfinedFieldOperator::allocated() const {
  for (const WorkArray<Complex> &a : work_)
    if (!a)
      return false;
  return true;
}

SourceVector ConfinedFieldOperator::masked(SourceVector v) {
  // Pair 0 is kept for the masked input; the adjoints use pairs 1 and 2, so input and output of
  // one inner call never overlap.
  SourceVector out{work_[0].get(), work_[1].get()};
  for (std::size_t j = 0; j < cells_; ++j) {
    out.component1[j] = Complex(0.0, 0.0);
    out.component2[j] = Complex(0.0, 0.0);
  }
  for (std::int64_t iy = window_.y0; iy <= window_.y1; ++iy)
    for (std::int64_t ix = window_.x0; ix <= window_.x1; ++ix) {
      const std::size_t j = static_cast<std::size_t>(iy * countX_ + ix);
      out.component1[j] = v.component1[j];
      out.component2[j] = v.component2[j];
    }
  return out;
}

SourceVector ConfinedFieldOperator::cleared(int pair) {
  SourceVector out{work_[2 * pair].get(), work_[2 * pair + 1].get()};
  for (std::size_t j = 0; j < cells_; ++j) {
    out.component1[j] = Complex(0.0, 0.0);
    out.component2[j] = Complex(0.0, 0.0);
  }
  return out;
}

void ConfinedFieldOperator::addInside(SourceVector work, SourceVector adjoint) const {
  for (std::int64_t iy = window_.y0; iy <= window_.y1; ++iy)
    for (std::int64_t ix = window_.x0; ix <= window_.x1; ++ix) {
      const std::size_t j = static_cast<std::size_t>(iy * countX_ + ix);
      adjoint.component1[j] += work.component1[j];
      adjoint.component2[j] += work.component2[j];
    }
}

void ConfinedFieldOperator::applyForward(SourceVector v, FieldVector forward) {
  inner_.applyForward(masked(v), forward);
}

void ConfinedFieldOperator::applyAdjoint(FieldVector w, SourceVector adjoint) {
  // Cleared on each call, so that no sum from an earlier call reaches the caller through
  // addInside.
  const SourceVector work = cleared(1);
  inner_.applyAdjoint(w, work);
  addInside(work, adjoint);
}

void ConfinedFieldOperator::applyForwardAndAdjoint(SourceVector v, FieldVector w,
                                                   FieldVector forward, SourceVector adjoint) {
  const SourceVector input = masked(v);
  const SourceVector work = cleared(1);
  inner_.applyForwardAndAdjoint(input, w, forward, work);
  addInside(work, adjoint);
}

void ConfinedFieldOperator::applyAdjointPair(FieldVector w, FieldVector w2, SourceVector adjoint,
                                             SourceVector adjoint2) {
  const SourceVector work = cleared(1), work2 = cleared(2);
  inner_.applyAdjointPair(w, w2, work, work2);
  addInside(work, adjoint);
  addInside(work2, adjoint2);
}

} // namespace field
} // namespace tavrel
