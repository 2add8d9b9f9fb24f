// tavrelGetFarFieldLinearPolarizationBiSection through the C interface.
#include "pw_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using pwtest::CutOutputs;
using pwtest::MapOutputs;
using pwtest::ScanSession;

// GoogleTest builds a new fixture for each test, so no session state carries over between them,
// while the fixed seed gives them all the same near field.
class SingleCutTest : public ::testing::Test {
protected:
  SingleCutTest() : session(pwtest::randomNearField(8, 9, 21), 5.0f, 4.5f, 35.0f, 11e9f) {}
  ScanSession session;
};

TEST_F(SingleCutTest, ReproducesTheMapColumnAsGains) {
  const int thetaCount = 17;
  const int phiCount = 7;
  MapOutputs map(thetaCount, phiCount);
  // The map runs first because its azimuths and radiated power feed the comparison below. With 23
  // radiated and 20 input, for example, the cut should lie 3 above the map.
  ASSERT_EQ(map.compute(session.handle(), thetaCount, phiCount), 0);
  const float inputPower = 20.0f;
  // 10 log10(P / Q) with P = 2 eta0 10^((radiatedPower - 30) / 10) and
  // Q = 2 eta0 10^((inputPower - 30) / 10).
  const double offset = static_cast<double>(map.radiatedPower) - inputPower;

  // First, middle and last of the seven azimuth columns.
  for (int j : {0, 3, 6}) {
    CutOutputs cut(thetaCount);
    // Taking phi from the map's own output gives the cut exactly the same float, with no rounding
    // difference.
    ASSERT_EQ(cut.compute(session.handle(), thetaCount, map.phiAngles[j], inputPower), 0);
    EXPECT_EQ(cut.thetaAngles, map.thetaAngles);
    const auto cutMaps = cut.patternMaps();
    const auto mapMaps = map.patternMaps();
    // Maps are stored by theta row, so point i of the cut matches element i * phiCount + j: row 2,
    // column 3 is 2 * 7 + 3 = 17.
    for (std::size_t m = 0; m < cutMaps.size(); ++m)
      for (int i = 0; i < thetaCount; ++i)
        EXPECT_NEAR((*cutMaps[m])[i] - (*mapMaps[m])[i * phiCount + j], offset, 1e-4)
            << "map " << m << " phi " << j << " theta " << i;
    for (int i = 0; i < thetaCount; ++i) {
      // Polarisation quantities do not depend on the power reference, so no offset applies.
      EXPECT_FLOAT_EQ(cut.axialRatio[i], map.axialRatio[i * phiCount + j]);
      EXPECT_FLOAT_EQ(cut.tiltAngle[i], map.tiltAngle[i * phiCount + j]);
      EXPECT_EQ(cut.rotationSense[i], map.rotationSense[i * phiCount + j]);
    }
  }
}

TEST_F(SingleCutTest, InputPowerShiftsOnlyTheGains) {
  CutOutputs low(11), high(11);
  ASSERT_EQ(low.compute(session.handle(), 11, 0.9f, 5.0f), 0);
  ASSERT_EQ(high.compute(session.handle(), 11, 0.9f, 15.0f), 0);
  const auto lowMaps = low.patternMaps();
  const auto highMaps = high.patternMaps();
  // Gain is relative to input power: raising it from 5 to 15 lowers each value by 10.
  for (std::size_t m = 0; m < lowMaps.size(); ++m)
    for (int k = 0; k < 11; ++k)
      EXPECT_NEAR((*highMaps[m])[k], (*lowMaps[m])[k] - 10.0f, 1e-4) << m << " " << k;
  // Exact comparison, which a NaN on either side would also fail.
  EXPECT_EQ(high.axialRatio, low.axialRatio);
  EXPECT_EQ(high.tiltAngle, low.tiltAngle);
  EXPECT_EQ(high.rotationSense, low.rotationSense);
}

TEST_F(SingleCutTest, NegativeAzimuthIsTheReversedOppositeCut) {
  const int count = 15;
  CutOutputs negative(count), opposite(count);
  ASSERT_EQ(negative.compute(session.handle(), count, -0.5f, 0.0f), 0);
  ASSERT_EQ(opposite.compute(session.handle(), count, 3.1415927f - 0.5f, 0.0f), 0);
  // Linear values with a tolerance scaled to the peak keep deep nulls, where decibels magnify
  // rounding, from dominating.
  double peak = 0.0;
  for (float d : negative.directivity)
    peak = std::max(peak, std::pow(10.0, d / 10.0));
  // (theta, -0.5) and (-theta, pi - 0.5) are one direction; the theta grid
  // is symmetric to within single-precision rounding.
  for (int k = 0; k < count; ++k) {
    // With 15 points, 0 pairs with 14 and the centre point 7 with itself.
    const int mirrored = count - 1 - k;
    EXPECT_NEAR(std::pow(10.0, negative.directivity[k] / 10.0),
                std::pow(10.0, opposite.directivity[mirrored] / 10.0), 1e-5 * peak);
    // Reciprocals tame huge ratios near linear polarisation: 1e6 and 2e6 differ by only 5e-7 once
    // inverted.
    EXPECT_NEAR(1.0 / negative.axialRatio[k], 1.0 / opposite.axialRatio[mirrored], 1e-5);
  }
}

TEST_F(SingleCutTest, NoPointsWriteNothing) {
  // One slot is allocated although none is requested, so a stray write would show.
  CutOutputs outputs(1);
  EXPECT_EQ(outputs.compute(session.handle(), 0, 0.0f, 0.0f), 0);
  EXPECT_TRUE(outputs.untouched());
}

TEST_F(SingleCutTest, OnePointIsNotANumber) {
  CutOutputs outputs(1);
  // A single point still counts as success; the undefined result shows only in the values.
  EXPECT_EQ(outputs.compute(session.handle(), 1, 0.0f, 0.0f), 0);
  EXPECT_TRUE(std::isnan(outputs.thetaAngles[0]));
  for (float *map : outputs.floatPointers())
    EXPECT_TRUE(std::isnan(*map));
  // A byte cannot hold NaN, so the sense is expected to keep its sentinel.
  EXPECT_EQ(outputs.rotationSense[0], pwtest::kSenseSentinel);
}

} // namespace
