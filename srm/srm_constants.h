// Constants of the source-reconstruction library. Its pi-derived values come
// from the truncated pi 3.14159265358979, written out as the library has
// always used them; they differ in the last digits from the correctly rounded
// values, and the results depend on those digits.
#ifndef TAVREL_SRM_CONSTANTS_H
#define TAVREL_SRM_CONSTANTS_H

#include "maps/map_conventions.h"

namespace tavrel {
namespace srm {

constexpr double kPi = kSourceReconstructionConventions.pi;
constexpr double kTwoPi = 6.28318530717958;
// Not 0.07957747154594767, the correctly rounded 1/(4 pi).
constexpr double kInverseFourPi = 0.07957747154594776;
constexpr double kDegreesToRadians = 0.017453292519943278;
// 120 pi, the free-space impedance in ohms.
constexpr double kFreeSpaceImpedance = kSourceReconstructionConventions.impedance;
// 4 pi times the far-field distance of 1000 m.
constexpr double kFourPiTimesDistance = 12566.37061435916;
// 240 pi, the doubled free-space impedance of the radiation intensity.
constexpr double kDoubledImpedance = 753.9822368615496;
constexpr double kFourPi = 12.56637061435916;

// The far field is evaluated at this distance, in metres.
constexpr double kFarFieldDistance = 1000.0;
// Intensity at 1000 m from the squared field: r^2 = 1000000.
constexpr double kDistanceSquared = 1000000.0;
// 3e8 m/s, not 299792458: the wavelength is formed in single precision.
constexpr float kSpeedOfLight = 300000000.0f;
constexpr double kMillimetresPerMetre = 1000.0;

// The largest finite double, where the search for the smallest cell spacing
// starts.
constexpr double kLargestDouble = 1.7976931348623157e308;
// The smallest positive normal double, where the search for the peak
// directivity starts.
constexpr double kSmallestNormal = 2.2250738585072014e-308;

// Limits of the reconstruction's iteration.
constexpr int kMaximumIterations = 10000;
constexpr double kResidualTarget = 0.1;   // percent
constexpr double kStagnationLimit = 0.01; // percentage points

// The wavenumber of a frequency in hertz: the wavelength is the
// single-precision quotient, widened afterwards.
inline double wavenumberOf(float frequency) {
  return kTwoPi / static_cast<double>(kSpeedOfLight / frequency);
}

} // namespace srm
} // namespace tavrel

#endif
