// The plane-wave spectrum of a transform, the one description of the
// antenna that every result is computed from: two sample arrays on the scan
// grid whose sums give the transverse spectrum
//   A_t(kx, ky) = exp(j gamma distance) Sum samples exp(j (kx x + ky y)).
// The plane-wave method's samples are the measured field times its
// trapezoidal weights and the cell area, at the scan distance; source
// reconstruction's are the sheet of sources, (s_y / 2, -s_x / 2) times the
// cell area, at distance 0.
//
// The sums come from the samples' oversampled spectrum (nonuniform_fft_sum.h:
// N log N for the spectrum, a fixed cost per direction, within about 1e-13
// of the largest sum of the direct ones) on every grid of at least 16
// samples along each axis whose spectrum fits in memory; elsewhere from the
// planar sum plan, which also gives the direct sums that tests compare with.
#ifndef TAVREL_FIELD_APERTURE_SPECTRUM_H
#define TAVREL_FIELD_APERTURE_SPECTRUM_H

#include "field/directions.h"
#include "kernels/planar_sum_plan.h"
#include "field/probe_correction.h"
#include "field/scan_grid.h"
#include "common/complex.h"
#include "kernels/nonuniform_fft_sum.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tavrel {
namespace field {

using tavrel::Complex;

struct ApertureSpectrum {
  ScanGrid grid;
  double wavenumber = 0.0;
  double distance = 0.0;
  const Complex *samples1 = nullptr; // x component
  const Complex *samples2 = nullptr; // y component
  // Built on the samples; read only. The spectrum where it is not null,
  // else the plan.
  const srm::NonuniformFftSum *spectral = nullptr;
  const planar::SumPlan *plan = nullptr;
  // The probes of the x and y channel whose outputs the samples hold (both
  // null: an ideal probe, no correction); plane-wave method only.
  const ProbeModel *probeX = nullptr;
  const ProbeModel *probeY = nullptr;
  // Their determinant straight ahead (straightAheadDeterminant), the scale
  // of the conditioning limit.
  double probeReference = 0.0;
};

// eTheta and ePhi of the forward direction r with unit vectors thetaHat,
// phiHat from the spectrum sums sum1, sum2 at (kx, ky) = k (r_x, r_y):
// the far-field formula, then the probe correction when the spectrum has a
// probe (NaN where the two channels do not determine the field).
void farFieldFromSums(const ApertureSpectrum &spectrum, const double r[3], const double thetaHat[3],
                      const double phiHat[3], Complex sum1, Complex sum2, Complex &eTheta,
                      Complex &ePhi);

// Reserves a plan for the spectrum's grid and wave number: interpolated
// row sums wherever their nodes take at most kMostNodeBytes and bounded
// work to form (planar::nodeWorkBounded), direct sums beyond (a scan of
// thousands of wavelengths, a long scan of few rows).
planar::SumPlan reserveSumPlan(const ScanGrid &grid, double wavenumber);

// Builds the plan on the samples of spectrum (whose plan member is not
// read); rule kDirect gives the direct sums. TAVREL_FIELD_SUCCESS or
// TAVREL_FIELD_ERROR_ALLOCATION (the workspace of the build).
std::int32_t buildSumPlan(const ApertureSpectrum &spectrum, int threadCount, planar::SumPlan &plan,
                          planar::RowSumRule rule = planar::RowSumRule::kInterpolateWithinCapacity);

// The oversampled spectrum of the samples of spectrum (whose grid must be
// the one the samples lie on), reserved and built on threadCount threads;
// null with TAVREL_FIELD_SUCCESS where the grid does not suit it (the plan
// then serves), null with TAVREL_FIELD_ERROR_ALLOCATION where its storage
// could not be had.
std::unique_ptr<srm::NonuniformFftSum> buildSpectralSums(const ApertureSpectrum &spectrum,
                                                         int threadCount, std::int32_t *status);

// The plane-wave method's samples: E times the product of the axes' weights
// of `rule` (TAVREL_FIELD_WEIGHTS_*) and dx dy.
void weightScanSamples(const ScanGrid &grid, int rule, const Complex *ex, const Complex *ey,
                       Complex *samples1, Complex *samples2);

// The sheet of reconstructed sources as spectrum samples.
void sheetSamples(const ScanGrid &grid, const Complex *sourceX, const Complex *sourceY,
                  Complex *samples1, Complex *samples2);

// eTheta and ePhi of every direction of the set (NaN where a grid point is
// no direction), from the spectrum's sums. Allocates its workspace first;
// TAVREL_FIELD_SUCCESS or TAVREL_FIELD_ERROR_ALLOCATION with nothing
// written. A direction's value depends only on the direction and the
// spectrum, not on the set it is asked with or the thread count.
std::int32_t farFieldOf(const ApertureSpectrum &spectrum, const DirectionSet &set, int threadCount,
                        Complex *eTheta, Complex *ePhi);

} // namespace field
} // namespace tavrel

#endif
