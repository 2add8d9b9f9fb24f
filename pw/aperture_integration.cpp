#include "aperture_integration.h"

#include "planar_phase_sums.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tavrel {
namespace pw {
namespace {

using namespace planar;

// 2 inside, 1 at either end: the doubled trapezoidal weights, which the
// plain rule forms as 2 * sum - first - last (so a single sample weighs 0).
double TrapezoidalWeight(std::int32_t index, std::int32_t count) {
  return 2.0 - (index == 0 ? 1.0 : 0.0) - (index == count - 1 ? 1.0 : 0.0);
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
  Axis centredX; // x - centre, for the interpolation nodes
  Interpolation interpolation;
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

// The interpolated sums of the lanes of a tile, all of whose kx lie in one
// interval (or are not numbers, interval -1, which gives sums that are not
// numbers; so does a ky that is not a number).
void InterpolateTile(const Integration &in, std::int32_t interval,
                     const double *kappaX, const double *kappaY, int width,
                     const Lanes *tableY, Lanes *weights, Lanes *sums) {
  const Interpolation &ip = in.interpolation;
  for (int k = 0; k < 4 * kVectors; ++k)
    sums[k] = Lanes{};
  const double notANumber = std::nan("");
  if (interval >= 0) {
    for (int k = 0; k < kNodes * kVectors; ++k)
      weights[k] = Lanes{};
    const double middle = ip.lowest + (2.0 * interval + 1.0) * ip.halfWidth;
    for (int b = 0; b < width; ++b)
      SetLaneWeights(ip, (kappaX[b] - middle) / ip.halfWidth, b, weights);
    InterpolatedSums(ip.nodeValues, ip.nodeCount,
                     static_cast<std::size_t>(interval) * kNodes, in.y.count,
                     weights, tableY, sums);
  }
  for (int b = 0; b < width; ++b) {
    const int v = b / kLanes, lane = b % kLanes;
    if (interval < 0 || !std::isfinite(kappaY[b])) {
      for (int k = 0; k < 4; ++k)
        sums[k * kVectors + v][lane] = notANumber;
      continue;
    }
    // The nodes were taken about the centre column: exp(j kx centre) back.
    const double psi = kappaX[b] * ip.centre;
    const double c = std::cos(psi), s = std::sin(psi);
    for (int k = 0; k < 4; k += 2) {
      const double re = sums[k * kVectors + v][lane];
      const double im = sums[(k + 1) * kVectors + v][lane];
      sums[k * kVectors + v][lane] = re * c - im * s;
      sums[(k + 1) * kVectors + v][lane] = re * s + im * c;
    }
  }
}

// Folded angles and wave components of direction d. (-t, phi) and
// (t, phi + pi) are one direction; the unit vectors belong to the pair with
// non-negative theta.
void DirectionOf(const Integration &in, std::size_t d, double *phi,
                 double *sinTheta, double *cosTheta, double *kappaX,
                 double *kappaY) {
  const std::size_t phiCount = static_cast<std::size_t>(in.phiCount);
  double theta = static_cast<double>(in.thetaAngles[d / phiCount]);
  double p = static_cast<double>(in.phiAngles[d % phiCount]);
  if (theta < 0.0) {
    theta = -theta;
    p = p + 3.141592653589793;
  }
  *phi = p;
  *sinTheta = std::sin(theta);
  *cosTheta = std::cos(theta);
  *kappaX = in.k * (*sinTheta * std::cos(p));
  *kappaY = in.k * (*sinTheta * std::sin(p));
}

// The count <= kTileWidth directions of the list, with the phase tables and
// weights in `tile`. Where the row sums are interpolated, the kx of all of
// them lie in one interval (-1: kx not a number).
void IntegrateTile(const Integration &in, const std::size_t *directions,
                   int count, std::int32_t interval, double *tile) {
  double phi[kTileWidth], sinTheta[kTileWidth], cosTheta[kTileWidth];
  double kappaX[kTileWidth], kappaY[kTileWidth];
  for (int b = 0; b < kTileWidth; ++b) {
    if (b >= count) {
      // Unused lanes: plain unit factors, never stored.
      kappaX[b] = kappaY[b] = 0.0;
      continue;
    }
    DirectionOf(in, directions[b], &phi[b], &sinTheta[b], &cosTheta[b],
                &kappaX[b], &kappaY[b]);
  }

  Lanes *tableX = reinterpret_cast<Lanes *>(tile);
  Lanes *tableY = tableX + 2 * kVectors * static_cast<std::size_t>(in.x.count);
  Lanes *weights = tableY + 2 * kVectors * static_cast<std::size_t>(in.y.count);
  FillPhaseTable(in.y, kappaY, tableY);
  Lanes sums[4 * kVectors];
  if (in.interpolation.used) {
    InterpolateTile(in, interval, kappaX, kappaY, count, tableY, weights, sums);
  } else {
    FillPhaseTable(in.x, kappaX, tableX);
    TileSums(in.weighted1, in.weighted2, in.x.count, in.y.count, tableX, tableY,
             sums);
  }

  for (int b = 0; b < count; ++b) {
    const int v = b / kLanes, lane = b % kLanes;
    const Complex sum1(sums[v][lane], sums[kVectors + v][lane]);
    const Complex sum2(sums[2 * kVectors + v][lane], sums[3 * kVectors + v][lane]);
    const std::size_t d = directions[b];
    ResolveDirection(in, sum1, sum2, phi[b], sinTheta[b], cosTheta[b],
                     in.farField1 + d, in.farField2 + d);
  }
}

// Work of the direct evaluation and of the interpolated one, in units of
// one sample of one direction.
double DirectCost(double directions, double samples) { return directions * samples; }
double InterpolatedCost(double directions, double countX, double countY,
                        double intervals) {
  return intervals * kNodes * countX * countY +
         directions * (0.5 * kNodes * countY + 2.0 * countY + 100.0);
}

} // namespace

ApertureWork::ApertureWork(std::int32_t countX, std::int32_t countY,
                           std::size_t directionCount, double halfWidthX,
                           double frequency)
    : countX(countX), countY(countY), threadCount(omp_get_max_threads()),
      tileDoubles(0) {
  const std::size_t columns = countX > 0 ? static_cast<std::size_t>(countX) : 0;
  const std::size_t rows = countY > 0 ? static_cast<std::size_t>(countY) : 0;
  const std::size_t samples = columns * rows;
  // Two tables of 2 * kTileWidth doubles per coordinate and the weights of
  // the nodes, rounded up to whole cache lines so that no two threads write
  // into one.
  tileDoubles =
      ((columns + rows) * 2 * kTileWidth + kNodes * kTileWidth + 7) / 8 * 8;

  // Room for the node values where interpolating is clearly cheaper than
  // the direct sums (the kernel decides again from the actual directions).
  const double kMax = std::fabs(frequency * 6.283185307179586 / 3e8);
  if (std::isfinite(kMax) && std::isfinite(halfWidthX) && rows > 0) {
    const std::int32_t intervals = IntervalCount(kMax, std::fabs(halfWidthX));
    const double direct = DirectCost(static_cast<double>(directionCount),
                                     static_cast<double>(samples));
    const double interpolated =
        InterpolatedCost(static_cast<double>(directionCount),
                         static_cast<double>(columns), static_cast<double>(rows),
                         static_cast<double>(intervals));
    // One interval more covers the roundings of the actual coordinates.
    if (interpolated < 0.8 * direct)
      nodeCapacity = static_cast<std::size_t>(intervals + 1) * kNodes;
  }

  const std::size_t coordinateDoubles = 4 * columns + 2 * rows;
  // Two more values leave room to align the first table.
  const std::size_t complexCount =
      2 * samples + (coordinateDoubles + 1) / 2 +
      tileDoubles / 2 * static_cast<std::size_t>(threadCount) + 2 +
      2 * rows * nodeCapacity + (nodeCapacity > 0 ? (directionCount + 3) / 4 : 0);
  storage = WorkArray<Complex>(complexCount);
  if (!storage)
    return;
  weighted1 = storage.get();
  weighted2 = weighted1 + samples;
  coordinates = reinterpret_cast<double *>(weighted2 + samples);
  nodeValues = tile(threadCount);
  intervals = reinterpret_cast<std::int32_t *>(nodeValues + 4 * rows * nodeCapacity);
}

double *ApertureWork::tile(int thread) const {
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(
      coordinates + 4 * static_cast<std::size_t>(countX) + 2 * static_cast<std::size_t>(countY));
  const std::uintptr_t aligned =
      (base + kLanesAlignment - 1) / kLanesAlignment * kLanesAlignment;
  return reinterpret_cast<double *>(aligned) +
         static_cast<std::size_t>(thread) * tileDoubles;
}

double ApertureHalfWidth(std::int32_t countX, float stepX) {
  const double columns = countX > 0 ? countX - 1.0 : 0.0;
  return columns * std::fabs(static_cast<double>(stepX) / 1000.0) * 0.5;
}

void ApertureIntegration(
    const Complex *nearField1, const Complex *nearField2,
    const float *apertureX, std::int32_t countX, const float *apertureY,
    std::int32_t countY, const float *thetaAngles, const float *phiAngles,
    std::int32_t thetaCount, std::int32_t phiCount, Complex *farField1,
    Complex *farField2, double frequency, double z, ApertureWork &work) {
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

  double *x = work.coordinates;
  double *residualX = x + countX;
  double *centredX = residualX + countX;
  double *residualCentredX = centredX + countX;
  double *y = residualCentredX + countX;
  double *residualY = y + countY;
  double lowestX = 0.0, highestX = 0.0;
  for (std::int32_t ix = 0; ix < countX; ++ix) {
    x[ix] = static_cast<double>(apertureX[ix]);
    lowestX = ix == 0 ? x[ix] : std::fmin(lowestX, x[ix]);
    highestX = ix == 0 ? x[ix] : std::fmax(highestX, x[ix]);
  }
  for (std::int32_t iy = 0; iy < countY; ++iy)
    y[iy] = static_cast<double>(apertureY[iy]);
  in.x = MakeAxis(x, countX, in.k, residualX);
  in.y = MakeAxis(y, countY, in.k, residualY);

  // Interpolation in kx where it pays. The intervals cover [-|k|, |k|],
  // whatever the directions, so that a direction's value does not depend on
  // the others of the call; nodes are formed only in the intervals that
  // |k sin(theta) cos(phi)| of this call's directions can reach.
  Interpolation &ip = in.interpolation;
  ip.centre = 0.5 * (lowestX + highestX);
  double halfWidth = 0.0;
  for (std::int32_t ix = 0; ix < countX; ++ix) {
    centredX[ix] = x[ix] - ip.centre;
    halfWidth = std::fmax(halfWidth, std::fabs(centredX[ix]));
  }
  double largestSin = 0.0, largestCos = 0.0;
  for (std::int32_t i = 0; i < thetaCount; ++i)
    largestSin = std::fmax(largestSin, std::fabs(std::sin(static_cast<double>(thetaAngles[i]))));
  for (std::int32_t j = 0; j < phiCount; ++j)
    largestCos = std::fmax(largestCos, std::fabs(std::cos(static_cast<double>(phiAngles[j]))));
  // Margins for the roundings of the folded angles.
  const double kLayout = std::fabs(in.k) * (1.0 + 1e-9) + 1e-300;
  const double kReach = std::fabs(in.k) * largestSin * largestCos * (1.0 + 1e-9) + 1e-300;
  if (work.nodeCapacity > 0 && std::isfinite(kLayout) &&
      std::isfinite(halfWidth) && std::isfinite(ip.centre)) {
    ip.intervals = IntervalCount(kLayout, halfWidth);
    ip.nodeCount = static_cast<std::size_t>(ip.intervals) * kNodes;
    ip.halfWidth = kLayout / ip.intervals;
    ip.lowest = -kLayout;
    ip.firstInterval = IntervalOf(ip, -kReach);
    ip.lastInterval = IntervalOf(ip, kReach);
    const double directions = static_cast<double>(thetaCount) * phiCount;
    ip.used = ip.nodeCount <= work.nodeCapacity &&
              InterpolatedCost(directions, countX, countY,
                               ip.lastInterval - ip.firstInterval + 1) <
                  0.8 * DirectCost(directions, static_cast<double>(countX) * countY);
    ip.nodeValues = work.nodeValues;
    for (int q = 0; q < kNodes; ++q) {
      ip.points[q] = ChebyshevPoint(q);
      ip.pointWeights[q] = BarycentricWeight(q);
    }
    in.centredX = MakeAxis(centredX, countX, in.k, residualCentredX);
  }

  const std::size_t directionCount = static_cast<std::size_t>(thetaCount) * phiCount;
  const std::size_t firstNode =
      static_cast<std::size_t>(ip.used ? ip.firstInterval : 0) * kNodes;
  const std::size_t neededNodes =
      ip.used ? static_cast<std::size_t>(ip.lastInterval - ip.firstInterval + 1) * kNodes : 0;
  const std::int64_t nodeGroups =
      static_cast<std::int64_t>((neededNodes + kTileWidth - 1) / kTileWidth);

#pragma omp parallel num_threads(work.threadCount)
  {
    const int thread = omp_get_thread_num();
    const int threads = omp_get_num_threads();
    double *tile = work.tile(thread);
    // The node values, each formed by one thread in a fixed order.
#pragma omp for schedule(static)
    for (std::int64_t group = 0; group < nodeGroups; ++group) {
      const std::size_t offset = static_cast<std::size_t>(group) * kTileWidth;
      const std::size_t left = neededNodes - offset;
      NodeRowSumsAt(in.interpolation, in.centredX, in.weighted1, in.weighted2,
                    in.y.count, firstNode + offset,
                    left < kTileWidth ? static_cast<int>(left) : kTileWidth,
                    tile, work.nodeValues);
    }

    // Each thread owns one contiguous block of whole theta rows, as a static
    // schedule of the rows would give it, and works through the directions
    // of its rows in tiles; nothing is shared for writing.
    const std::int32_t share = thetaCount / threads;
    const std::int32_t extra = thetaCount % threads;
    const std::int32_t firstRow =
        thread * share + (thread < extra ? thread : extra);
    const std::int32_t rowCount = share + (thread < extra ? 1 : 0);
    const std::size_t begin = static_cast<std::size_t>(firstRow) * phiCount;
    const std::size_t end =
        std::min(static_cast<std::size_t>(firstRow + rowCount) * phiCount, directionCount);
    ForEachTile(
        in.interpolation, begin, end, work.intervals,
        [&in](std::size_t d) {
          double phi, sinTheta, cosTheta, kappaX, kappaY;
          DirectionOf(in, d, &phi, &sinTheta, &cosTheta, &kappaX, &kappaY);
          return IntervalOf(in.interpolation, kappaX);
        },
        [&in, tile](const std::size_t *list, int count, std::int32_t interval) {
          IntegrateTile(in, list, count, interval, tile);
        });
  }
}

} // namespace pw
} // namespace tavrel
