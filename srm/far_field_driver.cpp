#include "far_field_driver.h"

#include "allocation.h"
#include "convolution_field_operator.h"
#include "radiation.h"
#include "scan_geometry.h"
#include "source_reconstruction.h"
#include "srm_constants.h"

#include <omp.h>

namespace tavrel {
namespace srm {
namespace {

constexpr int kThreadCount = 4;
constexpr double kMilliwattsPerWatt = 1000.0;

// An output may be null only where it has no element to receive.
bool outputsPresent(const FarFieldMapOutputs &o, std::uint16_t thetaCount,
                    std::uint16_t phiCount) {
  const PatternOutputs &m = o.maps;
  const bool mapsPresent =
      m.directivity != nullptr && m.directivity1 != nullptr &&
      m.directivity2 != nullptr && m.directivityCircularPlus != nullptr &&
      m.directivityCircularMinus != nullptr && m.axialRatio != nullptr &&
      m.tiltAngle != nullptr && m.rotationSense != nullptr;
  return (mapsPresent || thetaCount == 0 || phiCount == 0) &&
         (o.thetaAngles != nullptr || thetaCount == 0) &&
         (o.phiAngles != nullptr || phiCount == 0) && o.radiatedPower != nullptr;
}

} // namespace

std::int32_t radiateStoredSources(const Session &session, double wavenumber,
                                  std::uint16_t thetaCount,
                                  std::uint16_t phiCount,
                                  const FarFieldMapOutputs &outputs) {
  WorkArray<Complex> farField1(thetaCount, phiCount);
  WorkArray<Complex> farField2(thetaCount, phiCount);
  WorkArray<Complex> farFieldCircularPlus(thetaCount, phiCount);
  WorkArray<Complex> farFieldCircularMinus(thetaCount, phiCount);
  WorkArray<float> directionTheta(thetaCount, phiCount);
  WorkArray<float> directionPhi(thetaCount, phiCount);
  RadiationWork radiationWork(session.countX, session.countY,
                              static_cast<std::size_t>(thetaCount) * phiCount,
                              session.cellX, wavenumber);
  if (!farField1 || !farField2 || !farFieldCircularPlus ||
      !farFieldCircularMinus || !directionTheta || !directionPhi ||
      !radiationWork.allocated())
    return -1;

  const MapWork work{farField1.get(),            farField2.get(),
                     farFieldCircularPlus.get(), farFieldCircularMinus.get(),
                     directionTheta.get(),       directionPhi.get()};
  const MapRadiation radiation =
      radiateMap(session, wavenumber, thetaCount, phiCount, outputs.thetaAngles,
                 outputs.phiAngles, work, radiationWork);
  const double powerWatts = radiatedPowerWatts(
      radiation.powerSum, radiation.thetaStep, radiation.phiStep);
  *outputs.radiatedPower = decibels(powerWatts * kMilliwattsPerWatt);
  writePatternOutputs(work.farField1, work.farField2, work.farFieldCircularPlus,
                      work.farFieldCircularMinus,
                      static_cast<std::size_t>(thetaCount) * phiCount,
                      powerWatts, outputs.maps);
  return 0;
}

bool acceptsSessionForMap(const Session &session) {
  if (session.countX == 0 || session.countY == 0)
    return false;
  // A single column or row has no spacing to give the cells an area.
  if (session.countX < 2 || session.countY < 2)
    return false;
  if (session.stepX == 0.0f || session.stepY == 0.0f)
    return false;
  if (!hasNearFieldForGrid(session))
    return false;
  if (session.frequency == 0.0f)
    return false;
  if (!hasSourceArrays(session))
    return false;
  // Every cell would coincide with its scan point, where the kernel divides
  // by a zero distance.
  return session.scanDistance != 0.0f;
}

std::int32_t computeFarFieldMap(Session *session, std::uint16_t thetaCount,
                                std::uint16_t phiCount,
                                const FarFieldMapOutputs &outputs,
                                int *iterationCount) {
  if (session == nullptr || !outputsPresent(outputs, thetaCount, phiCount) ||
      !acceptsSessionForMap(*session))
    return -1;
  // The setting stays in force for the calling thread after the call; hosts
  // rely on it for later cuts.
  omp_set_num_threads(kThreadCount);

  Session &s = *session;
  const std::size_t n = s.sampleCount();
  WorkArray<Complex> nearField1(s.countX, s.countY);
  WorkArray<Complex> nearField2(s.countX, s.countY);
  WorkArray<double> scanX(s.countX, s.countY);
  WorkArray<double> scanY(s.countX, s.countY);
  WorkArray<double> scanZ(s.countX, s.countY);
  WorkArray<double> tangent1[3], tangent2[3];
  for (WorkArray<double> &a : tangent1)
    a = WorkArray<double>(s.countX, s.countY);
  for (WorkArray<double> &a : tangent2)
    a = WorkArray<double>(s.countX, s.countY);
  constexpr int kSolverArrayCount = 14;
  WorkArray<Complex> solver[kSolverArrayCount];
  for (WorkArray<Complex> &a : solver)
    a = WorkArray<Complex>(s.countX, s.countY);

  // The kernel spectra, transform buffers and plans of the field operator.
  ConvolutionFieldOperator fieldOperator(s.countX, s.countY);

  bool allocated = nearField1 && nearField2 && scanX && scanY && scanZ &&
                   fieldOperator.allocated();
  for (const WorkArray<double> &a : tangent1)
    allocated = allocated && a;
  for (const WorkArray<double> &a : tangent2)
    allocated = allocated && a;
  for (const WorkArray<Complex> &a : solver)
    allocated = allocated && a;
  if (!allocated)
    return -1;

  convertNearField(s.amplitude1, s.phase1, n, nearField1.get());
  convertNearField(s.amplitude2, s.phase2, n, nearField2.get());
  layOutScanPoints(s.countX, s.countY, s.stepX, s.stepY, s.scanDistance,
                   scanX.get(), scanY.get(), scanZ.get());
  const double wavenumber = wavenumberFor(s.frequency);
  const float cellArea = cellAreaOf(scanX.get(), scanY.get(), n);

  // From here on the session's per-cell arrays are overwritten.
  s.sourcesValid = false;
  for (std::size_t j = 0; j < n; ++j) {
    s.cellX[j] = static_cast<float>(scanX[j]);
    s.cellY[j] = static_cast<float>(scanY[j]);
    s.cellZ[j] = 0.0f;
    s.cellArea[j] = cellArea;
    tangent1[0][j] = 1.0;
    tangent1[1][j] = 0.0;
    tangent1[2][j] = 0.0;
    tangent2[0][j] = 0.0;
    tangent2[1][j] = 1.0;
    tangent2[2][j] = 0.0;
  }

  const OperatorGeometry geometry{
      n,
      s.countX,
      s.countY,
      scanX.get(),
      scanY.get(),
      scanZ.get(),
      s.cellX,
      s.cellY,
      s.cellZ,
      s.cellArea,
      {tangent1[0].get(), tangent1[1].get(), tangent1[2].get()},
      {tangent2[0].get(), tangent2[1].get(), tangent2[2].get()},
      wavenumber,
      kInverseFourPi};
  // The map's own layout always passes; anything else is refused rather
  // than reconstructed from a wrong kernel.
  if (!fieldOperator.setGeometry(geometry))
    return -1;
  const CglsVectors vectors{
      {solver[0].get(), solver[1].get()},   {solver[2].get(), solver[3].get()},
      {solver[4].get(), solver[5].get()},   {solver[6].get(), solver[7].get()},
      {solver[8].get(), solver[9].get()},   {solver[10].get(), solver[11].get()},
      {solver[12].get(), solver[13].get()}};
  const FieldVector measuredField{nearField1.get(), nearField2.get()};
  const int iterations =
      reconstructSources(fieldOperator, geometry, measuredField, vectors, s);
  // The solver has written its final sources; they stay valid even if the
  // far-field stage below cannot get its work arrays.
  s.sourcesValid = true;
  if (iterationCount != nullptr)
    *iterationCount = iterations;

  return radiateStoredSources(s, wavenumber, thetaCount, phiCount, outputs);
}

} // namespace srm
} // namespace tavrel

extern "C" TAVREL_API int32_t tavrelGetFarField(
    SessionHandle handle, uint16_t thetaCount, uint16_t phiCount,
    float *directivity, float *directivity1, float *directivity2,
    float *directivityCircularPlus, float *directivityCircularMinus,
    float *axialRatio, float *tiltAngle, uint8_t *rotationSense,
    float *thetaAngles, float *phiAngles, float *radiatedPower) {
  try {
    const tavrel::srm::FarFieldMapOutputs outputs{
        {directivity, directivity1, directivity2, directivityCircularPlus,
         directivityCircularMinus, axialRatio, tiltAngle, rotationSense},
        thetaAngles,
        phiAngles,
        radiatedPower};
    return tavrel::srm::computeFarFieldMap(tavrel::sessionFromHandle(handle),
                                           thetaCount, phiCount, outputs,
                                           nullptr);
  } catch (...) {
    return -1;
  }
}
