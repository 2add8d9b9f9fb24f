// Probe correction of the plane-wave method: the two-channel inversion of
// the transmission equation, direction by direction.
//
// A probe is described in its own frame: it points along its +z axis, its
// principal polarisation (the channel recorded as x) is along +x, its
// reference point is the origin; here it is given as elementary dipoles
// (electric moments in A m, magnetic current moments in V m, positions in
// metres), whose transmitting pattern is
//   F(u) = sum [p - (p . u) u - (u x m) / eta0] exp(j k u . r)
// (the far field is -j k eta0 / (4 pi) exp(-j k r) / r * F). Mounting: the
// x channel has probe +x along scan +x and probe +z towards the antenna
// (scan -z), hence probe +y along scan -y; the y channel is that mounting
// turned +90 degrees about the scan z axis (probe +x along scan +y). An
// ideal probe (a unit x-directed dipole) records Ex and Ey.
//
// With the plane-wave spectrum A of the antenna, channel c records the
// spectrum I_c = A . S'_c, where S'_c is the probe's pattern towards the
// direction the wave comes from, turned into scan coordinates. Written
// through the far field, A = (2 pi / (j k cos theta)) (E_theta th + E_phi ph),
// this is a 2 x 2 system per direction,
//   [th . S'_x  ph . S'_x] [E_theta]                        [I_x]
//   [th . S'_y  ph . S'_y] [E_phi  ] = (j k cos theta / 2 pi) [I_y],
// whose right-hand side is what the ideal-probe transform of the two
// channels gives, M_ideal (E0_theta, E0_phi). So the corrected field of a
// direction is M_probe^-1 M_ideal applied to the uncorrected one: an output
// stage of the plane-wave far field, with no 1/gamma anywhere, and the same
// stage applied at the nodes of a spectrum quadrature gives the corrected
// radiated power. Pure functions of their arguments: no state, no
// allocation, safe from any number of threads.
//
// The plane-wave far field (aperture_spectrum.cpp) and the power quadrature
// (power_quadrature.cpp) call correctDirection on a transform given a probe
// by tavrelFieldSetProbe.
#ifndef TAVREL_FIELD_PROBE_CORRECTION_H
#define TAVREL_FIELD_PROBE_CORRECTION_H

#include <complex>
#include <cstddef>

namespace tavrel {
namespace field {

using ProbeComplex = std::complex<double>;

struct ProbeElement {
  double position[3];       // metres, probe frame
  ProbeComplex electric[3]; // A m
  ProbeComplex magnetic[3]; // V m
};

// A probe: `count` elements, read only (the caller owns them).
struct ProbeModel {
  const ProbeElement *elements = nullptr;
  std::size_t count = 0;
};

enum class ProbeChannel { X = 0, Y = 1 };

// The probe's pattern F (probe frame) towards the unit direction u.
void probePattern(const ProbeModel &probe, double wavenumber, const double u[3], ProbeComplex f[3]);

// S' (scan coordinates) of `channel` for the propagating plane wave of
// transverse wavenumbers kx, ky (rad/m, kx^2 + ky^2 <= k^2) travelling
// towards +z.
void receivingVector(const ProbeModel &probe, ProbeChannel channel, double wavenumber, double kx,
                     double ky, ProbeComplex s[3]);

// Replaces the uncorrected (ideal-probe) eTheta, ePhi of the forward
// direction r (unit, r[2] >= 0) with unit vectors thetaHat and phiHat
// across it (the IEEE ones, or their negatives for a signed theta) by the
// probe-corrected ones, probeX recording the x channel and probeY the y
// channel (the same model for a probe turned by the mounting). Returns
// false, with both values set to NaN, where the two channels do not
// determine the field: a 2 x 2 system singular to rounding, or with a
// determinant below kProbeConditionLimit times `reference` (the one
// straight ahead, straightAheadDeterminant; 0 skips that test).
bool correctDirection(const ProbeModel &probeX, const ProbeModel &probeY, double wavenumber,
                      const double r[3], const double thetaHat[3], const double phiHat[3],
                      ProbeComplex &eTheta, ProbeComplex &ePhi, double reference = 0.0);

// Directions whose two-channel determinant is below this fraction of the
// one straight ahead (the two channels together more than 160 dB below
// their response on axis) are not corrected but NaN. Near the horizon a
// probe of transverse dipoles sees E_theta ever more weakly (the
// determinant falls as cos theta) and at theta = 90 degrees not at all;
// there the inversion divides two roundings and would give arbitrary
// values (1e17 for a dipole pair at phi = 90 degrees).
constexpr double kProbeConditionLimit = 1e-8;

// |det| of the two channels' 2 x 2 system straight ahead (theta = 0).
double straightAheadDeterminant(const ProbeModel &probeX, const ProbeModel &probeY,
                                double wavenumber);

} // namespace field
} // namespace tavrel

#endif
