#include "literal_field_operator.h"

#include <cstdint>

namespace tavrel {
namespace srm {
namespace {

// Private sums of one cell's adjoint components, formed in point order and
// added once into the cell's zeroed output entries. The x and y terms of a
// point are added together before they join the sum.
struct AdjointSum {
  double re1 = 0.0, im1 = 0.0, re2 = 0.0, im2 = 0.0;

  void add(const PairEntries &a, Complex wx, Complex wy) {
    re1 += (a.ax1.real() * wx.real() + a.ax1.imag() * wx.imag()) +
           (a.ay1.real() * wy.real() + a.ay1.imag() * wy.imag());
    im1 += (a.ax1.real() * wx.imag() - a.ax1.imag() * wx.real()) +
           (a.ay1.real() * wy.imag() - a.ay1.imag() * wy.real());
    re2 += (a.ax2.real() * wx.real() + a.ax2.imag() * wx.imag()) +
           (a.ay2.real() * wy.real() + a.ay2.imag() * wy.imag());
    im2 += (a.ax2.real() * wx.imag() - a.ax2.imag() * wx.real()) +
           (a.ay2.real() * wy.imag() - a.ay2.imag() * wy.real());
  }

  void storeInto(SourceVector adjoint, std::size_t m) const {
    adjoint.component1[m] += Complex(re1, im1);
    adjoint.component2[m] += Complex(re2, im2);
  }
};

} // namespace

// Every scan point sums its forward products in cell order on one thread, so
// the result does not depend on the thread count or on timing: an
// ill-conditioned scan would otherwise stop at a different iteration from
// run to run. This costs one more kernel evaluation per pair than a single
// sweep shared with the adjoint.
void LiteralFieldOperator::applyForward(SourceVector v, FieldVector forward) {
  const std::int64_t count = static_cast<std::int64_t>(geometry_.count);
#pragma omp parallel for schedule(static)
  for (std::int64_t point = 0; point < count; ++point) {
    const std::size_t n = static_cast<std::size_t>(point);
    double xRe = forward.x[n].real(), xIm = forward.x[n].imag();
    double yRe = forward.y[n].real(), yIm = forward.y[n].imag();
    for (std::size_t m = 0; m < geometry_.count; ++m) {
      const PairEntries a = pairEntries(geometry_, n, m);
      const Complex v1 = v.component1[m];
      const Complex v2 = v.component2[m];
      xRe += (a.ax1.real() * v1.real() - a.ax1.imag() * v1.imag()) +
             (a.ax2.real() * v2.real() - a.ax2.imag() * v2.imag());
      xIm += (a.ax1.real() * v1.imag() + a.ax1.imag() * v1.real()) +
             (a.ax2.real() * v2.imag() + a.ax2.imag() * v2.real());
      yRe += (a.ay1.real() * v1.real() - a.ay1.imag() * v1.imag()) +
             (a.ay2.real() * v2.real() - a.ay2.imag() * v2.imag());
      yIm += (a.ay1.real() * v1.imag() + a.ay1.imag() * v1.real()) +
             (a.ay2.real() * v2.imag() + a.ay2.imag() * v2.real());
    }
    forward.x[n] = Complex(xRe, xIm);
    forward.y[n] = Complex(yRe, yIm);
  }
}

void LiteralFieldOperator::applyAdjoint(FieldVector w, SourceVector adjoint) {
  const std::int64_t count = static_cast<std::int64_t>(geometry_.count);
#pragma omp parallel for schedule(static)
  for (std::int64_t cell = 0; cell < count; ++cell) {
    const std::size_t m = static_cast<std::size_t>(cell);
    AdjointSum sum;
    for (std::size_t n = 0; n < geometry_.count; ++n)
      sum.add(pairEntries(geometry_, n, m), w.x[n], w.y[n]);
    sum.storeInto(adjoint, m);
  }
}

void LiteralFieldOperator::applyForwardAndAdjoint(SourceVector v, FieldVector w,
                                                  FieldVector forward, SourceVector adjoint) {
  applyForward(v, forward);
  applyAdjoint(w, adjoint);
}

void LiteralFieldOperator::applyAdjointPair(FieldVector w, FieldVector w2, SourceVector adjoint,
                                            SourceVector adjoint2) {
  const std::int64_t count = static_cast<std::int64_t>(geometry_.count);
#pragma omp parallel for schedule(static)
  for (std::int64_t cell = 0; cell < count; ++cell) {
    const std::size_t m = static_cast<std::size_t>(cell);
    AdjointSum sum, sum2;
    for (std::size_t n = 0; n < geometry_.count; ++n) {
      const PairEntries a = pairEntries(geometry_, n, m);
      sum.add(a, w.x[n], w.y[n]);
      sum2.add(a, w2.x[n], w2.y[n]);
    }
    sum.storeInto(adjoint, m);
    sum2.storeInto(adjoint2, m);
  }
}

} // namespace srm
} // namespace tavrel
