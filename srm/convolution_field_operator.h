// The field operator evaluated as two-dimensional convolutions. On the
// regular scan grid the kernel of a cell and a scan point depends on their
// offset only, up to the rounding of the cell positions to single
// precision, so each product of a pass is a convolution of the source or
// field components with one kernel. The convolutions are evaluated with
// FFTs of the grid zero-padded to twice its size (the block-Toeplitz matrix
// embedded in a circulant one), O(N log N) per pass instead of N^2 kernel
// evaluations.
//
// The cells sit at the scan coordinates rounded to single precision, off
// the regular grid by a per-column offset e and a per-row offset f. The
// operator takes them in to first order, kernel(D - (e, f)) = kernel(D)
// - e dK/dx(D) - f dK/dy(D), which costs two more convolutions per product
// and leaves a relative error of order (e |grad K| / |K|)^2, about 1e-11 for
// scans of up to a few hundred samples a side at tens of gigahertz.
#ifndef TAVREL_SRM_CONVOLUTION_FIELD_OPERATOR_H
#define TAVREL_SRM_CONVOLUTION_FIELD_OPERATOR_H

#include "allocation.h"
#include "field_operator.h"
#include "fourier_transform.h"

#include <cstddef>
#include <cstdint>

namespace tavrel {
namespace srm {

class ConvolutionFieldOperator : public FieldOperator {
public:
  // Allocates the kernel spectra, the transform buffers and the plans for a
  // countX x countY grid; nothing is evaluated yet. The object is usable
  // only if allocated() holds: a caller allocates it with its other work
  // arrays and reports a failure before anything is written.
  ConvolutionFieldOperator(std::uint16_t countX, std::uint16_t countY);

  bool allocated() const { return allocated_; }

  // Evaluates the kernel and its spectra, once per map. The geometry must
  // have the counts given at construction and the layout of the map: scan
  // points on a regular grid in one plane, cells at their feet in z = 0
  // rounded to single precision, one common cell area, tangents x and y.
  // false (nothing evaluated) for any other layout. A geometry with a value
  // that is not finite makes every product not a number, as it does every
  // pair of a pair-by-pair evaluation.
  bool setGeometry(const OperatorGeometry &geometry);

  void applyAdjoint(FieldVector w, SourceVector adjoint) override;
  void applyForwardAndAdjoint(SourceVector v, FieldVector w, FieldVector forward,
                              SourceVector adjoint) override;
  void applyAdjointPair(FieldVector w, FieldVector w2, SourceVector adjoint,
                        SourceVector adjoint2) override;

  // Transform size along x and y, for the benchmarks.
  int transformColumns() const { return columns_; }
  int transformRows() const { return rows_; }

private:
  // A kernel and its derivatives along x and y, at the regular offsets.
  static constexpr int kKernelCount = 3;
  // Buffers for the largest pass, the two adjoints of applyAdjointPair with
  // six transforms each.
  static constexpr int kBufferCount = 12;

  struct ForwardProduct;
  struct AdjointProduct;
  void run(const ForwardProduct *forward, const AdjointProduct *adjoints,
           int adjointCount);
  void fill(Complex *buffer, const Complex *values, int modulation) const;

  int countX_, countY_;
  int columns_, rows_;   // transform size
  int rowStride_;        // values from one row of a buffer to the next
  std::size_t bins_;     // columns_ * rows_, the transform's length
  std::size_t stride_;   // rows_ * rowStride_, the values of one buffer
  bool allocated_ = false;
  bool notFinite_ = false;
  WorkArray<Complex> storage_;
  WorkArray<double> offsetX_; // cellX - scanX per column
  WorkArray<double> offsetY_; // cellY - scanY per row
  Complex *spectrum_[kKernelCount] = {};
  Complex *buffer_[kBufferCount] = {};
  FourierTransform2d transform_;
};

} // namespace srm
} // namespace tavrel

#endif
