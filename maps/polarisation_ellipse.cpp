#include "maps/polarisation_ellipse.h"

#include <cmath>

namespace tavrel {

void PolarisationEllipse(std::complex<double> component1, std::complex<double> component2,
                         float *axialRatio, float *tiltAngle, std::uint8_t *rotationSense) {
  const double re1 = component1.real();
  const double im1 = component1.imag();
  const double re2 = component2.real();
  const double im2 = component2.imag();

  // Plain square roots of the sums of squares, not an overflow-safe hypot.
  const double a1 = std::sqrt(re1 * re1 + im1 * im1);
  const double a2 = std::sqrt(re2 * re2 + im2 * im2);
  const double phi1 = std::atan2(im1, re1);
  const double phi2 = std::atan2(im2, re2);

  // Time phase at which the field vector lies on one axis of the ellipse.
  // The one-argument arctangent of the quotient: D = 0 gives -+pi/4. When N
  // and D both vanish the field is exactly circular (or zero) and every
  // direction is an axis, so the first one is taken at tau = 0; a zero field
  // still ends up not-a-number through the semi-axes below.
  const double n = a1 * a1 * std::sin(2.0 * phi1) + a2 * a2 * std::sin(2.0 * phi2);
  const double d = a1 * a1 * std::cos(2.0 * phi1) + a2 * a2 * std::cos(2.0 * phi2);
  const double tau1 = (n == 0.0 && d == 0.0) ? 0.0 : -0.5 * std::atan(n / d);
  const double tau2 = tau1 + 1.5707963267948966;

  const double x1 = a1 * std::cos(tau1 + phi1);
  const double x2 = a2 * std::cos(tau1 + phi2);
  const double l1 = std::sqrt(std::pow(x1, 2.0) + std::pow(x2, 2.0));
  const double l2 = std::sqrt(std::pow(a1 * std::cos(tau2 + phi1), 2.0) +
                              std::pow(a2 * std::cos(tau2 + phi2), 2.0));
  const double slope = x2 / x1;

  if (l2 > l1) {
    *axialRatio = static_cast<float>(l2 / l1);
    // The major axis is perpendicular to the first one; the intermediate
    // single-precision roundings are part of the published tilt values.
    float tilt = static_cast<float>(std::atan(slope));
    tilt = static_cast<float>(static_cast<double>(tilt) - 1.5707963267948966);
    if (static_cast<double>(tilt) < -1.5707963267948966)
      tilt = static_cast<float>(static_cast<double>(tilt) + 3.141592653589793);
    *tiltAngle = tilt;
  } else {
    *axialRatio = static_cast<float>(l1 / l2);
    *tiltAngle = static_cast<float>(std::atan(slope));
  }

  const double delta = (phi1 - phi2 < 0.0) ? (phi1 + 6.283185307179586) - phi2 : phi1 - phi2;
  if (0.0 < delta && delta < 3.141592653589793)
    *rotationSense = 0;
  else if (3.141592653589793 < delta && delta < 6.283185307179586)
    *rotationSense = 1;
}

} // namespace tavrel
