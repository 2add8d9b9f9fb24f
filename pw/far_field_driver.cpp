// tavrelGetFarField: the full far-field map of a session's near field.
#include "allocation.h"
#include "aperture_integration.h"
#include "aperture_samples.h"
#include "direction_grid.h"
#include "pattern_outputs.h"
#include "session.h"
#include "tavrel.h"

namespace tavrel {
namespace pw {
namespace {

// Everything the map reads from the session is usable: a grid of at least
// two samples along each axis (the integration takes its spacings from the
// first two), non-zero spacings, a near field loaded for this grid and a
// non-zero frequency.
bool MapSessionUsable(const Session &session) {
  if (session.countX == 0 || session.countY == 0)
    return false;
  if (session.stepX == 0.0f || session.stepY == 0.0f)
    return false;
  if (!hasNearFieldForGrid(session))
    return false;
  if (session.frequency == 0.0f)
    return false;
  return session.countX >= 2 && session.countY >= 2;
}

std::int32_t FarFieldMap(const Session &session, std::int32_t thetaCount,
                         std::int32_t phiCount, float *directivity,
                         float *directivity1, float *directivity2,
                         float *directivityCircularPlus,
                         float *directivityCircularMinus, float *axialRatio,
                         float *tiltAngle, std::uint8_t *rotationSense,
                         float *thetaAngles, float *phiAngles,
                         float *radiatedPower) {
  const double frequency = static_cast<double>(session.frequency);
  const double z = static_cast<double>(session.scanDistance) / 1000.0;

  ApertureSamples samples(session);
  WorkArray<Complex> farField1(thetaCount, phiCount);
  WorkArray<Complex> farField2(thetaCount, phiCount);
  WorkArray<double> squared(2 * static_cast<std::size_t>(thetaCount), phiCount);
  WorkArray<float> theta(thetaCount);
  WorkArray<float> phi(phiCount);
  // The coordinates first: the work lays out the samples' spectrum on them.
  if (samples.allocated())
    samples.fillCoordinates(session);
  ApertureWork work(session.countX, session.countY, thetaCount, phiCount,
                    ApertureHalfWidth(session.countX, session.stepX), frequency,
                    samples.apertureX.get(), samples.apertureY.get());
  if (!samples.allocated() || !farField1 || !farField2 || !squared || !theta ||
      !phi || !work.allocated())
    return -1;

  samples.fill(session, work.threadCount);
  // The angles rounded to single precision, as the caller receives them,
  // are what the integration and the outputs use.
  ThetaSampleAngles(thetaCount, theta.get());
  PhiSampleAngles(phiCount, phi.get());
  ApertureIntegration(samples.nearField1.get(), samples.nearField2.get(),
                      samples.apertureX.get(), session.countX,
                      samples.apertureY.get(), session.countY, theta.get(),
                      phi.get(), thetaCount, phiCount, farField1.get(),
                      farField2.get(), frequency, z, work, squared.get());
  const DirectionOutputs outputs{directivity, directivity1, directivity2,
                                 directivityCircularPlus, directivityCircularMinus,
                                 axialRatio, tiltAngle, rotationSense};
  ComputePatternOutputsFromSquares(farField1.get(), farField2.get(), squared.get(),
                                   theta.get(), phi.get(), thetaCount, phiCount,
                                   outputs, radiatedPower, work.threadCount);
  for (std::int32_t i = 0; i < thetaCount; ++i)
    thetaAngles[i] = theta[i];
  for (std::int32_t j = 0; j < phiCount; ++j)
    phiAngles[j] = phi[j];
  return 0;
}

} // namespace
} // namespace pw
} // namespace tavrel

extern "C" TAVREL_API int32_t tavrelGetFarField(
    SessionHandle handle, uint16_t thetaCount, uint16_t phiCount,
    float *directivity, float *directivity1, float *directivity2,
    float *directivityCircularPlus, float *directivityCircularMinus,
    float *axialRatio, float *tiltAngle, uint8_t *rotationSense,
    float *thetaAngles, float *phiAngles, float *radiatedPower) {
  try {
    const tavrel::Session *session = tavrel::sessionFromHandle(handle);
    if (session == nullptr)
      return -1;
    if (directivity == nullptr || directivity1 == nullptr ||
        directivity2 == nullptr || directivityCircularPlus == nullptr ||
        directivityCircularMinus == nullptr || axialRatio == nullptr ||
        tiltAngle == nullptr || rotationSense == nullptr ||
        thetaAngles == nullptr || phiAngles == nullptr ||
        radiatedPower == nullptr)
      return -1;
    if (!tavrel::pw::MapSessionUsable(*session))
      return -1;
    // The output stage takes its angle steps from the first two samples.
    if (thetaCount < 2 || phiCount < 2)
      return -1;
    return tavrel::pw::FarFieldMap(
        *session, thetaCount, phiCount, directivity, directivity1,
        directivity2, directivityCircularPlus, directivityCircularMinus,
        axialRatio, tiltAngle, rotationSense, thetaAngles, phiAngles,
        radiatedPower);
  } catch (...) {
    return -1;
  }
}
