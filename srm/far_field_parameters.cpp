/*
 * Turns a directivity map and three power figures into efficiencies, peak gains and EIRP.
 * Logarithmic inputs are converted to linear values, the efficiencies are formed as ratios of
 * watts, and each gain is the map's peak scaled by one efficiency and taken back to decibels. The
 * maps entry point checks its pointers first and collects the results in a local struct, so a
 * rejected call leaves the outputs as they were. Nothing is kept between calls.
 */
#include "srm/far_field_parameters.h"

#include "srm/srm_constants.h"
#include "maps/map_library.h"

#include <cmath>

namespace tavrel {
namespace srm {
namespace {

// 30 dBm is 1 W, hence the 30 taken off before the division: 20 dBm gives 10^-1 = 0.1 W.
double wattsFromDbm(float power) {
  return std::pow(10.0, (static_cast<double>(power) - 30.0) / 10.0);
}

} // namespace

double peakDirectivity(const float *directivity, std::size_t count) {
  double peak = kSmallestNormal;
  for (std::size_t d = 0; d < count; ++d) {
    const double value = static_cast<double>(directivity[d]);
    // A comparison with not-a-number is false, so such entries are passed over without a test of
    // their own.
    if (value > peak)
      peak = value;
  }
  return peak;
}

FarFieldParameters farFieldParameters(std::size_t mapCount, float inputPower, float reflection,
                                      float radiatedPower, const float *directivity) {
  const double inputWatts = wattsFromDbm(inputPower);
  const double radiatedWatts = wattsFromDbm(radiatedPower);
  // The factor below uses h squared: a reflection of -10 gives h = 0.1 and a mismatch factor of 1
  // - 0.01 = 0.99.
  const double h = std::fabs(std::pow(10.0, static_cast<double>(reflection) / 10.0));

  FarFieldParameters p;
  p.radiationEfficiency = static_cast<float>(radiatedWatts / ((1.0 - h * h) * inputWatts));
  p.totalEfficiency = static_cast<float>(radiatedWatts / inputWatts);
  // The map is in decibels, so the floor of peakDirectivity acts as 0 dB: a map that peaks at -3
  // still gives a linear peak of 1.
  const double peakLinear = std::pow(10.0, peakDirectivity(directivity, mapCount) / 10.0);
  // The gains are formed from the efficiencies as stored, in single
  // precision.
  p.gain = static_cast<float>(10.0 *
                              std::log10(static_cast<double>(p.radiationEfficiency) * peakLinear));
  p.realizedGain =
      static_cast<float>(10.0 * std::log10(static_cast<double>(p.totalEfficiency) * peakLinear));
  p.eirp = inputPower + p.gain;
  return p;
}

} // namespace srm

std::int32_t maps::farFieldParameters(std::uint16_t thetaCount, std::uint16_t phiCount,
                                      float inputPower, float reflection, float radiatedPower,
                                      const float *directivity, const ParameterOutputs &o) {
  static_assert(kSourceReconstructionConventions.reflection ==
                        ReflectionRule::halfAmplitudeDecibels &&
                    kSourceReconstructionConventions.peak == PeakRule::atLeastSmallestNormal,
                "farFieldParameters reads the reflection and takes the peak this way");
  // Widened before the multiplication, because 65535 x 65535 does not fit the int that two 16-bit
  // counts would be promoted to.
  const std::size_t mapCount = static_cast<std::size_t>(thetaCount) * phiCount;
  // A null map passes only with a zero count, where the peak search reads no entry.
  if ((directivity == nullptr && mapCount != 0) || o.gain == nullptr || o.realizedGain == nullptr ||
      o.eirp == nullptr || o.totalEfficiency == nullptr || o.radiationEfficiency == nullptr)
    return -1;
  const srm::FarFieldParameters p =
      srm::farFieldParameters(mapCount, inputPower, reflection, radiatedPower, directivity);
  *o.radiationEfficiency = p.radiationEfficiency;
  *o.totalEfficiency = p.totalEfficiency;
  *o.gain = p.gain;
  *o.realizedGain = p.realizedGain;
  *o.eirp = p.eirp;
  return 0;
}

} // namespace tavrel
