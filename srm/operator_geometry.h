// The scan points and source cells of a reconstruction as per-element
// arrays, the description that the pair-by-pair evaluation of the field
// operator and the projection of the sources read. The operator interface
// itself is kernels/field_operator.h.
#ifndef TAVREL_SRM_OPERATOR_GEOMETRY_H
#define TAVREL_SRM_OPERATOR_GEOMETRY_H

#include "kernels/field_operator.h"
#include "common/complex.h"

#include <cstddef>
#include <cstdint>

namespace tavrel {
namespace srm {

using tavrel::Complex;
using tavrel::FieldOperator;
using tavrel::FieldVector;
using tavrel::SourceVector;

// Read only during the passes; the arrays are owned by the caller and the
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

} // namespace srm
} // namespace tavrel

#endif
