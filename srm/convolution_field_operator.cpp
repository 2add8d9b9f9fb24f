/*
 * Applies the source-to-field operator and its adjoint on a regular grid by multiplying spectra
 * instead of summing pairs. setGeometry must succeed first: it checks the layout, stores the cell
 * offsets and leaves three transformed kernels in spectrum_, which the passes then only read. Each
 * public pass assigns its products disjoint groups of six from the shared buffer_ and hands them
 * to run, which fills, transforms, multiplies, transforms back and adds into the caller's arrays.
 * Because those buffers are shared, two passes on one object must not overlap in time. Input that
 * is not finite bypasses the transforms and turns that product's outputs into not-a-number.
 */
#include "convolution_field_operator.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace tavrel {
namespace srm {
namespace {

// Regular spacing is tested to this fraction of the grid's extent: the
// coordinates of a regular grid differ from it by a few roundings.
constexpr double kRegularTolerance = 1e-13;

// Written out as four real products and two sums, with no special handling of infinities; run
// relies on the finiteness checks made beforehand. For example (1 + 2j)(3 + 4j) gives 3 - 8 = -5
// and 4 + 6 = 10.
Complex times(Complex a, Complex b) {
  return Complex(a.real() * b.real() - a.imag() * b.imag(),
                 a.real() * b.imag() + a.imag() * b.real());
}

// conj(a) b
Complex conjugateTimes(Complex a, Complex b) {
  // With a = 1 + 2j and b = 3 + 4j the parts are 3 + 8 = 11 and 4 - 6 = -2.
  return Complex(a.real() * b.real() + a.imag() * b.imag(),
                 a.real() * b.imag() - a.imag() * b.real());
}

Complex scaled(Complex a, double factor) {
  return Complex(a.real() * factor, a.imag() * factor);
}

// One value that is not finite decides for the whole product, since a transform would spread it
// over the bins anyway.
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

// At zero lateral offset r equals |h|, so h must not be zero or the quotients below divide by
// zero.
KernelValues kernelAt(double dx, double dy, double h, double k, double area,
                      double inverseFourPi) {
  const double r = std::sqrt(dx * dx + dy * dy + h * h);
  const double c = area * std::cos((-k) * r);
  const double s = area * std::sin((-k) * r);
  const double p = 1.0 / (r * r * r);
  const double q = k / (r * r);
  // c + js is area e^(-jkR) and p + jq is (1 + jkR) / R^3; these two lines are the real and
  // imaginary parts of their product.
  const double gRe = p * c - q * s;
  const double gIm = q * c + p * s;
  const double factor = h * inverseFourPi;

  // alpha + j beta is the bracket of dG/dR split into its parts, where 3 jkR / R^4 reduces to 3 k
  // / R^3 in beta. The chain rule then brings in dR/dx = dx / R and dR/dy = dy / R, so both slopes
  // vanish straight above the cell.
  const double alpha = k * k / (r * r) - 3.0 / (r * r * r * r);
  const double beta = -3.0 * k / (r * r * r);
  const Complex slope(c * alpha - s * beta, c * beta + s * alpha);
  return KernelValues{Complex(gRe * factor, gIm * factor),
                      scaled(slope, factor * dx / r),
                      scaled(slope, factor * dy / r)};
}

// The tangents are not tested here: one that is not a number fails the comparisons in mapLayout
// instead.
bool geometryFinite(const OperatorGeometry &g) {
  bool finite = std::isfinite(g.wavenumber) && std::isfinite(g.inverseFourPi);
  for (std::size_t m = 0; m < g.count; ++m) {
    finite = finite && std::isfinite(g.scanX[m]) && std::isfinite(g.scanY[m]) &&
             std::isfinite(g.scanZ[m]) && std::isfinite(g.cellX[m]) &&
             std::isfinite(g.cellY[m]) && std::isfinite(g.cellZ[m]) &&
             std::isfinite(g.cellArea[m]);
  }
  return finite;
}

// Derives the step from the two end points and holds every point against it. count must be at
// least 2 because of the division by count - 1; stride is the distance between neighbours in the
// array. The step is written even when the axis is rejected.
bool regularAxis(const double *coordinate, int count, std::size_t stride,
                 double *step) {
  const double first = coordinate[0];
  const double last = coordinate[static_cast<std::size_t>(count - 1) * stride];
  *step = (last - first) / static_cast<double>(count - 1);
  const double tolerance = kRegularTolerance * std::fabs(last - first);
  for (int i = 0; i < count; ++i) {
    const double expected = first + static_cast<double>(i) * *step;
    // The negated comparison also rejects a difference that is not a number. An extent of 0.2
    // allows deviations up to 2e-14, an extent of zero allows none.
    if (!(std::fabs(coordinate[static_cast<std::size_t>(i) * stride] - expected) <=
          tolerance))
      return false;
  }
  return true;
}

// The layout that the convolution evaluates: rows that repeat the first
// row's x coordinates, columns that repeat the first column's y
// coordinates, one scan plane, cells in z = 0 with one area, tangents x, y.
bool mapLayout(const OperatorGeometry &g) {
  const std::size_t countX = g.countX;
  for (std::size_t m = 0; m < g.count; ++m) {
    // With countX = 5, point 13 has ix = 3 and rowStart = 10, so it is compared with points 3 and
    // 10.
    const std::size_t ix = m % countX;
    const std::size_t rowStart = m - ix;
    // The comparisons are exact because setGeometry takes its offsets, area and height from the
    // first row and column alone; a variation elsewhere would be lost silently.
    if (g.scanX[m] != g.scanX[ix] || g.cellX[m] != g.cellX[ix] ||
        g.scanY[m] != g.scanY[rowStart] || g.cellY[m] != g.cellY[rowStart] ||
        g.scanZ[m] != g.scanZ[0] || g.cellZ[m] != 0.0f ||
        g.cellArea[m] != g.cellArea[0])
      return false;
    if (g.tangent1[0][m] != 1.0 || g.tangent1[1][m] != 0.0 ||
        g.tangent1[2][m] != 0.0 || g.tangent2[0][m] != 0.0 ||
        g.tangent2[1][m] != 1.0 || g.tangent2[2][m] != 0.0)
      return false;
  }
  return true;
}

} // namespace

// The transforms of one product: the six buffers hold first its transformed
// inputs, then its results.
struct ConvolutionFieldOperator::ForwardProduct {
  // component2 occupies buffers 0 to 2 and component1 buffers 3 to 5, each unscaled, times the
  // column offset and times the row offset. Each group collapses into its first buffer, so the
  // results sit in 0 and 3.
  SourceVector v;
  FieldVector out;
  Complex *buffer[6];
  bool finite;
};

// The reverse of the forward layout: w.x and w.y start in buffers 0 and 3, and each expands into
// three results, one per kernel, in its group of three.
struct ConvolutionFieldOperator::AdjointProduct {
  FieldVector w;
  SourceVector out;
  Complex *buffer[6];
  bool finite;
};

// Members are initialised in the order the class declares them, and the sizes build on each other:
// columns_ gives rowStride_, that gives stride_, and that the length of storage_. Keep this order
// in the class. A count of 5 asks for a transform of at least 9 points.
ConvolutionFieldOperator::ConvolutionFieldOperator(std::uint16_t countX,
                                                   std::uint16_t countY)
    : countX_(countX), countY_(countY),
      columns_(fastTransformSize(2 * countX - 1)),
      rows_(fastTransformSize(2 * countY - 1)),
      rowStride_(transformRowStride(columns_)),
      bins_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_)),
      stride_(static_cast<std::size_t>(rowStride_) * static_cast<std::size_t>(rows_)),
      // Four more values leave room to align the first buffer.
      storage_(stride_ * (kKernelCount + kBufferCount) +
               kTransformAlignment / sizeof(Complex)),
      offsetX_(countX), offsetY_(countY) {
  // Leaving here keeps allocated_ false, and setGeometry then refuses every geometry.
  if (!storage_ || !offsetX_ || !offsetY_ || countX == 0 || countY == 0)
    return;
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(storage_.get());
  // Rounds up to the next boundary. With an alignment of 64, for instance, a base of 80 becomes
  // 128, and the 48 skipped bytes come out of the spare values.
  const std::uintptr_t aligned = (base + kTransformAlignment - 1) /
                                 kTransformAlignment * kTransformAlignment;
  Complex *next = reinterpret_cast<Complex *>(aligned);
  // Spectra and buffers are consecutive slices of storage_, which owns them, so the pointers are
  // never released themselves.
  for (Complex *&spectrum : spectrum_) {
    spectrum = next;
    next += stride_;
  }
  for (Complex *&buffer : buffer_) {
    buffer = next;
    next += stride_;
  }
  // One plan, made on the first buffer, serves all spectra and buffers, since they share its
  // shape.
  allocated_ = transform_.plan(rows_, columns_, rowStride_, buffer_[0]);
}

// modulation picks the real factor: 0 for none, 1 for the column offset, any other value for the
// row offset.
void ConvolutionFieldOperator::fill(Complex *buffer, const Complex *values,
                                    int modulation) const {
  // The buffer still holds the results of an earlier pass, while the convolution needs zeros
  // outside the countX_ by countY_ corner, so all of it is cleared.
  for (std::size_t b = 0; b < stride_; ++b)
    buffer[b] = Complex(0.0, 0.0);
  for (int iy = 0; iy < countY_; ++iy) {
    const Complex *row = values + static_cast<std::size_t>(iy) * countX_;
    Complex *target = buffer + static_cast<std::size_t>(iy) * rowStride_;
    if (modulation == 0) {
      for (int ix = 0; ix < countX_; ++ix)
        target[ix] = row[ix];
    } else if (modulation == 1) {
      for (int ix = 0; ix < countX_; ++ix)
        target[ix] = scaled(row[ix], offsetX_[ix]);
    } else {
      const double f = offsetY_[iy];
      for (int ix = 0; ix < countX_; ++ix)
        target[ix] = scaled(row[ix], f);
    }
  }
}

bool ConvolutionFieldOperator::setGeometry(const OperatorGeometry &g) {
  if (!allocated_ || g.countX != countX_ || g.countY != countY_ ||
      g.count != static_cast<std::size_t>(countX_) * countY_)
    return false;
  // Tested before the layout, because a value that is not a number differs even from itself and
  // would make mapLayout reject the geometry. Here it is accepted without computing kernels, and
  // the passes look at notFinite_.
  notFinite_ = !geometryFinite(g);
  if (notFinite_)
    return true;
  double stepX = 0.0, stepY = 0.0;
  // The count test has to come first, as regularAxis divides by count - 1. Along y the stride
  // countX_ picks the first point of each row.
  if (countX_ < 2 || countY_ < 2 || !mapLayout(g) ||
      !regularAxis(g.scanX, countX_, 1, &stepX) ||
      !regularAxis(g.scanY, countY_, static_cast<std::size_t>(countX_), &stepY))
    return false;

  // Exact in double: a value and its rounding to single precision are
  // within a factor of two of each other.
  for (int ix = 0; ix < countX_; ++ix)
    offsetX_[ix] = static_cast<double>(g.cellX[ix]) - g.scanX[ix];
  for (int iy = 0; iy < countY_; ++iy) {
    const std::size_t m = static_cast<std::size_t>(iy) * countX_;
    offsetY_[iy] = static_cast<double>(g.cellY[m]) - g.scanY[m];
  }

  const double h = g.scanZ[0];
  const double k = g.wavenumber;
  const double area = static_cast<double>(g.cellArea[0]);
  // The factor that a forward and a backward transform together require is put into the kernels
  // once, so run never has to scale its results.
  const double normalisation = 1.0 / static_cast<double>(bins_);
  Complex *const kernel = spectrum_[0];
  Complex *const slopeX = spectrum_[1];
  Complex *const slopeY = spectrum_[2];
  const std::int64_t offsetRows = 2 * static_cast<std::int64_t>(countY_) - 1;

#pragma omp parallel
  {
#pragma omp for schedule(static)
    // The loop ends in an implicit barrier, so no kernel value is stored before the clearing is
    // complete. Entries that no offset reaches stay zero.
    for (int s = 0; s < kKernelCount; ++s)
      for (std::size_t b = 0; b < stride_; ++b)
        spectrum_[s][b] = Complex(0.0, 0.0);
    // Offsets -(count - 1) ... count - 1 along each axis, stored circularly:
    // a transform of at least 2 count - 1 points keeps the products of
    // opposite ends apart.
#pragma omp for schedule(static)
    for (std::int64_t row = 0; row < offsetRows; ++row) {
      // For countY_ = 3 and rows_ = 6 the offsets run from -2 to 2; -2 lands in row 4 and -1 in
      // row 5. Each offset has a row of its own, so the threads never write the same value.
      const int offsetY = static_cast<int>(row) - (countY_ - 1);
      const std::size_t targetRow =
          static_cast<std::size_t>(offsetY < 0 ? offsetY + rows_ : offsetY);
      for (int offsetX = -(countX_ - 1); offsetX < countX_; ++offsetX) {
        const std::size_t b =
            targetRow * rowStride_ +
            static_cast<std::size_t>(offsetX < 0 ? offsetX + columns_ : offsetX);
        // The offset counts scan index minus cell index, the sense in which a convolution with the
        // sources yields the field.
        const KernelValues values =
            kernelAt(offsetX * stepX, offsetY * stepY, h, k, area,
                     g.inverseFourPi);
        kernel[b] = scaled(values.value, normalisation);
        slopeX[b] = scaled(values.slopeX, normalisation);
        slopeY[b] = scaled(values.slopeY, normalisation);
      }
    }
#pragma omp for schedule(static)
    // The barrier of the loop above guarantees complete kernels before they are transformed in
    // place.
    for (int s = 0; s < kKernelCount; ++s)
      transform_.forward(spectrum_[s]);
  }
  return true;
}

// forward may be null, and adjointCount may cover one or two products. The products must use
// disjoint buffers, because all of them advance together through the same four loops, each
// finished by a barrier before the next begins.
void ConvolutionFieldOperator::run(const ForwardProduct *forward,
                                   const AdjointProduct *adjoints,
                                   int adjointCount) {
  // The transforms of a pass are independent of each other and go to the
  // threads whole, so every value is formed by the same operations whatever
  // the thread count.
  struct Input {
    Complex *buffer;
    const Complex *values;
    int modulation;
  };
  // A forward product takes 6 inputs and 2 outputs, an adjoint 2 inputs and 6 outputs. Two
  // adjoints therefore reach 12 outputs, the largest case, and forward with adjoint needs 8 of
  // each.
  Input inputs[kBufferCount];
  Complex *outputs[kBufferCount];
  int inputCount = 0, outputCount = 0;
  if (forward != nullptr && forward->finite) {
    // The offsets belong to the cells, which are the inputs here, so their factors must go in
    // before the transform.
    for (int i = 0; i < 3; ++i) {
      inputs[inputCount++] = {forward->buffer[i], forward->v.component2, i};
      inputs[inputCount++] = {forward->buffer[3 + i], forward->v.component1, i};
    }
    // The three kernel terms are summed as spectra, so one backward transform per field component
    // is enough.
    outputs[outputCount++] = forward->buffer[0];
    outputs[outputCount++] = forward->buffer[3];
  }
  for (int a = 0; a < adjointCount; ++a) {
    if (!adjoints[a].finite)
      continue;
    inputs[inputCount++] = {adjoints[a].buffer[0], adjoints[a].w.x, 0};
    inputs[inputCount++] = {adjoints[a].buffer[3], adjoints[a].w.y, 0};
    // Here the cells are on the output side, so the offsets can be applied only after the backward
    // transforms and all six results are needed.
    for (int i = 0; i < 6; ++i)
      outputs[outputCount++] = adjoints[a].buffer[i];
  }

  const Complex *const kernel = spectrum_[0];
  const Complex *const slopeX = spectrum_[1];
  const Complex *const slopeY = spectrum_[2];
  // The padding at the row ends holds zeros throughout.
  const std::int64_t bins = static_cast<std::int64_t>(stride_);
  const std::int64_t points = static_cast<std::int64_t>(countX_) * countY_;
  const double notANumber = std::numeric_limits<double>::quiet_NaN();
  const Complex notANumberPair(notANumber, notANumber);

#pragma omp parallel
  {
#pragma omp for schedule(static)
    for (int i = 0; i < inputCount; ++i) {
      fill(inputs[i].buffer, inputs[i].values, inputs[i].modulation);
      transform_.forward(inputs[i].buffer);
    }

#pragma omp for schedule(static)
    for (std::int64_t bin = 0; bin < bins; ++bin) {
      const std::size_t b = static_cast<std::size_t>(bin);
      if (forward != nullptr && forward->finite) {
        // x field from the sources along y, y field from those along x.
        for (int c = 0; c < 2; ++c) {
          Complex *const *in = forward->buffer + 3 * c;
          // All three inputs of the bin are read before the sum overwrites the first of them.
          const Complex plain = times(kernel[b], in[0][b]);
          const Complex alongX = times(slopeX[b], in[1][b]);
          const Complex alongY = times(slopeY[b], in[2][b]);
          in[0][b] = plain - alongX - alongY;
        }
      }
      for (int a = 0; a < adjointCount; ++a) {
        if (!adjoints[a].finite)
          continue;
        for (int c = 0; c < 2; ++c) {
          Complex *const *out = adjoints[a].buffer + 3 * c;
          // Saved first because out[0] also receives a result. Conjugating a spectrum reverses and
          // conjugates its kernel in space, which turns the convolution with A into one with A^H.
          const Complex w = out[0][b];
          out[1][b] = conjugateTimes(slopeX[b], w);
          out[2][b] = conjugateTimes(slopeY[b], w);
          out[0][b] = conjugateTimes(kernel[b], w);
        }
      }
    }

#pragma omp for schedule(static)
    for (int i = 0; i < outputCount; ++i)
      transform_.backward(outputs[i]);

#pragma omp for schedule(static)
    for (std::int64_t point = 0; point < points; ++point) {
      const std::size_t n = static_cast<std::size_t>(point);
      const int ix = static_cast<int>(point % countX_);
      const int iy = static_cast<int>(point / countX_);
      // Only the countX_ by countY_ corner is read back. With countX_ = 5, point 13 is ix = 3, iy
      // = 2 and sits at 2 * rowStride_ + 3.
      const std::size_t b = static_cast<std::size_t>(iy) * rowStride_ + ix;
      if (forward != nullptr) {
        if (forward->finite) {
          forward->out.x[n] += forward->buffer[0][b];
          // Subtracted because a source along x enters the y field with -K, while the spectra hold
          // +K for both components.
          forward->out.y[n] -= forward->buffer[3][b];
        } else {
          forward->out.x[n] += notANumberPair;
          forward->out.y[n] += notANumberPair;
        }
      }
      for (int a = 0; a < adjointCount; ++a) {
        const AdjointProduct &adjoint = adjoints[a];
        // Only this product is spoilt; another one in the same pass keeps its computed values.
        if (!adjoint.finite) {
          adjoint.out.component1[n] += notANumberPair;
          adjoint.out.component2[n] += notANumberPair;
          continue;
        }
        // The cell of the sum is the one that the offsets belong to.
        const double e = offsetX_[ix];
        const double f = offsetY_[iy];
        Complex *const *in = adjoint.buffer;
        // The x field came from component2, so its adjoint returns there; the y field returns to
        // component1 with the minus sign of -K. The offsets are real and need no conjugation.
        adjoint.out.component2[n] +=
            in[0][b] - scaled(in[1][b], e) - scaled(in[2][b], f);
        adjoint.out.component1[n] -=
            in[3][b] - scaled(in[4][b], e) - scaled(in[5][b], f);
      }
    }
  }
}

void ConvolutionFieldOperator::applyAdjoint(FieldVector w,
                                            SourceVector adjoint) {
  const std::size_t n = static_cast<std::size_t>(countX_) * countY_;
  AdjointProduct product{w, adjoint, {}, !notFinite_ && allFinite(w.x, n) && allFinite(w.y, n)};
  for (int i = 0; i < 6; ++i)
    product.buffer[i] = buffer_[i];
  run(nullptr, &product, 1);
}

void ConvolutionFieldOperator::applyForwardAndAdjoint(SourceVector v,
                                                      FieldVector w,
                                                      FieldVector forward,
                                                      SourceVector adjoint) {
  const std::size_t n = static_cast<std::size_t>(countX_) * countY_;
  ForwardProduct forwardProduct{
      v, forward, {}, !notFinite_ && allFinite(v.component1, n) && allFinite(v.component2, n)};
  AdjointProduct adjointProduct{w, adjoint, {}, !notFinite_ && allFinite(w.x, n) && allFinite(w.y, n)};
  // Each product gets six buffers of its own, as run keeps both in flight at once.
  for (int i = 0; i < 6; ++i) {
    forwardProduct.buffer[i] = buffer_[i];
    adjointProduct.buffer[i] = buffer_[6 + i];
  }
  run(&forwardProduct, &adjointProduct, 1);
}

void ConvolutionFieldOperator::applyAdjointPair(FieldVector w, FieldVector w2,
                                                SourceVector adjoint,
                                                SourceVector adjoint2) {
  const std::size_t n = static_cast<std::size_t>(countX_) * countY_;
  // Finiteness is judged per product: a bad value in w2 makes adjoint2 not a number and leaves
  // adjoint unaffected.
  AdjointProduct products[2] = {
      {w, adjoint, {}, !notFinite_ && allFinite(w.x, n) && allFinite(w.y, n)},
      {w2, adjoint2, {}, !notFinite_ && allFinite(w2.x, n) && allFinite(w2.y, n)}};
  for (int i = 0; i < 6; ++i) {
    products[0].buffer[i] = buffer_[i];
    products[1].buffer[i] = buffer_[6 + i];
  }
  run(nullptr, products, 2);
}

} // namespace srm
} // namespace tavrel
