// The range of inputs whose results double precision can carry: a scan
// whose phases, areas or steps leave it would give results that are not
// finite (or noise) and is refused before any work, with the status of the
// input at fault.
#ifndef TAVREL_FIELD_NUMERIC_RANGE_H
#define TAVREL_FIELD_NUMERIC_RANGE_H

#include "field/scan_grid.h"

#include <cstdint>

namespace tavrel {
namespace field {

// Largest phase k * length, radians, that a result may depend on: beyond
// it a double keeps no fraction of a turn (at 1e15 its spacing is already
// an eighth of a radian), and the products overflow soon after.
constexpr double kMostPhase = 1e15;

// Least scan distance of a reconstruction, in source steps: the cells'
// field at their feet grows as 1 / distance^3 and would overflow for a scan
// plane (positive, but) a vanishing fraction of a step away.
constexpr double kLeastDistanceOverStep = 1e-6;

// Whether k * |length| is at most kMostPhase (false for a product that is
// not a number).
bool phaseInRange(double wavenumber, double length);

// TAVREL_FIELD_SUCCESS for a grid whose results are finite at wave number
// k; GRID for a coordinate whose phase leaves kMostPhase or a cell area
// stepX * stepY below the smallest normal double (it would round to zero
// or lose its digits), and the same for the source grid of a
// reconstruction (divisor >= 1: the steps over divisor, which may round to
// zero); SCAN_DISTANCE for a distance whose phase leaves kMostPhase, or
// (reconstruction) a distance below kLeastDistanceOverStep source steps.
// divisor 0: the plane-wave method, which has no source grid.
std::int32_t checkNumericRange(const ScanGrid &grid, double wavenumber, int divisor);

} // namespace field
} // namespace tavrel

#endif
