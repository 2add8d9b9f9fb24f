// The direction sets a caller can ask for, each direction with its IEEE
// unit vectors: a list of (theta, phi), and regular theta-phi, u-v and
// azimuth-over-elevation grids.
#ifndef TAVREL_FIELD_DIRECTIONS_H
#define TAVREL_FIELD_DIRECTIONS_H

#include <cstddef>
#include <cstdint>

namespace tavrel {
namespace field {

struct Direction {
  double r[3];
  double thetaHat[3];
  double phiHat[3];
  bool visible; // false: no direction of the forward half-space (u-v, az-el)
};

// The direction of (theta, phi) with the formulas' unit vectors, signed
// theta included.
Direction directionOf(double theta, double phi);

struct DirectionSet {
  enum class Kind { List, ThetaPhi, UV, AzimuthElevation } kind;
  // List: the caller's arrays.
  const double *theta = nullptr;
  const double *phi = nullptr;
  // Grids: the fast axis (phi, u, azimuth) and the slow one (theta, v,
  // elevation); element slow * fastCount + fast.
  std::int64_t fastCount = 0, slowCount = 0;
  double fastStart = 0.0, fastStep = 0.0;
  double slowStart = 0.0, slowStep = 0.0;
  std::size_t listCount = 0;

  std::size_t count() const;
  Direction at(std::size_t index) const;
};

DirectionSet directionList(std::size_t count, const double *theta, const double *phi);
DirectionSet thetaPhiGrid(std::int64_t thetaCount, double thetaStart, double thetaStep,
                          std::int64_t phiCount, double phiStart, double phiStep);
DirectionSet uvGrid(std::int64_t uCount, double uStart, double uStep, std::int64_t vCount,
                    double vStart, double vStep);
DirectionSet azimuthElevationGrid(std::int64_t azimuthCount, double azimuthStart,
                                  double azimuthStep, std::int64_t elevationCount,
                                  double elevationStart, double elevationStep);

// TAVREL_FIELD_SUCCESS, or the status that the set's angles earn: a value
// that is not finite, a theta outside [-pi/2, pi/2]; counts are checked by
// the caller. count() must fit in memory terms: checked by allocation.
std::int32_t checkDirections(const DirectionSet &set);

} // namespace field
} // namespace tavrel

#endif
