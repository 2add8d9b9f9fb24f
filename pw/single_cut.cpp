// tavrelGetFarFieldLinearPolarizationBiSection: one phi cut of the far
// field, recomputed from the session's near field and given as gains
// relative to the input power.
#include "allocation.h"
#include "aperture_integration.h"
#include "aperture_samples.h"
#include "direction_grid.h"
#include "pattern_outputs.h"
#include "session.h"
#include "tavrel.h"

#include <cmath>

namespace tavrel {
namespace pw {
namespace {

// A cut needs only a grid with a near field loaded for it; spacings and
// frequency are not tested. At least two samples along each axis, because
// the integration takes its spacings from the first two.
bool CutSessionUsable(const Session &session) {
  return hasNearFieldForGrid(session) && session.countX >= 2 &&
         session.countY >= 2;
}

std::int32_t FarFieldCut(const Session &session, std::int32_t pointCount,
                         float phi, float inputPower,
                         const DirectionOutputs &outputs, float *thetaAngles) {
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
                    ApertureHalfWidth(session.countX, session.stepX), frequency,
                    samples.apertureX.get(), samples.apertureY.get());
  if (!samples.allocated() || !farField1 || !farField2 || !theta ||
      !work.allocated())
    return -1;

  samples.fill(session, work.threadCount);
  ThetaSampleAngles(pointCount, theta.get());
  const float phiAngles[1] = {phi};
  ApertureIntegration(samples.nearField1.get(), samples.nearField2.get(),
                      samples.apertureX.get(), session.countX,
                      samples.apertureY.get(), session.countY, theta.get(),
                      phiAngles, pointCount, 1, farField1.get(),
                      farField2.get(), frequency, z, work);

  // Input power in watts, then 2 eta0 P_in: the power that 4 pi |E|^2 is
  // compared with for a gain.
  const double inputWatts =
      std::pow(10.0, static_cast<double>((inputPower - 30.0f) / 10.0f));
  const double reference = (inputWatts + inputWatts) * kFreeSpaceImpedance;
  const std::int64_t points = pointCount;
#pragma omp parallel for num_threads(OutputThreads(points, work.threadCount)) \
    schedule(dynamic, kOutputChunk)
  for (std::int64_t k = 0; k < points; ++k)
    WriteDirectionOutputs(farField1[k], farField2[k], reference, outputs,
                          static_cast<std::size_t>(k));
  for (std::int32_t i = 0; i < pointCount; ++i)
    thetaAngles[i] = theta[i];
  return 0;
}

} // namespace
} // namespace pw
} // namespace tavrel

extern "C" TAVREL_API int32_t tavrelGetFarFieldLinearPolarizationBiSection(
    SessionHandle handle, uint16_t pointCount, float phi, float inputPower,
    float *directivity, float *directivity1, float *directivity2,
    float *directivityCircularPlus, float *directivityCircularMinus,
    float *axialRatio, float *tiltAngle, uint8_t *rotationSense,
    float *thetaAngles) {
  try {
    const tavrel::Session *session = tavrel::sessionFromHandle(handle);
    if (session == nullptr)
      return -1;
    if (directivity == nullptr || directivity1 == nullptr ||
        directivity2 == nullptr || directivityCircularPlus == nullptr ||
        directivityCircularMinus == nullptr || axialRatio == nullptr ||
        tiltAngle == nullptr || rotationSense == nullptr ||
        thetaAngles == nullptr)
      return -1;
    if (!tavrel::pw::CutSessionUsable(*session))
      return -1;
    const tavrel::pw::DirectionOutputs outputs{
        directivity, directivity1, directivity2, directivityCircularPlus,
        directivityCircularMinus, axialRatio, tiltAngle, rotationSense};
    return tavrel::pw::FarFieldCut(*session, pointCount, phi, inputPower,
                                   outputs, thetaAngles);
  } catch (...) {
    return -1;
  }
}
