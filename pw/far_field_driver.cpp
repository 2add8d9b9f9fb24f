// tavrelGetFarField: the full far-field map of a session's near field.
#include "common/allocation.h"
#include "pw/aperture_integration.h"
#include "pw/aperture_samples.h"
#include "pw/direction_grid.h"
#include "pw/pattern_outputs.h"
#include "maps/map_library.h"
#include "maps/session.h"

namespace tavrel {
namespace pw {
namespace {

std::int32_t farFieldMap(const Session &session, std::int32_t thetaCount, std::int32_t phiCount,
                         const MapOutputs &o) {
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
                    apertureHalfWidth(session.countX, session.stepX), frequency,
                    samples.apertureX.get(), samples.apertureY.get());
  if (!samples.allocated() || !farField1 || !farField2 || !squared || !theta || !phi ||
      !work.allocated())
    return -1;

  samples.fill(session, work.threadCount);
  // The angles rounded to single precision, as the caller receives them,
  // are what the integration and the outputs use.
  thetaSampleAngles(thetaCount, theta.get());
  phiSampleAngles(phiCount, phi.get());
  ApertureIntegration(samples.nearField1.get(), samples.nearField2.get(), samples.apertureX.get(),
                      session.countX, samples.apertureY.get(), session.countY, theta.get(),
                      phi.get(), thetaCount, phiCount, farField1.get(), farField2.get(), frequency,
                      z, work, squared.get());
  computePatternOutputsFromSquares(farField1.get(), farField2.get(), squared.get(), theta.get(),
                                   phi.get(), thetaCount, phiCount, o.maps, o.radiatedPower,
                                   work.threadCount);
  for (std::int32_t i = 0; i < thetaCount; ++i)
    o.thetaAngles[i] = theta[i];
  for (std::int32_t j = 0; j < phiCount; ++j)
    o.phiAngles[j] = phi[j];
  return 0;
}

// Every output pointer is set, zero counts or not.
bool outputsPresent(const MapOutputs &o) {
  const DirectionOutputs &m = o.maps;
  return m.directivity != nullptr && m.directivity1 != nullptr && m.directivity2 != nullptr &&
         m.directivityCircularPlus != nullptr && m.directivityCircularMinus != nullptr &&
         m.axialRatio != nullptr && m.tiltAngle != nullptr && m.rotationSense != nullptr &&
         o.thetaAngles != nullptr && o.phiAngles != nullptr && o.radiatedPower != nullptr;
}

} // namespace
} // namespace pw

std::int32_t maps::farFieldMap(Session *session, std::uint16_t thetaCount, std::uint16_t phiCount,
                               const MapOutputs &outputs) {
  if (session == nullptr || !pw::outputsPresent(outputs))
    return -1;
  // The integration takes its spacings from the first two samples.
  if (!hasMapInputs(*session))
    return -1;
  // The output stage takes its angle steps from the first two samples.
  if (thetaCount < 2 || phiCount < 2)
    return -1;
  return pw::farFieldMap(*session, thetaCount, phiCount, outputs);
}

} // namespace tavrel
