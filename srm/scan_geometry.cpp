/*
 * Turns the scan's counts, millimetre steps and distance into coordinates in metres, and the
 * measured amplitudes and phases into complex field values. layOutScanGrid comes first on the
 * per-axis path: layOutCells and operatorGridOf both read the ScanGrid it returns. The source
 * cells share the x and y of the scan points but lie at z = 0 and are rounded to single precision.
 */
#include "srm/scan_geometry.h"

#include "srm/srm_constants.h"
#include "common/thread_budget.h"

#include <cmath>

namespace tavrel {
namespace srm {

void layOutScanPoints(std::uint16_t countX, std::uint16_t countY, float stepX, float stepY,
                      float scanDistance, double *scanX, double *scanY, double *scanZ) {
  const double dx = static_cast<double>(stepX) / kMillimetresPerMetre;
  const double dy = static_cast<double>(stepY) / kMillimetresPerMetre;
  const double z = static_cast<double>(scanDistance) / kMillimetresPerMetre;
  // Points are stored row by row with x running fastest: point (ix, iy) is element iy * countX +
  // ix.
  std::size_t j = 0;
  for (std::size_t iy = 0; iy < countY; ++iy) {
    for (std::size_t ix = 0; ix < countX; ++ix, ++j) {
      scanX[j] = scanCoordinate(ix, countX, dx);
      scanY[j] = scanCoordinate(iy, countY, dy);
      scanZ[j] = z;
    }
  }
}

ScanGrid layOutScanGrid(std::uint16_t countX, std::uint16_t countY, float stepX, float stepY,
                        float scanDistance, double *x, double *y) {
  const double dx = static_cast<double>(stepX) / kMillimetresPerMetre;
  const double dy = static_cast<double>(stepY) / kMillimetresPerMetre;
  for (std::size_t ix = 0; ix < countX; ++ix)
    x[ix] = scanCoordinate(ix, countX, dx);
  for (std::size_t iy = 0; iy < countY; ++iy)
    y[iy] = scanCoordinate(iy, countY, dy);
  // The spacings of the points in storage order are those of the columns
  // (the row ends jump back by the whole width, never less) and of the rows.
  const float area =
      static_cast<float>(smallestPositiveStep(x, countX) * smallestPositiveStep(y, countY));
  return ScanGrid{countX, countY, x, y, static_cast<double>(scanDistance) / kMillimetresPerMetre,
                  area};
}

// Fills countX * countY cells of the session. The order matters to the radiation sum, which takes
// x from the first row, y from element iy * countX of each row and the area from cell 0 alone.
void layOutCells(const ScanGrid &grid, Session &session) {
  std::size_t j = 0;
  for (std::size_t iy = 0; iy < grid.countY; ++iy) {
    const float y = static_cast<float>(grid.y[iy]);
    for (std::size_t ix = 0; ix < grid.countX; ++ix, ++j) {
      session.cellX[j] = static_cast<float>(grid.x[ix]);
      session.cellY[j] = y;
      session.cellZ[j] = 0.0f;
      session.cellArea[j] = grid.cellArea;
    }
  }
}

// Each axis gets its first coordinate and its mean step, so both counts must be at least 2: the
// step divides by count - 1. The offsets hold what the rounding in layOutCells moved each cell by;
// a coordinate of 0.1 gives about 1.5e-9.
ConvolutionGrid operatorGridOf(const ScanGrid &grid, double wavenumber, double *offsetX,
                               double *offsetY) {
  ConvolutionGrid g;
  const std::size_t lastX = grid.countX - 1u, lastY = grid.countY - 1u;
  g.x = GridAxis{grid.x[0], (grid.x[lastX] - grid.x[0]) / static_cast<double>(lastX), grid.countX,
                 grid.x};
  g.y = GridAxis{grid.y[0], (grid.y[lastY] - grid.y[0]) / static_cast<double>(lastY), grid.countY,
                 grid.y};
  // Exact in double: a value and its rounding to single precision are
  // within a factor of two of each other.
  for (std::size_t ix = 0; ix < grid.countX; ++ix)
    offsetX[ix] = static_cast<double>(static_cast<float>(grid.x[ix])) - grid.x[ix];
  for (std::size_t iy = 0; iy < grid.countY; ++iy)
    offsetY[iy] = static_cast<double>(static_cast<float>(grid.y[iy])) - grid.y[iy];
  // The cells lie at z = 0, so the scan plane's z is the whole separation.
  g.height = grid.z;
  g.wavenumber = wavenumber;
  g.cellArea = static_cast<double>(grid.cellArea);
  g.inverseFourPi = kInverseFourPi;
  g.cellOffsetX = offsetX;
  g.cellOffsetY = offsetY;
  return g;
}

// Works on one axis or on a full point array. For x = 0, 0.01, 0.02, 0, 0.01, 0.02 the row end
// steps by 0.02 and the result stays 0.01. Without two differing neighbours it returns
// kLargestDouble.
double smallestPositiveStep(const double *coordinate, std::size_t count) {
  double smallest = kLargestDouble;
  for (std::size_t j = 0; j + 1 < count; ++j) {
    const double step = std::fabs(coordinate[j + 1] - coordinate[j]);
    // Zero steps are skipped because y repeats along a row.
    if (step > 0.0 && step < smallest)
      smallest = step;
  }
  return smallest;
}

float cellAreaOf(const double *scanX, const double *scanY, std::size_t count) {
  return static_cast<float>(smallestPositiveStep(scanX, count) *
                            smallestPositiveStep(scanY, count));
}

// Phases are in radians: amplitude 2 at phase pi/2 gives about (0, 2).
void convertNearField(const float *amplitude, const float *phase, std::size_t count,
                      Complex *nearField, int threads) {
  // A sine and a cosine per value: a few thousand values are worth the
  // call's threads (one team for all of the call's regions, teamForWork).
  constexpr double kValuesOnOneThread = 4096.0;
  const int team = teamForWork(static_cast<double>(count), kValuesOnOneThread, threads);
  const std::int64_t values = static_cast<std::int64_t>(count);
#pragma omp parallel for num_threads(team) schedule(static) if (team > 1)
  // Each pass writes only its own element, so the values do not depend on the team size.
  for (std::int64_t j = 0; j < values; ++j) {
    const double a = static_cast<double>(amplitude[j]);
    const double p = static_cast<double>(phase[j]);
    nearField[j] = Complex(a * std::cos(p), a * std::sin(p));
  }
}

} // namespace srm
} // namespace tavrel
