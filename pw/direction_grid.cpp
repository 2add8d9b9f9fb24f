#include "pw/direction_grid.h"

namespace tavrel {
namespace pw {

void thetaSampleAngles(std::int32_t thetaCount, float *thetaAngles) {
  // 160 and 80 degrees in radians, both rounded to single precision; the
  // step is divided in single precision, so the middle sample of an odd
  // count lands at 2^-25, not at 0.
  const float thetaStep = 2.7925267f / static_cast<float>(thetaCount - 1);
  for (std::int32_t i = 0; i < thetaCount; ++i)
    thetaAngles[i] = static_cast<float>(static_cast<double>(i) * thetaStep - 1.3962633609771729);
}

void phiSampleAngles(std::int32_t phiCount, float *phiAngles) {
  const float phiStep = 3.1415927f / static_cast<float>(phiCount - 1);
  for (std::int32_t j = 0; j < phiCount; ++j)
    phiAngles[j] = static_cast<float>(static_cast<double>(j) * phiStep + 0.0);
}

} // namespace pw
} // namespace tavrel
