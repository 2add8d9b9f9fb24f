// The linear operator A from the equivalent sources of the cells to the x
// and y components of the field at the scan points, and the interface of its
// passes that the reconstruction calls. Implementations differ in how they
// evaluate the sums, not in what they compute.
#ifndef TAVREL_SRM_FIELD_OPERATOR_H
#define TAVREL_SRM_FIELD_OPERATOR_H

#include "session.h"

#include <cstddef>
#include <cstdint>

namespace tavrel {
namespace srm {

using tavrel::Complex;

// Amplitudes of the sources along tangent1 and tangent2, N entries each.
struct SourceVector {
  Complex *component1;
  Complex *component2;
};

// Field components along x and y at the scan points, N entries each.
struct FieldVector {
  Complex *x;
  Complex *y;
};

// Read only during the passes; the arrays are owned by the driver and the
// session.
struct OperatorGeometry {
  std::size_t count; // N: cells and scan points
  std::uint16_t countX, countY;
  const double *scanX, *scanY, *scanZ;
  const float *cellX, *cellY, *cellZ, *cellArea;
  // x, y and z component arrays of the unit vectors of every cell.
  const double *tangent1[3], *tangent2[3];
  double wavenumber, inverseFourPi;
};

// Each pass adds into outputs that the caller has set to zero, and returns
// when every thread has finished.
class FieldOperator {
public:
  virtual ~FieldOperator() = default;
  // adjoint += A^H w
  virtual void applyAdjoint(FieldVector w, SourceVector adjoint) = 0;
  // forward += A v, adjoint += A^H w
  virtual void applyForwardAndAdjoint(SourceVector v, FieldVector w,
                                      FieldVector forward,
                                      SourceVector adjoint) = 0;
  // adjoint += A^H w, adjoint2 += A^H w2
  virtual void applyAdjointPair(FieldVector w, FieldVector w2,
                                SourceVector adjoint,
                                SourceVector adjoint2) = 0;
};

} // namespace srm
} // namespace tavrel

#endif
