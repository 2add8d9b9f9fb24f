// The field operator evaluated pair by pair: every pass visits all N x N
// pairs of cell and scan point and evaluates the kernel of each pair from the
// geometry. It is the reference that faster evaluations are checked against.
#ifndef TAVREL_SRM_LITERAL_FIELD_OPERATOR_H
#define TAVREL_SRM_LITERAL_FIELD_OPERATOR_H

#include "srm/operator_geometry.h"

#include <cmath>
#include <cstddef>

namespace tavrel {
namespace srm {

// The four matrix entries of one pair of scan point and cell: the x and y
// field components at the point due to unit sources along tangent1 (1) and
// tangent2 (2) of the cell.
struct PairEntries {
  Complex ax1, ax2, ay1, ay2;
};

// Kernel of scan point n and cell m: the x and y components of the curl of
// the cell's free-space vector potential, G (t x d) / (4 pi) with
// G = area e^(-jkR) (1 + jkR) / R^3. The cell's single-precision position
// and area are widened on every use, as everywhere the cells are read.
inline PairEntries pairEntries(const OperatorGeometry &geometry, std::size_t n, std::size_t m) {
  const double dx = geometry.scanX[n] - static_cast<double>(geometry.cellX[m]);
  const double dy = geometry.scanY[n] - static_cast<double>(geometry.cellY[m]);
  const double dz = geometry.scanZ[n] - static_cast<double>(geometry.cellZ[m]);
  const double r = std::sqrt(dx * dx + dy * dy + dz * dz);

  const double k = geometry.wavenumber;
  const double area = static_cast<double>(geometry.cellArea[m]);
  const double c = area * std::cos((-k) * r);
  const double s = area * std::sin((-k) * r);
  const double p = 1.0 / (r * r * r);
  const double q = k / (r * r);
  const double gRe = p * c - q * s;
  const double gIm = q * c + p * s;

  const double *const *t1 = geometry.tangent1;
  const double *const *t2 = geometry.tangent2;
  const double w = geometry.inverseFourPi;
  const double gx1 = (t1[1][m] * dz - t1[2][m] * dy) * w;
  const double gx2 = (t2[1][m] * dz - t2[2][m] * dy) * w;
  const double gy1 = (t1[2][m] * dx - t1[0][m] * dz) * w;
  const double gy2 = (t2[2][m] * dx - t2[0][m] * dz) * w;

  return PairEntries{Complex(gRe * gx1, gIm * gx1), Complex(gRe * gx2, gIm * gx2),
                     Complex(gRe * gy1, gIm * gy1), Complex(gRe * gy2, gIm * gy2)};
}

class LiteralFieldOperator : public FieldOperator {
public:
  explicit LiteralFieldOperator(const OperatorGeometry &geometry) : geometry_(geometry) {}

  void applyForward(SourceVector v, FieldVector forward) override;
  void applyAdjoint(FieldVector w, SourceVector adjoint) override;
  void applyForwardAndAdjoint(SourceVector v, FieldVector w, FieldVector forward,
                              SourceVector adjoint) override;
  void applyAdjointPair(FieldVector w, FieldVector w2, SourceVector adjoint,
                        SourceVector adjoint2) override;

private:
  OperatorGeometry geometry_;
};

} // namespace srm
} // namespace tavrel

#endif
