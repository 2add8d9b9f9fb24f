#include "pw/pattern_outputs.h"

#include "maps/polarisation_ellipse.h"

#include <cmath>

namespace tavrel {
namespace pw {
namespace {

constexpr double kFourPi = 12.566370614359172;

float toDecibels(double squaredMagnitude, double reference) {
  return static_cast<float>(10.0 * std::log10(squaredMagnitude * kFourPi / reference));
}

} // namespace

double squaredMagnitude(Complex c) {
  // The sum of the squares: as std::abs squared to rounding, and it
  // overflows and underflows where that does.
  return c.real() * c.real() + c.imag() * c.imag();
}

void writeDirectionOutputs(Complex a, Complex b, double squared1, double squared2, double reference,
                           const DirectionOutputs &outputs, std::size_t k) {
  outputs.directivity[k] = toDecibels(squared2 + squared1, reference);
  outputs.directivity1[k] = toDecibels(squared1, reference);
  outputs.directivity2[k] = toDecibels(squared2, reference);

  // (a + j b) / sqrt(2) and (a - j b) / sqrt(2), from the parts.
  const double sqrt2 = std::sqrt(2.0);
  const Complex circularPlus = Complex(a.real() - b.imag(), a.imag() + b.real()) / sqrt2;
  const Complex circularMinus = Complex(a.real() + b.imag(), a.imag() - b.real()) / sqrt2;
  outputs.directivityCircularPlus[k] = toDecibels(squaredMagnitude(circularPlus), reference);
  outputs.directivityCircularMinus[k] = toDecibels(squaredMagnitude(circularMinus), reference);

  // Component 1 is the phi component: the tilt is measured from phi towards
  // theta.
  PolarisationEllipse(a, b, outputs.axialRatio + k, outputs.tiltAngle + k,
                      outputs.rotationSense + k);
}

void writeDirectionOutputs(Complex a, Complex b, double reference, const DirectionOutputs &outputs,
                           std::size_t k) {
  writeDirectionOutputs(a, b, squaredMagnitude(a), squaredMagnitude(b), reference, outputs, k);
}

void computePatternOutputs(const Complex *farField1, const Complex *farField2,
                           const float *thetaAngles, const float *phiAngles,
                           std::int32_t thetaCount, std::int32_t phiCount,
                           const DirectionOutputs &outputs, float *radiatedPower, double *intensity,
                           int threads) {
  const std::int64_t directions = static_cast<std::int64_t>(thetaCount) * phiCount;
  const int team = directionThreads(static_cast<std::size_t>(directions), threads);
#pragma omp parallel for num_threads(team) schedule(dynamic, kOutputChunk)
  for (std::int64_t k = 0; k < directions; ++k) {
    intensity[2 * k] = squaredMagnitude(farField1[k]);
    intensity[2 * k + 1] = squaredMagnitude(farField2[k]);
  }
  computePatternOutputsFromSquares(farField1, farField2, intensity, thetaAngles, phiAngles,
                                   thetaCount, phiCount, outputs, radiatedPower, threads);
}

void computePatternOutputsFromSquares(const Complex *farField1, const Complex *farField2,
                                      const double *squared, const float *thetaAngles,
                                      const float *phiAngles, std::int32_t thetaCount,
                                      std::int32_t phiCount, const DirectionOutputs &outputs,
                                      float *radiatedPower, int threads) {
  const double thetaStep = static_cast<double>(thetaAngles[1] - thetaAngles[0]);
  const double phiStep = static_cast<double>(phiAngles[1] - phiAngles[0]);
  const std::size_t count = static_cast<std::size_t>(thetaCount) * phiCount;
  const std::int64_t directions = static_cast<std::int64_t>(count);
  const int team = directionThreads(count, threads);

  // Rectangle rule over the sector: every theta row with full weight, the
  // last phi column left out because phi = pi repeats phi = 0 at -theta.
  // One running sum in direction order.
  double sum = 0.0;
  for (std::int32_t i = 0; i < thetaCount; ++i) {
    const double weight = std::fabs(
        static_cast<double>(static_cast<float>(std::sin(static_cast<double>(thetaAngles[i])))));
    for (std::int32_t j = 0; j + 1 < phiCount; ++j) {
      const std::size_t k = static_cast<std::size_t>(i) * phiCount + j;
      sum = weight * (squared[2 * k + 1] + squared[2 * k]) + sum;
    }
  }
  // Integral of |E|^2 over the sector, without 1 / (2 eta0).
  const double patternIntegral = (sum * thetaStep) * phiStep;
  *radiatedPower =
      static_cast<float>(10.0 * std::log10((patternIntegral * 0.5) / kFreeSpaceImpedance) + 30.0);

  // Every direction on its own: the outputs do not depend on the threads.
#pragma omp parallel for num_threads(team) schedule(dynamic, kOutputChunk)
  for (std::int64_t k = 0; k < directions; ++k)
    writeDirectionOutputs(farField1[k], farField2[k], squared[2 * k], squared[2 * k + 1],
                          patternIntegral, outputs, static_cast<std::size_t>(k));
}

} // namespace pw
} // namespace tavrel
