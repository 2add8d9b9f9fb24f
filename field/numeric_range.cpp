#include "field/numeric_range.h"

#include "tavrel_field.h"

#include <cfloat>
#include <cmath>

namespace tavrel {
namespace field {
namespace {

// A cell area or step that is a normal double: neither zero nor so small
// that it keeps only some of its digits.
bool normalPositive(double value) { return value >= DBL_MIN && std::isfinite(value); }

double farthest(double a, double b) { return std::fmax(std::fabs(a), std::fabs(b)); }

} // namespace

bool phaseInRange(double wavenumber, double length) {
  return std::fabs(wavenumber * length) <= kMostPhase;
}

std::int32_t checkNumericRange(const ScanGrid &grid, double wavenumber, int divisor) {
  const double reachX = farthest(grid.x(0), grid.x(grid.countX - 1));
  const double reachY = farthest(grid.y(0), grid.y(grid.countY - 1));
  if (!phaseInRange(wavenumber, reachX) || !phaseInRange(wavenumber, reachY) ||
      !normalPositive(grid.stepX * grid.stepY))
    return TAVREL_FIELD_ERROR_GRID;
  if (!phaseInRange(wavenumber, grid.scanDistance))
    return TAVREL_FIELD_ERROR_SCAN_DISTANCE;
  if (divisor >= 1) {
    const double stepX = grid.stepX / divisor, stepY = grid.stepY / divisor;
    if (!normalPositive(stepX) || !normalPositive(stepY) || !normalPositive(stepX * stepY))
      return TAVREL_FIELD_ERROR_GRID;
    // The cells' near-zone field grows as 1 / R^3 at their feet.
    if (!(grid.scanDistance >= kLeastDistanceOverStep * std::fmin(stepX, stepY)))
      return TAVREL_FIELD_ERROR_SCAN_DISTANCE;
  }
  return TAVREL_FIELD_SUCCESS;
}

} // namespace field
} // namespace tavrel
