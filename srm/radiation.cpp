/*
 * Samples the directions of a map or a cut, has the radiation kernel sum the sources for them, and
 * scales the sums to far-field values. For a map, scaling and power terms are done by a callback
 * handed to the kernel, and the terms are added up afterwards. A cut scales its sums in a separate
 * loop and forms no power. Both paths share the theta sampling and the far-field factor.
 */
#include "srm/radiation.h"

#include "srm/srm_constants.h"

#include <cmath>

namespace tavrel {
namespace srm {

namespace {

constexpr double kThetaSpan = 160.0;  // degrees, -80 to +80
constexpr double kThetaOffset = 80.0; // degrees below zero of sample 0
constexpr double kPhiSpan = 180.0;    // degrees, 0 to 180

void setZero(Complex *a, std::size_t count) {
  for (std::size_t d = 0; d < count; ++d)
    a[d] = Complex(0.0, 0.0);
}

// A map direction after its sums: the far-field factor and the direction's
// term of the power sum.
struct MapFinish {
  FarFieldFactor factor;
  Complex *farField1, *farField2;
  double *powerTerms;
};

// Scales the two sums in place, so it must run exactly once per direction; a second call would
// apply the factor twice. It writes only entry d of each array, so different directions can be
// finished on different threads without locking.
void finishMapDirection(void *context, std::size_t d, double sinTheta) {
  const MapFinish &m = *static_cast<const MapFinish *>(context);
  const Complex f1 = timesFactor(m.farField1[d], m.factor);
  const Complex f2 = timesFactor(m.farField2[d], m.factor);
  m.farField1[d] = f1;
  m.farField2[d] = f2;
  // theta is signed, the weight of a direction is |sin theta| (the sine
  // the radiation sum took).
  m.powerTerms[d] = std::fabs(sinTheta) * ((f2.imag() * f2.imag() + f2.real() * f2.real()) +
                                           (f1.imag() * f1.imag() + f1.real() * f1.real()));
}

} // namespace

// Both ends of the span are samples, so count points leave count - 1 intervals: 161 points over
// 160 degrees are 1 degree apart. A finite step needs a count of at least 2.
float gridStep(double span, std::uint16_t count) {
  return static_cast<float>(span / static_cast<double>(count - 1));
}

// The product is rounded to single precision before the offset is taken off in double, so a change
// in this order can alter the last bits of an angle. With a step of 1 degree, sample 90 is 90 - 80
// = 10 degrees, about 0.1745 rad.
float thetaSample(std::size_t i, float thetaStep) {
  const float degrees = static_cast<float>(i) * thetaStep;
  return static_cast<float>((static_cast<double>(degrees) - kThetaOffset) * kDegreesToRadians);
}

float phiSample(std::size_t j, float phiStep) {
  const float degrees = static_cast<float>(j) * phiStep;
  return static_cast<float>((static_cast<double>(degrees) + 0.0) * kDegreesToRadians);
}

// Read as real and imaginary part, the two values are -j k eta0 e^(jkr) / (4 pi r) with r =
// kFarFieldDistance, since -j e^(jx) = sin x - j cos x. Only the wavenumber enters, so one factor
// serves all directions.
FarFieldFactor farFieldFactor(double wavenumber) {
  const double k = wavenumber;
  const double phase = kFarFieldDistance * k;
  return FarFieldFactor{std::sin(phase) * (k * kFreeSpaceImpedance) / kFourPiTimesDistance,
                        std::cos(phase) * (k * -kFreeSpaceImpedance) / kFourPiTimesDistance};
}

MapRadiation radiateMap(const Session &session, double wavenumber, std::uint16_t thetaCount,
                        std::uint16_t phiCount, float *thetaAngles, float *phiAngles,
                        const MapWork &work, RadiationWork &radiation) {
  const float thetaStep = gridStep(kThetaSpan, thetaCount);
  const float phiStep = gridStep(kPhiSpan, phiCount);
  for (std::size_t i = 0; i < thetaCount; ++i)
    thetaAngles[i] = thetaSample(i, thetaStep);
  for (std::size_t j = 0; j < phiCount; ++j)
    phiAngles[j] = phiSample(j, phiStep);

  const std::size_t directionCount = static_cast<std::size_t>(thetaCount) * phiCount;
  // The angle tables repeat the grids (the kernel's own tables, never the
  // caller's outputs).
  float *thetaTable = work.angleSamples, *phiTable = work.angleSamples + thetaCount;
  for (std::size_t i = 0; i < thetaCount; ++i)
    thetaTable[i] = thetaSample(i, thetaStep);
  for (std::size_t j = 0; j < phiCount; ++j)
    phiTable[j] = phiSample(j, phiStep);

  // Each direction's factor and power term on the thread that sums it, in
  // the same pass.
  MapFinish finish{farFieldFactor(wavenumber), work.farField1, work.farField2, work.powerTerms};
  // The callback receives the address of the local finish, and the sum below reads the power terms
  // it stores, so every direction has to be finished when this call returns.
  radiateSourcesOnGrid(thetaTable, thetaCount, phiTable, phiCount, work.axisTrigonometry,
                       session.sourceX, session.sourceY, session.cellX, session.cellY,
                       session.cellArea, session.countX, session.countY, wavenumber, work.farField1,
                       work.farField2, radiation, DirectionFinish{finishMapDirection, &finish});
  // One running sum in direction order.
  double powerSum = 0.0;
  // Kept serial because floating-point addition depends on its order; a parallel reduction could
  // change the last digits with the thread count.
  for (std::size_t d = 0; d < directionCount; ++d)
    powerSum += work.powerTerms[d];
  // The steps are still in degrees; radiatedPowerWatts converts them to radians.
  return MapRadiation{thetaStep, phiStep, powerSum};
}

void radiateCut(const Session &session, double wavenumber, std::uint16_t pointCount, float phi,
                float *thetaAngles, float *directionTable, Complex *farField1, Complex *farField2,
                RadiationWork &radiation) {
  const float thetaStep = gridStep(kThetaSpan, pointCount);
  float *thetaTable = directionTable;
  // directionTable must hold 2 x pointCount values, theta first and then phi: with 5 points, phi
  // starts at entry 5.
  float *phiTable = directionTable + pointCount;
  for (std::size_t i = 0; i < pointCount; ++i) {
    thetaTable[i] = thetaSample(i, thetaStep);
    thetaAngles[i] = thetaTable[i];
  }
  // The kernel takes an angle pair per direction, so the one phi is repeated. It is stored as
  // given, without the conversion from degrees that phiSample makes, so it has to be in radians
  // like theta.
  for (std::size_t i = 0; i < pointCount; ++i)
    phiTable[i] = phi;
  // The cut hands its arrays to the kernel holding zeros, whereas radiateMap passes them as they
  // are.
  setZero(farField1, pointCount);
  setZero(farField2, pointCount);

  radiateSources(thetaTable, phiTable, pointCount, session.sourceX, session.sourceY, session.cellX,
                 session.cellY, session.cellArea, session.countX, session.countY, wavenumber,
                 farField1, farField2, radiation);

  // No finishing callback is passed on this path, so the sums stay unscaled until this loop
  // applies the factor once to each point.
  const FarFieldFactor factor = farFieldFactor(wavenumber);
  for (std::size_t i = 0; i < pointCount; ++i) {
    farField1[i] = timesFactor(farField1[i], factor);
    farField2[i] = timesFactor(farField2[i], factor);
  }
}

} // namespace srm
} // namespace tavrel
