#include "srm/pattern_outputs.h"

#include "maps/polarisation_ellipse.h"
#include "srm/srm_constants.h"

#include <cmath>

namespace tavrel {
namespace srm {
namespace {

// Directions per block of the parallel output stage: large enough that
// handing out a block costs little beside it, small enough that a thread
// held up on a busy machine delays few directions.
constexpr std::int64_t kDirectionBlock = 512;

} // namespace

double radiationIntensity(Complex field) {
  return (field.imag() * field.imag() + field.real() * field.real()) * kDistanceSquared /
         kDoubledImpedance;
}

double radiatedPowerWatts(double powerSum, float thetaStep, float phiStep) {
  return powerSum * kDistanceSquared / kDoubledImpedance * static_cast<double>(thetaStep) *
         kDegreesToRadians * static_cast<double>(phiStep) * kDegreesToRadians;
}

float decibels(double ratio) { return static_cast<float>(10.0 * std::log10(ratio)); }

void writePatternOutputs(const Complex *farField1, const Complex *farField2,
                         Complex *farFieldCircularPlus, Complex *farFieldCircularMinus,
                         std::size_t count, double referencePowerWatts,
                         const DirectionOutputs &outputs, int threads) {
  const double reference = referencePowerWatts;
  const std::int64_t directions = static_cast<std::int64_t>(count);
  const double root2 = std::sqrt(2.0);
  // Blocks of directions handed out as threads come free: the cost of a
  // direction's logarithms and arctangents varies with its field, and a
  // thread of a busy machine may run slower than the others.
#pragma omp parallel for num_threads(directionThreads(count, threads))                             \
    schedule(dynamic, kDirectionBlock)
  for (std::int64_t d = 0; d < directions; ++d) {
    const Complex f1 = farField1[d];
    const Complex f2 = farField2[d];
    const double u1 = radiationIntensity(f1);
    // The second component sums its squares real part first.
    const double u2 =
        (f2.real() * f2.real() + f2.imag() * f2.imag()) * kDistanceSquared / kDoubledImpedance;
    outputs.directivity[d] = decibels((u1 + u2) * kFourPi / reference);
    outputs.directivity1[d] = decibels(u1 * kFourPi / reference);
    outputs.directivity2[d] = decibels(u2 * kFourPi / reference);

    // Divisions by sqrt 2, not multiplications by its inverse.
    farFieldCircularPlus[d] =
        Complex((f1.real() - f2.imag()) / root2, (f2.real() + f1.imag()) / root2);
    farFieldCircularMinus[d] =
        Complex((f1.real() + f2.imag()) / root2, (f1.imag() - f2.real()) / root2);
    const double up = radiationIntensity(farFieldCircularPlus[d]);
    const double um = radiationIntensity(farFieldCircularMinus[d]);
    outputs.directivityCircularPlus[d] = decibels(up * kFourPi / reference);
    outputs.directivityCircularMinus[d] = decibels(um * kFourPi / reference);
    PolarisationEllipse(f1, f2, &outputs.axialRatio[d], &outputs.tiltAngle[d],
                        &outputs.rotationSense[d]);
  }
}

} // namespace srm
} // namespace tavrel
