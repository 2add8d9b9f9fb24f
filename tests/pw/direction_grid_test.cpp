/*
 * Pins the angle tables in radians: theta from -80 to 80 degrees, phi from 0 to 180, end points
 * included. Exact comparisons fix the single-precision rounding as well.
 */
#include "pw/direction_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using tavrel::pw::phiSampleAngles;
using tavrel::pw::thetaSampleAngles;

TEST(DirectionGridTest, OneDegreeThetaGrid) {
  std::vector<float> theta(161);
  thetaSampleAngles(161, theta.data());
  EXPECT_EQ(theta[0], -1.3962633609771729f);
  EXPECT_EQ(theta[160], 1.3962633609771729f);
  // The single-precision step leaves the middle sample just off zero.
  EXPECT_EQ(theta[80], std::ldexp(1.0f, -25));
  for (int i = 1; i < 161; ++i)
    EXPECT_GT(theta[i], theta[i - 1]);
}

TEST(DirectionGridTest, OneDegreePhiGrid) {
  std::vector<float> phi(181);
  phiSampleAngles(181, phi.data());
  EXPECT_EQ(phi[0], 0.0f);
  // The float nearest pi lies slightly above pi; widening it to double shows the exact stored
  // value.
  EXPECT_EQ(static_cast<double>(phi[180]), 3.1415927410125732);
  EXPECT_NEAR(phi[90], 1.5707963, 1e-7);
}

// One sample leaves no interval to derive a step from, so the result is NaN and not an end point.
TEST(DirectionGridTest, SingleSampleIsNotANumber) {
  float theta = 0.0f;
  thetaSampleAngles(1, &theta);
  EXPECT_TRUE(std::isnan(theta));
  // An empty grid writes nothing.
  float untouched = 5.0f;
  thetaSampleAngles(0, &untouched);
  phiSampleAngles(0, &untouched);
  EXPECT_EQ(untouched, 5.0f);
}

} // namespace
