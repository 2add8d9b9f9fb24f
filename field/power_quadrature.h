// The power radiated through the scan plane, from the plane-wave spectrum
// over the visible region by a quadrature of its own: no direction grid of
// the caller enters it.
//
// With kx = k u, ky = k v and v = sqrt(1 - u^2) t, the solid angle is
// dOmega = du dt / sqrt(1 - t^2), so
//   P = (1 / 2 eta0) Int_-1^1 du Int_-1^1 dt |F(u, v)|^2 / sqrt(1 - t^2),
// a smooth integrand in u (the inner rule is symmetric in t, which makes it
// a function of 1 - u^2) against the Chebyshev weight in t: Gauss-Legendre
// in u, Gauss-Chebyshev in t. |F|^2 oscillates in u with frequencies up to
// k (Lx + Ly) and in t up to k Ly, Lx and Ly the aperture's extent; the
// rules take 0.6 nodes per radian of those plus a margin, which leaves the
// quadrature error far below double-precision rounding of the sum.
#ifndef TAVREL_FIELD_POWER_QUADRATURE_H
#define TAVREL_FIELD_POWER_QUADRATURE_H

#include "field/aperture_spectrum.h"

#include <cstddef>
#include <cstdint>

namespace tavrel {
namespace field {

struct QuadratureSize {
  std::size_t uNodes;
  std::size_t tNodes;
};
// The rule for a spectrum; resolution scales both node counts (1 for the
// library's own rule, larger in tests of its convergence).
QuadratureSize quadratureSize(const ApertureSpectrum &spectrum, double resolution);

// Watts for a near field in V/m. TAVREL_FIELD_SUCCESS or
// TAVREL_FIELD_ERROR_ALLOCATION.
std::int32_t radiatedPower(const ApertureSpectrum &spectrum, int threadCount, double resolution,
                           double *watts);

} // namespace field
} // namespace tavrel

#endif
