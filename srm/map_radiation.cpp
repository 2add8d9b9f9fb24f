/*
 * Runs the radiation stage of a full map, from stored sources to finished outputs. Every work
 * array is allocated and checked before anything is computed. radiateMap then fills the far fields
 * and returns the power sum with the grid steps, from which the radiated power follows. The
 * pattern maps come last because that power is their reference.
 */
#include "srm/map_radiation.h"

#include "common/allocation.h"
#include "srm/radiation.h"

#include <omp.h>

namespace tavrel {
namespace srm {
namespace {

// Takes watts to milliwatts so that the decibels come out in dBm: 0.5 W is 500 mW, about 27 dBm.
constexpr double kMilliwattsPerWatt = 1000.0;

} // namespace

std::int32_t radiateStoredSources(const Session &session, double wavenumber,
                                  std::uint16_t thetaCount, std::uint16_t phiCount,
                                  const MapOutputs &outputs, int threads) {
  WorkArray<Complex> farField1(thetaCount, phiCount);
  WorkArray<Complex> farField2(thetaCount, phiCount);
  WorkArray<Complex> farFieldCircularPlus(thetaCount, phiCount);
  WorkArray<Complex> farFieldCircularMinus(thetaCount, phiCount);
  // One block for both axes: the theta samples first, the phi samples from entry thetaCount on.
  WorkArray<float> angleSamples(static_cast<std::size_t>(thetaCount) + phiCount);
  WorkArray<double> axisTrigonometry(static_cast<std::size_t>(thetaCount) + phiCount, 2);
  WorkArray<double> powerTerms(thetaCount, phiCount);
  RadiationWork radiationWork(session.countX, session.countY,
                              static_cast<std::size_t>(thetaCount) * phiCount, session.cellX,
                              session.cellY, wavenumber, threads);
  if (!farField1 || !farField2 || !farFieldCircularPlus || !farFieldCircularMinus ||
      !angleSamples || !axisTrigonometry || !powerTerms || !radiationWork.allocated())
    return -1;

  // Borrowed pointers only; the work arrays above own the memory and must outlive every use of
  // this struct.
  const MapWork work{farField1.get(),
                     farField2.get(),
                     farFieldCircularPlus.get(),
                     farFieldCircularMinus.get(),
                     angleSamples.get(),
                     axisTrigonometry.get(),
                     powerTerms.get()};
  const MapRadiation radiation =
      radiateMap(session, wavenumber, thetaCount, phiCount, outputs.thetaAngles, outputs.phiAngles,
                 work, radiationWork);
  const double powerWatts =
      radiatedPowerWatts(radiation.powerSum, radiation.thetaStep, radiation.phiStep);
  *outputs.radiatedPower = decibels(powerWatts * kMilliwattsPerWatt);
  // The radiated power as reference makes these maps directivities; with the input power they
  // would be gains. The circular arrays are filled here, not by radiateMap.
  writePatternOutputs(work.farField1, work.farField2, work.farFieldCircularPlus,
                      work.farFieldCircularMinus, static_cast<std::size_t>(thetaCount) * phiCount,
                      powerWatts, outputs.maps, threads);
  return 0;
}

} // namespace srm
} // namespace tavrel
