// Sums over a nearly regular planar grid of two complex sample arrays,
//
//   S_c(kx, ky) = sum over iy, ix of component_c[iy * countX + ix]
//                 * exp(j (kx x[ix] + ky y[iy])),   c = 1, 2,
//
// evaluated from an oversampled spectrum of the samples (a non-uniform fast
// Fourier transform of the second type): the samples, divided by the
// Fourier transform of a compact kernel, are zero-padded to a grid about
// twice their size and transformed once; the sums at any (kx, ky) are then
// the kernel-weighted sum of kKernelWidth x kKernelWidth values of that
// transform around the direction's point (Barnett, Magland and af Klinteberg,
// SIAM J. Sci. Comput. 41, 2019: "exponential of semicircle" kernel). A
// direction costs about 200 vector multiply-adds, whatever the grid's size;
// a call grows like N log N + D.
//
// The coordinates need not be exactly regular: x[ix] = x[0] + ix * step
// + offset[ix], with offsets of the order of their rounding to single
// precision. Each axis's offsets go into the samples through a short filter
// along that axis (to second order in kx offset, with a Kaiser-windowed
// differentiator and second difference that hold to rounding for
// |kx step| up to |k step| <= 0.8 pi), so the regular transform reproduces
// the offsets' phases (x[0] may also move by a millionth of a step, to put
// the middle sample at zero where it lies there but for rounding).
//
// An exactly regular grid (x[ix] = origin + ix * step in double precision,
// the field library's) has no offsets and no filter; its steps may be of any
// length: a wave component beyond the grid's Nyquist band is folded into it
// (kx step taken modulo 2 pi), as the sums themselves are periodic there.
// Its transform is three times the samples' length (not twice), which
// takes the kernel's error about two orders of magnitude lower, near
// rounding.
//
// The sums agree with the term-by-term sum to about 1e-13 of the largest
// sum on every grid the tests try (exactly regular grids: a few 1e-14) (the kernel's aliasing, near
// exp(-2.3 kKernelWidth) of the samples' magnitudes). A direction's value
// depends only on its (kx, ky), the samples and the grid and wave number,
// never on the thread count or on the other directions of a call.
#ifndef TAVREL_SRM_NONUNIFORM_FFT_SUM_H
#define TAVREL_SRM_NONUNIFORM_FFT_SUM_H

#include "common/allocation.h"
#include "common/complex.h"
#include "kernels/fourier_transform.h"
#include "kernels/grid_axis.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace tavrel {
namespace srm {

using tavrel::Complex;

// Kernel width in transform points, and the lanes its weights fill.
constexpr int kKernelWidth = 14;
constexpr int kKernelLanes = 16;
// Columns of the transform along y per block, on one thread.
constexpr std::int32_t kColumnBlock = 8;

// One axis of the spectral evaluation, laid out from the coordinates and
// the wave number alone.
struct SpectralAxis {
  std::int32_t count = 0;        // points of the (upsampled) grid
  std::int32_t samples = 0;      // samples
  std::int32_t upsampling = 1;   // points per sample step
  std::int32_t taps = 0;         // filter half-length for the offsets
  std::int32_t coefficients = 0; // count + 2 taps, filtered samples
  std::int32_t centre = 0;       // filtered sample at frequency index 0
  std::int32_t size = 0;         // transform length
  std::int32_t first = 0;        // first transform point kept
  std::int32_t span = 0;         // transform points kept
  double origin = 0.0;           // metres: coordinate of sample 0
  double step = 0.0;             // metres
  double reach = 0.0;            // largest |k step|, radians per sample
  double pointStep = 0.0;        // 2 pi / size
  double largestOffset = 0.0;    // largest |offset| / step
  bool folds = false;            // kx step is taken modulo 2 pi
};

// Smallest count along each axis that the evaluation takes.
constexpr std::int32_t kSmallestSumCount = 16;

// Bytes of work storage of an evaluation on an exactly regular grid of
// countX x countY samples (about 3 N complex values per component), to
// decide before reserving it.
double regularSumBytes(std::int64_t countX, std::int64_t countY, int threads);

class NonuniformFftSum {
public:
  NonuniformFftSum() = default;
  // Lays out the evaluation for countX x countY samples at x = cellX[ix],
  // y = cellY[iy * countX] (metres; the layout of a session's cells) and
  // wave number k (radians per metre) and reserves its
  // storage for builds on up to `threads` threads, on the calling thread. used() is false (and nothing is
  // reserved) where the grid does not suit it: fewer than 16 samples along
  // an axis, steps of more than 0.4 wavelengths, offsets of more than
  // 1e-4 / k from the regular grid, or values that are not finite.
  NonuniformFftSum(std::int32_t countX, std::int32_t countY, const float *cellX, const float *cellY,
                   double k, int threads);
  // The same with the rows' coordinates at y[iy * strideY] (1: an array
  // of their own). Null coordinates: not used. With wideSteps, steps of
  // 0.4 up to 1.6 wavelengths are taken too: the offsets' filter then runs
  // on a grid of a half (up to a quarter) of the step with zeros between
  // the samples, whose transform is 4 (up to 16) times larger. Where its
  // work storage would take more than mostBytes, it is not used either.
  NonuniformFftSum(std::int32_t countX, std::int32_t countY, const float *x, const float *y,
                   std::size_t strideY, double k, int threads, bool wideSteps = false,
                   double mostBytes = std::numeric_limits<double>::infinity());
  // The same for an exactly regular grid: x.origin + ix x.step and
  // y.origin + iy y.step (metres; the axes' coordinate arrays must be null),
  // any step. used() is false for fewer than 16 samples along an axis, a
  // zero step or values that are not finite.
  NonuniformFftSum(const GridAxis &x, const GridAxis &y, double k, int threads);
  NonuniformFftSum(const NonuniformFftSum &) = delete;
  NonuniformFftSum &operator=(const NonuniformFftSum &) = delete;

  bool used() const { return used_; }
  // Whether the storage of a used evaluation was obtained.
  bool allocated() const;

  // Forms the spectrum of component1 and component2 (countX * countY
  // values each, element iy * countX + ix; read only here) on up to
  // `threads` threads (at most the reserved number). Allocates nothing.
  void build(const Complex *component1, const Complex *component2, int threads);

  // The two sums at (kx, ky), radians per metre; not-a-number sums where
  // |kx| or |ky| exceeds |k| (or is not a number). Read-only: any number of
  // threads may call it at once after build.
  void sums(double kx, double ky, Complex *sum1, Complex *sum2) const;

  // The sums at (kx, ky[i]) for i < count, one kx for all: the spectrum is
  // contracted along x once, into scratch (lineScratchDoubles() doubles),
  // and each ky then costs a kernel's width of multiply-adds. The same sums
  // as sums() to rounding (the two contractions go in the other order),
  // not bit for bit. Read-only like sums(). With kWithoutCommonPhase the
  // sums are those times one unit factor common to both (what a caller
  // that needs only their magnitudes and their ratio can take).
  enum Phase { kWithPhase, kWithoutCommonPhase };
  void sumsAlongY(double kx, std::size_t count, const double *ky, Complex *sum1, Complex *sum2,
                  double *scratch, Phase phase = kWithPhase) const;
  std::size_t lineScratchDoubles() const { return 4 * static_cast<std::size_t>(y_.span); }

  const SpectralAxis &axisX() const { return x_; }
  const SpectralAxis &axisY() const { return y_; }

private:
  void reserve(const float *cellX, const float *cellY, double mostBytes);
  Complex *alignedLines() const;
  Complex *threadLines(int thread) const;

  bool used_ = false;
  SpectralAxis x_{}, y_{};
  double beta_ = 0.0;                    // the kernel's shape
  std::size_t strideY_ = 0;              // of the rows' coordinates
  double centreX_ = 0.0, centreY_ = 0.0; // metres: frequency index 0
  bool centred_ = false;                 // both zero
  std::int32_t lineX_ = 0, lineY_ = 0;   // transform line strides
  std::size_t threadValues_ = 0;         // complex values of one thread's lines
  int threads_ = 1;                      // reserved for
  WorkArray<double> offsets_;            // per axis: offsets / step
  WorkArray<double> prototypes_;         // per axis: 2 (2 taps + 1)
  WorkArray<double> quadrature_;         // points and weighted kernel values
  WorkArray<double> taps_;               // per axis: coefficients x (2 taps + 1)
  WorkArray<double> scale_;              // per axis: 1 / kernel transform
  WorkArray<double> kernel_;             // Chebyshev coefficients of the weights
  // Four doubles per point of the arrays below: real and imaginary part of
  // component 1, then of component 2.
  WorkArray<double> filtered_; // countY x coefficientsX
  WorkArray<double> scratch_;  // a row of coefficientsX per thread
  // Both components' lines of every filtered row after the transform along
  // x; each thread's lines for one row and one block of columns.
  WorkArray<Complex> lines_;
  WorkArray<Complex> threadWork_;
  WorkArray<double> spectrum_; // spanY x spanX
  FourierTransformBatch rowTransform_, columnTransform_;
  bool planned_ = false;
};

} // namespace srm
} // namespace tavrel

#endif
