#include "aperture_integration.h"

#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tavrel {
namespace pw {
namespace {

// Four doubles that the AVX2 variant of the kernel keeps in one register;
// every lane belongs to one direction and runs the same scalar arithmetic,
// so a direction's result does not depend on the lanes beside it.
typedef double Lanes __attribute__((vector_size(32)));
constexpr int kLanes = 4;
constexpr int kVectors = 2;                     // lane vectors per tile
constexpr int kTileWidth = kLanes * kVectors;   // directions per tile
constexpr std::size_t kLanesAlignment = sizeof(Lanes);

// A phase table is restarted from a sine and a cosine every kRestart
// entries, so the recurrence adds at most a few dozen roundings to a factor.
constexpr std::int32_t kRestart = 64;
// Largest |kappa r| for which 1 - a^2/2 + j(a - a^3/6) is exp(j a) to
// double precision (the first term left out is a^4/24, below 5e-18).
constexpr double kResidualPhaseLimit = 1e-4;

// One axis of the grid as the phase tables read it. The coordinates are
// single precision; on a regular grid they are origin + index * step up to
// the rounding to single precision, the residual.
struct Axis {
  const float *coordinate;
  std::int32_t count;
  double origin;
  double step;
  const double *residual;
  bool regular;
};

Axis MakeAxis(const float *coordinate, std::int32_t count, double wavenumber,
              double *residual) {
  Axis axis{coordinate, count, 0.0, 0.0, residual, false};
  if (count < 2)
    return axis;
  axis.origin = static_cast<double>(coordinate[0]);
  axis.step = (static_cast<double>(coordinate[count - 1]) - axis.origin) /
              static_cast<double>(count - 1);
  double largest = 0.0;
  bool finite = true;
  for (std::int32_t c = 0; c < count; ++c) {
    residual[c] = static_cast<double>(coordinate[c]) -
                  (axis.origin + static_cast<double>(c) * axis.step);
    finite = finite && std::isfinite(residual[c]);
    largest = std::fmax(largest, std::fabs(residual[c]));
  }
  // |kappa| <= |k| for every direction. A wave number or coordinate that is
  // not finite takes the direct path, which propagates it as a term-by-term
  // sum does.
  axis.regular =
      finite && largest * std::fabs(wavenumber) <= kResidualPhaseLimit;
  return axis;
}

// 2 inside, 1 at either end: the doubled trapezoidal weights, which the
// plain rule forms as 2 * sum - first - last (so a single sample weighs 0).
double TrapezoidalWeight(std::int32_t index, std::int32_t count) {
  return 2.0 - (index == 0 ? 1.0 : 0.0) - (index == count - 1 ? 1.0 : 0.0);
}

void LoadLanes(Lanes &lanes, const double *values) {
  std::memcpy(&lanes, values, sizeof lanes);
}

// Table of exp(j kappa coordinate[c]) for the kTileWidth wave components of
// a tile: entry c holds kVectors vectors of real parts, then kVectors of
// imaginary parts.
void FillPhaseTable(const Axis &axis, const double *kappa, Lanes *table) {
  if (!axis.regular) {
    for (std::int32_t c = 0; c < axis.count; ++c) {
      Lanes *entry = table + 2 * kVectors * c;
      const double x = static_cast<double>(axis.coordinate[c]);
      for (int b = 0; b < kTileWidth; ++b) {
        const double psi = kappa[b] * x;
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
  for (std::int32_t start = 0; start < axis.count; start += kRestart) {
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
    const std::int32_t end =
        start + kRestart < axis.count ? start + kRestart : axis.count;
    for (std::int32_t c = start; c < end; ++c) {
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

// The doubled trapezoidal sums of both components for the directions of a
// tile: sum over rows of exp(j ky y) times the row's sum of weighted samples
// times exp(j kx x). sums receives 4 * kVectors vectors: real and imaginary
// parts of component 1, then of component 2. The whole cost of the kernel
// is here; the AVX2 variant is chosen at load time where the processor has
// it, and both variants do the same IEEE operations lane by lane.
__attribute__((target_clones("avx2", "default"))) void
TileSums(const Complex *weighted1, const Complex *weighted2,
         std::int32_t countX, std::int32_t countY, const Lanes *tableX,
         const Lanes *tableY, Lanes *sums) {
  Lanes s1Re[kVectors] = {}, s1Im[kVectors] = {};
  Lanes s2Re[kVectors] = {}, s2Im[kVectors] = {};
  for (std::int32_t iy = 0; iy < countY; ++iy) {
    const Complex *row1 = weighted1 + static_cast<std::size_t>(iy) * countX;
    const Complex *row2 = weighted2 + static_cast<std::size_t>(iy) * countX;
    Lanes g1Re[kVectors] = {}, g1Im[kVectors] = {};
    Lanes g2Re[kVectors] = {}, g2Im[kVectors] = {};
    for (std::int32_t ix = 0; ix < countX; ++ix) {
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
struct Integration {
  const float *thetaAngles;
  const float *phiAngles;
  std::int32_t phiCount;
  const Complex *weighted1;
  const Complex *weighted2;
  Axis x;
  Axis y;
  double k;
  double fieldScale;
  double dx;
  double dy;
  double z;
  Complex *farField1;
  Complex *farField2;
};

// Obliquity, distance phase and resolution into the phi and theta
// components of one direction from its doubled trapezoidal sums, step by
// step in their fixed order of operations; theta and phi are already folded
// to theta >= 0.
void ResolveDirection(const Integration &in, Complex sum1, Complex sum2,
                      double phi, double sinTheta, double cosTheta,
                      Complex *farField1, Complex *farField2) {
  // Moves the phase reference from the scan plane to z = 0.
  const Complex distancePhase = std::exp(Complex(0.0, cosTheta * (in.z * in.k)));
  // The real weight (area element and obliquity) goes onto both parts
  // before the product with the distance phase.
  const Complex weighted1(sum1.real() * in.dx * 0.5 * in.dy * 0.5 * cosTheta,
                          sum1.imag() * in.dx * 0.5 * in.dy * 0.5 * cosTheta);
  const Complex weighted2(sum2.real() * in.dx * 0.5 * in.dy * 0.5 * cosTheta,
                          sum2.imag() * in.dx * 0.5 * in.dy * 0.5 * cosTheta);
  const Complex spectrum1 = weighted1 * distancePhase;
  const Complex spectrum2 = weighted2 * distancePhase;

  // The azimuth is negated for the unit vectors.
  const double azimuth = -phi;
  const double sinAzimuth = std::sin(azimuth);
  const double cosAzimuth = std::cos(azimuth);
  const double rX = sinTheta * cosAzimuth;
  const double rY = sinTheta * sinAzimuth;
  const double rZ = cosTheta;
  const double thetaHatX = cosTheta * cosAzimuth;
  const double thetaHatY = cosTheta * sinAzimuth;
  const double thetaHatZ = -sinTheta;
  const double phiHatX = -sinAzimuth;
  const double phiHatY = cosAzimuth;
  const double phiHatZ = 0.0;

  // Angles of r from the x axis and from the y axis.
  const double alpha = std::acos(rX);
  const double beta = std::atan2(rZ, rY);
  const double gamma = std::acos(rY);
  const double delta = std::atan2(rX, rZ);
  const double sinAlpha = std::sin(alpha);
  const double cosAlpha = std::cos(alpha);
  const double sinGamma = std::sin(gamma);
  const double cosGamma = std::cos(gamma);
  const double auxiliaryXx = -sinAlpha * sinAlpha;
  const double auxiliaryXy = sinAlpha * cosAlpha * std::cos(beta);
  const double auxiliaryXz = sinAlpha * cosAlpha * std::sin(beta);
  const double auxiliaryYx = sinGamma * cosGamma * std::sin(delta);
  const double auxiliaryYy = -sinGamma * sinGamma;
  const double auxiliaryYz = sinGamma * cosGamma * std::cos(delta);

  const double q = auxiliaryXx * phiHatX + auxiliaryXy * phiHatY + auxiliaryXz * phiHatZ;
  const double u = auxiliaryXx * thetaHatX + auxiliaryXy * thetaHatY + auxiliaryXz * thetaHatZ;
  const double r = auxiliaryYx * phiHatX + auxiliaryYy * phiHatY + auxiliaryYz * phiHatZ;
  const double s = auxiliaryYx * thetaHatX + auxiliaryYy * thetaHatY + auxiliaryYz * thetaHatZ;
  const double det = s * q - u * r;

  // Cramer's rule for Q a + U b = spectrum1, R a + S b = spectrum2.
  const Complex numerator1 = spectrum1 * s - spectrum2 * u;
  const Complex numerator2 = spectrum2 * q - spectrum1 * r;
  *farField1 = Complex(numerator1.real() / det * in.fieldScale,
                       numerator1.imag() / det * in.fieldScale);
  *farField2 = Complex(numerator2.real() / det * in.fieldScale,
                       numerator2.imag() / det * in.fieldScale);
}

// The directions first ... first + width - 1 (width <= kTileWidth), in map
// order, with the phase tables in `tile`.
void IntegrateTile(const Integration &in, std::size_t first, int width,
                   double *tile) {
  double phi[kTileWidth], sinTheta[kTileWidth], cosTheta[kTileWidth];
  double kappaX[kTileWidth], kappaY[kTileWidth];
  for (int b = 0; b < kTileWidth; ++b) {
    if (b >= width) {
      // Unused lanes: plain unit factors, never stored.
      kappaX[b] = kappaY[b] = 0.0;
      continue;
    }
    const std::size_t d = first + static_cast<std::size_t>(b);
    const std::size_t phiCount = static_cast<std::size_t>(in.phiCount);
    double theta = static_cast<double>(in.thetaAngles[d / phiCount]);
    double p = static_cast<double>(in.phiAngles[d % phiCount]);
    // (-t, phi) and (t, phi + pi) are one direction; the unit vectors
    // belong to the pair with non-negative theta.
    if (theta < 0.0) {
      theta = -theta;
      p = p + 3.141592653589793;
    }
    phi[b] = p;
    sinTheta[b] = std::sin(theta);
    cosTheta[b] = std::cos(theta);
    kappaX[b] = in.k * (sinTheta[b] * std::cos(p));
    kappaY[b] = in.k * (sinTheta[b] * std::sin(p));
  }

  Lanes *tableX = reinterpret_cast<Lanes *>(tile);
  Lanes *tableY = tableX + 2 * kVectors * static_cast<std::size_t>(in.x.count);
  FillPhaseTable(in.x, kappaX, tableX);
  FillPhaseTable(in.y, kappaY, tableY);
  Lanes sums[4 * kVectors];
  TileSums(in.weighted1, in.weighted2, in.x.count, in.y.count, tableX, tableY,
           sums);

  for (int b = 0; b < width; ++b) {
    const int v = b / kLanes, lane = b % kLanes;
    const Complex sum1(sums[v][lane], sums[kVectors + v][lane]);
    const Complex sum2(sums[2 * kVectors + v][lane], sums[3 * kVectors + v][lane]);
    const std::size_t d = first + static_cast<std::size_t>(b);
    ResolveDirection(in, sum1, sum2, phi[b], sinTheta[b], cosTheta[b],
                     in.farField1 + d, in.farField2 + d);
  }
}

} // namespace

ApertureWork::ApertureWork(std::int32_t countX, std::int32_t countY)
    : countX(countX), countY(countY), threadCount(omp_get_max_threads()),
      tileDoubles(0) {
  const std::size_t columns = countX > 0 ? static_cast<std::size_t>(countX) : 0;
  const std::size_t rows = countY > 0 ? static_cast<std::size_t>(countY) : 0;
  const std::size_t samples = columns * rows;
  // Two tables of 2 * kTileWidth doubles per coordinate, rounded up to whole
  // cache lines so that no two threads write into one.
  tileDoubles = ((columns + rows) * 2 * kTileWidth + 7) / 8 * 8;
  const std::size_t residualComplex = (columns + rows + 1) / 2;
  // Two more values leave room to align the first table.
  const std::size_t tileComplex =
      tileDoubles / 2 * static_cast<std::size_t>(threadCount) + 2;
  storage = WorkArray<Complex>(2 * samples + residualComplex + tileComplex);
  if (!storage)
    return;
  weighted1 = storage.get();
  weighted2 = weighted1 + samples;
  residualX = reinterpret_cast<double *>(weighted2 + samples);
  residualY = residualX + columns;
}

double *ApertureWork::tile(int thread) const {
  const std::uintptr_t base =
      reinterpret_cast<std::uintptr_t>(residualX + countX + countY);
  const std::uintptr_t aligned =
      (base + kLanesAlignment - 1) / kLanesAlignment * kLanesAlignment;
  return reinterpret_cast<double *>(aligned) +
         static_cast<std::size_t>(thread) * tileDoubles;
}

void ApertureIntegration(
    const Complex *nearField1, const Complex *nearField2,
    const float *apertureX, std::int32_t countX, const float *apertureY,
    std::int32_t countY, const float *thetaAngles, const float *phiAngles,
    std::int32_t thetaCount, std::int32_t phiCount, Complex *farField1,
    Complex *farField2, double frequency, double z,
    ApertureWork &work) {
  if (thetaCount <= 0 || phiCount <= 0)
    return;

  Integration in;
  in.thetaAngles = thetaAngles;
  in.phiAngles = phiAngles;
  in.phiCount = phiCount;
  // The speed of light is taken as 3e8 m/s.
  in.k = frequency * 6.283185307179586 / 3e8;
  // 2.654418729438077 = 1000 / 376.73031346177, the free-space impedance.
  const double c0 = std::sqrt(std::sqrt(2.0) * 2.654418729438077 / 2.464);
  in.fieldScale = c0 * (frequency / 1e6);
  in.dx = countX >= 2 ? static_cast<double>(apertureX[1] - apertureX[0]) : 0.0;
  in.dy = countY >= 2 ? static_cast<double>(apertureY[1] - apertureY[0]) : 0.0;
  in.z = z;
  in.farField1 = farField1;
  in.farField2 = farField2;

  // The weights are 1, 2 and 4, so weighting the samples once is exact.
  for (std::int32_t iy = 0; iy < countY; ++iy) {
    for (std::int32_t ix = 0; ix < countX; ++ix) {
      const std::size_t index = static_cast<std::size_t>(iy) * countX + ix;
      const double weight =
          TrapezoidalWeight(ix, countX) * TrapezoidalWeight(iy, countY);
      work.weighted1[index] = Complex(nearField1[index].real() * weight,
                                      nearField1[index].imag() * weight);
      work.weighted2[index] = Complex(nearField2[index].real() * weight,
                                      nearField2[index].imag() * weight);
    }
  }
  in.weighted1 = work.weighted1;
  in.weighted2 = work.weighted2;
  in.x = MakeAxis(apertureX, countX, in.k, work.residualX);
  in.y = MakeAxis(apertureY, countY, in.k, work.residualY);

  // Each thread owns one contiguous block of whole theta rows, as a static
  // schedule of the rows would give it, and works through the directions of
  // its rows in tiles; nothing is shared for writing.
#pragma omp parallel num_threads(work.threadCount)
  {
    const int thread = omp_get_thread_num();
    const int threads = omp_get_num_threads();
    const std::int32_t share = thetaCount / threads;
    const std::int32_t extra = thetaCount % threads;
    const std::int32_t firstRow =
        thread * share + (thread < extra ? thread : extra);
    const std::int32_t rowCount = share + (thread < extra ? 1 : 0);
    const std::size_t begin = static_cast<std::size_t>(firstRow) * phiCount;
    const std::size_t end =
        static_cast<std::size_t>(firstRow + rowCount) * phiCount;
    double *tile = work.tile(thread);
    for (std::size_t first = begin; first < end; first += kTileWidth) {
      const std::size_t left = end - first;
      IntegrateTile(in, first,
                    left < kTileWidth ? static_cast<int>(left) : kTileWidth,
                    tile);
    }
  }
}

} // namespace pw
} // namespace tavrel
