// Probe correction of the plane-wave method: an exact scan recorded by a
// cluster of elementary dipoles (V = sum p . E(P + r) by reciprocity), its
// plane-wave spectrum by the literal sum, the ideal-probe far field, then
// the correction direction by direction, against the exact far field in
// volts.
#include "probe_correction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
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

// Elementary electric dipoles (metres, A m): the exact field (all terms)
// and the far field r E exp(+j k r), time exp(+j omega t).
struct Dipoles {
  std::vector<std::array<double, 3>> positions;
  std::vector<std::array<Complex, 3>> moments;

  void field(const double point[3], Complex e[3]) const {
    const Complex prefactor(0.0, -kK * kEta / (4 * M_PI));
    e[0] = e[1] = e[2] = 0.0;
    for (std::size_t i = 0; i < positions.size(); ++i) {
      const double d[3] = {point[0] - positions[i][0], point[1] - positions[i][1],
                           point[2] - positions[i][2]};
      const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      const double kr = kK * r;
      const Complex a(1.0 - 1.0 / (kr * kr), -1.0 / kr), b(1.0 - 3.0 / (kr * kr), -3.0 / kr);
      const Complex g = prefactor * std::polar(1.0 / r, -kr);
      const auto &m = moments[i];
      const Complex mr = (m[0] * d[0] + m[1] * d[1] + m[2] * d[2]) / r;
      for (int axis = 0; axis < 3; ++axis)
        e[axis] += g * (a * m[axis] - b * mr * d[axis] / r);
    }
  }

  void farField(double theta, double phi, Complex &eTheta, Complex &ePhi) const {
    const double st = std::sin(theta), ct = std::cos(theta);
    const double sp = std::sin(phi), cp = std::cos(phi);
    const double u[3] = {st * cp, st * sp, ct}, t[3] = {ct * cp, ct * sp, -st},
                 f[3] = {-sp, cp, 0.0};
    Complex n[3] = {0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < positions.size(); ++i) {
      const Complex phase = std::polar(
          1.0, kK * (u[0] * positions[i][0] + u[1] * positions[i][1] + u[2] * positions[i][2]));
      for (int axis = 0; axis < 3; ++axis)
        n[axis] += phase * moments[i][axis];
    }
    const Complex prefactor(0.0, -kK * kEta / (4 * M_PI));
    eTheta = prefactor * (n[0] * t[0] + n[1] * t[1] + n[2] * t[2]);
    ePhi = prefactor * (n[0] * f[0] + n[1] * f[1] + n[2] * f[2]);
  }
};

// count x count x-directed dipoles half a wavelength apart with a cosine
// taper, in the plane z = 0.
Dipoles cosineArray(int count) {
  Dipoles d;
  for (int iy = 0; iy < count; ++iy)
    for (int ix = 0; ix < count; ++ix) {
      const double nx = ix - (count - 1) / 2.0, ny = iy - (count - 1) / 2.0;
      d.positions.push_back({nx * 0.5 * kWavelength, ny * 0.5 * kWavelength, 0.0});
      const double w = 1e-3 * std::cos(M_PI * nx / count) * std::cos(M_PI * ny / count);
      d.moments.push_back({Complex(w), Complex(0.0), Complex(0.0)});
    }
  return d;
}

// Two in-phase x-dipoles of 1/2 A m, `separation` apart along probe `axis`.
std::vector<ProbeElement> dipolePair(double separation, int axis) {
  ProbeElement a{{0, 0, 0}, {0.5, 0, 0}, {0, 0, 0}}, b = a;
  a.position[axis] = -0.5 * separation;
  b.position[axis] = 0.5 * separation;
  return {a, b};
}

const double kMounts[2][3][3] = {{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
                                 {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}};

TEST(ProbeCorrection, PatternOfElementsIsTheirFarField) {
  const std::vector<ProbeElement> pair = dipolePair(0.4 * kWavelength, 1);
  Dipoles as_antenna;
  for (const ProbeElement &e : pair) {
    as_antenna.positions.push_back({e.position[0], e.position[1], e.position[2]});
    as_antenna.moments.push_back({e.electric[0], e.electric[1], e.electric[2]});
  }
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
      as_antenna.farField(theta, phi, eTheta, ePhi);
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
      ASSERT_TRUE(tavrel::field::correctDirection(model, model, kK, theta, phi, eTheta, ePhi));
      EXPECT_LT(std::abs(eTheta - Complex(0.3, -0.2)), 1e-14);
      EXPECT_LT(std::abs(ePhi - Complex(-0.1, 0.7)), 1e-14);
    }
}

TEST(ProbeCorrection, SilentProbeIsSingular) {
  const ProbeElement silent{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  const ProbeModel model{&silent, 1};
  Complex eTheta(1.0), ePhi(1.0);
  EXPECT_FALSE(tavrel::field::correctDirection(model, model, kK, 0.2, 0.3, eTheta, ePhi));
  EXPECT_TRUE(std::isnan(eTheta.real()) && std::isnan(ePhi.imag()));
}

struct Errors {
  double uncorrected, corrected;
};

// A 12 x 12 cosine array recorded on 61 x 61 samples half a wavelength
// apart, three wavelengths away, by the pair; largest |F - F_exact| over the
// directions within 20 dB of the peak, theta from -60 to 60 degrees (signed,
// as the maps use it), relative to the peak.
Errors pairProbeErrors(int axis) {
  const Dipoles antenna = cosineArray(12);
  const int count = 61;
  const double step = 0.5 * kWavelength, distance = 3 * kWavelength;
  const std::vector<ProbeElement> pair = dipolePair(0.4 * kWavelength, axis);
  std::vector<Complex> v[2];
  std::vector<double> coordinate(count);
  for (int i = 0; i < count; ++i)
    coordinate[i] = (i - (count - 1) / 2.0) * step;
  for (int channel = 0; channel < 2; ++channel) {
    v[channel].assign(count * count, 0.0);
    for (const ProbeElement &e : pair) {
      double r[3] = {0, 0, 0};
      Complex p[3] = {0.0, 0.0, 0.0};
      for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
          r[j] += kMounts[channel][i][j] * e.position[i];
          p[j] += kMounts[channel][i][j] * e.electric[i];
        }
      for (int iy = 0; iy < count; ++iy)
        for (int ix = 0; ix < count; ++ix) {
          const double point[3] = {coordinate[ix] + r[0], coordinate[iy] + r[1],
                                   distance + r[2]};
          Complex field[3];
          antenna.field(point, field);
          v[channel][iy * count + ix] += p[0] * field[0] + p[1] * field[1] + p[2] * field[2];
        }
    }
  }
  const ProbeModel model{pair.data(), pair.size()};
  Errors errors{0.0, 0.0};
  double peak = 0.0;
  struct Result {
    Complex exactTheta, exactPhi, theta0, phi0, theta1, phi1;
  };
  std::vector<Result> results;
  for (int i = 0; i <= 24; ++i)
    for (int j = 0; j < 36; ++j) {
      const double theta = (-60.0 + 5.0 * i) * M_PI / 180.0, phi = 5.0 * j * M_PI / 180.0;
      const double st = std::sin(theta), ct = std::cos(theta);
      const double sp = std::sin(phi), cp = std::cos(phi);
      const double kx = kK * st * cp, ky = kK * st * sp;
      // The ideal-probe transform: the literal spectrum sum, rectangle weights.
      Complex spectrum[2];
      for (int channel = 0; channel < 2; ++channel) {
        Complex sum = 0.0;
        for (int iy = 0; iy < count; ++iy)
          for (int ix = 0; ix < count; ++ix)
            sum += v[channel][iy * count + ix] *
                   std::polar(1.0, kx * coordinate[ix] + ky * coordinate[iy]);
        spectrum[channel] = sum * step * step * std::polar(1.0, kK * ct * distance);
      }
      const Complex factor(0.0, kK / (2 * M_PI));
      Result r;
      r.theta0 = factor * (spectrum[0] * cp + spectrum[1] * sp);
      r.phi0 = factor * ct * (spectrum[1] * cp - spectrum[0] * sp);
      r.theta1 = r.theta0;
      r.phi1 = r.phi0;
      EXPECT_TRUE(
          tavrel::field::correctDirection(model, model, kK, theta, phi, r.theta1, r.phi1));
      antenna.farField(theta, phi, r.exactTheta, r.exactPhi);
      peak = std::max(peak, std::norm(r.exactTheta) + std::norm(r.exactPhi));
      results.push_back(r);
    }
  for (const Result &r : results) {
    if (std::norm(r.exactTheta) + std::norm(r.exactPhi) < 0.01 * peak)
      continue;
    errors.uncorrected = std::max({errors.uncorrected, std::abs(r.theta0 - r.exactTheta),
                                   std::abs(r.phi0 - r.exactPhi)});
    errors.corrected = std::max({errors.corrected, std::abs(r.theta1 - r.exactTheta),
                                 std::abs(r.phi1 - r.exactPhi)});
  }
  errors.uncorrected /= std::sqrt(peak);
  errors.corrected /= std::sqrt(peak);
  return errors;
}

TEST(ProbeCorrection, DipolePairProbeCorrectedToTheExactFarField) {
  for (int axis : {0, 1}) {
    const Errors e = pairProbeErrors(axis);
    std::printf("[ measured ] pair along %c: far-field error %.2e uncorrected, %.2e "
                "corrected (of the peak)\n", axis == 0 ? 'x' : 'y', e.uncorrected,
                e.corrected);
    EXPECT_GT(e.uncorrected, 3e-3);
    EXPECT_LT(e.corrected, 2e-4);
  }
}

} // namespace
