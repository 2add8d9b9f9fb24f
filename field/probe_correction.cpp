/*
 * Undoes the directional response of a two-channel probe, one far-field direction at a time.
 * probePattern sums the elements of a probe, receivingVector evaluates that sum for a wave
 * arriving at the mounted probe, and probeMatrix projects both channels onto theta and phi.
 * correctDirection solves the resulting 2 x 2 system and overwrites the field components in place.
 * Nothing is kept between calls.
 */
#include "field/probe_correction.h"

#include <cmath>
#include <limits>

namespace tavrel {
namespace field {
namespace {

constexpr double kImpedance = 376.73031346177;

// Rows: the probe axes in scan coordinates, for the x and y channel.
constexpr double kMounts[2][3][3] = {
    {{1.0, 0.0, 0.0}, {0.0, -1.0, 0.0}, {0.0, 0.0, -1.0}},
    {{0.0, 1.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 0.0, -1.0}},
};

} // namespace

void probePattern(const ProbeModel &probe, double wavenumber, const double u[3],
                  ProbeComplex f[3]) {
  // With no elements the pattern stays zero, so the determinant is zero and correctDirection
  // refuses the direction.
  f[0] = f[1] = f[2] = 0.0;
  for (std::size_t i = 0; i < probe.count; ++i) {
    const ProbeElement &e = probe.elements[i];
    const ProbeComplex phase = std::polar(
        1.0, wavenumber * (u[0] * e.position[0] + u[1] * e.position[1] + u[2] * e.position[2]));
    // u must be a unit vector: only then does subtracting pu * u leave the part of the electric
    // term across u. An element along u adds nothing electric.
    const ProbeComplex pu = e.electric[0] * u[0] + e.electric[1] * u[1] + e.electric[2] * u[2];
    const ProbeComplex um[3] = {u[1] * e.magnetic[2] - u[2] * e.magnetic[1],
                                u[2] * e.magnetic[0] - u[0] * e.magnetic[2],
                                u[0] * e.magnetic[1] - u[1] * e.magnetic[0]};
    for (int axis = 0; axis < 3; ++axis)
      f[axis] += phase * (e.electric[axis] - pu * u[axis] - um[axis] / kImpedance);
  }
}

void receivingVector(const ProbeModel &probe, ProbeChannel channel, double wavenumber, double kx,
                     double ky, ProbeComplex s[3]) {
  const double(&mount)[3][3] = kMounts[static_cast<int>(channel)];
  // Held at zero so that rounding at grazing directions cannot put a negative number under the
  // root.
  const double kz = std::sqrt(std::fmax(wavenumber * wavenumber - kx * kx - ky * ky, 0.0));
  // The direction the wave comes from, in scan and then in probe coordinates.
  const double arriving[3] = {-kx / wavenumber, -ky / wavenumber, -kz / wavenumber};
  double u[3];
  // A wave travelling along +z arrives from (0, 0, -1), which both mounts turn into (0, 0, 1) in
  // probe coordinates.
  for (int i = 0; i < 3; ++i)
    u[i] = mount[i][0] * arriving[0] + mount[i][1] * arriving[1] + mount[i][2] * arriving[2];
  ProbeComplex f[3];
  probePattern(probe, wavenumber, u, f);
  // The mounts are rotations, so the transpose takes the pattern back to scan axes.
  for (int j = 0; j < 3; ++j)
    s[j] = mount[0][j] * f[0] + mount[1][j] * f[1] + mount[2][j] * f[2];
}

namespace {

// The probe matrix [th . S'_x, ph . S'_x; th . S'_y, ph . S'_y] of a direction.
void probeMatrix(const ProbeModel &probeX, const ProbeModel &probeY, double wavenumber,
                 const double r[3], const double th[3], const double ph[3], ProbeComplex m[4]) {
  // Only the x and y parts of r enter; receivingVector takes the z part as the nonnegative root.
  ProbeComplex sx[3], sy[3];
  receivingVector(probeX, ProbeChannel::X, wavenumber, wavenumber * r[0], wavenumber * r[1], sx);
  receivingVector(probeY, ProbeChannel::Y, wavenumber, wavenumber * r[0], wavenumber * r[1], sy);
  auto dot = [](const double a[3], const ProbeComplex b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  };
  m[0] = dot(th, sx);
  m[1] = dot(ph, sx);
  m[2] = dot(th, sy);
  m[3] = dot(ph, sy);
}

} // namespace

double straightAheadDeterminant(const ProbeModel &probeX, const ProbeModel &probeY,
                                double wavenumber) {
  const double r[3] = {0.0, 0.0, 1.0}, th[3] = {1.0, 0.0, 0.0}, ph[3] = {0.0, 1.0, 0.0};
  ProbeComplex m[4];
  probeMatrix(probeX, probeY, wavenumber, r, th, ph, m);
  return std::abs(m[0] * m[3] - m[1] * m[2]);
}

bool correctDirection(const ProbeModel &probeX, const ProbeModel &probeY, double wavenumber,
                      const double r[3], const double thetaHat[3], const double phiHat[3],
                      ProbeComplex &eTheta, ProbeComplex &ePhi, double reference) {
  const double *th = thetaHat, *ph = phiHat;
  ProbeComplex m[4];
  probeMatrix(probeX, probeY, wavenumber, r, th, ph, m);
  const ProbeComplex m11 = m[0], m12 = m[1], m21 = m[2], m22 = m[3];
  // The ideal probe's matrix: th . x, ph . x; th . y, ph . y.
  const ProbeComplex rx = th[0] * eTheta + ph[0] * ePhi;
  // Both channel values are formed before eTheta and ePhi are overwritten below.
  const ProbeComplex ry = th[1] * eTheta + ph[1] * ePhi;
  const ProbeComplex det = m11 * m22 - m12 * m21;
  // Measures cancellation: products of 1 and 1 - 1e-13 leave a determinant near 1e-13, under the
  // limit of about 2e-12, and the direction is refused.
  const double scale = std::abs(m11 * m22) + std::abs(m12 * m21);
  // Written as negated comparisons so that a NaN determinant is refused too. A reference of zero
  // leaves only the cancellation test in force.
  if (!(std::abs(det) > 1e-12 * scale) || !(std::abs(det) >= kProbeConditionLimit * reference)) {
    // The NaN spreads through any sum it enters, so callers that add up directions must drop it,
    // as nodeTerm does with terms that are not finite.
    eTheta = ePhi = ProbeComplex(std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::quiet_NaN());
    return false;
  }
  // Cramer's rule; for an ideal probe the matrix equals the one that formed rx and ry, and the
  // input comes back unchanged but for rounding.
  eTheta = (rx * m22 - ry * m12) / det;
  ePhi = (ry * m11 - rx * m21) / det;
  return true;
}

} // namespace field
} // namespace tavrel
