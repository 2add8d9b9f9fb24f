#include "srm/single_cut.h"

#include "common/allocation.h"
#include "maps/map_library.h"
#include "srm/radiation.h"
#include "srm/srm_constants.h"
#include "common/thread_budget.h"

#include <omp.h>

#include <cmath>

namespace tavrel {
namespace srm {
namespace {

// An output may be null only when the cut has no sample.
bool outputsPresent(const DirectionOutputs &m, const float *thetaAngles, std::uint16_t pointCount) {
  return pointCount == 0 ||
         (m.directivity != nullptr && m.directivity1 != nullptr && m.directivity2 != nullptr &&
          m.directivityCircularPlus != nullptr && m.directivityCircularMinus != nullptr &&
          m.axialRatio != nullptr && m.tiltAngle != nullptr && m.rotationSense != nullptr &&
          thetaAngles != nullptr);
}

} // namespace

bool phiInCutRange(float phi) { return !(static_cast<double>(phi) > kPi || phi < 0.0f); }

std::int32_t computeSingleCut(const Session *session, std::uint16_t pointCount, float phi,
                              float inputPower, const DirectionOutputs &outputs,
                              float *thetaAngles) {
  if (session == nullptr || !outputsPresent(outputs, thetaAngles, pointCount))
    return -1;
  if (!phiInCutRange(phi))
    return -1;
  // Only the sources of a completed full map on the current grid may be
  // radiated; anything else is undefined or missing.
  if (!session->sourcesValid || !hasSourceArrays(*session))
    return -1;

  WorkArray<Complex> farField1(pointCount);
  WorkArray<Complex> farField2(pointCount);
  WorkArray<Complex> farFieldCircularPlus(pointCount);
  WorkArray<Complex> farFieldCircularMinus(pointCount);
  // The radiation sum's own theta and phi per direction, as in the map.
  WorkArray<float> directionTable(pointCount, 2);
  const double wavenumber = wavenumberOf(session->frequency);
  // A cut is a small call: on a contended machine it runs on the calling
  // thread (thread_budget.h).
  const int threads = callThreads(
      omp_get_max_threads(), radiationWorkPerRegion(session->countX, session->countY, pointCount));
  RadiationWork radiationWork(session->countX, session->countY, pointCount, session->cellX,
                              session->cellY, wavenumber, threads);
  if (!farField1 || !farField2 || !farFieldCircularPlus || !farFieldCircularMinus ||
      !directionTable || !radiationWork.allocated())
    return -1;
  for (std::size_t i = 0; i < pointCount; ++i) {
    farFieldCircularPlus[i] = Complex(0.0, 0.0);
    farFieldCircularMinus[i] = Complex(0.0, 0.0);
  }

  radiateCut(*session, wavenumber, pointCount, phi, thetaAngles, directionTable.get(),
             farField1.get(), farField2.get(), radiationWork);

  const double inputPowerWatts = std::pow(10.0, (static_cast<double>(inputPower) - 30.0) / 10.0);
  writePatternOutputs(farField1.get(), farField2.get(), farFieldCircularPlus.get(),
                      farFieldCircularMinus.get(), pointCount, inputPowerWatts, outputs, threads);
  return 0;
}

} // namespace srm

std::int32_t maps::farFieldCut(const Session *session, std::uint16_t pointCount, float phi,
                               float inputPower, const CutOutputs &outputs) {
  return srm::computeSingleCut(session, pointCount, phi, inputPower, outputs.maps,
                               outputs.thetaAngles);
}

} // namespace tavrel
