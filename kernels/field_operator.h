// The linear operator A from equivalent sources (two complex components per
// cell) to the field (two complex components per point), as the CGLS solver
// and every implementation of it see it. Implementations differ in how they
// evaluate the sums, not in what they compute.
#ifndef TAVREL_FIELD_OPERATOR_H
#define TAVREL_FIELD_OPERATOR_H

#include "common/complex.h"

#include <cstddef>

namespace tavrel {

// Amplitudes of the sources along their two tangents, one entry per cell
// each.
struct SourceVector {
  Complex *component1;
  Complex *component2;
};

// Field components along x and y, one entry per point each.
struct FieldVector {
  Complex *x;
  Complex *y;
};

// Each pass adds into outputs that the caller has set (to zero, usually),
// and returns when every thread it started has finished. A pass reads its
// inputs only; inputs and outputs do not overlap.
class FieldOperator {
public:
  virtual ~FieldOperator() = default;
  // forward += A v
  virtual void applyForward(SourceVector v, FieldVector forward) = 0;
  // adjoint += A^H w
  virtual void applyAdjoint(FieldVector w, SourceVector adjoint) = 0;
  // Both products of one pass, where an implementation can share the work;
  // each result equals that of its own pass bit for bit.
  // forward += A v, adjoint += A^H w
  virtual void applyForwardAndAdjoint(SourceVector v, FieldVector w, FieldVector forward,
                                      SourceVector adjoint) {
    applyForward(v, forward);
    applyAdjoint(w, adjoint);
  }
  // adjoint += A^H w, adjoint2 += A^H w2
  virtual void applyAdjointPair(FieldVector w, FieldVector w2, SourceVector adjoint,
                                SourceVector adjoint2) {
    applyAdjoint(w, adjoint);
    applyAdjoint(w2, adjoint2);
  }
};

} // namespace tavrel

#endif
