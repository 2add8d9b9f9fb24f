// The probe-correction kernel: patterns of elementary dipoles against their
// far field, the mounting of every probe axis, the ideal probe, a silent
// probe. (The corrected transform of an exact probe scan is tested through
// the interface in probe_transform_test.cpp.)
#include "field/probe_correction.h"

#include "dipole_sources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Complex = std::complex<double>;
using tavrel::field::ProbeChannel;
using tavrel::field::ProbeElement;
using tavrel::field::ProbeModel;

constexpr double kFrequency = 10e9;
constexpr double kWavelength = 0.03;
constexpr double kEta = 376.73031346177;
const double kK = 2 * M_PI * kFrequency / 3e8;

// Two in-phase x-dipoles of 1/2 A m, `separation` apart along probe `axis`.
std::vector<ProbeElement> dipolePair(double separation, int axis) {
  ProbeElement a{{0, 0, 0}, {0.5, 0, 0}, {0, 0, 0}}, b = a;
  a.position[axis] = -0.5 * separation;
  b.position[axis] = 0.5 * separation;
  return {a, b};
}

// correctDirection at (theta, phi), radians, with the IEEE unit vectors.
bool correctAt(const ProbeModel &model, double theta, double phi, Complex &eTheta, Complex &ePhi) {
  const double st = std::sin(theta), ct = std::cos(theta);
  const double sp = std::sin(phi), cp = std::cos(phi);
  const double r[3] = {st * cp, st * sp, ct}, t[3] = {ct * cp, ct * sp, -st}, p[3] = {-sp, cp, 0.0};
  return tavrel::field::correctDirection(model, model, kK, r, t, p, eTheta, ePhi);
}

TEST(ProbeCorrection, PatternOfElementsIsTheirFarField) {
  const std::vector<ProbeElement> pair = dipolePair(0.4 * kWavelength, 1);
  oracles::DipoleSources as_antenna;
  as_antenna.frequency = kFrequency;
  for (const ProbeElement &e : pair)
    as_antenna.dipoles.push_back({{e.position[0], e.position[1], e.position[2]},
                                  {e.electric[0], e.electric[1], e.electric[2]}});
  const ProbeModel model{pair.data(), pair.size()};
  const Complex scale(0.0, -kK * kEta / (4 * M_PI));
  for (double theta : {0.0, 0.3, 0.9, 1.4})
    for (double phi : {0.0, 0.7, 2.0, 4.5}) {
      const double st = std::sin(theta), ct = std::cos(theta);
      const double u[3] = {st * std::cos(phi), st * std::sin(phi), ct};
      const double t[3] = {ct * std::cos(phi), ct * std::sin(phi), -st};
      const double p[3] = {-std::sin(phi), std::cos(phi), 0.0};
      Complex f[3], eTheta, ePhi;
      tavrel::field::probePattern(model, kK, u, f);
      as_antenna.farField(theta, phi, &eTheta, &ePhi);
      EXPECT_LT(std::abs(scale * (f[0] * t[0] + f[1] * t[1] + f[2] * t[2]) - eTheta),
                1e-12 * kK * kEta);
      EXPECT_LT(std::abs(scale * (f[0] * p[0] + f[1] * p[1] + f[2] * p[2]) - ePhi),
                1e-12 * kK * kEta);
    }
}

TEST(ProbeCorrection, MountingOfEachProbeAxis) {
  // On axis the wave arrives along probe +z: S' is the moment's transverse
  // part turned into scan axes (probe y = scan -y in the x channel, probe
  // x = scan y and probe y = scan x in the y channel). A magnetic element
  // m = eta y radiates F = -(u x m) / eta = +x on axis.
  struct Case {
    ProbeElement element;
    ProbeChannel channel;
    int axis;
    double sign;
  } cases[] = {
      {{{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}, ProbeChannel::X, 0, 1},
      {{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}, ProbeChannel::X, 1, -1},
      {{{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}, ProbeChannel::Y, 1, 1},
      {{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}, ProbeChannel::Y, 0, 1},
      {{{0, 0, 0}, {0, 0, 0}, {0, kEta, 0}}, ProbeChannel::X, 0, 1},
      {{{0, 0, 0}, {0, 0, 0}, {0, kEta, 0}}, ProbeChannel::Y, 1, 1},
  };
  for (const Case &c : cases) {
    const ProbeModel model{&c.element, 1};
    Complex s[3];
    tavrel::field::receivingVector(model, c.channel, kK, 0.0, 0.0, s);
    for (int axis = 0; axis < 3; ++axis)
      EXPECT_NEAR(std::abs(s[axis] - (axis == c.axis ? c.sign : 0.0)), 0.0, 1e-15);
  }
}

TEST(ProbeCorrection, IdealProbeChangesNothing) {
  const ProbeElement ideal{{0, 0, 0}, {1, 0, 0}, {0, 0, 0}};
  const ProbeModel model{&ideal, 1};
  for (double theta : {-1.2, -0.4, 0.0, 0.5, 1.3})
    for (double phi : {0.0, 1.0, 2.5, 5.0}) {
      Complex eTheta(0.3, -0.2), ePhi(-0.1, 0.7);
      ASSERT_TRUE(correctAt(model, theta, phi, eTheta, ePhi));
      EXPECT_LT(std::abs(eTheta - Complex(0.3, -0.2)), 1e-14);
      EXPECT_LT(std::abs(ePhi - Complex(-0.1, 0.7)), 1e-14);
    }
}

TEST(ProbeCorrection, SilentProbeIsSingular) {
  const ProbeElement silent{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  const ProbeModel model{&silent, 1};
  Complex eTheta(1.0), ePhi(1.0);
  EXPECT_FALSE(correctAt(model, 0.2, 0.3, eTheta, ePhi));
  EXPECT_TRUE(std::isnan(eTheta.real()) && std::isnan(ePhi.imag()));
}

} // namespace
