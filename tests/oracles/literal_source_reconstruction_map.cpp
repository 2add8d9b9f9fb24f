/*
 * Takes a session's scan from measured amplitude and phase to far-field maps, with the
 * pair-by-pair operator in the solver and the cell-by-cell sum for radiation. The session carries
 * state between the two stages: the cells are written here before the solve, and the radiation sum
 * reads the same cells together with the session's sources. Scaling, radiated power and pattern
 * outputs follow in that order, since each needs the one before.
 */
#include "literal_source_reconstruction_map.h"

#include "common/allocation.h"
#include "literal_field_operator.h"
#include "literal_radiation.h"
#include "srm/pattern_outputs.h"
#include "srm/radiation.h"
#include "srm/scan_geometry.h"
#include "srm/source_reconstruction.h"
#include "srm/srm_constants.h"

#include <omp.h>

#include <cmath>
#include <vector>

namespace tavrel {
namespace srm {

int literalFarFieldMap(Session &s, std::uint16_t thetaCount, std::uint16_t phiCount,
                       const MapOutputs &outputs) {
  // This setting outlives the call: later parallel regions started from the calling thread also
  // use it unless they choose their own count.
  omp_set_num_threads(4);
  const std::size_t n = s.sampleCount();
  // Test code: plain vectors for the work arrays.
  std::vector<Complex> nearField1(n), nearField2(n);
  std::vector<double> scanX(n), scanY(n), scanZ(n);
  // Together these form the cell tangents, (1, 0, 0) and (0, 1, 0), so component 1 of a source is
  // along x and component 2 along y.
  std::vector<double> one(n, 1.0), zero(n, 0.0);
  std::vector<std::vector<Complex>> solver(10, std::vector<Complex>(n));

  convertNearField(s.amplitude1, s.phase1, n, nearField1.data());
  convertNearField(s.amplitude2, s.phase2, n, nearField2.data());
  layOutScanPoints(s.countX, s.countY, s.stepX, s.stepY, s.scanDistance, scanX.data(), scanY.data(),
                   scanZ.data());
  const double wavenumber = wavenumberOf(s.frequency);
  const float cellArea = cellAreaOf(scanX.data(), scanY.data(), n);
  // One cell lies under each scan point, giving as many unknowns as samples. Positions are rounded
  // to single precision, so dx and dy of a matching pair may be a tiny rounding difference instead
  // of zero.
  for (std::size_t j = 0; j < n; ++j) {
    s.cellX[j] = static_cast<float>(scanX[j]);
    s.cellY[j] = static_cast<float>(scanY[j]);
    s.cellZ[j] = 0.0f;
    s.cellArea[j] = cellArea;
  }
  // Holds pointers, not copies, so the vectors above and the session's cell arrays must outlive
  // the operator.
  const OperatorGeometry geometry{n,
                                  s.countX,
                                  s.countY,
                                  scanX.data(),
                                  scanY.data(),
                                  scanZ.data(),
                                  s.cellX,
                                  s.cellY,
                                  s.cellZ,
                                  s.cellArea,
                                  {one.data(), zero.data(), zero.data()},
                                  {zero.data(), one.data(), zero.data()},
                                  wavenumber,
                                  kInverseFourPi};
  LiteralFieldOperator fieldOperator(geometry);
  const CglsVectors vectors{{solver[0].data(), solver[1].data()},
                            {solver[2].data(), solver[3].data()},
                            {solver[4].data(), solver[5].data()},
                            {solver[6].data(), solver[7].data()},
                            {solver[8].data(), solver[9].data()}};
  const int iterations =
      reconstructSources(fieldOperator, {nearField1.data(), nearField2.data()}, n, vectors, s);
  s.sourcesValid = true;

  // The far-field stage of the map with the cell-by-cell radiation sum.
  const std::size_t count = static_cast<std::size_t>(thetaCount) * phiCount;
  // The count is widened before the product, as 65535 x 65535 would overflow a 32-bit int. The
  // radiation sum adds into farField1 and farField2, so they are made anew for each call.
  std::vector<Complex> farField1(count), farField2(count), plus(count), minus(count);
  std::vector<float> directionTheta(count), directionPhi(count);
  const float thetaStep = gridStep(160.0, thetaCount);
  const float phiStep = gridStep(180.0, phiCount);
  for (std::size_t i = 0; i < thetaCount; ++i)
    outputs.thetaAngles[i] = thetaSample(i, thetaStep);
  for (std::size_t j = 0; j < phiCount; ++j)
    outputs.phiAngles[j] = phiSample(j, phiStep);
  // Theta is the outer index: with phiCount 3, i = 2 and j = 1 land at d = 7. The maps share this
  // order.
  for (std::size_t i = 0, d = 0; i < thetaCount; ++i)
    for (std::size_t j = 0; j < phiCount; ++j, ++d) {
      directionTheta[d] = thetaSample(i, thetaStep);
      directionPhi[d] = phiSample(j, phiStep);
    }
  literalRadiateSources(directionTheta.data(), directionPhi.data(), count, s.sourceX, s.sourceY,
                        s.cellX, s.cellY, s.cellZ, s.cellArea, n, wavenumber, farField1.data(),
                        farField2.data());
  const FarFieldFactor factor = farFieldFactor(wavenumber);
  double powerSum = 0.0;
  for (std::size_t d = 0; d < count; ++d) {
    const Complex f1 = timesFactor(farField1[d], factor);
    const Complex f2 = timesFactor(farField2[d], factor);
    farField1[d] = f1;
    farField2[d] = f2;
    // The sine is the solid-angle weight of a grid direction. Its magnitude is taken so that a
    // negative theta adds power: -30 and +30 degrees both weigh 0.5. The fields must already carry
    // the factor here.
    powerSum += std::fabs(std::sin(static_cast<double>(directionTheta[d]))) *
                ((f2.imag() * f2.imag() + f2.real() * f2.real()) +
                 (f1.imag() * f1.imag() + f1.real() * f1.real()));
  }
  // The pattern outputs take this power in watts, while the reported level is formed from
  // milliwatts.
  const double powerWatts = radiatedPowerWatts(powerSum, thetaStep, phiStep);
  *outputs.radiatedPower = decibels(powerWatts * 1000.0);
  writePatternOutputs(farField1.data(), farField2.data(), plus.data(), minus.data(), count,
                      powerWatts, outputs.maps);
  return iterations;
}

} // namespace srm
} // namespace tavrel
