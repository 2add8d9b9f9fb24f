// tavrelGetFarFieldLinearPolarizationBiSection: one phi cut of the far
// field, recomputed from the session's near field and given as gains
// relative to the input power.
#include "common/allocation.h"
#include "pw/aperture_integration.h"
#include "pw/aperture_samples.h"
#include "pw/direction_grid.h"
#include "pw/pattern_outputs.h"
#include "maps/map_library.h"
#include "maps/session.h"

#include <cmath>

namespace tavrel {
namespace pw {
namespace {

// A cut needs only a grid with a near field loaded for it; spacings and
// frequency are not tested. At least two samples along each axis, because
// the integration takes its spacings from the first two.
bool cutSessionUsable(const Session &session) {
  return hasNearFieldForGrid(session) && session.countX >= 2 && session.countY >= 2;
}

std::int32_t farFieldCut(const Session &session, std::int32_t pointCount, float phi,
                         float inputPower, const CutOutputs &o) {
  const double frequency = static_cast<double>(session.frequency);
  const double z = static_cast<double>(session.scanDistance) / 1000.0;

  ApertureSamples samples(session);
  WorkArray<Complex> farField1(pointCount);
  WorkArray<Complex> farField2(pointCount);
  WorkArray<float> theta(pointCount);
  // The coordinates first: the work lays out the samples' spectrum on them.
  if (samples.allocated())
    samples.fillCoordinates(session);
  ApertureWork work(session.countX, session.countY, pointCount, 1,
                    apertureHalfWidth(session.countX, session.stepX), frequency,
                    samples.apertureX.get(), samples.apertureY.get());
  if (!samples.allocated() || !farField1 || !farField2 || !theta || !work.allocated())
    return -1;

  samples.fill(session, work.threadCount);
  thetaSampleAngles(pointCount, theta.get());
  const float phiAngles[1] = {phi};
  ApertureIntegration(samples.nearField1.get(), samples.nearField2.get(), samples.apertureX.get(),
                      session.countX, samples.apertureY.get(), session.countY, theta.get(),
                      phiAngles, pointCount, 1, farField1.get(), farField2.get(), frequency, z,
                      work);

  // Input power in watts, then 2 eta0 P_in: the power that 4 pi |E|^2 is
  // compared with for a gain.
  const double inputWatts = std::pow(10.0, static_cast<double>((inputPower - 30.0f) / 10.0f));
  const double reference = (inputWatts + inputWatts) * kFreeSpaceImpedance;
  const std::int64_t points = pointCount;
#pragma omp parallel for num_threads(directionThreads(points, work.threadCount))                   \
    schedule(dynamic, kOutputChunk)
  for (std::int64_t k = 0; k < points; ++k)
    writeDirectionOutputs(farField1[k], farField2[k], reference, o.maps,
                          static_cast<std::size_t>(k));
  for (std::int32_t i = 0; i < pointCount; ++i)
    o.thetaAngles[i] = theta[i];
  return 0;
}

// Every output pointer is set, zero count or not.
bool outputsPresent(const CutOutputs &o) {
  const DirectionOutputs &m = o.maps;
  return m.directivity != nullptr && m.directivity1 != nullptr && m.directivity2 != nullptr &&
         m.directivityCircularPlus != nullptr && m.directivityCircularMinus != nullptr &&
         m.axialRatio != nullptr && m.tiltAngle != nullptr && m.rotationSense != nullptr &&
         o.thetaAngles != nullptr;
}

} // namespace
} // namespace pw

std::int32_t maps::farFieldCut(const Session *session, std::uint16_t pointCount, float phi,
                               float inputPower, const CutOutputs &outputs) {
  if (session == nullptr || !pw::outputsPresent(outputs))
    return -1;
  if (!pw::cutSessionUsable(*session))
    return -1;
  return pw::farFieldCut(*session, pointCount, phi, inputPower, outputs);
}

} // namespace tavrel
