// A field operator whose every entry is a convolution with a kernel of its
// own: field component c at a scan point P is Sum over cells s and source
// components o of h_co(P - s) v_o(s), for a 2 x 2 matrix of kernels given
// by an evaluator (e.g. the exact response of a mounted probe to a unit
// source cell). The sources may lie on a grid finer than the scan's by a
// whole number along each axis: cells (ix, iy) at ix stepX / divisorX,
// iy stepY / divisorY from the first scan point, (countX - 1) divisorX + 1 by
// (countY - 1) divisorY + 1 of them, so that every scan point has a cell at
// its foot. A forward product is the convolution on the fine grid followed
// by decimation to the scan points; the adjoint is zero insertion followed
// by the correlation. Both use two-dimensional FFTs of the fine grid
// zero-padded to at least 2 count - 1 points a side.
//
// Unlike ConvolutionFieldOperator (the operator of libtavrel_srm, whose
// kernel is fixed and whose rounding it keeps), this one evaluates any
// kernel matrix; it is used by the field library's probe-corrected
// reconstruction. Threads: the passes run on the operator's thread count,
// each two-dimensional transform on one thread, the kernel products split
// by bins; every value is formed by the same operations whatever the thread
// count. Passes of one operator must not overlap; separate operators may.
#ifndef TAVREL_KERNEL_MATRIX_CONVOLUTION_H
#define TAVREL_KERNEL_MATRIX_CONVOLUTION_H

#include "common/allocation.h"
#include "kernels/field_operator.h"
#include "kernels/fourier_transform.h"

#include <cstddef>
#include <cstdint>

namespace tavrel {

// Fills kernel[c][o], the response of field component c (0 = x, 1 = y) at
// a scan point to a unit source component o (0 = x, 1 = y) of the cell at
// offset (dx, dy) metres (scan point minus cell, in the plane). Called from
// several threads at once: it must be a pure function of its arguments and
// of a context that it only reads.
using KernelMatrixEvaluator = void (*)(const void *context, double dx, double dy,
                                       Complex kernel[2][2]);

class KernelMatrixConvolution : public FieldOperator {
public:
  // Allocates the kernel spectra, the buffers and the plans for a countX x
  // countY scan (counts 2 ... 2^20) with sources finer by divisorX and
  // divisorY (1 ... 64). Usable only if allocated() holds.
  KernelMatrixConvolution(std::int64_t countX, std::int64_t countY, int divisorX, int divisorY,
                          int threads);

  bool allocated() const { return allocated_; }

  // Cells of the source grid along x and y, and in all.
  std::int64_t sourceCountX() const { return sourceX_; }
  std::int64_t sourceCountY() const { return sourceY_; }
  std::size_t sourceCount() const {
    return static_cast<std::size_t>(sourceX_) * static_cast<std::size_t>(sourceY_);
  }

  // Evaluates the kernels at every offset of the source grid of steps
  // sourceStepX, sourceStepY (metres) and their spectra. A kernel value that
  // is not finite makes every product not a number.
  void setKernels(double sourceStepX, double sourceStepY, KernelMatrixEvaluator evaluate,
                  const void *context);

  // v: sourceCount() values per component (x fastest); forward and w:
  // countX * countY values per component.
  void applyForward(SourceVector v, FieldVector forward) override;
  void applyAdjoint(FieldVector w, SourceVector adjoint) override;

private:
  std::size_t at(int row, int column) const {
    return static_cast<std::size_t>(row) * rowStride_ + static_cast<std::size_t>(column);
  }

  int countX_ = 0, countY_ = 0;
  int divisorX_ = 1, divisorY_ = 1;
  int sourceX_ = 0, sourceY_ = 0;
  int rows_ = 0, columns_ = 0, rowStride_ = 0;
  std::size_t stride_ = 0; // values of one buffer
  int threads_ = 1;
  bool allocated_ = false;
  bool notFinite_ = false;
  WorkArray<Complex> storage_;
  Complex *spectrum_[2][2] = {};
  Complex *buffer_[2] = {};
  FourierTransform2d transform_;
};

} // namespace tavrel

#endif
