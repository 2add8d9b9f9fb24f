#include "field/field_driver.h"

#include "field/noise_estimate.h"
#include "field/numeric_range.h"
#include "field/power_quadrature.h"
#include "field/sheet_reconstruction.h"
#include "tavrel_field.h"

#include <cmath>
#include <utility>

namespace tavrel {
namespace field {

// k = 2 pi f / c: a frequency whose wavelength is 0.03 length units gives about 209.4 radians per
// unit.
double wavenumberOf(double frequency) {
  return 6.283185307179586 * frequency / TAVREL_FIELD_SPEED_OF_LIGHT;
}

namespace {

// The probe models of a transform given a probe; both null otherwise. The
// models point into the transform's probe arrays. `corrected`: the far
// field is corrected as an output stage (the plane-wave method; the
// reconstruction's sources already explain the probe outputs).
struct ProbePair {
  ProbeModel x, y;
  bool given = false;
  bool corrected = false;
};

// Ignores the method, so that execute() can check the probes for both methods and hand them to the
// reconstruction; corrected stays false.
ProbePair modelsOf(const tavrelFieldTransformRecord &t) {
  ProbePair pair;
  if (t.probeCountX == 0)
    return pair;
  pair.given = true;
  pair.x = ProbeModel{t.probeX.get(), t.probeCountX};
  pair.y = t.probeCountY == 0 ? pair.x : ProbeModel{t.probeY.get(), t.probeCountY};
  return pair;
}

// Empty for source reconstruction even when probes are loaded, so their effect is not taken out a
// second time at the output.
ProbePair probesOf(const tavrelFieldTransformRecord &t) {
  ProbePair pair;
  if (t.method != TAVREL_FIELD_PLANE_WAVE || t.probeCountX == 0)
    return pair;
  pair.given = true;
  pair.corrected = true;
  pair.x = ProbeModel{t.probeX.get(), t.probeCountX};
  pair.y = t.probeCountY == 0 ? pair.x : ProbeModel{t.probeY.get(), t.probeCountY};
  return pair;
}

} // namespace

ApertureSpectrum spectrumOf(const tavrelFieldTransformRecord &t) {
  ApertureSpectrum s;
  s.grid = t.method == TAVREL_FIELD_SOURCE_RECONSTRUCTION ? t.results.sheetGrid : t.grid;
  s.wavenumber = wavenumberOf(t.frequency);
  s.distance = t.results.spectrumDistance;
  s.samples1 = t.results.samples1.get();
  s.samples2 = t.results.samples2.get();
  s.spectral = t.results.spectral.get();
  s.plan = &t.results.plan;
  return s;
}

std::int32_t execute(tavrelFieldTransformRecord &t) {
  t.executed = false;
  t.results = ExecutionResults();
  if (!t.hasNearField)
    return TAVREL_FIELD_ERROR_ORDER;
  const bool reconstruction = t.method == TAVREL_FIELD_SOURCE_RECONSTRUCTION;
  if (reconstruction && !(t.grid.scanDistance > 0.0))
    return TAVREL_FIELD_ERROR_SCAN_DISTANCE;
  // Inputs whose results would not be finite are refused before any work.
  const std::int32_t range = checkNumericRange(
      t.grid, wavenumberOf(t.frequency),
      reconstruction ? sourceDivisorFor(t.grid, wavenumberOf(t.frequency), t.options.sourceDivisor)
                     : 0);
  if (range != TAVREL_FIELD_SUCCESS)
    return range;
  // The discrepancy rule without a given noise level takes the level
  // estimated from the scan's own spectrum.
  FieldOptions options = t.options;
  if (reconstruction && options.stoppingRule == TAVREL_FIELD_RULE_DISCREPANCY &&
      !(options.noiseLevel > 0.0)) {
    std::int64_t bins = 0;
    const std::int32_t status = estimateNoise(t.grid, wavenumberOf(t.frequency), t.ex.get(),
                                              t.ey.get(), &options.noiseLevel, &bins);
    if (status != TAVREL_FIELD_SUCCESS)
      return status;
    // A noise-free (or zero) field: the rule's floor alone then stops it.
  }

  const ProbePair probes = probesOf(t);
  const ProbePair models = modelsOf(t);
  if (models.given) {
    // Straight ahead the two channels must see both field components.
    const double r[3] = {0.0, 0.0, 1.0}, thetaHat[3] = {1.0, 0.0, 0.0}, phiHat[3] = {0.0, 1.0, 0.0};
    Complex eTheta(1.0), ePhi(1.0);
    if (!correctDirection(models.x, models.y, wavenumberOf(t.frequency), r, thetaHat, phiHat,
                          eTheta, ePhi))
      return TAVREL_FIELD_ERROR_PROBE;
  }

  const int threads = threadsFor(t.options);
  ExecutionResults results;
  if (reconstruction) {
    const double k = wavenumberOf(t.frequency);
    const int divisor = sourceDivisorFor(t.grid, k, t.options.sourceDivisor);
    const std::int32_t status = reconstructSheet(
        t.grid, k, t.ex.get(), t.ey.get(), options, models.given ? &models.x : nullptr,
        models.given ? &models.y : nullptr, divisor, t.sourceRegion, results);
    if (status != TAVREL_FIELD_SUCCESS)
      return status;
    const std::size_t cells = results.sheetGrid.sampleCount();
    results.samples1 = WorkArray<Complex>(cells);
    results.samples2 = WorkArray<Complex>(cells);
    if (!results.samples1 || !results.samples2)
      return TAVREL_FIELD_ERROR_ALLOCATION;
    sheetSamples(results.sheetGrid, results.sourceX.get(), results.sourceY.get(),
                 results.samples1.get(), results.samples2.get());
    results.spectrumDistance = 0.0;
  } else {
    const std::size_t n = t.grid.sampleCount();
    results.samples1 = WorkArray<Complex>(n);
    results.samples2 = WorkArray<Complex>(n);
    if (!results.samples1 || !results.samples2)
      return TAVREL_FIELD_ERROR_ALLOCATION;
    weightScanSamples(t.grid, t.options.sampleWeights, t.ex.get(), t.ey.get(),
                      results.samples1.get(), results.samples2.get());
    results.spectrumDistance = t.grid.scanDistance;
  }
  const ScanGrid &spectrumGrid = reconstruction ? results.sheetGrid : t.grid;

  ApertureSpectrum spectrum;
  spectrum.grid = spectrumGrid;
  spectrum.wavenumber = wavenumberOf(t.frequency);
  spectrum.distance = results.spectrumDistance;
  spectrum.samples1 = results.samples1.get();
  spectrum.samples2 = results.samples2.get();
  std::int32_t status = TAVREL_FIELD_SUCCESS;
  results.spectral = buildSpectralSums(spectrum, threads, &status);
  if (status != TAVREL_FIELD_SUCCESS)
    return status;
  if (!results.spectral) {
    results.plan = reserveSumPlan(spectrumGrid, spectrum.wavenumber);
    if (!results.plan.allocated())
      return TAVREL_FIELD_ERROR_ALLOCATION;
    status = buildSumPlan(spectrum, threads, results.plan);
    if (status != TAVREL_FIELD_SUCCESS)
      return status;
  }
  spectrum.spectral = results.spectral.get();
  spectrum.plan = &results.plan;
  if (probes.corrected) {
    spectrum.probeX = &probes.x;
    spectrum.probeY = &probes.y;
    spectrum.probeReference = straightAheadDeterminant(probes.x, probes.y, spectrum.wavenumber);
  }
  status = radiatedPower(spectrum, threads, 1.0, &results.radiatedPower);
  if (status != TAVREL_FIELD_SUCCESS)
    return status;
  // The power sums the squares of every result: where it is not a number
  // the arithmetic overflowed somewhere (near-field values close to the
  // largest double, say), and no result is kept.
  if (!std::isfinite(results.radiatedPower))
    return TAVREL_FIELD_ERROR_NOT_FINITE;

  t.results = std::move(results);
  t.executed = true;
  return TAVREL_FIELD_SUCCESS;
}

std::int32_t farField(const tavrelFieldTransformRecord &t, const DirectionSet &set, double *eTheta,
                      double *ePhi) {
  const ProbePair probes = probesOf(t);
  ApertureSpectrum spectrum = spectrumOf(t);
  if (probes.corrected) {
    spectrum.probeX = &probes.x;
    spectrum.probeY = &probes.y;
    spectrum.probeReference = straightAheadDeterminant(probes.x, probes.y, spectrum.wavenumber);
  }
  // std::complex<double> is an array of two doubles, real part first: the
  // interleaved layout of the interface.
  return farFieldOf(spectrum, set, threadsFor(t.options), reinterpret_cast<Complex *>(eTheta),
                    reinterpret_cast<Complex *>(ePhi));
}

} // namespace field
} // namespace tavrel
