#include "field/aperture_spectrum.h"

#include "common/allocation.h"
#include "tavrel_field.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace tavrel {
namespace field {
namespace {

constexpr double kTwoPi = 6.283185307179586;
// Interpolation nodes beyond this many bytes (scans of thousands of
// wavelengths) are not worth their memory: the sums are then direct.
constexpr double kMostNodeBytes = 1024.0 * 1024.0 * 1024.0;
// The oversampled spectrum up to this many bytes (a scan of some 4000 x 4000
// samples): beyond, the plan's direct sums.
constexpr double kMostSpectrumBytes = 4.0 * 1024.0 * 1024.0 * 1024.0;

constexpr double kPi = 3.141592653589793;

// The weight of sample `index` of `count` along one axis.
double axisWeight(int rule, std::int64_t index, std::int64_t count) {
  if (rule == TAVREL_FIELD_WEIGHTS_RECTANGLE)
    return 1.0;
  if (rule == TAVREL_FIELD_WEIGHTS_TAPER) {
    // A raised-cosine ramp over the outer tenth of the axis (at least one
    // sample), sampled at the ramp's cell centres.
    const std::int64_t ramp =
        std::max<std::int64_t>(1, static_cast<std::int64_t>(std::nearbyint(0.1 * count)));
    const std::int64_t fromEdge = std::min(index, count - 1 - index);
    if (fromEdge >= ramp)
      return 1.0;
    const double t = (static_cast<double>(fromEdge) + 0.5) / static_cast<double>(ramp);
    return 0.5 * (1.0 - std::cos(kPi * t));
  }
  return (index == 0 || index == count - 1) ? 0.5 : 1.0;
}

} // namespace

void weightScanSamples(const ScanGrid &grid, int rule, const Complex *ex, const Complex *ey,
                       Complex *samples1, Complex *samples2) {
  const double area = grid.stepX * grid.stepY;
  for (std::int64_t iy = 0; iy < grid.countY; ++iy) {
    const double wy = axisWeight(rule, iy, grid.countY) * area;
    for (std::int64_t ix = 0; ix < grid.countX; ++ix) {
      const std::size_t j = static_cast<std::size_t>(iy * grid.countX + ix);
      const double w = axisWeight(rule, ix, grid.countX) * wy;
      samples1[j] = w * ex[j];
      samples2[j] = w * ey[j];
    }
  }
}

void sheetSamples(const ScanGrid &grid, const Complex *sourceX, const Complex *sourceY,
                  Complex *samples1, Complex *samples2) {
  // The transverse field of the sheet just above z = 0 is (s_y, -s_x) / 2.
  const double halfArea = 0.5 * grid.stepX * grid.stepY;
  const std::size_t n = grid.sampleCount();
  for (std::size_t j = 0; j < n; ++j) {
    samples1[j] = halfArea * sourceY[j];
    samples2[j] = -halfArea * sourceX[j];
  }
}

planar::SumPlan reserveSumPlan(const ScanGrid &grid, double wavenumber) {
  // Nodes over |kx| <= k, with a margin over the plan's own count.
  const double halfWidth = 0.5 * grid.lengthX() * (1.0 + 1e-6);
  std::size_t nodes = planar::interpolationNodes(wavenumber * (1.0 + 1e-6), halfWidth);
  const double nodeBytes =
      static_cast<double>(nodes) * static_cast<double>(grid.countY) * 4.0 * sizeof(double);
  if (!(nodeBytes <= kMostNodeBytes) ||
      !planar::nodeWorkBounded(nodes, static_cast<double>(grid.countX),
                               static_cast<double>(grid.countY)))
    nodes = 0;
  return planar::SumPlan(grid.countX, grid.countY, nodes);
}

std::unique_ptr<srm::NonuniformFftSum> buildSpectralSums(const ApertureSpectrum &spectrum,
                                                         int threadCount, std::int32_t *status) {
  *status = TAVREL_FIELD_SUCCESS;
  const double bytes =
      srm::regularSumBytes(spectrum.grid.countX, spectrum.grid.countY, threadCount);
  if (!(bytes > 0.0 && bytes <= kMostSpectrumBytes))
    return nullptr;
  GridAxis x, y;
  x.origin = spectrum.grid.originX;
  x.step = spectrum.grid.stepX;
  x.count = spectrum.grid.countX;
  y.origin = spectrum.grid.originY;
  y.step = spectrum.grid.stepY;
  y.count = spectrum.grid.countY;
  std::unique_ptr<srm::NonuniformFftSum> sums(
      new (std::nothrow) srm::NonuniformFftSum(x, y, spectrum.wavenumber, threadCount));
  if (!sums || !sums->allocated()) {
    *status = TAVREL_FIELD_ERROR_ALLOCATION;
    return nullptr;
  }
  if (!sums->used())
    return nullptr;
  sums->build(spectrum.samples1, spectrum.samples2, threadCount);
  return sums;
}

std::int32_t buildSumPlan(const ApertureSpectrum &spectrum, int threadCount, planar::SumPlan &plan,
                          planar::RowSumRule rule) {
  planar::SumWorkspace workspace(plan, threadCount);
  if (!workspace.allocated())
    return TAVREL_FIELD_ERROR_ALLOCATION;
  planar::SumGrid grid;
  grid.x.origin = spectrum.grid.originX;
  grid.x.step = spectrum.grid.stepX;
  grid.x.count = spectrum.grid.countX;
  grid.y.origin = spectrum.grid.originY;
  grid.y.step = spectrum.grid.stepY;
  grid.y.count = spectrum.grid.countY;
  grid.component1 = spectrum.samples1;
  grid.component2 = spectrum.samples2;
  planar::SumPlanOptions options;
  options.wavenumber = spectrum.wavenumber;
  // Always the same rule for a grid, so that a direction's value does not
  // depend on how many directions a call asks for.
  options.rowSums = rule;
  options.threads = threadCount;
  plan.build(grid, options, workspace);
  return TAVREL_FIELD_SUCCESS;
}

void farFieldFromSums(const ApertureSpectrum &spectrum, const double r[3], const double thetaHat[3],
                      const double phiHat[3], Complex sum1, Complex sum2, Complex &eTheta,
                      Complex &ePhi) {
  const double k = spectrum.wavenumber;
  // F = (j k cos theta / 2 pi) A with A_z = -(kx A_x + ky A_y) / gamma, so
  // F . e = (j k / 2 pi) (r_z (A_x e_x + A_y e_y) - e_z (r_x A_x + r_y A_y))
  // for a unit vector e across r: no division by r_z, so the horizon is an
  // ordinary direction.
  const Complex factor(0.0, k / kTwoPi);
  const double psi = k * r[2] * spectrum.distance;
  const Complex distancePhase(std::cos(psi), std::sin(psi));
  const Complex ax = sum1 * distancePhase * factor;
  const Complex ay = sum2 * distancePhase * factor;
  const Complex radial = r[0] * ax + r[1] * ay;
  eTheta = r[2] * (thetaHat[0] * ax + thetaHat[1] * ay) - thetaHat[2] * radial;
  ePhi = r[2] * (phiHat[0] * ax + phiHat[1] * ay) - phiHat[2] * radial;
  if (spectrum.probeX != nullptr)
    correctDirection(*spectrum.probeX, *spectrum.probeY, k, r, thetaHat, phiHat, eTheta, ePhi,
                     spectrum.probeReference);
}

namespace {

// Directions per block of the spectral evaluation (a fraction of a
// millisecond each), handed to whichever thread is free.
constexpr std::size_t kSpectralBlock = 512;
// Directions up to which a call runs on the calling thread alone.
constexpr std::size_t kSpectralOnOneThread = 2048;

void farFieldFromSpectrum(const ApertureSpectrum &spectrum, const DirectionSet &set,
                          int threadCount, Complex *eTheta, Complex *ePhi) {
  const double k = spectrum.wavenumber;
  const double notANumber = std::numeric_limits<double>::quiet_NaN();
  const std::size_t count = set.count();
  const int team = count <= kSpectralOnOneThread ? 1 : std::max(1, threadCount);
  const std::int64_t blocks =
      static_cast<std::int64_t>((count + kSpectralBlock - 1) / kSpectralBlock);
#pragma omp parallel for num_threads(team) schedule(dynamic, 1)
  for (std::int64_t b = 0; b < blocks; ++b) {
    const std::size_t first = static_cast<std::size_t>(b) * kSpectralBlock;
    const std::size_t last = std::min(count, first + kSpectralBlock);
    for (std::size_t i = first; i < last; ++i) {
      const Direction d = set.at(i);
      if (!d.visible) {
        eTheta[i] = Complex(notANumber, notANumber);
        ePhi[i] = Complex(notANumber, notANumber);
        continue;
      }
      Complex sum1, sum2;
      spectrum.spectral->sums(k * d.r[0], k * d.r[1], &sum1, &sum2);
      farFieldFromSums(spectrum, d.r, d.thetaHat, d.phiHat, sum1, sum2, eTheta[i], ePhi[i]);
    }
  }
}

} // namespace

std::int32_t farFieldOf(const ApertureSpectrum &spectrum, const DirectionSet &set, int threadCount,
                        Complex *eTheta, Complex *ePhi) {
  if (spectrum.spectral != nullptr) {
    farFieldFromSpectrum(spectrum, set, threadCount, eTheta, ePhi);
    return TAVREL_FIELD_SUCCESS;
  }
  planar::SumWorkspace workspace(*spectrum.plan, threadCount);
  if (!workspace.allocated())
    return TAVREL_FIELD_ERROR_ALLOCATION;

  const double k = spectrum.wavenumber;
  const double notANumber = std::numeric_limits<double>::quiet_NaN();
  planar::evaluateSums(
      *spectrum.plan, workspace, set.count(), threadCount,
      [&set, k](std::size_t i, double *kx, double *ky) {
        const Direction d = set.at(i);
        *kx = d.visible ? k * d.r[0] : 0.0;
        *ky = d.visible ? k * d.r[1] : 0.0;
      },
      [&](std::size_t i, Complex sum1, Complex sum2) {
        const Direction d = set.at(i);
        if (!d.visible) {
          eTheta[i] = Complex(notANumber, notANumber);
          ePhi[i] = Complex(notANumber, notANumber);
          return;
        }
        farFieldFromSums(spectrum, d.r, d.thetaHat, d.phiHat, sum1, sum2, eTheta[i], ePhi[i]);
      });
  return TAVREL_FIELD_SUCCESS;
}

} // namespace field
} // namespace tavrel
