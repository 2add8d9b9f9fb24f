// Plane-wave integration of the scan aperture: the two complex far-field
// components of every direction of a theta x phi grid. For each direction
// the plane-wave spectrum of both near-field components is the doubled
// trapezoidal sum of the samples times exp(j(kx x + ky y)), followed by the
// cos theta obliquity, the phase to the plane z = 0 and the resolution into
// phi and theta components.
//
// On grids that suit it the sums come from the oversampled spectrum of the
// weighted samples (a non-uniform FFT, nonuniform_fft_sum.h): one transform
// of about N log N, then a fixed cost per direction. Elsewhere the phase
// factor separates along the grid axes,
// exp(j(kx x + ky y)) = exp(j kx x) exp(j ky y), so a direction needs
// countX + countY phase factors instead of countX * countY, and the double
// sum becomes a product of the weighted sample matrix with tables of those
// factors, formed for several directions at once. Where there are many
// directions, the row sums (over x) are not formed per direction but
// interpolated in kx between Chebyshev points, where they are formed once
// for all directions: a row sum is a band-limited function of kx, and the
// interpolation error stays below double-precision rounding. The sums agree
// with the direct evaluation, term by term, to double-precision rounding.
#ifndef TAVREL_PW_APERTURE_INTEGRATION_H
#define TAVREL_PW_APERTURE_INTEGRATION_H

#include "common/allocation.h"
#include "kernels/planar_sum_plan.h"
#include "common/complex.h"
#include "kernels/nonuniform_fft_sum.h"

#include <cstddef>
#include <cstdint>

namespace tavrel {
namespace pw {

// Work storage of ApertureIntegration for one grid, sized from the grid, the
// theta and phi counts of the directions, the largest distance of a column from the centre of
// the columns (metres) and the frequency (hertz), and from the thread count
// that the calling thread's next parallel region would have. A caller
// allocates it with its other work arrays, so that a failure is known before
// any output is written. Only the kernel reads or writes it.
// Where the sums come from: the samples' oversampled spectrum wherever the
// grid suits it (nonuniform_fft_sum.h: at least 16 samples along each axis,
// steps up to 1.6 wavelengths, those beyond 0.4 on an upsampled grid,
// coordinates within 1e-4 / k of a regular grid; the choice depends on the grid and the
// frequency alone, so a cut and a map sum their common directions alike),
// else the planar sum plan; or the plan always (the direct form, kept for
// the tests).
enum class ApertureSums { kSpectrumWhereSuited, kPlan };

struct ApertureWork {
  // apertureX and apertureY: the coordinates the integration will be given
  // (metres); null ones leave the sums to the plan.
  ApertureWork(std::int32_t countX, std::int32_t countY, std::int32_t thetaCount,
               std::int32_t phiCount, double halfWidthX, double frequency,
               const float *apertureX = nullptr, const float *apertureY = nullptr,
               ApertureSums sums = ApertureSums::kSpectrumWhereSuited);

  bool allocated() const {
    return static_cast<bool>(storage) && plan.allocated() && workspace.allocated() &&
           spectral.allocated();
  }
  // Whether the plan has room for interpolated row sums.
  std::size_t nodeCapacity() const { return plan.nodeCapacity(); }
  // Whether the sums come from the samples' spectrum.
  bool spectralSums() const { return spectral.used(); }

  std::int32_t countX;
  std::int32_t countY;
  std::int32_t thetaCount; // at most this many theta and phi samples
  std::int32_t phiCount;
  // The calling thread's OpenMP thread count, or 1 for a small call on a
  // contended machine (thread_budget.h): every team of the call is at most
  // this.
  int threadCount;
  // The samples' spectrum, where it serves (reserved for the calling
  // thread's OpenMP thread count).
  srm::NonuniformFftSum spectral;
  // The sum plan of the grid (room for the interpolation nodes where
  // interpolating pays and the spectrum does not serve) and its scratch for
  // threadCount threads.
  planar::SumPlan plan;
  planar::SumWorkspace workspace;
  // The samples times their trapezoidal weights (both components), then
  // the coordinates of the columns and rows and the tables of sines and
  // cosines of the theta and phi samples.
  WorkArray<Complex> storage;
  Complex *weighted1 = nullptr;
  Complex *weighted2 = nullptr;
  double *coordinates = nullptr;
  double *thetaTable = nullptr;
  double *phiTable = nullptr;
};

// The largest distance of a column from the centre of the columns, metres,
// for a grid of countX columns stepX millimetres apart, before the rounding
// of the coordinates to single precision.
double apertureHalfWidth(std::int32_t countX, float stepX);

// nearField1/2: countX * countY complex samples of the x and y components,
// element iy * countX + ix. apertureX/Y: column and row coordinates, metres;
// the spacings are taken from the first two of each, so countX and countY
// must be at least 2. thetaAngles/phiAngles in radians; a negative theta at
// phi is the direction (-theta, phi + pi). frequency in hertz, z the scan
// distance in metres; work allocated for the same countX, countY and
// coordinates and for at least thetaCount and phiCount.
//
// Writes farField1 (phi component) and farField2 (theta component),
// thetaCount * phiCount elements each, element i * phiCount + j, and, where
// squaredMagnitudes is not null, squaredMagnitude (pattern_outputs.h) of
// both into its elements 2 d and 2 d + 1 for the output stage. Counts of
// zero or less, or above those of the work storage, compute nothing. The
// sums come from the samples' spectrum or the shared planar sum plan (see
// ApertureSums), each thread of one parallel region taking contiguous
// blocks of directions and resolving its own; nothing is allocated. Both
// agree with the term-by-term sums to about 1e-13 of the largest; a
// direction's value depends on the grid, the samples and its own angles
// alone, whatever the thread count. Coordinates that are
// a regular grid rounded to single precision (what the callers lay down)
// build their phase tables by recurrence; any other coordinates get every
// phase factor from a sine and a cosine.
void ApertureIntegration(const Complex *nearField1, const Complex *nearField2,
                         const float *apertureX, std::int32_t countX, const float *apertureY,
                         std::int32_t countY, const float *thetaAngles, const float *phiAngles,
                         std::int32_t thetaCount, std::int32_t phiCount, Complex *farField1,
                         Complex *farField2, double frequency, double z, ApertureWork &work,
                         double *squaredMagnitudes = nullptr);

} // namespace pw
} // namespace tavrel

#endif
