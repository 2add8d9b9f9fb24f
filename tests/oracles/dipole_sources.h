// Exact fields of elementary (Hertzian) electric dipoles, in double
// precision and physical units, as python/tavrel/synth.py gives them: the
// complex near field anywhere (all three terms, V/m) and the far field
// r E exp(+j k r) in volts with IEEE theta and phi components. Time
// exp(+j omega t), k = 2 pi f / 3e8, eta0 = 376.73031346177 ohm. For the
// tests of the field-level library, which are held to these fields.
#ifndef TAVREL_ORACLES_DIPOLE_SOURCES_H
#define TAVREL_ORACLES_DIPOLE_SOURCES_H

#include <cmath>
#include <complex>
#include <vector>

namespace oracles {

using Complex = std::complex<double>;

struct Dipole {
  double position[3]; // metres
  Complex moment[3];  // A m
};

struct DipoleSources {
  double frequency = 0.0; // Hz
  std::vector<Dipole> dipoles;

  double wavenumber() const { return 2.0 * M_PI * frequency / 3e8; }
  static constexpr double kImpedance = 376.73031346177;

  // E at (x, y, z), metres.
  void field(double x, double y, double z, Complex e[3]) const {
    const double k = wavenumber();
    const Complex prefactor(0.0, -k * kImpedance / (4.0 * M_PI));
    e[0] = e[1] = e[2] = 0.0;
    for (const Dipole &p : dipoles) {
      const double d[3] = {x - p.position[0], y - p.position[1], z - p.position[2]};
      const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      const double kr = k * r;
      const Complex a = Complex(1.0 - 1.0 / (kr * kr), -1.0 / kr);
      const Complex b = Complex(1.0 - 3.0 / (kr * kr), -3.0 / kr);
      const Complex g = prefactor * std::polar(1.0 / r, -kr);
      const Complex mr = (p.moment[0] * d[0] + p.moment[1] * d[1] + p.moment[2] * d[2]) / r;
      for (int axis = 0; axis < 3; ++axis)
        e[axis] += g * (a * p.moment[axis] - b * mr * d[axis] / r);
    }
  }

  // E_theta and E_phi of r E exp(+j k r) at (theta, phi), radians; signed
  // theta with the formulas' unit vectors.
  void farField(double theta, double phi, Complex *eTheta, Complex *ePhi) const {
    const double k = wavenumber();
    const Complex prefactor(0.0, -k * kImpedance / (4.0 * M_PI));
    const double st = std::sin(theta), ct = std::cos(theta);
    const double sp = std::sin(phi), cp = std::cos(phi);
    const double r[3] = {st * cp, st * sp, ct};
    const double t[3] = {ct * cp, ct * sp, -st};
    const double f[3] = {-sp, cp, 0.0};
    Complex n[3] = {0.0, 0.0, 0.0};
    for (const Dipole &p : dipoles) {
      const Complex phase =
          std::polar(1.0, k * (r[0] * p.position[0] + r[1] * p.position[1] + r[2] * p.position[2]));
      for (int axis = 0; axis < 3; ++axis)
        n[axis] += phase * p.moment[axis];
    }
    *eTheta = prefactor * (n[0] * t[0] + n[1] * t[1] + n[2] * t[2]);
    *ePhi = prefactor * (n[0] * f[0] + n[1] * f[1] + n[2] * f[2]);
  }
};

// countX x countY dipoles in the plane z = depth (metres), spacing apart,
// centred on the z axis, all with the moment direction `polarisation`
// (unit, complex), amplitude 1e-3 A m times a cosine taper when `taper`,
// phased to steer the beam to (steerTheta, steerPhi).
inline DipoleSources planarDipoleArray(double frequency, int countX, int countY, double spacing,
                                       const Complex polarisation[3], bool taper = false,
                                       double steerTheta = 0.0, double steerPhi = 0.0,
                                       double depth = 0.0) {
  DipoleSources s;
  s.frequency = frequency;
  const double k = s.wavenumber();
  for (int iy = 0; iy < countY; ++iy) {
    for (int ix = 0; ix < countX; ++ix) {
      const double nx = ix - (countX - 1) / 2.0, ny = iy - (countY - 1) / 2.0;
      const double x = nx * spacing, y = ny * spacing;
      const double weight =
          taper ? std::cos(M_PI * nx / countX) * std::cos(M_PI * ny / countY) : 1.0;
      const Complex steering = std::polar(
          1.0, -k * std::sin(steerTheta) * (std::cos(steerPhi) * x + std::sin(steerPhi) * y));
      Dipole d{{x, y, depth}, {}};
      for (int axis = 0; axis < 3; ++axis)
        d.moment[axis] = 1e-3 * weight * steering * polarisation[axis];
      s.dipoles.push_back(d);
    }
  }
  return s;
}

} // namespace oracles

#endif
