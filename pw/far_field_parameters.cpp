// tavrelGetFarFieldParameters: gain, realized gain, EIRP and the two
// efficiencies from a directivity map and three powers.
#include "maps/map_conventions.h"
#include "maps/map_library.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace tavrel {
namespace pw {
namespace {

struct FarFieldParameters {
  float gain;
  float realizedGain;
  float eirp;
  float totalEfficiency;
  float radiationEfficiency;
};

// The largest element in single-precision comparisons: a not-a-number after
// the first element never wins, a not-a-number first element stays. An empty
// map has no peak.
float directivityPeak(const float *directivity, std::size_t count) {
  if (count == 0)
    return std::numeric_limits<float>::quiet_NaN();
  float peak = directivity[0];
  for (std::size_t i = 1; i < count; ++i)
    if (directivity[i] > peak)
      peak = directivity[i];
  return peak;
}

FarFieldParameters computeFarFieldParameters(float inputPower, float reflection,
                                             float radiatedPower, float peak) {
  FarFieldParameters result;
  result.totalEfficiency =
      static_cast<float>(std::pow(10.0, static_cast<double>((radiatedPower - inputPower) / 10.0f)));
  const double reflectionMagnitude = std::pow(10.0, static_cast<double>(reflection / 20.0f));
  const float mismatchLoss =
      static_cast<float>(-10.0 * std::log10(1.0 - std::pow(reflectionMagnitude, 2.0)));
  // Radiated power over the power accepted after the mismatch.
  result.radiationEfficiency = static_cast<float>(
      std::pow(10.0, static_cast<double>((radiatedPower - (inputPower - mismatchLoss)) / 10.0f)));
  const float radiationLoss =
      static_cast<float>(std::log10(static_cast<double>(result.radiationEfficiency)));
  const float totalLoss =
      static_cast<float>(std::log10(static_cast<double>(result.totalEfficiency)));
  result.gain = 10.0f * radiationLoss + peak;
  result.realizedGain = 10.0f * totalLoss + peak;
  // EIRP from the gain without the mismatch loss, not the realized gain.
  result.eirp = inputPower + result.gain;
  return result;
}

} // namespace
} // namespace pw

std::int32_t maps::farFieldParameters(std::uint16_t thetaCount, std::uint16_t phiCount,
                                      float inputPower, float reflection, float radiatedPower,
                                      const float *directivity, const ParameterOutputs &o) {
  static_assert(kPlaneWaveConventions.reflection == ReflectionRule::amplitudeDecibels &&
                    kPlaneWaveConventions.peak == PeakRule::largestElement,
                "the parameters below read the reflection and take the peak this way");
  const std::size_t count = static_cast<std::size_t>(thetaCount) * phiCount;
  if (o.gain == nullptr || o.realizedGain == nullptr || o.eirp == nullptr ||
      o.totalEfficiency == nullptr || o.radiationEfficiency == nullptr ||
      (count != 0 && directivity == nullptr))
    return -1;
  const pw::FarFieldParameters result = pw::computeFarFieldParameters(
      inputPower, reflection, radiatedPower, pw::directivityPeak(directivity, count));
  *o.totalEfficiency = result.totalEfficiency;
  *o.radiationEfficiency = result.radiationEfficiency;
  *o.gain = result.gain;
  *o.realizedGain = result.realizedGain;
  *o.eirp = result.eirp;
  return 0;
}

} // namespace tavrel
