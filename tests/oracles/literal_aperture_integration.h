// Direct plane-wave integration of the scan aperture: the two complex
// far-field components of every direction of a theta x phi grid, every
// phase factor of every direction evaluated on its own. The library's
// ApertureIntegration is checked against it.
#ifndef TAVREL_ORACLES_LITERAL_APERTURE_INTEGRATION_H
#define TAVREL_ORACLES_LITERAL_APERTURE_INTEGRATION_H

#include "common/complex.h"

#include <cstdint>

namespace tavrel {
namespace pw {

// nearField1/2: countX * countY complex samples of the x and y components,
// element iy * countX + ix. apertureX/Y: column and row coordinates, metres;
// the spacings are taken from the first two of each, so countX and countY
// must be at least 2. thetaAngles/phiAngles in radians; a negative theta at
// phi is the direction (-theta, phi + pi). frequency in hertz, z the scan
// distance in metres.
//
// Writes farField1 (phi component) and farField2 (theta component),
// thetaCount * phiCount elements each, element i * phiCount + j. Counts of
// zero or less compute nothing. Theta rows are shared out over the threads
// of one parallel region; nothing is allocated.
void LiteralApertureIntegration(const Complex *nearField1, const Complex *nearField2,
                                const float *apertureX, std::int32_t countX, const float *apertureY,
                                std::int32_t countY, const float *thetaAngles,
                                const float *phiAngles, std::int32_t thetaCount,
                                std::int32_t phiCount, Complex *farField1, Complex *farField2,
                                double frequency, double z);

} // namespace pw
} // namespace tavrel

#endif
