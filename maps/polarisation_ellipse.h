// Axial ratio, tilt and rotation sense of the polarisation ellipse of one
// direction, shared by the output stages of both libraries.
#ifndef TAVREL_POLARISATION_ELLIPSE_H
#define TAVREL_POLARISATION_ELLIPSE_H

#include <complex>
#include <cstdint>

namespace tavrel {

// component1 and component2 are the two far-field components of one
// direction, in the order of the calling output stage (component 1 feeds
// directivity1). The real field at time phase tau is
// (a1 cos(tau + phi1), a2 cos(tau + phi2)).
//
// Writes *axialRatio (major over minor semi-axis, linear) and *tiltAngle
// (radians, from the component-1 axis towards the component-2 axis, within
// [-pi/2, pi/2]). Writes *rotationSense only where the sense is defined:
// 0 when component 1 leads component 2 in phase, 1 for the opposite turn.
void PolarisationEllipse(std::complex<double> component1, std::complex<double> component2,
                         float *axialRatio, float *tiltAngle, std::uint8_t *rotationSense);

} // namespace tavrel

#endif
