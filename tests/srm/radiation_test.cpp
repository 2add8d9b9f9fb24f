/*
 * Checks the steps from direction grid to far field: the angle samples, the sum over cells for a
 * single cell, the factor that scales the sums to a distance, and a whole map. Expected values
 * come from closed forms with the same rounded floats the code receives, which allows exact or
 * nearly exact comparison. The work object is built from the cell positions and wavenumber before
 * radiating, and its allocation is checked before use.
 */
#include "srm/radiation.h"
#include "srm/srm_constants.h"
#include "srm_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using tavrel::Complex;
using tavrel::srm::gridStep;
using tavrel::srm::phiSample;
using tavrel::srm::thetaSample;

// Pi / 180 from pi cut to 3.14159265358979; the exact comparisons below depend on these very
// digits.
constexpr double kDegree = 0.017453292519943278;

TEST(DirectionGrid, HundredSixtyOneThetaSamplesAreWholeDegrees) {
  // 161 samples leave 160 intervals, so the step is exactly 1 and sample i is i - 80 degrees with
  // no rounding before the conversion to radians.
  const float step = gridStep(160.0, 161);
  EXPECT_EQ(step, 1.0f);
  for (int i = 0; i <= 160; ++i)
    EXPECT_EQ(thetaSample(i, step), static_cast<float>((i - 80) * kDegree)) << i;
}

TEST(DirectionGrid, HundredEightyOnePhiSamplesAreWholeDegrees) {
  const float step = gridStep(180.0, 181);
  EXPECT_EQ(step, 1.0f);
  for (int j = 0; j <= 180; ++j)
    EXPECT_EQ(phiSample(j, step), static_cast<float>(j * kDegree)) << j;
  // The truncated pi rounds to the single-precision pi.
  EXPECT_EQ(phiSample(180, step), 3.1415927410125732f);
}

TEST(DirectionGrid, TwoThetaSamplesArePlusAndMinusEightyDegrees) {
  // One interval of 160 degrees: 0 * 160 - 80 = -80 and 1 * 160 - 80 = 80.
  const float step = gridStep(160.0, 2);
  EXPECT_EQ(thetaSample(0, step), static_cast<float>(-80.0 * kDegree));
  EXPECT_EQ(thetaSample(1, step), static_cast<float>(80.0 * kDegree));
}

TEST(DirectionGrid, SingleSampleIsNotANumber) {
  // One sample leaves no interval, so 160 / 0 is infinite. Sample 0 then multiplies 0 by infinity,
  // which is NaN.
  const float step = gridStep(160.0, 1);
  EXPECT_TRUE(std::isinf(step));
  EXPECT_TRUE(std::isnan(thetaSample(0, step)));
  EXPECT_TRUE(std::isnan(phiSample(0, gridStep(180.0, 1))));
}

// One cell radiating towards directions spread over the grid.
class SingleCell : public ::testing::Test {
protected:
  // Passes the addresses of its own parameters as arrays of one element, which is enough because
  // they live until the call returns.
  void radiate(Complex sourceX, Complex sourceY, float cellX) {
    const float cellY = 0.0f;
    farField1.assign(theta.size(), Complex(0.0, 0.0));
    farField2.assign(theta.size(), Complex(0.0, 0.0));
    tavrel::srm::RadiationWork work(1, 1, theta.size(), &cellX, &cellY, wavenumber, 1);
    // A failure here leaves only this helper. The calling test goes on and compares fields that
    // are still zero.
    ASSERT_TRUE(work.allocated());
    tavrel::srm::radiateSources(theta.data(), phi.data(), theta.size(), &sourceX, &sourceY, &cellX,
                                &cellY, &area, 1, 1, wavenumber, farField1.data(), farField2.data(),
                                work);
  }

  // Covers both signs of theta, the axis itself and 1.39 rad, close to the 80 degree edge. Entry d
  // pairs with entry d of phi, so both lists need the same length.
  std::vector<float> theta{-1.2f, -0.3f, 0.0f, 0.4f, 1.39f, 0.7f};
  std::vector<float> phi{0.0f, 0.5f, 1.2f, 1.5707964f, 2.9f, 3.1415925f};
  std::vector<Complex> farField1, farField2;
  const float area = 2.25e-4f;
  const double wavenumber = tavrel::srm::wavenumberOf(10e9f);
};

TEST_F(SingleCell, AtTheOriginGivesTheProjectionsOfItsSource) {
  // At the origin the path phase is zero, so the sum is just the area times the projection of the
  // source on the two field directions. A real source then gives an imaginary part of exactly
  // zero.
  radiate(1.0, 0.0, 0.0f);
  for (std::size_t d = 0; d < theta.size(); ++d) {
    const double t = theta[d], p = phi[d], a = area;
    // 1e-19 is only a few units in the last place of a double near the area of 2.25e-4.
    EXPECT_NEAR(farField1[d].real(), a * std::cos(t) * std::cos(p), 1e-19) << d;
    EXPECT_NEAR(farField2[d].real(), -a * std::sin(p), 1e-19) << d;
    EXPECT_EQ(farField1[d].imag(), 0.0) << d;
    EXPECT_EQ(farField2[d].imag(), 0.0) << d;
  }
  // A source of j along y moves the result into the imaginary parts and tests the other two
  // projections.
  radiate(0.0, Complex(0.0, 1.0), 0.0f);
  for (std::size_t d = 0; d < theta.size(); ++d) {
    const double t = theta[d], p = phi[d], a = area;
    EXPECT_NEAR(farField1[d].imag(), a * std::cos(t) * std::sin(p), 1e-19) << d;
    EXPECT_NEAR(farField2[d].imag(), a * std::cos(p), 1e-19) << d;
  }
}

TEST_F(SingleCell, DisplacedCellAddsItsPathPhase) {
  // 13 mm is about 0.43 of the 30 mm wavelength, so the phase reaches up to roughly 2.7 rad. Kept
  // as a float so that the expected phase uses the same rounded position.
  const float x = 0.013f;
  radiate(1.0, 0.0, x);
  for (std::size_t d = 0; d < theta.size(); ++d) {
    const double t = theta[d], p = phi[d];
    const Complex expected = double(area) * std::cos(t) * std::cos(p) *
                             std::exp(Complex(0.0, wavenumber * std::sin(t) * std::cos(p) * x));
    EXPECT_LT(std::abs(farField1[d] - expected), 1e-18) << d;
  }
}

TEST(FarFieldFactor, IsTheFieldAtOneKilometre) {
  const double k = tavrel::srm::wavenumberOf(7.5e9f);
  const auto f = tavrel::srm::farFieldFactor(k);
  // The magnitude reduces to 0.03 k, about 4.7 at 7.5 GHz.
  const Complex expected = Complex(0.0, -1.0) * k * 120.0 * M_PI / (4.0 * M_PI * 1000.0) *
                           std::exp(Complex(0.0, 1000.0 * k));
  // The phase of 1000 k is near 157000 rad, where neighbouring doubles are 2.9e-11 apart. That is
  // why the tolerance is looser than in the other tests.
  EXPECT_NEAR(f.a, expected.real(), 1e-10 * std::abs(expected));
  EXPECT_NEAR(f.b, expected.imag(), 1e-10 * std::abs(expected));
}

// The fields are written, not added into what the arrays held.
TEST(RadiateMap, ZeroSourcesGiveExactlyZeroFields) {
  srmtest::OpenSession s;
  srmtest::storeSources(s, 3, 3, 0.01, 10e9f, 1);
  for (std::size_t j = 0; j < 9; ++j) {
    s.session().sourceX[j] = Complex(0.0, 0.0);
    s.session().sourceY[j] = Complex(0.0, 0.0);
  }
  const std::size_t count = 5 * 4;
  // The value 9 would remain visible in the results if the map added to its arrays.
  std::vector<Complex> f1(count, 9.0), f2(count, 9.0), cp(count, 9.0), cm(count, 9.0);
  std::vector<float> samples(5 + 4), theta(5), phi(4);
  std::vector<double> axisTable(2 * (5 + 4)), terms(count);
  tavrel::srm::RadiationWork work(3, 3, count, s.session().cellX, s.session().cellY,
                                  tavrel::srm::wavenumberOf(10e9f), 2);
  ASSERT_TRUE(work.allocated());
  const auto r = tavrel::srm::radiateMap(
      s.session(), tavrel::srm::wavenumberOf(10e9f), 5, 4, theta.data(), phi.data(),
      {f1.data(), f2.data(), cp.data(), cm.data(), samples.data(), axisTable.data(), terms.data()},
      work);
  // Exactly zero, since each of the 20 directions contributes a term of zero.
  EXPECT_EQ(r.powerSum, 0.0);
  for (std::size_t d = 0; d < count; ++d) {
    EXPECT_EQ(f1[d], Complex(0.0, 0.0));
    EXPECT_EQ(f2[d], Complex(0.0, 0.0));
    EXPECT_EQ(terms[d], 0.0);
  }
  // The angle tables repeat the grids bit for bit.
  for (std::size_t i = 0; i < 5; ++i)
    EXPECT_EQ(samples[i], theta[i]);
  // The samples array holds the 5 theta values first and the 4 phi values after them.
  for (std::size_t j = 0; j < 4; ++j)
    EXPECT_EQ(samples[5 + j], phi[j]);
}

} // namespace
