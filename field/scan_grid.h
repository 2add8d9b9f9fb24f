// The regular scan grid of a transform, in metres: an origin, two steps and
// two counts, and the plane it lies in.
#ifndef TAVREL_FIELD_SCAN_GRID_H
#define TAVREL_FIELD_SCAN_GRID_H

#include <cstddef>
#include <cstdint>

namespace tavrel {
namespace field {

struct ScanGrid {
  std::int64_t countX = 0, countY = 0;
  double originX = 0.0, originY = 0.0;
  double stepX = 0.0, stepY = 0.0;
  double scanDistance = 0.0;

  std::size_t sampleCount() const {
    return static_cast<std::size_t>(countX) * static_cast<std::size_t>(countY);
  }
  double x(std::int64_t ix) const { return originX + static_cast<double>(ix) * stepX; }
  double y(std::int64_t iy) const { return originY + static_cast<double>(iy) * stepY; }
  // Extent of the samples along each axis.
  double lengthX() const { return static_cast<double>(countX - 1) * stepX; }
  double lengthY() const { return static_cast<double>(countY - 1) * stepY; }
};

// 2 pi f / 3e8, radians per metre.
double wavenumberOf(double frequency);

} // namespace field
} // namespace tavrel

#endif
