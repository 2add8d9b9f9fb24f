#include "pw/aperture_integration.h"

#include "pw/pattern_outputs.h"
#include "kernels/planar_sum_plan.h"
#include "common/thread_budget.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tavrel {
namespace pw {
namespace {

using namespace planar;

// 2 inside, 1 at either end: the doubled trapezoidal weights, which the
// plain rule forms as 2 * sum - first - last (so a single sample weighs 0).
double trapezoidalWeight(std::int32_t index, std::int32_t count) {
  return 2.0 - (index == 0 ? 1.0 : 0.0) - (index == count - 1 ? 1.0 : 0.0);
}

// Constants of one call, shared read-only by every thread.
struct Integration {
  const float *thetaAngles;
  std::int32_t phiCount;
  double k;
  double fieldScale;
  double dx;
  double dy;
  Complex *farField1;
  Complex *farField2;
  // Per theta sample: sin and cos of the folded theta, then the distance
  // phase (4 doubles). Per phi sample and fold (phi itself, then phi + pi
  // for a negative theta): cos and sin of the phi, then cos and sin of its
  // negation (4 doubles each). Every value is the one the direction's own
  // arithmetic would form, computed once for its row or column.
  const double *thetaTable;
  const double *phiTable;
};

// Cosine and sine of atan2(y, x): from the point itself, or from the angle
// where it lies at the origin (or is not a number).
inline void polarAngle(double x, double y, double *cosine, double *sine) {
  const double radius = std::sqrt(x * x + y * y);
  if (radius > 0.0 && radius <= std::numeric_limits<double>::max()) {
    *cosine = x / radius;
    *sine = y / radius;
    return;
  }
  const double angle = std::atan2(y, x);
  *cosine = std::cos(angle);
  *sine = std::sin(angle);
}

// Obliquity, distance phase and resolution into the phi and theta
// components of one direction from its doubled trapezoidal sums, step by
// step in their fixed order of operations; theta and phi are already folded
// to theta >= 0. Kept out of line: the operand order the compiler picks
// for the arithmetic decides which of two not-a-number operands (and its
// sign) reaches the output, and that must not depend on the caller.
__attribute__((noinline)) void resolveDirection(const Integration &in, Complex sum1, Complex sum2,
                                                double sinTheta, double cosTheta,
                                                Complex distancePhase, double sinAzimuth,
                                                double cosAzimuth, Complex *farField1,
                                                Complex *farField2) {
  // The real weight (area element and obliquity) goes onto both parts
  // before the product with the distance phase.
  const Complex weighted1(sum1.real() * in.dx * 0.5 * in.dy * 0.5 * cosTheta,
                          sum1.imag() * in.dx * 0.5 * in.dy * 0.5 * cosTheta);
  const Complex weighted2(sum2.real() * in.dx * 0.5 * in.dy * 0.5 * cosTheta,
                          sum2.imag() * in.dx * 0.5 * in.dy * 0.5 * cosTheta);
  const Complex spectrum1 = weighted1 * distancePhase;
  const Complex spectrum2 = weighted2 * distancePhase;

  const double rX = sinTheta * cosAzimuth;
  const double rY = sinTheta * sinAzimuth;
  const double rZ = cosTheta;
  const double thetaHatX = cosTheta * cosAzimuth;
  const double thetaHatY = cosTheta * sinAzimuth;
  const double thetaHatZ = -sinTheta;
  const double phiHatX = -sinAzimuth;
  const double phiHatY = cosAzimuth;
  const double phiHatZ = 0.0;

  // Angles of r from the x axis and from the y axis, alpha = acos(r_x),
  // beta = atan2(r_z, r_y), gamma = acos(r_y), delta = atan2(r_x, r_z),
  // their sines and cosines taken from r itself.
  const double sinAlpha = std::sqrt((1.0 - rX) * (1.0 + rX));
  const double cosAlpha = rX;
  const double sinGamma = std::sqrt((1.0 - rY) * (1.0 + rY));
  const double cosGamma = rY;
  double cosBeta = 0.0, sinBeta = 0.0, cosDelta = 0.0, sinDelta = 0.0;
  polarAngle(rY, rZ, &cosBeta, &sinBeta);
  polarAngle(rZ, rX, &cosDelta, &sinDelta);
  const double auxiliaryXx = -sinAlpha * sinAlpha;
  const double auxiliaryXy = sinAlpha * cosAlpha * cosBeta;
  const double auxiliaryXz = sinAlpha * cosAlpha * sinBeta;
  const double auxiliaryYx = sinGamma * cosGamma * sinDelta;
  const double auxiliaryYy = -sinGamma * sinGamma;
  const double auxiliaryYz = sinGamma * cosGamma * cosDelta;

  const double q = auxiliaryXx * phiHatX + auxiliaryXy * phiHatY + auxiliaryXz * phiHatZ;
  const double u = auxiliaryXx * thetaHatX + auxiliaryXy * thetaHatY + auxiliaryXz * thetaHatZ;
  const double r = auxiliaryYx * phiHatX + auxiliaryYy * phiHatY + auxiliaryYz * phiHatZ;
  const double s = auxiliaryYx * thetaHatX + auxiliaryYy * thetaHatY + auxiliaryYz * thetaHatZ;
  const double det = s * q - u * r;

  // Cramer's rule for Q a + U b = spectrum1, R a + S b = spectrum2.
  const Complex numerator1 = spectrum1 * s - spectrum2 * u;
  const Complex numerator2 = spectrum2 * q - spectrum1 * r;
  *farField1 =
      Complex(numerator1.real() / det * in.fieldScale, numerator1.imag() / det * in.fieldScale);
  *farField2 =
      Complex(numerator2.real() / det * in.fieldScale, numerator2.imag() / det * in.fieldScale);
}

// The tables of the folded angles (see Integration). (-t, phi) and
// (t, phi + pi) are one direction; the unit vectors belong to the pair with
// non-negative theta. The distance phase moves the phase reference from the
// scan plane to z = 0; the azimuth is negated for the unit vectors.
void fillAngleTables(const float *thetaAngles, std::int32_t thetaCount, const float *phiAngles,
                     std::int32_t phiCount, double k, double z, double *thetaTable,
                     double *phiTable) {
  bool anyNegative = false;
  for (std::int32_t i = 0; i < thetaCount; ++i) {
    double theta = static_cast<double>(thetaAngles[i]);
    if (theta < 0.0) {
      theta = -theta;
      anyNegative = true;
    }
    const double cosTheta = std::cos(theta);
    const Complex distancePhase = std::exp(Complex(0.0, cosTheta * (z * k)));
    double *entry = thetaTable + 4 * static_cast<std::size_t>(i);
    entry[0] = std::sin(theta);
    entry[1] = cosTheta;
    entry[2] = distancePhase.real();
    entry[3] = distancePhase.imag();
  }
  for (int fold = 0; fold < (anyNegative ? 2 : 1); ++fold) {
    for (std::int32_t j = 0; j < phiCount; ++j) {
      double p = static_cast<double>(phiAngles[j]);
      if (fold == 1)
        p = p + 3.141592653589793;
      const double azimuth = -p;
      double *entry = phiTable + 4 * (static_cast<std::size_t>(fold) * phiCount + j);
      entry[0] = std::cos(p);
      entry[1] = std::sin(p);
      entry[2] = std::cos(azimuth);
      entry[3] = std::sin(azimuth);
    }
  }
}

// The table entries of direction d.
struct DirectionAngles {
  const double *theta; // sin, cos, distance phase
  const double *phi;   // cos, sin, cos and sin of the azimuth
};

DirectionAngles anglesOf(const Integration &in, std::size_t d) {
  const std::size_t phiCount = static_cast<std::size_t>(in.phiCount);
  const std::size_t i = d / phiCount, j = d % phiCount;
  const std::size_t fold = static_cast<double>(in.thetaAngles[i]) < 0.0 ? 1 : 0;
  return DirectionAngles{in.thetaTable + 4 * i, in.phiTable + 4 * (fold * phiCount + j)};
}

} // namespace

namespace {

// The resolved far field of direction d from its two sums, and its squared
// magnitudes where asked.
inline void resolveAt(const Integration &in, std::size_t d, Complex sum1, Complex sum2,
                      double *squaredMagnitudes) {
  const DirectionAngles a = anglesOf(in, d);
  resolveDirection(in, sum1, sum2, a.theta[0], a.theta[1], Complex(a.theta[2], a.theta[3]),
                   a.phi[3], a.phi[2], in.farField1 + d, in.farField2 + d);
  if (squaredMagnitudes != nullptr) {
    squaredMagnitudes[2 * d] = squaredMagnitude(in.farField1[d]);
    squaredMagnitudes[2 * d + 1] = squaredMagnitude(in.farField2[d]);
  }
}

// The wave components of direction d.
inline void waveAt(const Integration &in, std::size_t d, double *kappaX, double *kappaY) {
  const DirectionAngles a = anglesOf(in, d);
  *kappaX = in.k * (a.theta[0] * a.phi[0]);
  *kappaY = in.k * (a.theta[0] * a.phi[1]);
}

// The samples' spectrum up to this many bytes of work storage (a scan of
// some 2000 x 2000 samples at half a wavelength): beyond, the plan's sums.
constexpr double kMostSpectrumBytes = 2.0 * 1024.0 * 1024.0 * 1024.0;

// Directions per block of the spectral evaluation (some 0.1 ms), handed to
// whichever thread is free.
constexpr std::size_t kSpectralBlock = 512;

void integrateFromSpectrum(const Integration &in, std::size_t count, ApertureWork &work,
                           double *squaredMagnitudes) {
  work.spectral.build(work.weighted1, work.weighted2, work.threadCount);
  const srm::NonuniformFftSum &spectral = work.spectral;
  const std::int64_t blocks =
      static_cast<std::int64_t>((count + kSpectralBlock - 1) / kSpectralBlock);
  const int team = blocks > 1 ? work.threadCount : 1;
#pragma omp parallel for num_threads(team) schedule(dynamic, 1)
  for (std::int64_t b = 0; b < blocks; ++b) {
    const std::size_t first = static_cast<std::size_t>(b) * kSpectralBlock;
    const std::size_t last = std::min(count, first + kSpectralBlock);
    for (std::size_t d = first; d < last; ++d) {
      double kappaX = 0.0, kappaY = 0.0;
      waveAt(in, d, &kappaX, &kappaY);
      Complex sum1, sum2;
      spectral.sums(kappaX, kappaY, &sum1, &sum2);
      resolveAt(in, d, sum1, sum2, squaredMagnitudes);
    }
  }
}

} // namespace

ApertureWork::ApertureWork(std::int32_t countX, std::int32_t countY, std::int32_t thetaCount,
                           std::int32_t phiCount, double halfWidthX, double frequency,
                           const float *apertureX, const float *apertureY, ApertureSums sums)
    : countX(countX), countY(countY), thetaCount(thetaCount > 0 ? thetaCount : 0),
      phiCount(phiCount > 0 ? phiCount : 0), threadCount(omp_get_max_threads()),
      spectral(countX, countY, sums == ApertureSums::kPlan ? nullptr : apertureX,
               sums == ApertureSums::kPlan ? nullptr : apertureY, 1,
               frequency * 6.283185307179586 / 3e8, threadCount, true, kMostSpectrumBytes) {
  const std::size_t columns = countX > 0 ? static_cast<std::size_t>(countX) : 0;
  const std::size_t rows = countY > 0 ? static_cast<std::size_t>(countY) : 0;
  const std::size_t samples = columns * rows;
  const std::size_t directionCount =
      static_cast<std::size_t>(this->thetaCount) * static_cast<std::size_t>(this->phiCount);

  // Room for the node values where interpolating is clearly cheaper than
  // the direct sums (the plan decides again from the actual directions).
  std::size_t nodeCapacity = 0;
  double work = directSumCost(static_cast<double>(directionCount), static_cast<double>(samples));
  const double kMax = std::fabs(frequency * 6.283185307179586 / 3e8);
  if (spectral.used()) {
    // The transform of the padded samples, then some 400 multiply-adds a
    // direction.
    const double padded = static_cast<double>(spectral.axisX().size) * spectral.axisY().size;
    work = 4.0 * padded * std::log2(padded) + 400.0 * static_cast<double>(directionCount);
  } else if (std::isfinite(kMax) && std::isfinite(halfWidthX) && rows > 0) {
    const std::int32_t intervals = intervalCount(kMax, std::fabs(halfWidthX));
    const double interpolated =
        interpolatedSumCost(static_cast<double>(directionCount), static_cast<double>(columns),
                            static_cast<double>(rows), static_cast<double>(intervals));
    // One interval more covers the roundings of the actual coordinates.
    if (interpolated < 0.8 * work) {
      nodeCapacity = static_cast<std::size_t>(intervals + 1) * kNodes;
      work = interpolated;
    }
  }
  // A small call (a cut, say) on a busy machine runs on the calling thread
  // (thread_budget.h); every team of the call is at most threadCount. Its
  // regions: the conversion of the samples, the plan's nodes, the sums and
  // the outputs.
  threadCount = callThreads(threadCount, work / 4.0);
  plan = SumPlan(countX, countY, nodeCapacity);
  workspace = SumWorkspace(plan, threadCount);
  // The samples times their trapezoidal weights (both components), the
  // coordinates and the angle tables (4 doubles per theta, 8 per phi).
  const std::size_t doubles = columns + rows + 4 * static_cast<std::size_t>(this->thetaCount) +
                              8 * static_cast<std::size_t>(this->phiCount);
  storage = WorkArray<Complex>(2 * samples + (doubles + 1) / 2);
  if (!storage)
    return;
  weighted1 = storage.get();
  weighted2 = weighted1 + samples;
  coordinates = reinterpret_cast<double *>(weighted2 + samples);
  thetaTable = coordinates + columns + rows;
  phiTable = thetaTable + 4 * static_cast<std::size_t>(this->thetaCount);
}

double apertureHalfWidth(std::int32_t countX, float stepX) {
  const double columns = countX > 0 ? countX - 1.0 : 0.0;
  return columns * std::fabs(static_cast<double>(stepX) / 1000.0) * 0.5;
}

void ApertureIntegration(const Complex *nearField1, const Complex *nearField2,
                         const float *apertureX, std::int32_t countX, const float *apertureY,
                         std::int32_t countY, const float *thetaAngles, const float *phiAngles,
                         std::int32_t thetaCount, std::int32_t phiCount, Complex *farField1,
                         Complex *farField2, double frequency, double z, ApertureWork &work,
                         double *squaredMagnitudes) {
  if (thetaCount <= 0 || phiCount <= 0 || thetaCount > work.thetaCount || phiCount > work.phiCount)
    return;

  Integration in;
  in.thetaAngles = thetaAngles;
  in.phiCount = phiCount;
  // The speed of light is taken as 3e8 m/s.
  in.k = frequency * 6.283185307179586 / 3e8;
  // 2.654418729438077 = 1000 / 376.73031346177, the free-space impedance.
  const double c0 = std::sqrt(std::sqrt(2.0) * 2.654418729438077 / 2.464);
  in.fieldScale = c0 * (frequency / 1e6);
  in.dx = countX >= 2 ? static_cast<double>(apertureX[1] - apertureX[0]) : 0.0;
  in.dy = countY >= 2 ? static_cast<double>(apertureY[1] - apertureY[0]) : 0.0;
  in.farField1 = farField1;
  in.farField2 = farField2;

  // The weights are 1, 2 and 4, so weighting the samples once is exact.
  for (std::int32_t iy = 0; iy < countY; ++iy) {
    for (std::int32_t ix = 0; ix < countX; ++ix) {
      const std::size_t index = static_cast<std::size_t>(iy) * countX + ix;
      const double weight = trapezoidalWeight(ix, countX) * trapezoidalWeight(iy, countY);
      work.weighted1[index] =
          Complex(nearField1[index].real() * weight, nearField1[index].imag() * weight);
      work.weighted2[index] =
          Complex(nearField2[index].real() * weight, nearField2[index].imag() * weight);
    }
  }
  double *x = work.coordinates;
  double *y = x + countX;
  for (std::int32_t ix = 0; ix < countX; ++ix)
    x[ix] = static_cast<double>(apertureX[ix]);
  for (std::int32_t iy = 0; iy < countY; ++iy)
    y[iy] = static_cast<double>(apertureY[iy]);
  fillAngleTables(thetaAngles, thetaCount, phiAngles, phiCount, in.k, z, work.thetaTable,
                  work.phiTable);
  in.thetaTable = work.thetaTable;
  in.phiTable = work.phiTable;

  const std::size_t count = static_cast<std::size_t>(thetaCount) * phiCount;
  if (work.spectral.used()) {
    integrateFromSpectrum(in, count, work, squaredMagnitudes);
    return;
  }

  // Nodes only where |k sin(theta) cos(phi)| of this call's directions can
  // reach, with margins for the roundings of the folded angles.
  double largestSin = 0.0, largestCos = 0.0;
  for (std::int32_t i = 0; i < thetaCount; ++i)
    largestSin = std::fmax(largestSin, std::fabs(std::sin(static_cast<double>(thetaAngles[i]))));
  for (std::int32_t j = 0; j < phiCount; ++j)
    largestCos = std::fmax(largestCos, std::fabs(std::cos(static_cast<double>(phiAngles[j]))));
  const std::size_t directionCount = static_cast<std::size_t>(thetaCount) * phiCount;
  SumGrid grid;
  grid.x.count = countX;
  grid.x.coordinate = x;
  grid.y.count = countY;
  grid.y.coordinate = y;
  grid.component1 = work.weighted1;
  grid.component2 = work.weighted2;
  SumPlanOptions options;
  options.wavenumber = in.k;
  options.rowSums = RowSumRule::kCostModel;
  options.directionCount = static_cast<double>(directionCount);
  options.reachX = std::fabs(in.k) * largestSin * largestCos * (1.0 + 1e-9) + 1e-300;
  options.threads = work.threadCount;
  work.plan.build(grid, options, work.workspace);

  evaluateSums(
      work.plan, work.workspace, directionCount, work.threadCount,
      [&in](std::size_t d, double *kappaX, double *kappaY) { waveAt(in, d, kappaX, kappaY); },
      [&in, squaredMagnitudes](std::size_t d, Complex sum1, Complex sum2) {
        resolveAt(in, d, sum1, sum2, squaredMagnitudes);
      });
}

} // namespace pw
} // namespace tavrel
