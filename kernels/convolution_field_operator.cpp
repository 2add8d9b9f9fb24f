#include "kernels/convolution_field_operator.h"

#include "common/thread_budget.h"

#include <omp.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tavrel {

double convolutionRegionWork(double cells) {
  const double padded = 4.0 * cells;
  return padded > 1.0 ? 4.0 * padded * std::log2(padded) : 0.0;
}

namespace {

Complex scaled(Complex a, double factor) { return Complex(a.real() * factor, a.imag() * factor); }

// The kernel products of a column, two complex values per lane vector. A
// lane holds the real or the imaginary part of one value and goes through
// the operations of the scalar complex product, in its order (no fused
// multiply-adds), so both clones give the same bits; the AVX2 clone is
// chosen at load time where the processor has it. Counts are even
// (transform sizes are multiples of four).
typedef double ComplexPair __attribute__((vector_size(32)));

// Helpers take and give vectors by reference, so that no vector crosses a
// call boundary of the default clone.
inline void loadPair(ComplexPair &v, const Complex *p) {
  std::memcpy(&v, reinterpret_cast<const double *>(p), sizeof v);
}
inline void storePair(Complex *p, const ComplexPair &v) {
  std::memcpy(reinterpret_cast<double *>(p), &v, sizeof v);
}

// The two stored spectrum values of rows i and i + 1: those of rows up to
// the middle one as stored, those past it from their mirror rows count - i
// and count - i - 1 (the pair from count - i - 1 on, swapped).
template <bool mirrored>
__attribute__((always_inline)) inline void loadSpectrumPair(ComplexPair &v, const Complex *spectrum,
                                                            int i, int count) {
  if (mirrored) {
    ComplexPair stored;
    loadPair(stored, spectrum + (count - i - 1));
    v = __builtin_shufflevector(stored, stored, 2, 3, 0, 1);
  } else {
    loadPair(v, spectrum + i);
  }
}

// out = a b (conjugate false) or conj(a) b (true) for the two values of
// each vector: the real parts a.re b.re -/+ a.im b.im, the imaginary ones
// a.re b.im +/- a.im b.re.
template <bool conjugate>
__attribute__((always_inline)) inline void productPair(const ComplexPair &va, const Complex *b,
                                                       ComplexPair &out) {
  ComplexPair vb;
  loadPair(vb, b);
  const ComplexPair re = __builtin_shufflevector(va, va, 0, 0, 2, 2);
  const ComplexPair im = __builtin_shufflevector(va, va, 1, 1, 3, 3);
  const ComplexPair swapped = __builtin_shufflevector(vb, vb, 1, 0, 3, 2);
  const ComplexPair x = re * vb, y = im * swapped;
  if (conjugate)
    out = __builtin_shufflevector(x + y, x - y, 0, 5, 2, 7);
  else
    out = __builtin_shufflevector(x - y, x + y, 0, 5, 2, 7);
}

// Four columns of `count` values (columnStride values apart) from, or
// into, the four values of each of `count` rows (rowStride values apart),
// two rows at a time in lane vectors: a copy, the same bits in either
// clone. The source rows of the gather come from other threads' caches, so
// it asks for the rows eight ahead.
__attribute__((target_clones("avx2", "default"))) void rowsToColumns(const Complex *rows,
                                                                     std::size_t rowStride,
                                                                     int count, Complex *columns,
                                                                     std::size_t columnStride) {
  int r = 0;
  for (; r + 1 < count; r += 2) {
    const Complex *a = rows + static_cast<std::size_t>(r) * rowStride;
    const Complex *b = a + rowStride;
    if (r + 9 < count) {
      __builtin_prefetch(a + 8 * rowStride);
      __builtin_prefetch(b + 8 * rowStride);
    }
    ComplexPair a01, a23, b01, b23;
    loadPair(a01, a);
    loadPair(a23, a + 2);
    loadPair(b01, b);
    loadPair(b23, b + 2);
    const ComplexPair c0 = __builtin_shufflevector(a01, b01, 0, 1, 4, 5);
    const ComplexPair c1 = __builtin_shufflevector(a01, b01, 2, 3, 6, 7);
    const ComplexPair c2 = __builtin_shufflevector(a23, b23, 0, 1, 4, 5);
    const ComplexPair c3 = __builtin_shufflevector(a23, b23, 2, 3, 6, 7);
    storePair(columns + r, c0);
    storePair(columns + columnStride + r, c1);
    storePair(columns + 2 * columnStride + r, c2);
    storePair(columns + 3 * columnStride + r, c3);
  }
  for (; r < count; ++r)
    for (int j = 0; j < 4; ++j)
      columns[static_cast<std::size_t>(j) * columnStride + r] =
          rows[static_cast<std::size_t>(r) * rowStride + j];
}

__attribute__((target_clones("avx2", "default"))) void columnsToRows(const Complex *columns,
                                                                     std::size_t columnStride,
                                                                     int count, Complex *rows,
                                                                     std::size_t rowStride) {
  int r = 0;
  for (; r + 1 < count; r += 2) {
    ComplexPair c0, c1, c2, c3;
    loadPair(c0, columns + r);
    loadPair(c1, columns + columnStride + r);
    loadPair(c2, columns + 2 * columnStride + r);
    loadPair(c3, columns + 3 * columnStride + r);
    Complex *a = rows + static_cast<std::size_t>(r) * rowStride;
    Complex *b = a + rowStride;
    const ComplexPair a01 = __builtin_shufflevector(c0, c1, 0, 1, 4, 5);
    const ComplexPair a23 = __builtin_shufflevector(c2, c3, 0, 1, 4, 5);
    const ComplexPair b01 = __builtin_shufflevector(c0, c1, 2, 3, 6, 7);
    const ComplexPair b23 = __builtin_shufflevector(c2, c3, 2, 3, 6, 7);
    storePair(a, a01);
    storePair(a + 2, a23);
    storePair(b, b01);
    storePair(b + 2, b23);
  }
  for (; r < count; ++r)
    for (int j = 0; j < 4; ++j)
      rows[static_cast<std::size_t>(r) * rowStride + j] =
          columns[static_cast<std::size_t>(j) * columnStride + r];
}

// The kernel spectra are stored for the columns and rows up to the middle
// ones only (see ConvolutionFieldOperator::spectrumColumn): a column past
// the middle uses its mirror image, where the x slope's spectrum is the
// negative (signX -1), and a row past it its mirror row, where the y
// slope's is. The negations are exact.

// Rows from..to - 1 (mirrored: all past the middle) of forwardProducts.
template <bool mirrored>
__attribute__((always_inline)) inline void
forwardRows(Complex *plain, const Complex *alongX, const Complex *alongY, const Complex *kernel,
            const Complex *slopeX, const Complex *slopeY, const ComplexPair &signX, int from,
            int to, int count) {
  const ComplexPair signY = {mirrored ? -1.0 : 1.0, mirrored ? -1.0 : 1.0, mirrored ? -1.0 : 1.0,
                             mirrored ? -1.0 : 1.0};
  for (int i = from; i < to; i += 2) {
    ComplexPair spectrum, value, termX, termY;
    loadSpectrumPair<mirrored>(spectrum, kernel, i, count);
    productPair<false>(spectrum, plain + i, value);
    if (alongX != nullptr) {
      loadSpectrumPair<mirrored>(spectrum, slopeX, i, count);
      productPair<false>(spectrum, alongX + i, termX);
      loadSpectrumPair<mirrored>(spectrum, slopeY, i, count);
      productPair<false>(spectrum, alongY + i, termY);
      value = (value - termX * signX) - termY * signY;
    }
    storePair(plain + i, value);
  }
}

// plain = K plain - Kx alongX - Ky alongY over the count rows of a column,
// or K plain without offsets (alongX null).
__attribute__((target_clones("avx2", "default"))) void
forwardProducts(Complex *plain, const Complex *alongX, const Complex *alongY, const Complex *kernel,
                const Complex *slopeX, const Complex *slopeY, double signX, int count) {
  const ComplexPair sign = {signX, signX, signX, signX};
  forwardRows<false>(plain, alongX, alongY, kernel, slopeX, slopeY, sign, 0, count / 2, count);
  forwardRows<true>(plain, alongX, alongY, kernel, slopeX, slopeY, sign, count / 2, count, count);
}

// Rows from..to - 1 (mirrored: all past the middle) of adjointProducts.
template <bool mirrored>
__attribute__((always_inline)) inline void
adjointRows(Complex *plain, Complex *alongX, Complex *alongY, const Complex *kernel,
            const Complex *slopeX, const Complex *slopeY, const ComplexPair &signX, int from,
            int to, int count) {
  const ComplexPair signY = {mirrored ? -1.0 : 1.0, mirrored ? -1.0 : 1.0, mirrored ? -1.0 : 1.0,
                             mirrored ? -1.0 : 1.0};
  for (int i = from; i < to; i += 2) {
    ComplexPair spectrum, product;
    if (alongX != nullptr) {
      loadSpectrumPair<mirrored>(spectrum, slopeX, i, count);
      productPair<true>(spectrum, plain + i, product);
      product = product * signX;
      storePair(alongX + i, product);
      loadSpectrumPair<mirrored>(spectrum, slopeY, i, count);
      productPair<true>(spectrum, plain + i, product);
      product = product * signY;
      storePair(alongY + i, product);
    }
    loadSpectrumPair<mirrored>(spectrum, kernel, i, count);
    productPair<true>(spectrum, plain + i, product);
    storePair(plain + i, product);
  }
}

// alongX = conj(Kx) plain, alongY = conj(Ky) plain (with offsets: alongX
// not null), then plain = conj(K) plain, over the count rows of a column.
__attribute__((target_clones("avx2", "default"))) void
adjointProducts(Complex *plain, Complex *alongX, Complex *alongY, const Complex *kernel,
                const Complex *slopeX, const Complex *slopeY, double signX, int count) {
  const ComplexPair sign = {signX, signX, signX, signX};
  adjointRows<false>(plain, alongX, alongY, kernel, slopeX, slopeY, sign, 0, count / 2, count);
  adjointRows<true>(plain, alongX, alongY, kernel, slopeX, slopeY, sign, count / 2, count, count);
}

// Adds NaN to every value of two arrays of `points` values: the products of
// an operator whose kernel or inputs are not finite. A work-sharing loop
// for the threads of the enclosing parallel region.
void addNotANumber(Complex *a, Complex *b, std::int64_t points) {
  const double notANumber = std::numeric_limits<double>::quiet_NaN();
  const Complex notANumberPair(notANumber, notANumber);
#pragma omp for schedule(static)
  for (std::int64_t point = 0; point < points; ++point) {
    a[point] += notANumberPair;
    b[point] += notANumberPair;
  }
}

// Runs work(block) for blocks 0 ... count - 1 on the threads of the
// enclosing parallel region: the first three quarters in contiguous runs
// fixed per thread (the same in every pass, so that the kernel spectra of a
// thread's blocks stay in its cache from one pass to the next), the rest
// handed out one by one as threads become free, so that a thread slowed by
// other work on the machine does not hold up the others. Which thread takes
// a block does not change its values.
template <class Work> void shareBlocks(int count, const Work &work) {
  const int owned = count - count / 4;
#pragma omp for schedule(static) nowait
  for (int block = 0; block < owned; ++block)
    work(block);
#pragma omp for schedule(dynamic)
  for (int block = owned; block < count; ++block)
    work(block);
}

bool allFinite(const Complex *values, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (!std::isfinite(values[i].real()) || !std::isfinite(values[i].imag()))
      return false;
  return true;
}

// The pair kernel at offset d = (dx, dy, h) from a cell to a scan point, as
// the x component of the field of a unit source along y: K = G h / (4 pi)
// with G = area e^(-jkR) (1 + jkR) / R^3, formed as the pair-by-pair
// evaluation forms it; the y component of a source along x is -K and the other two
// entries vanish. Also dK/dx and dK/dy, from
// dG/dR = area e^(-jkR) (k^2 / R^2 - 3 (1 + jkR) / R^4).
struct KernelValues {
  Complex value, slopeX, slopeY;
};

KernelValues kernelAt(double dx, double dy, double h, double k, double area, double inverseFourPi) {
  const double r = std::sqrt(dx * dx + dy * dy + h * h);
  const double c = area * std::cos((-k) * r);
  const double s = area * std::sin((-k) * r);
  const double p = 1.0 / (r * r * r);
  const double q = k / (r * r);
  const double gRe = p * c - q * s;
  const double gIm = q * c + p * s;
  const double factor = h * inverseFourPi;

  const double alpha = k * k / (r * r) - 3.0 / (r * r * r * r);
  const double beta = -3.0 * k / (r * r * r);
  const Complex slope(c * alpha - s * beta, c * beta + s * alpha);
  return KernelValues{Complex(gRe * factor, gIm * factor), scaled(slope, factor * dx / r),
                      scaled(slope, factor * dy / r)};
}

bool gridFinite(const ConvolutionGrid &g) {
  bool finite = std::isfinite(g.wavenumber) && std::isfinite(g.inverseFourPi) &&
                std::isfinite(g.x.step) && std::isfinite(g.y.step) && std::isfinite(g.height) &&
                std::isfinite(g.cellArea);
  if (g.cellOffsetX != nullptr)
    for (std::int64_t i = 0; i < g.x.count; ++i)
      finite = finite && std::isfinite(g.cellOffsetX[i]);
  if (g.cellOffsetY != nullptr)
    for (std::int64_t i = 0; i < g.y.count; ++i)
      finite = finite && std::isfinite(g.cellOffsetY[i]);
  return finite;
}

// A transform size for count samples, 0 if none fits an int.
int transformSizeFor(std::int64_t count) {
  constexpr std::int64_t kLargest = 1 << 29;
  return count >= 1 && count <= kLargest ? fastBatchTransformSize(static_cast<int>(2 * count - 1))
                                         : 0;
}

} // namespace

ConvolutionFieldOperator::ConvolutionFieldOperator(std::int64_t countX, std::int64_t countY,
                                                   bool withOffsets, int threads)
    : countX_(static_cast<int>(transformSizeFor(countX) > 0 ? countX : 0)),
      countY_(static_cast<int>(transformSizeFor(countY) > 0 ? countY : 0)),
      columns_(transformSizeFor(countX_)), rows_(transformSizeFor(countY_)),
      rowStride_(columns_ > 0 ? transformRowStride(columns_) : 0),
      columnStride_((rows_ + 3) / 4 * 4), spectrumColumnStride_((rows_ / 2 + 1 + 3) / 4 * 4),
      bins_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_)),
      stride_(static_cast<std::size_t>(rowStride_) * static_cast<std::size_t>(rows_)),
      spectrumStride_(static_cast<std::size_t>(columns_ / 2 + 1) *
                      static_cast<std::size_t>(spectrumColumnStride_)),
      threads_(threads < 1 ? 1 : threads), withOffsets_(withOffsets), terms_(withOffsets ? 3 : 1),
      slots_(withOffsets ? 2 : 1) {
  if (countX_ == 0 || countY_ == 0)
    return;
  // A pass makes 2 * terms transforms of bins values each, in work units
  // (thread_budget.h) of bins log2(bins) apiece: a short pass runs on the
  // calling thread, a longer one on all the
  // threads, never a team in between (teamForWork: a smaller team than the
  // caller's other regions makes the parallel runtime end threads and
  // create them again).
  const double bins = static_cast<double>(bins_);
  const double work = 2.0 * terms_ * bins * std::log2(bins + 1.0);
  threads_ = teamForWork(work, 2e5, threads_);
  const std::size_t spectra = withOffsets ? kKernelCount : 1;
  const std::size_t buffers = 2 * static_cast<std::size_t>(slots_);
  scratchStride_ = static_cast<std::size_t>(kScratchColumns) * columnStride_ +
                   static_cast<std::size_t>(kScratchRows) * rowStride_;
  const std::size_t scratch = static_cast<std::size_t>(threads_) * scratchStride_;
  // Every part is a whole number of 64-byte blocks (rowStride_ and
  // columnStride_ are multiples of 4 values). Four more values leave room to
  // align the first part; a size that overflows asks for an impossible
  // allocation.
  const std::size_t spare = kTransformAlignment / sizeof(Complex);
  const std::size_t limit = SIZE_MAX / sizeof(Complex) / 4;
  const bool fits = spectrumStride_ < limit && stride_ < limit && scratch < limit;
  storage_ = WorkArray<Complex>(
      fits ? spectra * spectrumStride_ + buffers * stride_ + scratch + spare : SIZE_MAX);
  if (withOffsets) {
    offsetX_ = WorkArray<double>(static_cast<std::size_t>(countX_));
    offsetY_ = WorkArray<double>(static_cast<std::size_t>(countY_));
    if (!offsetX_ || !offsetY_)
      return;
  }
  if (!storage_)
    return;
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(storage_.get());
  const std::uintptr_t aligned =
      (base + kTransformAlignment - 1) / kTransformAlignment * kTransformAlignment;
  Complex *next = reinterpret_cast<Complex *>(aligned);
  for (std::size_t k = 0; k < spectra; ++k) {
    spectrum_[k] = next;
    next += spectrumStride_;
  }
  for (std::size_t k = 0; k < buffers; ++k) {
    buffer_[k] = next;
    next += stride_;
  }
  scratch_ = next;
  // Batches address the buffers as one array, stride_ values apart; the
  // transform sizes are multiples of four (kColumnBlock), so every column
  // block is whole.
  const std::size_t apart = static_cast<std::size_t>(slots_) * stride_;
  if (apart > static_cast<std::size_t>(INT_MAX) || columns_ % kColumnBlock != 0)
    return;
  const int inBuffers = static_cast<int>(stride_), inComponents = static_cast<int>(apart);
  Complex *const lines = scratchRow(scratch_, 0);
  Complex *const columns = scratchColumn(scratch_, 0);
  Complex *const spectral = scratchColumn(scratch_, kScratchColumns / 2);
  allocated_ =
      rowTransform_.plan(columns_, 1, 1, 0, lines, buffer_[0]) &&
      columnTransform_.plan(rows_, 1, 1, 0, columns, spectral) &&
      rowsToBuffers_.plan(columns_, 2 * slots_, 1, rowStride_, 1, inBuffers, lines, buffer_[0]) &&
      rowsToComponents_.plan(columns_, 2, 1, rowStride_, 1, inComponents, lines, buffer_[0]) &&
      rowsFromBuffers_.plan(columns_, 2 * slots_, 1, inBuffers, 1, rowStride_, buffer_[0], lines) &&
      rowsFromComponents_.plan(columns_, 2, 1, inComponents, 1, rowStride_, buffer_[0], lines) &&
      columnBlock_.plan(rows_, kColumnBlock, 1, columnStride_, columns, spectral) &&
      columnTerms_.plan(rows_, terms_ * kColumnBlock, 1, columnStride_, columns, spectral);
}

Complex *ConvolutionFieldOperator::threadScratch() const {
  return scratch_ + static_cast<std::size_t>(omp_get_thread_num()) * scratchStride_;
}

void ConvolutionFieldOperator::fillRow(Complex *row, const Complex *values, bool modulated) const {
  if (modulated) {
    for (int ix = 0; ix < countX_; ++ix)
      row[ix] = scaled(values[ix], offsetX_[ix]);
  } else {
    std::memcpy(static_cast<void *>(row), values,
                static_cast<std::size_t>(countX_) * sizeof(Complex));
  }
  std::memset(static_cast<void *>(row + countX_), 0,
              static_cast<std::size_t>(columns_ - countX_) * sizeof(Complex));
}

template <bool forWriting>
void ConvolutionFieldOperator::prefetchRow(int row, int buffers, int step) const {
  if (row >= countY_)
    return;
  constexpr int kLine = 64 / sizeof(Complex);
  for (int b = 0; b < buffers; ++b) {
    const Complex *line = buffer_[b * step] + static_cast<std::size_t>(row) * rowStride_;
    for (int column = 0; column < columns_; column += kLine)
      __builtin_prefetch(line + column, forWriting ? 1 : 0);
  }
}

void ConvolutionFieldOperator::gather(const Complex *buffer, int first, Complex *scratch,
                                      int j0) const {
  static_assert(kColumnBlock == 4, "the transposes move four columns");
  rowsToColumns(buffer + first, static_cast<std::size_t>(rowStride_), countY_,
                scratchColumn(scratch, j0), static_cast<std::size_t>(columnStride_));
  for (int j = 0; j < kColumnBlock; ++j)
    std::memset(static_cast<void *>(scratchColumn(scratch, j0 + j) + countY_), 0,
                static_cast<std::size_t>(rows_ - countY_) * sizeof(Complex));
}

bool ConvolutionFieldOperator::setGrid(const ConvolutionGrid &g) {
  if (!allocated_ || g.x.count != countX_ || g.y.count != countY_ || countX_ < 2 || countY_ < 2)
    return false;
  const bool offsets = g.cellOffsetX != nullptr && g.cellOffsetY != nullptr;
  if (offsets != withOffsets_ || (g.cellOffsetX == nullptr) != (g.cellOffsetY == nullptr))
    return false;
  notFinite_ = !gridFinite(g);
  if (notFinite_)
    return true;
  if (withOffsets_) {
    for (int ix = 0; ix < countX_; ++ix)
      offsetX_[ix] = g.cellOffsetX[ix];
    for (int iy = 0; iy < countY_; ++iy)
      offsetY_[iy] = g.cellOffsetY[iy];
  }

  const double stepX = g.x.step, stepY = g.y.step;
  const double h = g.height;
  const double k = g.wavenumber;
  const double area = g.cellArea;
  const double inverseFourPi = g.inverseFourPi;
  const double normalisation = 1.0 / static_cast<double>(bins_);
  const int spectra = withOffsets_ ? kKernelCount : 1;
  const bool slopes = withOffsets_;
  // Columns 0 ... columns_ / 2 of the spectra are stored.
  const int stored = columns_ / 2 + 1;
  const int blocks = (stored + kColumnBlock - 1) / kColumnBlock;
  const std::size_t stride = static_cast<std::size_t>(rowStride_);
  const std::size_t rowBytes = static_cast<std::size_t>(columns_) * sizeof(Complex);

  // The kernels are transformed as the products' inputs are: rows into
  // the buffers (there are at least as many as spectra), then columns into
  // the spectra.
#pragma omp parallel num_threads(threads_)
  {
    Complex *const scratch = threadScratch();
    // Offsets -(count - 1) ... count - 1 along each axis, stored circularly:
    // a transform of at least 2 count - 1 points keeps the products of
    // opposite ends apart. The kernel and its slopes depend on the offsets'
    // squares, except for the factor dx of the x slope and dy of the y
    // slope: the values at negative offsets are those at positive ones,
    // negated for the slope along that axis, to the bit. So are the rows'
    // transforms (a transform of negated values is the negated transform).
#pragma omp for schedule(dynamic)
    for (int row = 0; row < countY_; ++row) {
      for (int sp = 0; sp < spectra; ++sp)
        std::memset(static_cast<void *>(scratchRow(scratch, sp)), 0, rowBytes);
      Complex *const value = scratchRow(scratch, 0);
      Complex *const slopeX = scratchRow(scratch, 1);
      Complex *const slopeY = scratchRow(scratch, 2);
      for (int offsetX = 0; offsetX < countX_; ++offsetX) {
        const KernelValues values =
            kernelAt(offsetX * stepX, row * stepY, h, k, area, inverseFourPi);
        const int mirror = offsetX > 0 ? columns_ - offsetX : 0;
        value[offsetX] = value[mirror] = scaled(values.value, normalisation);
        if (slopes) {
          slopeX[offsetX] = scaled(values.slopeX, normalisation);
          slopeY[offsetX] = slopeY[mirror] = scaled(values.slopeY, normalisation);
          if (mirror > 0)
            slopeX[mirror] = -slopeX[offsetX];
        }
      }
      for (int sp = 0; sp < spectra; ++sp) {
        Complex *const line = buffer_[sp] + static_cast<std::size_t>(row) * stride;
        rowTransform_.forward(scratchRow(scratch, sp), line);
        if (row == 0)
          continue;
        Complex *const mirrored = buffer_[sp] + static_cast<std::size_t>(rows_ - row) * stride;
        if (sp == 2) {
          for (int column = 0; column < columns_; ++column)
            mirrored[column] = -line[column];
        } else {
          std::memcpy(static_cast<void *>(mirrored), line, rowBytes);
        }
      }
    }
    // The rows between the offsets of either sign.
#pragma omp for schedule(static)
    for (int row = countY_; row <= rows_ - countY_; ++row)
      for (int sp = 0; sp < spectra; ++sp)
        std::memset(static_cast<void *>(buffer_[sp] + static_cast<std::size_t>(row) * stride), 0,
                    rowBytes);
#pragma omp for schedule(dynamic)
    for (int block = 0; block < blocks; ++block) {
      const int first = block * kColumnBlock;
      const int width = first + kColumnBlock < stored ? kColumnBlock : stored - first;
      for (int sp = 0; sp < spectra; ++sp) {
        if (width == kColumnBlock) {
          rowsToColumns(buffer_[sp] + first, stride, rows_, scratchColumn(scratch, 0),
                        static_cast<std::size_t>(columnStride_));
        } else {
          for (int row = 0; row < rows_; ++row) {
            const Complex *source = buffer_[sp] + static_cast<std::size_t>(row) * stride + first;
            for (int j = 0; j < width; ++j)
              scratchColumn(scratch, j)[row] = source[j];
          }
        }
        for (int j = 0; j < width; ++j) {
          Complex *const transformed = scratchColumn(scratch, kScratchColumns / 2);
          columnTransform_.forward(scratchColumn(scratch, j), transformed);
          std::memcpy(static_cast<void *>(spectrum_[sp] + static_cast<std::size_t>(first + j) *
                                                              spectrumColumnStride_),
                      transformed, static_cast<std::size_t>(rows_ / 2 + 1) * sizeof(Complex));
        }
      }
    }
  }
  return true;
}

void ConvolutionFieldOperator::applyForward(SourceVector v, FieldVector forward) {
  const std::int64_t points = static_cast<std::int64_t>(countX_) * countY_;
  if (notFinite_) {
#pragma omp parallel num_threads(threads_)
    addNotANumber(forward.x, forward.y, points);
    return;
  }
  // Inputs that are not all finite make every product not a number; the
  // row pass looks at them.
  bool finite = true;
  // Component c = 0 gives the x field from the sources along y, c = 1 the y
  // field from those along x; buffers slots * c ... hold the row transforms
  // of the plain and the column-offset-weighted values of each.
  const bool offsets = withOffsets_;
  const int slots = slots_;
  const int blocks = columns_ / kColumnBlock;
  const std::size_t stride = static_cast<std::size_t>(rowStride_);
  // Scratch columns of a block: plain, along x, along y, kColumnBlock each,
  // as gathered and then (from `spectral` on) transformed.
  constexpr int spectral = kScratchColumns / 2;

#pragma omp parallel num_threads(threads_)
  {
    Complex *const scratch = threadScratch();
    // Rows of the scan: the inputs' transforms along x, one batch per row
    // into every buffer (the padding rows are zero and are not stored).
#pragma omp for schedule(static) reduction(&& : finite)
    for (int iy = 0; iy < countY_; ++iy) {
      const std::size_t start = static_cast<std::size_t>(iy) * stride;
      for (int c = 0; c < 2; ++c) {
        const Complex *values =
            (c == 0 ? v.component2 : v.component1) + static_cast<std::size_t>(iy) * countX_;
        finite = finite && allFinite(values, static_cast<std::size_t>(countX_));
        fillRow(scratchRow(scratch, slots * c), values, false);
        if (offsets)
          fillRow(scratchRow(scratch, slots * c + 1), values, true);
      }
      prefetchRow<true>(iy + 1, 2 * slots, 1);
      rowsToBuffers_.forward(scratchRow(scratch, 0), buffer_[0] + start);
    }
    // The reduction's result is seen by every thread after the loop's
    // barrier, so all of them take the same branch.
    if (!finite) {
      addNotANumber(forward.x, forward.y, points);
    } else {
      // Column blocks: transforms along y of all terms in one batch (the
      // row-offset term formed here, a constant along each row), the kernel
      // products, and the backward transforms along y of the sums, of which
      // the scan rows are kept.
      const auto columnBlock = [&](int block) {
        const int first = block * kColumnBlock;
        for (int c = 0; c < 2; ++c) {
          gather(buffer_[slots * c], first, scratch, 0);
          if (offsets) {
            gather(buffer_[slots * c + 1], first, scratch, kColumnBlock);
            for (int j = 0; j < kColumnBlock; ++j) {
              const Complex *const raw = scratchColumn(scratch, j);
              Complex *const rawY = scratchColumn(scratch, 2 * kColumnBlock + j);
              for (int row = 0; row < countY_; ++row)
                rawY[row] = scaled(raw[row], offsetY_[row]);
              for (int row = countY_; row < rows_; ++row)
                rawY[row] = Complex(0.0, 0.0);
            }
          }
          columnTerms_.forward(scratchColumn(scratch, 0), scratchColumn(scratch, spectral));
          for (int j = 0; j < kColumnBlock; ++j) {
            const SpectrumColumn stored = spectrumColumn(first + j);
            const std::size_t column = stored.offset;
            forwardProducts(scratchColumn(scratch, spectral + j),
                            offsets ? scratchColumn(scratch, spectral + kColumnBlock + j) : nullptr,
                            offsets ? scratchColumn(scratch, spectral + 2 * kColumnBlock + j)
                                    : nullptr,
                            spectrum_[0] + column, offsets ? spectrum_[1] + column : nullptr,
                            offsets ? spectrum_[2] + column : nullptr, stored.signX, rows_);
          }
          columnBlock_.backward(scratchColumn(scratch, spectral), scratchColumn(scratch, 0));
          columnsToRows(scratchColumn(scratch, 0), static_cast<std::size_t>(columnStride_), countY_,
                        buffer_[slots * c] + first, stride);
        }
      };
      shareBlocks(blocks, columnBlock);
      // Rows of the scan: the backward transforms along x of both
      // components in one batch, and the fields.
#pragma omp for schedule(static)
      for (int iy = 0; iy < countY_; ++iy) {
        const std::size_t start = static_cast<std::size_t>(iy) * stride;
        const Complex *const fromY = scratchRow(scratch, 0);
        const Complex *const fromX = scratchRow(scratch, 1);
        prefetchRow<false>(iy + 1, 2, slots);
        rowsFromComponents_.backward(buffer_[0] + start, scratchRow(scratch, 0));
        const std::size_t point = static_cast<std::size_t>(iy) * countX_;
        for (int ix = 0; ix < countX_; ++ix) {
          forward.x[point + ix] += fromY[ix];
          forward.y[point + ix] -= fromX[ix];
        }
      }
    }
  }
}

void ConvolutionFieldOperator::applyAdjoint(FieldVector w, SourceVector adjoint) {
  const std::int64_t points = static_cast<std::int64_t>(countX_) * countY_;
  if (notFinite_) {
#pragma omp parallel num_threads(threads_)
    addNotANumber(adjoint.component1, adjoint.component2, points);
    return;
  }
  bool finite = true;
  const bool offsets = withOffsets_;
  const int slots = slots_;
  const int blocks = columns_ / kColumnBlock;
  const std::size_t stride = static_cast<std::size_t>(rowStride_);
  constexpr int spectral = kScratchColumns / 2;

#pragma omp parallel num_threads(threads_)
  {
    Complex *const scratch = threadScratch();
    // Rows of the scan: the fields' transforms along x, both components in
    // one batch.
#pragma omp for schedule(static) reduction(&& : finite)
    for (int iy = 0; iy < countY_; ++iy) {
      const std::size_t start = static_cast<std::size_t>(iy) * stride;
      for (int c = 0; c < 2; ++c) {
        const Complex *values = (c == 0 ? w.x : w.y) + static_cast<std::size_t>(iy) * countX_;
        finite = finite && allFinite(values, static_cast<std::size_t>(countX_));
        fillRow(scratchRow(scratch, c), values, false);
      }
      prefetchRow<true>(iy + 1, 2, slots);
      rowsToComponents_.forward(scratchRow(scratch, 0), buffer_[0] + start);
    }
    if (!finite) {
      addNotANumber(adjoint.component1, adjoint.component2, points);
    } else {
      // Column blocks: transforms along y, the conjugate kernel products and
      // the backward transforms along y of all terms in one batch; the
      // row-offset term (a constant along each row) is taken off the plain
      // one here, and the scan rows of it and of the column-offset term are
      // kept.
      const auto columnBlock = [&](int block) {
        const int first = block * kColumnBlock;
        for (int c = 0; c < 2; ++c) {
          gather(buffer_[slots * c], first, scratch, 0);
          columnBlock_.forward(scratchColumn(scratch, 0), scratchColumn(scratch, spectral));
          for (int j = 0; j < kColumnBlock; ++j) {
            const SpectrumColumn stored = spectrumColumn(first + j);
            const std::size_t column = stored.offset;
            adjointProducts(scratchColumn(scratch, spectral + j),
                            offsets ? scratchColumn(scratch, spectral + kColumnBlock + j) : nullptr,
                            offsets ? scratchColumn(scratch, spectral + 2 * kColumnBlock + j)
                                    : nullptr,
                            spectrum_[0] + column, offsets ? spectrum_[1] + column : nullptr,
                            offsets ? spectrum_[2] + column : nullptr, stored.signX, rows_);
          }
          columnTerms_.backward(scratchColumn(scratch, spectral), scratchColumn(scratch, 0));
          if (offsets) {
            for (int j = 0; j < kColumnBlock; ++j) {
              Complex *const raw = scratchColumn(scratch, j);
              const Complex *rawY = scratchColumn(scratch, 2 * kColumnBlock + j);
              for (int row = 0; row < countY_; ++row)
                raw[row] -= scaled(rawY[row], offsetY_[row]);
            }
          }
          for (int s = 0; s < slots; ++s) {
            columnsToRows(scratchColumn(scratch, s * kColumnBlock),
                          static_cast<std::size_t>(columnStride_), countY_,
                          buffer_[slots * c + s] + first, stride);
          }
        }
      };
      shareBlocks(blocks, columnBlock);
      // Rows of the scan: the backward transforms along x of every buffer
      // in one batch, and the sources. The cell of the sum is the one that
      // the offsets belong to.
#pragma omp for schedule(static)
      for (int iy = 0; iy < countY_; ++iy) {
        const std::size_t start = static_cast<std::size_t>(iy) * stride;
        const std::size_t point = static_cast<std::size_t>(iy) * countX_;
        prefetchRow<false>(iy + 1, 2 * slots, 1);
        rowsFromBuffers_.backward(buffer_[0] + start, scratchRow(scratch, 0));
        for (int c = 0; c < 2; ++c) {
          const Complex *const plain = scratchRow(scratch, slots * c);
          Complex *const target = c == 0 ? adjoint.component2 + point : adjoint.component1 + point;
          const double sign = c == 0 ? 1.0 : -1.0;
          if (offsets) {
            const Complex *const alongX = scratchRow(scratch, slots * c + 1);
            for (int ix = 0; ix < countX_; ++ix)
              target[ix] += scaled(plain[ix] - scaled(alongX[ix], offsetX_[ix]), sign);
          } else {
            for (int ix = 0; ix < countX_; ++ix)
              target[ix] += scaled(plain[ix], sign);
          }
        }
      }
    }
  }
}

} // namespace tavrel
