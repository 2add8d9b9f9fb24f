// Headline figures of an antenna from a directivity map and three powers:
// peak gain, peak realized gain, EIRP, total and radiation efficiency.
#ifndef TAVREL_SRM_FAR_FIELD_PARAMETERS_H
#define TAVREL_SRM_FAR_FIELD_PARAMETERS_H

#include <cstddef>

namespace tavrel {
namespace srm {

struct FarFieldParameters {
  float gain;                // dBi
  float realizedGain;        // dBi
  float eirp;                // dBm
  float totalEfficiency;     // linear
  float radiationEfficiency; // linear
};

// The peak of the map, never below the smallest positive normal double:
// zero or negative peaks, an empty map and not-a-number entries all leave
// that floor.
double peakDirectivity(const float *directivity, std::size_t count);

// The mismatch factor is 1 - 10^(reflection / 5) in this library.
FarFieldParameters farFieldParameters(std::size_t mapCount, float inputPower, float reflection,
                                      float radiatedPower, const float *directivity);

} // namespace srm
} // namespace tavrel

#endif
