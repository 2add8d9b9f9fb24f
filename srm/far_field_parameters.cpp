#include "srm/far_field_parameters.h"

#include "srm/srm_constants.h"
#include "tavrel.h"

#include <cmath>

namespace tavrel {
namespace srm {
namespace {

double wattsFromDbm(float power) {
  return std::pow(10.0, (static_cast<double>(power) - 30.0) / 10.0);
}

} // namespace

double peakDirectivity(const float *directivity, std::size_t count) {
  double peak = kSmallestNormal;
  for (std::size_t d = 0; d < count; ++d) {
    const double value = static_cast<double>(directivity[d]);
    if (value > peak)
      peak = value;
  }
  return peak;
}

FarFieldParameters farFieldParameters(std::size_t mapCount, float inputPower,
                                      float reflection, float radiatedPower,
                                      const float *directivity) {
  const double inputWatts = wattsFromDbm(inputPower);
  const double radiatedWatts = wattsFromDbm(radiatedPower);
  const double h = std::fabs(std::pow(10.0, static_cast<double>(reflection) / 10.0));

  FarFieldParameters p;
  p.radiationEfficiency =
      static_cast<float>(radiatedWatts / ((1.0 - h * h) * inputWatts));
  p.totalEfficiency = static_cast<float>(radiatedWatts / inputWatts);
  const double peakLinear =
      std::pow(10.0, peakDirectivity(directivity, mapCount) / 10.0);
  // The gains are formed from the efficiencies as stored, in single
  // precision.
  p.gain = static_cast<float>(
      10.0 * std::log10(static_cast<double>(p.radiationEfficiency) * peakLinear));
  p.realizedGain = static_cast<float>(
      10.0 * std::log10(static_cast<double>(p.totalEfficiency) * peakLinear));
  p.eirp = inputPower + p.gain;
  return p;
}

} // namespace srm
} // namespace tavrel

extern "C" TAVREL_API int32_t tavrelGetFarFieldParameters(
    SessionHandle /*handle*/, uint16_t thetaCount, uint16_t phiCount,
    float inputPower, float reflection, float radiatedPower,
    const float *directivity, float *gain, float *realizedGain, float *eirp,
    float *totalEfficiency, float *radiationEfficiency) {
  try {
    const std::size_t mapCount = static_cast<std::size_t>(thetaCount) * phiCount;
    if ((directivity == nullptr && mapCount != 0) || gain == nullptr || realizedGain == nullptr ||
        eirp == nullptr || totalEfficiency == nullptr ||
        radiationEfficiency == nullptr)
      return -1;
    const tavrel::srm::FarFieldParameters p = tavrel::srm::farFieldParameters(
        mapCount, inputPower, reflection,
        radiatedPower, directivity);
    *radiationEfficiency = p.radiationEfficiency;
    *totalEfficiency = p.totalEfficiency;
    *gain = p.gain;
    *realizedGain = p.realizedGain;
    *eirp = p.eirp;
    return 0;
  } catch (...) {
    return -1;
  }
}
