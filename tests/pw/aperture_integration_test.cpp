/*
 * Checks the aperture-to-far-field kernel against results derived without it: a closed form for a
 * uniform aperture, a direct double sum, the match between negative theta and the opposite
 * azimuth, and the effect of the scan distance. Aperture holds coordinates and samples; its
 * integrate() sizes the work object for the grids, confirms the allocation and only then runs the
 * kernel. Tolerances scale with the field level, so directions near a null are not held to a
 * relative accuracy they cannot reach.
 */
#include "pw/aperture_integration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {

using tavrel::Complex;
using tavrel::pw::ApertureIntegration;

constexpr double kPi = 3.141592653589793;
// sqrt(sqrt(2) * (1000 / 376.73031346177) / 2.464): field level per MHz.
constexpr double kFieldScalePerMHz = 1.2343032249210577;

// A scan aperture with its coordinates, and the kernel applied to it.
struct Aperture {
  // Both near fields start at zero, so a test that sets one component leaves the other absent. At
  // least two samples per axis are needed before dx() or dy() is called.
  Aperture(int x, int y, float stepX, float stepY, float originX = -0.1f, float originY = 0.1f)
      : countX(x), countY(y), apertureX(x), apertureY(y), nearField1(x * y), nearField2(x * y) {
    for (int ix = 0; ix < x; ++ix)
      apertureX[ix] = originX + ix * stepX;
    for (int iy = 0; iy < y; ++iy)
      apertureY[iy] = originY + iy * stepY;
  }

  // A fixed seed makes the samples repeatable with one standard library. The distribution's
  // algorithm is not fixed by the standard, so no test here may rely on particular sample values.
  void randomise(unsigned seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> part(-1.0, 1.0);
    for (int k = 0; k < countX * countY; ++k) {
      nearField1[k] = Complex(part(engine), part(engine));
      nearField2[k] = Complex(part(engine), part(engine));
    }
  }

  // Far field of every (theta, phi) pair of the two angle lists.
  void integrate(const std::vector<float> &theta, const std::vector<float> &phi, double frequency,
                 double z, std::vector<Complex> &farField1, std::vector<Complex> &farField2) const {
    // The fill is a value the tests do not expect, so an entry that the kernel leaves unwritten
    // shows up as a wrong result rather than a plausible zero.
    farField1.assign(theta.size() * phi.size(), Complex(-7.0, -7.0));
    farField2.assign(theta.size() * phi.size(), Complex(-7.0, -7.0));
    // The fifth argument is half the x extent in metres: five samples 0.01 apart span 0.04 and
    // give 0.02. The absolute value keeps it positive for a scan that runs backwards.
    tavrel::pw::ApertureWork work(
        countX, countY, static_cast<std::int32_t>(theta.size()),
        static_cast<std::int32_t>(phi.size()),
        0.5 * std::fabs(static_cast<double>(apertureX.back() - apertureX.front())), frequency);
    // A fatal assertion leaves only this void function. The test is then marked failed, but the
    // caller goes on with the filled arrays.
    ASSERT_TRUE(work.allocated());
    ApertureIntegration(nearField1.data(), nearField2.data(), apertureX.data(), countX,
                        apertureY.data(), countY, theta.data(), phi.data(),
                        static_cast<int>(theta.size()), static_cast<int>(phi.size()),
                        farField1.data(), farField2.data(), frequency, z, work);
  }

  // Taken from the stored floats and not from the nominal step: the rounding of the coordinates
  // changes the spacing by far more than the 1e-12 relative tolerance used below.
  double dx() const { return static_cast<double>(apertureX[1] - apertureX[0]); }
  double dy() const { return static_cast<double>(apertureY[1] - apertureY[0]); }

  // Samples are stored row by row with x running fastest, at index iy * countX + ix.
  int countX, countY;
  std::vector<float> apertureX, apertureY;
  std::vector<Complex> nearField1, nearField2;
};

// One scale for both components, since either of them may vanish in a given direction while the
// other carries the field.
double maxMagnitude(const std::vector<Complex> &a, const std::vector<Complex> &b) {
  double largest = 0.0;
  for (const Complex &c : a)
    largest = std::max(largest, std::abs(c));
  for (const Complex &c : b)
    largest = std::max(largest, std::abs(c));
  return largest;
}

// At theta = 0 the phase across the aperture is constant, so the integral reduces to the sum of
// the trapezoid weights.
TEST(ApertureIntegrationTest, UniformApertureBroadside) {
  Aperture aperture(5, 4, 0.01f, 0.015f);
  for (Complex &c : aperture.nearField1)
    c = 1.0;
  const double frequency = 10e9;
  const double z = 0.05;
  // The rounded light speed of 3e8 m/s has to match the kernel's. Here k is about 209.4 rad/m and
  // k * z about 10.47 rad, so the exact constant would turn the phase by some 0.007 rad, far
  // beyond the tolerance.
  const double k = frequency * 2.0 * kPi / 3e8;
  // Five samples weigh 0.5 + 1 + 1 + 1 + 0.5 = 4 steps in x and four weigh 3 steps in y, so the
  // area is about 0.04 * 0.045 = 0.0018 square metres.
  const double area = 4 * aperture.dx() * 3 * aperture.dy();
  const Complex expected =
      -kFieldScalePerMHz * (frequency / 1e6) * area * std::exp(Complex(0.0, k * z));

  std::vector<Complex> farField1, farField2;
  // phi = 0: the aperture's x field is all theta component.
  aperture.integrate({0.0f}, {0.0f}, frequency, z, farField1, farField2);
  EXPECT_NEAR(std::abs(farField1[0]), 0.0, 1e-12 * std::abs(expected));
  EXPECT_NEAR(std::abs(farField2[0] - expected), 0.0, 1e-12 * std::abs(expected));

  // phi = pi/2: the azimuth is negated, so the phi unit vector is +x.
  aperture.integrate({0.0f}, {static_cast<float>(kPi / 2)}, frequency, z, farField1, farField2);
  EXPECT_NEAR(std::abs(farField1[0] - expected), 0.0, 1e-12 * std::abs(expected));
  // The float nearest pi/2 is not exactly pi/2: its cosine is about -4.4e-8. The theta component
  // therefore keeps a tiny remainder, which must be neither zero nor larger than this rounding
  // explains.
  EXPECT_GT(std::abs(farField2[0]), 0.0);
  EXPECT_LT(std::abs(farField2[0]), 1e-6 * std::abs(expected));
}

TEST(ApertureIntegrationTest, MatchesTheClosedFormResolution) {
  // Direct weighted sum of the plane-wave spectrum and the closed-form phi
  // and theta components, against the kernel's step-by-step resolution.
  Aperture aperture(7, 6, 0.012f, 0.009f, -0.03f, 0.02f);
  aperture.randomise(17);
  const double frequency = 9.3e9;
  const double z = 0.071;
  const double k = frequency * 2.0 * kPi / 3e8;
  const double fieldScale = kFieldScalePerMHz * (frequency / 1e6);
  // The angles stay below pi/2 in magnitude because the expected theta component divides by
  // cos(theta), which is still about 0.18 at 1.39.
  const std::vector<float> theta = {-1.3f, -0.6f, -0.05f, 0.0f, 0.2f, 0.9f, 1.39f};
  const std::vector<float> phi = {0.0f, 0.4f, 1.5707964f, 2.2f, 3.1415927f};

  std::vector<Complex> farField1, farField2;
  aperture.integrate(theta, phi, frequency, z, farField1, farField2);
  const double tolerance = 1e-10 * maxMagnitude(farField1, farField2);

  for (std::size_t i = 0; i < theta.size(); ++i)
    for (std::size_t j = 0; j < phi.size(); ++j) {
      double t = theta[i];
      double p = phi[j];
      // Fold a negative theta onto the opposite azimuth before resolving the components. The phase
      // psi would be the same without the fold, but sin(p) and cos(p) change sign with it, and so
      // do both expected components.
      if (t < 0.0) {
        t = -t;
        p += kPi;
      }
      Complex spectrum1 = 0.0, spectrum2 = 0.0;
      for (int iy = 0; iy < aperture.countY; ++iy)
        for (int ix = 0; ix < aperture.countX; ++ix) {
          // Trapezoid weights: 1 inside, 0.5 on an edge and, as the product of both axes, 0.25 at
          // a corner.
          const double wx = (ix == 0 || ix == aperture.countX - 1) ? 0.5 : 1.0;
          const double wy = (iy == 0 || iy == aperture.countY - 1) ? 0.5 : 1.0;
          const double psi =
              k * std::sin(t) *
              (aperture.apertureX[ix] * std::cos(p) + aperture.apertureY[iy] * std::sin(p));
          const Complex e = wx * wy * std::exp(Complex(0.0, psi));
          spectrum1 += aperture.nearField1[iy * aperture.countX + ix] * e;
          spectrum2 += aperture.nearField2[iy * aperture.countX + ix] * e;
        }
      // The cell area turns the sum into an integral, and the exponential carries the phase over
      // the scan distance z along the direction's normal component.
      const Complex factor =
          aperture.dx() * aperture.dy() * std::cos(t) * std::exp(Complex(0.0, k * z * std::cos(t)));
      spectrum1 *= factor;
      spectrum2 *= factor;
      const Complex expected1 = -fieldScale * (spectrum1 * std::sin(p) + spectrum2 * std::cos(p));
      // The division cancels the cos(t) held in the factor, so only the phi component keeps that
      // taper towards grazing angles.
      const Complex expected2 =
          -fieldScale * (spectrum1 * std::cos(p) - spectrum2 * std::sin(p)) / std::cos(t);
      const std::size_t index = i * phi.size() + j;
      EXPECT_NEAR(std::abs(farField1[index] - expected1), 0.0, tolerance)
          << "theta " << theta[i] << " phi " << phi[j];
      EXPECT_NEAR(std::abs(farField2[index] - expected2), 0.0, tolerance)
          << "theta " << theta[i] << " phi " << phi[j];
    }
}

TEST(ApertureIntegrationTest, NegativeThetaIsTheOppositeAzimuth) {
  Aperture aperture(6, 7, 0.01f, 0.011f);
  aperture.randomise(3);
  const std::vector<float> theta = {-1.2f, -0.5f, -0.01f};
  const std::vector<float> positive = {1.2f, 0.5f, 0.01f};
  const std::vector<float> phi = {0.0f, 0.8f, 2.5f};
  std::vector<float> opposite;
  // The order of the list is kept, so entry k of both results is the same direction: azimuth 0.8
  // pairs with about 3.9416.
  for (float p : phi)
    opposite.push_back(static_cast<float>(p + kPi));

  std::vector<Complex> a1, a2, b1, b2;
  aperture.integrate(theta, phi, 8e9, 0.04, a1, a2);
  aperture.integrate(positive, opposite, 8e9, 0.04, b1, b2);
  // Only the single-precision rounding of phi + pi separates the two.
  const double tolerance = 1e-5 * maxMagnitude(a1, a2);
  for (std::size_t k = 0; k < a1.size(); ++k) {
    EXPECT_NEAR(std::abs(a1[k] - b1[k]), 0.0, tolerance) << k;
    EXPECT_NEAR(std::abs(a2[k] - b2[k]), 0.0, tolerance) << k;
  }
}

TEST(ApertureIntegrationTest, ScanDistanceOnlyTurnsTheCommonPhase) {
  Aperture aperture(6, 5, 0.01f, 0.01f);
  aperture.randomise(5);
  const std::vector<float> theta = {-0.9f, 0.0f, 0.3f, 1.1f};
  const std::vector<float> phi = {0.0f, 1.0f, 2.0f};
  const double frequency = 12e9;
  const double z = 0.083;
  const double k = frequency * 2.0 * kPi / 3e8;

  std::vector<Complex> near1, near2, far1, far2;
  aperture.integrate(theta, phi, frequency, 0.0, near1, near2);
  aperture.integrate(theta, phi, frequency, z, far1, far2);
  const double tolerance = 1e-12 * maxMagnitude(near1, near2);
  for (std::size_t i = 0; i < theta.size(); ++i)
    for (std::size_t j = 0; j < phi.size(); ++j) {
      const std::size_t index = i * phi.size() + j;
      // Cosine is even, so a negative theta needs no folding here. The factor has magnitude 1 and
      // is the same for both components.
      const Complex turn = std::exp(Complex(0.0, k * z * std::cos(static_cast<double>(theta[i]))));
      EXPECT_NEAR(std::abs(far1[index] - near1[index] * turn), 0.0, tolerance);
      EXPECT_NEAR(std::abs(far2[index] - near2[index] * turn), 0.0, tolerance);
    }
}

// A zero theta count and a negative phi count must both end the call before any output. The second
// call announces two thetas with a single float behind the pointer, so it also relies on no read
// past the first angle.
TEST(ApertureIntegrationTest, EmptyDirectionGridWritesNothing) {
  Aperture aperture(3, 3, 0.01f, 0.01f);
  std::vector<Complex> farField1(2, Complex(-7.0, -7.0));
  std::vector<Complex> farField2(2, Complex(-7.0, -7.0));
  const float angle = 0.1f;
  tavrel::pw::ApertureWork work(3, 3, 2, 2, 0.01, 1e9);
  ASSERT_TRUE(work.allocated());
  ApertureIntegration(aperture.nearField1.data(), aperture.nearField2.data(),
                      aperture.apertureX.data(), 3, aperture.apertureY.data(), 3, &angle, &angle, 0,
                      2, farField1.data(), farField2.data(), 1e9, 0.0, work);
  ApertureIntegration(aperture.nearField1.data(), aperture.nearField2.data(),
                      aperture.apertureX.data(), 3, aperture.apertureY.data(), 3, &angle, &angle, 2,
                      -1, farField1.data(), farField2.data(), 1e9, 0.0, work);
  EXPECT_EQ(farField1[0], Complex(-7.0, -7.0));
  EXPECT_EQ(farField2[1], Complex(-7.0, -7.0));
}

} // namespace
