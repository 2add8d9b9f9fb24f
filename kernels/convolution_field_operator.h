// The field operator of equivalent sources in a plane under a parallel scan
// plane, evaluated as two-dimensional convolutions. Scan points lie on a
// regular grid; the cells lie at the feet of the scan points, on the plane
// that is `height` below, with tangents x and y. The x field component of a
// unit source along y at offset d = (dx, dy, h) from its cell is
// K = G h / (4 pi), G = area e^(-jkR) (1 + jkR) / R^3, the y component of a
// source along x is -K, and the other two entries vanish (the curl of the
// cell's free-space vector potential). The kernel depends on the offset only,
// so each product of a pass is a convolution of the source or field
// components with one kernel, evaluated with FFTs of the grid zero-padded to
// twice its size (the block-Toeplitz matrix embedded in a circulant one):
// O(N log N) per pass instead of N^2 kernel evaluations.
//
// Cells may sit off the feet of their scan points by a per-column offset e
// and a per-row offset f (the source-reconstruction library rounds the cell
// positions to single precision). The operator takes them in to first order,
// kernel(D - (e, f)) = kernel(D) - e dK/dx(D) - f dK/dy(D), which costs two
// more convolutions per product and leaves a relative error of order
// (e |grad K| / |K|)^2, about 1e-11 for scans of up to a few hundred samples
// a side at tens of gigahertz. Without offsets the cells sit exactly at the
// feet and those convolutions are not made.
//
// Each two-dimensional transform of a product is made as one-dimensional
// transforms along the rows, then down the columns (in blocks of
// kColumnBlock columns), so that a product's transforms spread over all of
// its threads; the transforms of one row of all the buffers, or of one
// block of columns of all the terms, are one batch (one FFTW call).
// Transforms of rows known to be zero (the padding of the inputs) are not
// made, nor those of rows whose results are not used (the padding of the
// outputs), and the multiplication by the kernel spectra is
// made column block by column block between the forward and the backward
// column transforms. The offset term of a row (a constant along the row) is
// applied in the row transforms' domain, where it needs no transform of its
// own. The kernel depends on the offsets' squares (its slopes are odd along
// their own axis and even along the other), so its spectra are even (or
// odd) in both transform axes: a quarter of each is kept and evaluated,
// and the kernel itself is evaluated for offsets of one sign only.
//
// Threads: every pass runs on the operator's thread count (num_threads
// clauses); each row transform and each column block goes to one thread
// whole (rows in contiguous runs per thread; three quarters of the column
// blocks in contiguous runs per thread, the same in every pass, so that a
// thread's kernel spectra of one pass are still in its cache in the next,
// and the last quarter to whichever thread is free first, so that one
// thread slowed by the machine does not hold up the pass), and rows and
// blocks are fixed by the grid alone, so every value is formed by the same
// operations whatever the thread count and whichever thread takes it. Passes of one operator must not run at the same time;
// separate operators may.
#ifndef TAVREL_CONVOLUTION_FIELD_OPERATOR_H
#define TAVREL_CONVOLUTION_FIELD_OPERATOR_H

#include "common/allocation.h"
#include "kernels/field_operator.h"
#include "kernels/fourier_transform.h"
#include "kernels/grid_axis.h"

#include <cstddef>
#include <cstdint>

namespace tavrel {

struct ConvolutionGrid {
  // The scan grid's columns and rows: step and count (metres; the
  // coordinates, if given, and the origin are not needed: the operator
  // depends on offsets only). Counts at least 2.
  GridAxis x;
  GridAxis y;
  double height = 0.0;     // scan plane above the cells' plane, metres
  double wavenumber = 0.0; // k, radians per metre
  double cellArea = 0.0;   // square metres, the same for every cell
  double inverseFourPi = 0.07957747154594767;
  // Optional offsets of the cells from the feet of their scan points along x
  // per column (x.count values) and along y per row (y.count values),
  // metres; both or neither. Read during setGrid only.
  const double *cellOffsetX = nullptr;
  const double *cellOffsetY = nullptr;
};

// Work units (thread_budget.h: about a nanosecond of one core) of one
// parallel region of a pass on a grid of `cells` cells: about a transform
// of the grid padded to twice its size along each axis. Solvers that pass
// a dozen such regions per iteration size their threads by it.
double convolutionRegionWork(double cells);

class ConvolutionFieldOperator : public FieldOperator {
public:
  // Allocates the kernel spectra, the transform buffers, a scratch of a few
  // rows and columns per thread and the plans for a
  // countX x countY grid (with room for the offset terms if withOffsets);
  // nothing is evaluated yet. Usable only if allocated() holds: a caller
  // allocates it with its other work arrays and reports a failure before
  // anything is written. threads: the largest thread count of a pass (at
  // least 1; a small grid uses one, teamForWork). Counts from 1 up to 2^29.
  ConvolutionFieldOperator(std::int64_t countX, std::int64_t countY, bool withOffsets, int threads);

  bool allocated() const { return allocated_; }

  // Evaluates the kernel and its spectra, once per grid. false (nothing
  // evaluated) if the counts differ from the construction's, a count is
  // below 2, or offsets are given to an operator without room for them (or
  // missing from one with). A grid value that is not finite makes every
  // product not a number.
  bool setGrid(const ConvolutionGrid &grid);

  void applyForward(SourceVector v, FieldVector forward) override;
  void applyAdjoint(FieldVector w, SourceVector adjoint) override;

  // Transform size along x and y, for the benchmarks.
  int transformColumns() const { return columns_; }
  int transformRows() const { return rows_; }

private:
  // A kernel and its derivatives along x and y, at the regular offsets.
  static constexpr int kKernelCount = 3;
  // Buffers between the row and the column transforms: per component the
  // plain values and, with offsets, those weighted by the column offsets
  // (the row offsets are applied inside the column pass).
  static constexpr int kBufferCount = 4;
  // Columns of one work item of the column pass.
  static constexpr int kColumnBlock = 4;
  // Columns a thread holds at once in the column pass: for each term, one
  // block as gathered and one transformed.
  static constexpr int kScratchColumns = 2 * kKernelCount * kColumnBlock;
  // Rows a thread holds at once in the row passes: the kernels', or one per
  // buffer.
  static constexpr int kScratchRows = kKernelCount > kBufferCount ? kKernelCount : kBufferCount;

  // Row iy of a buffer: the row's countX values (times the column offsets
  // if modulated), zeros up to the transform length.
  void fillRow(Complex *row, const Complex *values, bool modulated) const;
  // The scratch of the calling thread, column j and row i of a scratch.
  Complex *threadScratch() const;
  Complex *scratchColumn(Complex *scratch, int j) const {
    return scratch + static_cast<std::size_t>(j) * columnStride_;
  }
  Complex *scratchRow(Complex *scratch, int i) const {
    return scratch + static_cast<std::size_t>(kScratchColumns) * columnStride_ +
           static_cast<std::size_t>(i) * rowStride_;
  }
  // Asks for row `row` (if a scan row) of buffers 0, step, ... (`buffers`
  // of them) to be fetched into the calling thread's cache: the rows of the
  // backward row passes come from other threads' caches.
  template <bool forWriting> void prefetchRow(int row, int buffers, int step) const;
  // Copies the scan rows of the kColumnBlock columns from `first` on of a
  // buffer into scratch columns j0 ..., zeros below them.
  void gather(const Complex *buffer, int first, Complex *scratch, int j0) const;

  // Where the spectra of transform column kx are stored: the kernels are
  // even in x (the x slope odd), so columns past the middle one are the
  // mirror images of stored ones, the x slope's negated.
  struct SpectrumColumn {
    std::size_t offset; // of the column in each spectrum
    double signX;       // of the x slope's spectrum
  };
  SpectrumColumn spectrumColumn(int kx) const {
    const int mirrored = kx <= columns_ / 2 ? kx : columns_ - kx;
    return SpectrumColumn{static_cast<std::size_t>(mirrored) * spectrumColumnStride_,
                          kx <= columns_ / 2 ? 1.0 : -1.0};
  }

  int countX_, countY_;
  int columns_, rows_;         // transform size
  int rowStride_;              // values from one row of a buffer to the next
  int columnStride_;           // values from one column of a scratch to the next
  int spectrumColumnStride_;   // from one column of a spectrum to the next
                               // (rows 0 ... rows_ / 2 stored)
  std::size_t bins_;           // columns_ * rows_, the transform's length
  std::size_t stride_;         // rows_ * rowStride_, the values of one buffer
  std::size_t spectrumStride_; // (columns_ / 2 + 1) * spectrumColumnStride_, of one spectrum
  int threads_;
  bool withOffsets_;
  int terms_; // 3 with offsets, 1 without
  int slots_; // buffers per component: 2 with offsets, 1 without
  bool allocated_ = false;
  bool notFinite_ = false;
  WorkArray<Complex> storage_;
  WorkArray<double> offsetX_; // cell x - scan x per column
  WorkArray<double> offsetY_; // cell y - scan y per row
  // Kernel spectra column by column (spectrumColumnStride_ apart), for the
  // column pass: columns 0 ... columns_ / 2 (see spectrumColumn), rows
  // 0 ... rows_ / 2 of each (the kernel is even in y, its y slope odd: the
  // products take the other rows from their mirror images).
  Complex *spectrum_[kKernelCount] = {};
  Complex *buffer_[kBufferCount] = {};
  // Per thread kScratchColumns columns, then kScratchRows rows.
  Complex *scratch_ = nullptr;
  std::size_t scratchStride_ = 0; // values of one thread's scratch
  // The kernels' transforms: one row (scratch -> buffer), one column
  // (scratch -> scratch).
  FourierTransformBatch rowTransform_;
  FourierTransformBatch columnTransform_;
  // The products' transforms, each one call per row or column block:
  // scratch rows into every buffer of a row (forward product) or into the
  // plain buffer of each component (adjoint), and back; a block of
  // kColumnBlock scratch columns, or of terms_ such blocks side by side.
  FourierTransformBatch rowsToBuffers_;
  FourierTransformBatch rowsToComponents_;
  FourierTransformBatch rowsFromBuffers_;
  FourierTransformBatch rowsFromComponents_;
  FourierTransformBatch columnBlock_;
  FourierTransformBatch columnTerms_;
};

} // namespace tavrel

#endif
