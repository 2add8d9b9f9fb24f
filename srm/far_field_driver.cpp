// tavrelGetFarField: checks the call, then runs the map's two stages, the
// reconstruction (map_reconstruction) and the radiation (map_radiation).
#include "srm/far_field_driver.h"

#include "kernels/convolution_field_operator.h"
#include "maps/map_library.h"
#include "srm/map_reconstruction.h"
#include "srm/srm_constants.h"
#include "common/thread_budget.h"

#include <omp.h>

namespace tavrel {
namespace srm {
namespace {

constexpr int kThreadCount = kSourceReconstructionConventions.mapThreadCount;

// An output may be null only where it has no element to receive.
bool outputsPresent(const MapOutputs &o, std::uint16_t thetaCount, std::uint16_t phiCount) {
  const DirectionOutputs &m = o.maps;
  const bool mapsPresent = m.directivity != nullptr && m.directivity1 != nullptr &&
                           m.directivity2 != nullptr && m.directivityCircularPlus != nullptr &&
                           m.directivityCircularMinus != nullptr && m.axialRatio != nullptr &&
                           m.tiltAngle != nullptr && m.rotationSense != nullptr;
  return (mapsPresent || thetaCount == 0 || phiCount == 0) &&
         (o.thetaAngles != nullptr || thetaCount == 0) &&
         (o.phiAngles != nullptr || phiCount == 0) && o.radiatedPower != nullptr;
}

} // namespace

bool acceptsSessionForMap(const Session &session) {
  // A single column or row has no spacing to give the cells an area.
  if (!hasMapInputs(session) || !hasSourceArrays(session))
    return false;
  // Every cell would coincide with its scan point, where the kernel divides
  // by a zero distance.
  return session.scanDistance != 0.0f;
}

std::int32_t computeFarFieldMap(Session *session, std::uint16_t thetaCount, std::uint16_t phiCount,
                                const MapOutputs &outputs, int *iterationCount) {
  if (session == nullptr || !outputsPresent(outputs, thetaCount, phiCount) ||
      !acceptsSessionForMap(*session))
    return -1;
  // The setting stays in force for the calling thread after the call; hosts
  // rely on it for later cuts.
  omp_set_num_threads(kThreadCount);
  // Every iteration passes about a dozen short parallel regions: on a
  // contended machine a map of a small grid runs on the calling thread
  // (thread_budget.h), where four threads would wait for each other at
  // every region.
  const int threads =
      callThreads(kThreadCount, convolutionRegionWork(static_cast<double>(session->sampleCount())));

  const double wavenumber = wavenumberOf(session->frequency);
  int iterations = 0;
  if (reconstructMapSources(*session, wavenumber, threads, &iterations) != 0)
    return -1;
  if (iterationCount != nullptr)
    *iterationCount = iterations;
  // The reconstruction's buffers are released; the radiation allocates its
  // own.
  return radiateStoredSources(*session, wavenumber, thetaCount, phiCount, outputs, threads);
}

} // namespace srm

std::int32_t maps::farFieldMap(Session *session, std::uint16_t thetaCount, std::uint16_t phiCount,
                               const MapOutputs &outputs) {
  return srm::computeFarFieldMap(session, thetaCount, phiCount, outputs, nullptr);
}

} // namespace tavrel
