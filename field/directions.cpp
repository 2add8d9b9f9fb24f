/*
 * Turns angles or grid indices into unit vectors of direction, each with its theta and phi unit
 * vectors, and checks the angles of a set. The factories only record which axis runs fast and
 * which slow; no angle is formed until at() splits a flat index into two axis indices. Points of a
 * u-v or azimuth-elevation grid outside the forward half-space come back flagged instead of
 * failing the set. checkDirections has to come before at(), which tests neither finiteness nor the
 * range of theta.
 */
#include "field/directions.h"

#include "tavrel_field.h"

#include <cmath>

namespace tavrel {
namespace field {
namespace {

// The double nearest pi/2; the range test includes it, so a caller's own rounded pi/2 is accepted.
constexpr double kHalfPi = 1.5707963267948966;

// Multiplies instead of adding steps up, so rounding does not build up along the axis and a value
// depends on its index alone.
double sample(double start, double step, std::int64_t index) {
  return start + static_cast<double>(index) * step;
}

// The visible direction r with the IEEE unit vectors of the given angles'
// sines and cosines.
Direction withUnitVectors(double rx, double ry, double rz, double cosTheta, double sinTheta,
                          double cosPhi, double sinPhi) {
  Direction d;
  d.r[0] = rx;
  d.r[1] = ry;
  d.r[2] = rz;
  d.thetaHat[0] = cosTheta * cosPhi;
  d.thetaHat[1] = cosTheta * sinPhi;
  d.thetaHat[2] = -sinTheta;
  d.phiHat[0] = -sinPhi;
  d.phiHat[1] = cosPhi;
  d.phiHat[2] = 0.0;
  d.visible = true;
  return d;
}

// A direction from its r vector (|r| = 1, r_z >= 0) with the unit vectors of
// the non-negative theta it has; at the pole phi = 0.
Direction directionOfVector(double rx, double ry, double rz) {
  // r_z serves as cos(theta), and sin(theta) comes from x and y, which stays accurate near the
  // pole where 1 - r_z^2 would cancel. Example: (-0.6, 0, 0.8) has sin(theta) = 0.6 and phi = pi,
  // so thetaHat is (-0.8, 0, -0.6) to rounding.
  const double sinTheta = std::sqrt(rx * rx + ry * ry);
  const double phi = sinTheta > 0.0 ? std::atan2(ry, rx) : 0.0;
  return withUnitVectors(rx, ry, rz, rz, sinTheta, std::cos(phi), std::sin(phi));
}

// All vectors are zero here, so callers must test visible before using them.
Direction invisible() {
  Direction d{};
  d.visible = false;
  return d;
}

// A finite start and step can still overflow at the far end: step 1e308 with 3 points reaches
// 2e308, which is infinite. An empty axis passes whatever its start and step.
bool finiteGrid(std::int64_t count, double start, double step) {
  return count == 0 || (std::isfinite(start) && std::isfinite(step) &&
                        std::isfinite(sample(start, step, count - 1)));
}

// NaN fails both comparisons and so counts as out of range.
bool thetaInRange(double theta) { return theta >= -kHalfPi && theta <= kHalfPi; }

} // namespace

// A negative theta gives the same r as (-theta, phi + pi), but with thetaHat and phiHat both
// reversed, so the field components change sign between the two.
Direction directionOf(double theta, double phi) {
  const double sinTheta = std::sin(theta), cosTheta = std::cos(theta);
  const double sinPhi = std::sin(phi), cosPhi = std::cos(phi);
  return withUnitVectors(sinTheta * cosPhi, sinTheta * sinPhi, cosTheta, cosTheta, sinTheta, cosPhi,
                         sinPhi);
}

std::size_t DirectionSet::count() const {
  if (kind == Kind::List)
    return listCount;
  return static_cast<std::size_t>(fastCount) * static_cast<std::size_t>(slowCount);
}

Direction DirectionSet::at(std::size_t index) const {
  if (kind == Kind::List)
    return directionOf(theta[index], phi[index]);
  // With fastCount 4, index 9 is fast 1, slow 2. fastCount must not be zero here.
  const std::int64_t fast = static_cast<std::int64_t>(index % static_cast<std::size_t>(fastCount));
  const std::int64_t slow = static_cast<std::int64_t>(index / static_cast<std::size_t>(fastCount));
  const double a = sample(fastStart, fastStep, fast);
  const double b = sample(slowStart, slowStep, slow);
  switch (kind) {
  case Kind::ThetaPhi:
    return directionOf(b, a);
  case Kind::UV: {
    const double rho2 = a * a + b * b;
    // The negated test also sends NaN to invisible; the rim itself, rho2 = 1, stays visible with
    // r_z = 0.
    if (!(rho2 <= 1.0))
      return invisible();
    return directionOfVector(a, b, std::sqrt(1.0 - rho2));
  }
  case Kind::AzimuthElevation: {
    const double cosEl = std::cos(b);
    const double rz = std::cos(a) * cosEl;
    if (rz < 0.0)
      return invisible();
    return directionOfVector(std::sin(a) * cosEl, std::sin(b), rz);
  }
  default:
    return invisible();
  }
}

// Keeps the caller's pointers, which must stay valid as long as the set is used.
DirectionSet directionList(std::size_t count, const double *theta, const double *phi) {
  DirectionSet s{DirectionSet::Kind::List};
  s.listCount = count;
  s.theta = theta;
  s.phi = phi;
  return s;
}

namespace {
DirectionSet grid(DirectionSet::Kind kind, std::int64_t fastCount, double fastStart,
                  double fastStep, std::int64_t slowCount, double slowStart, double slowStep) {
  DirectionSet s{kind};
  s.fastCount = fastCount;
  s.fastStart = fastStart;
  s.fastStep = fastStep;
  s.slowCount = slowCount;
  s.slowStart = slowStart;
  s.slowStep = slowStep;
  return s;
}
} // namespace

DirectionSet thetaPhiGrid(std::int64_t thetaCount, double thetaStart, double thetaStep,
                          std::int64_t phiCount, double phiStart, double phiStep) {
  return grid(DirectionSet::Kind::ThetaPhi, phiCount, phiStart, phiStep, thetaCount, thetaStart,
              thetaStep);
}

DirectionSet uvGrid(std::int64_t uCount, double uStart, double uStep, std::int64_t vCount,
                    double vStart, double vStep) {
  return grid(DirectionSet::Kind::UV, uCount, uStart, uStep, vCount, vStart, vStep);
}

DirectionSet azimuthElevationGrid(std::int64_t azimuthCount, double azimuthStart,
                                  double azimuthStep, std::int64_t elevationCount,
                                  double elevationStart, double elevationStep) {
  return grid(DirectionSet::Kind::AzimuthElevation, azimuthCount, azimuthStart, azimuthStep,
              elevationCount, elevationStart, elevationStep);
}

std::int32_t checkDirections(const DirectionSet &set) {
  if (set.kind == DirectionSet::Kind::List) {
    for (std::size_t i = 0; i < set.listCount; ++i)
      if (!std::isfinite(set.phi[i]) || !thetaInRange(set.theta[i]))
        return TAVREL_FIELD_ERROR_DIRECTION;
    return TAVREL_FIELD_SUCCESS;
  }
  // Neither u-v nor azimuth-elevation values have a range check, since at() flags the points that
  // are no direction.
  if (!finiteGrid(set.fastCount, set.fastStart, set.fastStep) ||
      !finiteGrid(set.slowCount, set.slowStart, set.slowStep))
    return TAVREL_FIELD_ERROR_DIRECTION;
  if (set.kind == DirectionSet::Kind::ThetaPhi && set.slowCount > 0) {
    // theta is linear in its index: both ends in range, all in range. The
    // ends are formed exactly as the directions are.
    if (!thetaInRange(sample(set.slowStart, set.slowStep, 0)) ||
        !thetaInRange(sample(set.slowStart, set.slowStep, set.slowCount - 1)))
      return TAVREL_FIELD_ERROR_DIRECTION;
  }
  return TAVREL_FIELD_SUCCESS;
}

} // namespace field
} // namespace tavrel
