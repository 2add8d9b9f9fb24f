#include "radiation_sum.h"

#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tavrel {
namespace srm {
namespace {

// Four doubles that the AVX2 variant of the sums keeps in one register;
// every lane belongs to one direction and runs the same scalar arithmetic,
// so a direction's result does not depend on the lanes beside it.
typedef double Lanes __attribute__((vector_size(32)));
constexpr int kLanes = 4;
constexpr int kVectors = 2;                   // lane vectors per tile
constexpr int kTileWidth = kLanes * kVectors; // directions per tile
constexpr std::size_t kLanesAlignment = sizeof(Lanes);

// A phase table is restarted from a sine and a cosine every kRestart
// entries, so the recurrence adds at most a few dozen roundings to a factor.
constexpr int kRestart = 64;
// Largest |kappa r| for which 1 - a^2/2 + j(a - a^3/6) is exp(j a) to
// double precision (the first term left out is a^4/24, below 5e-18).
constexpr double kResidualPhaseLimit = 1e-4;

// One axis of the cell grid: the coordinates (single-precision values,
// widened) and their offsets from origin + index * step.
struct Axis {
  const double *coordinate;
  int count;
  double origin;
  double step;
  const double *residual;
  bool regular;
};

Axis MakeAxis(double *coordinate, double *residual, int count,
              double wavenumber) {
  Axis axis{coordinate, count, 0.0, 0.0, residual, false};
  if (count < 2)
    return axis;
  axis.origin = coordinate[0];
  axis.step = (coordinate[count - 1] - axis.origin) / static_cast<double>(count - 1);
  double largest = 0.0;
  bool finite = true;
  for (int c = 0; c < count; ++c) {
    residual[c] = coordinate[c] - (axis.origin + static_cast<double>(c) * axis.step);
    finite = finite && std::isfinite(residual[c]);
    largest = std::fmax(largest, std::fabs(residual[c]));
  }
  // |kappa| <= |k| for every direction. Anything not finite takes the
  // direct path, which propagates it as a term-by-term sum does.
  axis.regular = finite && largest * std::fabs(wavenumber) <= kResidualPhaseLimit;
  return axis;
}

void LoadLanes(Lanes &lanes, const double *values) {
  std::memcpy(&lanes, values, sizeof lanes);
}

// Table of exp(j kappa coordinate[c]) for the kTileWidth wave components of
// a tile: entry c holds kVectors vectors of real parts, then kVectors of
// imaginary parts.
void FillPhaseTable(const Axis &axis, const double *kappa, Lanes *table) {
  if (!axis.regular) {
    for (int c = 0; c < axis.count; ++c) {
      Lanes *entry = table + 2 * kVectors * c;
      for (int b = 0; b < kTileWidth; ++b) {
        const double psi = kappa[b] * axis.coordinate[c];
        entry[b / kLanes][b % kLanes] = std::cos(psi);
        entry[kVectors + b / kLanes][b % kLanes] = std::sin(psi);
      }
    }
    return;
  }

  // exp(j kappa (origin + c step)) by repeated rotation from a restart
  // point, times the factor exp(j kappa residual[c]) of the rounding.
  double rotationRe[kTileWidth], rotationIm[kTileWidth];
  for (int b = 0; b < kTileWidth; ++b) {
    rotationRe[b] = std::cos(kappa[b] * axis.step);
    rotationIm[b] = std::sin(kappa[b] * axis.step);
  }
  Lanes kappaV[kVectors], zRe[kVectors], zIm[kVectors];
  for (int v = 0; v < kVectors; ++v) {
    LoadLanes(kappaV[v], kappa + kLanes * v);
    LoadLanes(zRe[v], rotationRe + kLanes * v);
    LoadLanes(zIm[v], rotationIm + kLanes * v);
  }
  for (int start = 0; start < axis.count; start += kRestart) {
    double startRe[kTileWidth], startIm[kTileWidth];
    const double x = axis.origin + static_cast<double>(start) * axis.step;
    for (int b = 0; b < kTileWidth; ++b) {
      startRe[b] = std::cos(kappa[b] * x);
      startIm[b] = std::sin(kappa[b] * x);
    }
    Lanes eRe[kVectors], eIm[kVectors];
    for (int v = 0; v < kVectors; ++v) {
      LoadLanes(eRe[v], startRe + kLanes * v);
      LoadLanes(eIm[v], startIm + kLanes * v);
    }
    const int end = start + kRestart < axis.count ? start + kRestart : axis.count;
    for (int c = start; c < end; ++c) {
      const double r = axis.residual[c];
      Lanes *entry = table + 2 * kVectors * c;
      for (int v = 0; v < kVectors; ++v) {
        const Lanes a = kappaV[v] * r;
        const Lanes a2 = a * a;
        const Lanes cRe = 1.0 - 0.5 * a2;
        const Lanes cIm = a - a * a2 * (1.0 / 6.0);
        entry[v] = eRe[v] * cRe - eIm[v] * cIm;
        entry[kVectors + v] = eRe[v] * cIm + eIm[v] * cRe;
        const Lanes nextRe = eRe[v] * zRe[v] - eIm[v] * zIm[v];
        eIm[v] = eRe[v] * zIm[v] + eIm[v] * zRe[v];
        eRe[v] = nextRe;
      }
    }
  }
}

// Sum over the cells of sourceX exp(j psi) and of sourceY exp(j psi) for the
// directions of a tile, row by row. sums receives 4 * kVectors vectors:
// real and imaginary parts of the x sum, then of the y sum. The whole cost
// of the radiation is here; the AVX2 variant is chosen at load time where
// the processor has it, and both variants do the same IEEE operations lane
// by lane.
__attribute__((target_clones("avx2", "default"))) void
TileSums(const Complex *sourceX, const Complex *sourceY, int countX,
         int countY, const Lanes *tableX, const Lanes *tableY, Lanes *sums) {
  Lanes s1Re[kVectors] = {}, s1Im[kVectors] = {};
  Lanes s2Re[kVectors] = {}, s2Im[kVectors] = {};
  for (int iy = 0; iy < countY; ++iy) {
    const Complex *row1 = sourceX + static_cast<std::size_t>(iy) * countX;
    const Complex *row2 = sourceY + static_cast<std::size_t>(iy) * countX;
    Lanes g1Re[kVectors] = {}, g1Im[kVectors] = {};
    Lanes g2Re[kVectors] = {}, g2Im[kVectors] = {};
    for (int ix = 0; ix < countX; ++ix) {
      const double a = row1[ix].real(), b = row1[ix].imag();
      const double c = row2[ix].real(), d = row2[ix].imag();
      const Lanes *e = tableX + 2 * kVectors * ix;
      for (int v = 0; v < kVectors; ++v) {
        const Lanes eRe = e[v], eIm = e[kVectors + v];
        g1Re[v] += a * eRe - b * eIm;
        g1Im[v] += a * eIm + b * eRe;
        g2Re[v] += c * eRe - d * eIm;
        g2Im[v] += c * eIm + d * eRe;
      }
    }
    const Lanes *e = tableY + 2 * kVectors * iy;
    for (int v = 0; v < kVectors; ++v) {
      const Lanes eRe = e[v], eIm = e[kVectors + v];
      s1Re[v] += eRe * g1Re[v] - eIm * g1Im[v];
      s1Im[v] += eRe * g1Im[v] + eIm * g1Re[v];
      s2Re[v] += eRe * g2Re[v] - eIm * g2Im[v];
      s2Im[v] += eRe * g2Im[v] + eIm * g2Re[v];
    }
  }
  for (int v = 0; v < kVectors; ++v) {
    sums[v] = s1Re[v];
    sums[kVectors + v] = s1Im[v];
    sums[2 * kVectors + v] = s2Re[v];
    sums[3 * kVectors + v] = s2Im[v];
  }
}

// Constants of one call, shared read-only by every thread.
struct Radiation {
  const float *directionTheta;
  const float *directionPhi;
  const Complex *sourceX;
  const Complex *sourceY;
  Axis x;
  Axis y;
  double k;
  double area;
  Complex *farField1;
  Complex *farField2;
};

// The directions first ... first + width - 1 (width <= kTileWidth).
void RadiateTile(const Radiation &in, std::size_t first, int width,
                 double *tile) {
  double sinPhi[kTileWidth], cosPhi[kTileWidth], cosTheta[kTileWidth];
  double kappaX[kTileWidth], kappaY[kTileWidth];
  for (int b = 0; b < kTileWidth; ++b) {
    if (b >= width) {
      // Unused lanes: plain unit factors, never stored.
      kappaX[b] = kappaY[b] = 0.0;
      continue;
    }
    const std::size_t d = first + static_cast<std::size_t>(b);
    const double theta = static_cast<double>(in.directionTheta[d]);
    const double phi = static_cast<double>(in.directionPhi[d]);
    const double sinTheta = std::sin(theta);
    cosTheta[b] = std::cos(theta);
    sinPhi[b] = std::sin(phi);
    cosPhi[b] = std::cos(phi);
    kappaX[b] = in.k * (sinTheta * cosPhi[b]);
    kappaY[b] = in.k * (sinTheta * sinPhi[b]);
  }

  Lanes *tableX = reinterpret_cast<Lanes *>(tile);
  Lanes *tableY = tableX + 2 * kVectors * static_cast<std::size_t>(in.x.count);
  FillPhaseTable(in.x, kappaX, tableX);
  FillPhaseTable(in.y, kappaY, tableY);
  Lanes sums[4 * kVectors];
  TileSums(in.sourceX, in.sourceY, in.x.count, in.y.count, tableX, tableY, sums);

  for (int b = 0; b < width; ++b) {
    const int v = b / kLanes, lane = b % kLanes;
    // The area is common to all cells and comes out of the sums.
    const Complex sumX(in.area * sums[v][lane], in.area * sums[kVectors + v][lane]);
    const Complex sumY(in.area * sums[2 * kVectors + v][lane],
                       in.area * sums[3 * kVectors + v][lane]);
    // Projections on the theta and phi unit vectors, for sources along x
    // and y.
    const Complex t(cosTheta[b] * (cosPhi[b] * sumX.real() + sinPhi[b] * sumY.real()),
                    cosTheta[b] * (cosPhi[b] * sumX.imag() + sinPhi[b] * sumY.imag()));
    const Complex p(cosPhi[b] * sumY.real() - sinPhi[b] * sumX.real(),
                    cosPhi[b] * sumY.imag() - sinPhi[b] * sumX.imag());
    const std::size_t d = first + static_cast<std::size_t>(b);
    in.farField1[d] += t;
    in.farField2[d] += p;
  }
}

} // namespace

RadiationWork::RadiationWork(std::uint16_t countX, std::uint16_t countY)
    : countX(countX), countY(countY), threadCount(omp_get_max_threads()),
      tileDoubles(0) {
  const std::size_t lines = static_cast<std::size_t>(countX) + countY;
  // Two tables of 2 * kTileWidth doubles per column and row, rounded up to
  // whole cache lines so that no two threads write into one.
  tileDoubles = (lines * 2 * kTileWidth + 7) / 8 * 8;
  // Four more doubles leave room to align the first table.
  storage = WorkArray<double>(
      2 * lines + tileDoubles * static_cast<std::size_t>(threadCount) + kLanes);
}

double *RadiationWork::tile(int thread) const {
  const std::size_t lines = static_cast<std::size_t>(countX) + countY;
  const std::uintptr_t base =
      reinterpret_cast<std::uintptr_t>(storage.get() + 2 * lines);
  const std::uintptr_t aligned =
      (base + kLanesAlignment - 1) / kLanesAlignment * kLanesAlignment;
  return reinterpret_cast<double *>(aligned) +
         static_cast<std::size_t>(thread) * tileDoubles;
}

void radiateSources(const float *directionTheta, const float *directionPhi,
                    std::size_t directionCount, const Complex *sourceX,
                    const Complex *sourceY, const float *cellX,
                    const float *cellY, const float *cellArea,
                    std::uint16_t countX, std::uint16_t countY,
                    double wavenumber, Complex *farField1, Complex *farField2,
                    RadiationWork &work) {
  if (directionCount == 0 || countX == 0 || countY == 0)
    return;
  double *columnX = work.storage.get();
  double *rowY = columnX + countX;
  double *residualX = rowY + countY;
  double *residualY = residualX + countX;
  for (int ix = 0; ix < countX; ++ix)
    columnX[ix] = static_cast<double>(cellX[ix]);
  for (int iy = 0; iy < countY; ++iy)
    rowY[iy] = static_cast<double>(cellY[static_cast<std::size_t>(iy) * countX]);

  Radiation in{directionTheta,
               directionPhi,
               sourceX,
               sourceY,
               MakeAxis(columnX, residualX, countX, wavenumber),
               MakeAxis(rowY, residualY, countY, wavenumber),
               wavenumber,
               static_cast<double>(cellArea[0]),
               farField1,
               farField2};

  // Each thread owns one contiguous block of directions, as a static
  // schedule would give it, and works through it in tiles.
#pragma omp parallel num_threads(work.threadCount)
  {
    const std::size_t thread = static_cast<std::size_t>(omp_get_thread_num());
    const std::size_t threads = static_cast<std::size_t>(omp_get_num_threads());
    const std::size_t share = directionCount / threads;
    const std::size_t extra = directionCount % threads;
    const std::size_t begin = thread * share + (thread < extra ? thread : extra);
    const std::size_t end = begin + share + (thread < extra ? 1 : 0);
    double *tile = work.tile(static_cast<int>(thread));
    for (std::size_t first = begin; first < end; first += kTileWidth) {
      const std::size_t left = end - first;
      RadiateTile(in, first, left < kTileWidth ? static_cast<int>(left) : kTileWidth,
                  tile);
    }
  }
}

} // namespace srm
} // namespace tavrel
