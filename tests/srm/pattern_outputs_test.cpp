/*
 * Checks how far fields become pattern maps in decibels: directivity, its two linear components,
 * the two circular combinations, axial ratio and rotation sense. One group radiates stored sources
 * over a whole grid of directions and tests relations that hold for any sources, such as the total
 * over the grid. The other feeds single prescribed directions straight into the output step, where
 * the levels can be worked out by hand.
 */
#include "srm/far_field_driver.h"
#include "srm/pattern_outputs.h"
#include "srm/srm_constants.h"
#include "srm_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using srmtest::MapBuffers;
using srmtest::PatternBuffers;
using tavrel::Complex;

// Pi / 180 with pi cut to 3.14159265358979. The total of 12.56637061435916 used below is 4 times
// that same pi.
constexpr double kDegree = 0.017453292519943278;

// Undoes 10 log10, so 3.0103 dB gives 2. A level of minus infinity gives 0, which lets an empty
// component enter a sum.
double linear(float decibels) { return std::pow(10.0, decibels / 10.0); }

// The map of hand-made sources on a 4 x 3 grid of cells.
class PatternMap : public ::testing::Test {
protected:
  // Steps of 5 degrees in theta (160 / 32) and 10 degrees in phi (180 / 18).
  static constexpr std::uint16_t kTheta = 33, kPhi = 19;
  void SetUp() override {
    srmtest::storeSources(session, 4, 3, 0.012, 10e9f, 3);
    // A failed ASSERT in SetUp keeps the test body from running on maps that were not written.
    ASSERT_EQ(tavrel::srm::radiateStoredSources(session.session(), tavrel::srm::wavenumberOf(10e9f),
                                                kTheta, kPhi, out.outputs(), 4),
              0);
  }
  srmtest::OpenSession session;
  MapBuffers out{kTheta, kPhi};
};

TEST_F(PatternMap, DirectivityIntegratesToFourPi) {
  // Each sample counts with a full cell, those at the edges included. Theta runs from -80 to 80
  // degrees, so the sine needs its absolute value to act as an area weight.
  const double thetaStep = 160.0 / (kTheta - 1), phiStep = 180.0 / (kPhi - 1);
  double sum = 0.0;
  for (std::size_t i = 0, d = 0; i < kTheta; ++i)
    for (std::size_t j = 0; j < kPhi; ++j, ++d)
      sum += linear(out.maps.directivity[d]) * std::fabs(std::sin(double(out.thetaAngles[i]))) *
             thetaStep * phiStep * kDegree * kDegree;
  EXPECT_NEAR(sum, 12.56637061435916, 12.57 * 1e-6);
  EXPECT_TRUE(std::isfinite(out.radiatedPower));
}

TEST_F(PatternMap, ComponentsAndCircularCombinationsAddUp) {
  // The linear pair and the circular pair each split the same field into two orthogonal parts, so
  // either pair must add up to the total power.
  for (std::size_t d = 0; d < std::size_t(kTheta) * kPhi; ++d) {
    const double total = linear(out.maps.directivity[d]);
    EXPECT_NEAR(linear(out.maps.directivity1[d]) + linear(out.maps.directivity2[d]), total,
                1e-6 * total)
        << d;
    EXPECT_NEAR(linear(out.maps.circularPlus[d]) + linear(out.maps.circularMinus[d]), total,
                1e-6 * total)
        << d;
    // Also fails on NaN, because a comparison with NaN is false.
    EXPECT_GE(out.maps.axialRatio[d], 1.0f) << d;
  }
}

TEST_F(PatternMap, ScalingTheSourcesMovesOnlyTheRadiatedPower) {
  const std::size_t n = session.session().sampleCount();
  // The factor also turns the phase by -90 degrees, which must not show in the maps either.
  const Complex s(0.0, -2.0); // 20 log10 |s| = 6.0206 dB
  for (std::size_t j = 0; j < n; ++j) {
    session.session().sourceX[j] *= s;
    session.session().sourceY[j] *= s;
  }
  // A second set of buffers, because out still holds the maps of the unscaled sources from SetUp.
  MapBuffers scaled(kTheta, kPhi);
  ASSERT_EQ(tavrel::srm::radiateStoredSources(session.session(), tavrel::srm::wavenumberOf(10e9f),
                                              kTheta, kPhi, scaled.outputs(), 4),
            0);
  EXPECT_NEAR(scaled.radiatedPower - out.radiatedPower, 20.0 * std::log10(2.0), 1e-5);
  for (std::size_t d = 0; d < std::size_t(kTheta) * kPhi; ++d) {
    EXPECT_NEAR(scaled.maps.directivity[d], out.maps.directivity[d], 1e-4) << d;
    EXPECT_NEAR(scaled.maps.circularPlus[d], out.maps.circularPlus[d], 1e-4) << d;
  }
}

// Directions with prescribed fields, normalised to a power of 4 pi so that
// the maps show the intensities themselves.
struct PatternCase {
  const char *name;
  // Only the ratio of the two fields matters for the differences below; their common size cancels.
  Complex farField1, farField2;
  float plusMinusDirectivity1; // circular+ - directivity1 (dB)
  float minusMinusDirectivity1;
};

class PrescribedField : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PrescribedField, CircularMapsFollowTheComponents) {
  const PatternCase c = GetParam();
  std::vector<Complex> f1{c.farField1}, f2{c.farField2}, cp(1), cm(1);
  PatternBuffers out(1);
  // The power of 1.0 moves the decibel maps by a common amount, so the test compares differences
  // to directivity1 and not the levels.
  tavrel::srm::writePatternOutputs(f1.data(), f2.data(), cp.data(), cm.data(), 1, 1.0,
                                   out.outputs());
  const float d1 = out.directivity1[0];
  const float plus = out.circularPlus[0] - d1;
  const float minus = out.circularMinus[0] - d1;
  // An infinite expectation needs its own branch: minus infinity less minus infinity is NaN, which
  // EXPECT_NEAR would refuse.
  if (std::isinf(c.plusMinusDirectivity1))
    EXPECT_EQ(out.circularPlus[0], -std::numeric_limits<float>::infinity());
  else
    EXPECT_NEAR(plus, c.plusMinusDirectivity1, 1e-4);
  EXPECT_NEAR(minus, c.minusMinusDirectivity1, 1e-4);
}

// In the second case j (0.2 + 0.3j) = -0.3 + 0.2j cancels 0.3 - 0.2j exactly, so the plus map
// reaches minus infinity and not just a very low level.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrescribedField,
    ::testing::Values(
        // farField2 = 0: each circular map is half the power.
        PatternCase{"FirstComponentOnly", Complex(0.3, -0.2), 0.0, -3.0103f, -3.0103f},
        // farField2 = j farField1: all power in the minus combination, which
        // then carries both components (directivity1 + 3.0103 dB).
        PatternCase{"SecondLeadsByQuarterPeriod", Complex(0.3, -0.2), Complex(0.2, 0.3),
                    -std::numeric_limits<float>::infinity(), 3.0103f}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DirectionOutputs, DirectivityIsIntensityOverMeanIntensity) {
  // |E|^2 = 753.98.../1e6 makes U = 1 W/sr; with 4 pi W in total that is
  // 0 dBi.
  const double field = std::sqrt(753.9822368615496 / 1000000.0);
  std::vector<Complex> f1{Complex(field, 0.0)}, f2{Complex(0.0, 0.0)}, cp(1), cm(1);
  PatternBuffers out(1);
  tavrel::srm::writePatternOutputs(f1.data(), f2.data(), cp.data(), cm.data(), 1, 12.56637061435916,
                                   out.outputs());
  // 4 pi times 1 W/sr over 12.566 W is 1, or 0 dB.
  EXPECT_NEAR(out.directivity[0], 0.0f, 1e-6);
  EXPECT_EQ(out.directivity2[0], -std::numeric_limits<float>::infinity());
  // A field with one component is linear and has no sense of rotation, so the sentinel must still
  // be there.
  EXPECT_EQ(out.rotationSense[0], srmtest::kSenseSentinel);
}

} // namespace
