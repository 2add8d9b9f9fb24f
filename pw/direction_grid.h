// Sample angles of the far-field directions: theta from -80 to +80 degrees
// and phi from 0 to 180 degrees, both ends included, laid down in single
// precision.
#ifndef TAVREL_PW_DIRECTION_GRID_H
#define TAVREL_PW_DIRECTION_GRID_H

#include <cstdint>

namespace tavrel {
namespace pw {

// thetaCount angles in radians. A count of 1 divides by zero and gives one
// not-a-number angle; 0 writes nothing.
void thetaSampleAngles(std::int32_t thetaCount, float *thetaAngles);

// phiCount angles in radians, the last one pi rounded to single precision.
void phiSampleAngles(std::int32_t phiCount, float *phiAngles);

} // namespace pw
} // namespace tavrel

#endif
