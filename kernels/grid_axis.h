// One axis of a regular grid, as the shared kernels take it.
#ifndef TAVREL_GRID_AXIS_H
#define TAVREL_GRID_AXIS_H

#include <cstdint>

namespace tavrel {

// Sample i lies at origin + i * step, metres, i = 0 ... count - 1. Where
// coordinate is not null it holds the count exact coordinates instead (for
// instance a regular grid rounded to single precision); each kernel says
// what it takes from them.
struct GridAxis {
  double origin = 0.0;
  double step = 0.0;
  std::int64_t count = 0;
  const double *coordinate = nullptr;
};

} // namespace tavrel

#endif
