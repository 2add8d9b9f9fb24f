#include "aperture_spectrum.h"

#include "allocation.h"
#include "spectrum_sums.h"
#include "tavrel_field.h"

#include <cmath>
#include <limits>

namespace tavrel {
namespace field {
namespace {

constexpr double kTwoPi = 6.283185307179586;

double trapezoidalWeight(std::int64_t index, std::int64_t count) {
  return (index == 0 || index == count - 1) ? 0.5 : 1.0;
}

} // namespace

void weightScanSamples(const ScanGrid &grid, const Complex *ex,
                       const Complex *ey, Complex *samples1, Complex *samples2) {
  const double area = grid.stepX * grid.stepY;
  for (std::int64_t iy = 0; iy < grid.countY; ++iy) {
    const double wy = trapezoidalWeight(iy, grid.countY) * area;
    for (std::int64_t ix = 0; ix < grid.countX; ++ix) {
      const std::size_t j = static_cast<std::size_t>(iy * grid.countX + ix);
      const double w = trapezoidalWeight(ix, grid.countX) * wy;
      samples1[j] = w * ex[j];
      samples2[j] = w * ey[j];
    }
  }
}

void sheetSamples(const ScanGrid &grid, const Complex *sourceX,
                  const Complex *sourceY, Complex *samples1, Complex *samples2) {
  // The transverse field of the sheet just above z = 0 is (s_y, -s_x) / 2.
  const double halfArea = 0.5 * grid.stepX * grid.stepY;
  const std::size_t n = grid.sampleCount();
  for (std::size_t j = 0; j < n; ++j) {
    samples1[j] = halfArea * sourceY[j];
    samples2[j] = -halfArea * sourceX[j];
  }
}

std::int32_t farFieldOf(const ApertureSpectrum &spectrum, const DirectionSet &set,
                        int threadCount, Complex *eTheta, Complex *ePhi) {
  const std::size_t count = set.count();
  WorkArray<double> kx(count), ky(count);
  WorkArray<Complex> sum1(count), sum2(count);
  SpectrumSums sums(spectrum.grid, threadCount);
  if (!kx || !ky || !sum1 || !sum2 || !sums.allocated())
    return TAVREL_FIELD_ERROR_ALLOCATION;

  const double k = spectrum.wavenumber;
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(count);
#pragma omp parallel for schedule(static) num_threads(threadCount)
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    const Direction d = set.at(static_cast<std::size_t>(i));
    kx[i] = d.visible ? k * d.r[0] : 0.0;
    ky[i] = d.visible ? k * d.r[1] : 0.0;
  }
  sums.evaluate(spectrum.samples1, spectrum.samples2, kx.get(), ky.get(), count,
                sum1.get(), sum2.get());

  // F = (j k cos theta / 2 pi) A with A_z = -(kx A_x + ky A_y) / gamma, so
  // F . e = (j k / 2 pi) (r_z (A_x e_x + A_y e_y) - e_z (r_x A_x + r_y A_y))
  // for a unit vector e across r: no division by r_z, so the horizon is an
  // ordinary direction.
  const Complex factor(0.0, k / kTwoPi);
  const double notANumber = std::numeric_limits<double>::quiet_NaN();
#pragma omp parallel for schedule(static) num_threads(threadCount)
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    const Direction d = set.at(static_cast<std::size_t>(i));
    if (!d.visible) {
      eTheta[i] = Complex(notANumber, notANumber);
      ePhi[i] = Complex(notANumber, notANumber);
      continue;
    }
    const double psi = k * d.r[2] * spectrum.distance;
    const Complex distancePhase(std::cos(psi), std::sin(psi));
    const Complex ax = sum1[i] * distancePhase * factor;
    const Complex ay = sum2[i] * distancePhase * factor;
    const Complex radial = d.r[0] * ax + d.r[1] * ay;
    eTheta[i] = d.r[2] * (d.thetaHat[0] * ax + d.thetaHat[1] * ay) -
                d.thetaHat[2] * radial;
    ePhi[i] = d.r[2] * (d.phiHat[0] * ax + d.phiHat[1] * ay) - d.phiHat[2] * radial;
  }
  return TAVREL_FIELD_SUCCESS;
}

} // namespace field
} // namespace tavrel
