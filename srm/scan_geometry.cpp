#include "scan_geometry.h"

#include "srm_constants.h"

#include <cmath>

namespace tavrel {
namespace srm {

void layOutScanPoints(std::uint16_t countX, std::uint16_t countY, float stepX,
                      float stepY, float scanDistance, double *scanX,
                      double *scanY, double *scanZ) {
  const double dx = static_cast<double>(stepX) / kMillimetresPerMetre;
  const double dy = static_cast<double>(stepY) / kMillimetresPerMetre;
  const double z = static_cast<double>(scanDistance) / kMillimetresPerMetre;
  const double centreX = ((countX - 1.0) * 0.5) * dx;
  const double centreY = ((countY - 1.0) * 0.5) * dy;
  std::size_t j = 0;
  for (std::size_t iy = 0; iy < countY; ++iy) {
    for (std::size_t ix = 0; ix < countX; ++ix, ++j) {
      scanX[j] = static_cast<double>(ix) * dx - centreX;
      scanY[j] = static_cast<double>(iy) * dy - centreY;
      scanZ[j] = z;
    }
  }
}

double smallestPositiveStep(const double *coordinate, std::size_t count) {
  double smallest = kLargestDouble;
  for (std::size_t j = 0; j + 1 < count; ++j) {
    const double step = std::fabs(coordinate[j + 1] - coordinate[j]);
    if (step > 0.0 && step < smallest)
      smallest = step;
  }
  return smallest;
}

float cellAreaOf(const double *scanX, const double *scanY, std::size_t count) {
  return static_cast<float>(smallestPositiveStep(scanX, count) *
                            smallestPositiveStep(scanY, count));
}

void convertNearField(const float *amplitude, const float *phase,
                      std::size_t count, Complex *nearField) {
  for (std::size_t j = 0; j < count; ++j) {
    const double a = static_cast<double>(amplitude[j]);
    const double p = static_cast<double>(phase[j]);
    nearField[j] = Complex(a * std::cos(p), a * std::sin(p));
  }
}

} // namespace srm
} // namespace tavrel
