/*
 * Checks how a scan session becomes aperture coordinates in metres and complex near-field samples.
 * The session only points at the amplitude and phase arrays, so these must outlive fill().
 * ApertureSamples is used in a fixed order: construct from the session, confirm allocated(), then
 * fill from the same session.
 */
#include "pw/aperture_samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using tavrel::Complex;

TEST(ApertureSamplesTest, CoordinatesAndComplexSamples) {
  std::vector<float> amplitude1 = {2.0f, 0.5f, 1.0f, 3.0f, 1.0f, 1.0f};
  std::vector<float> phase1 = {0.0f, 1.5707964f, 3.1415927f, -0.25f, 0.0f, 0.0f};
  std::vector<float> amplitude2 = {0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 4.0f};
  std::vector<float> phase2 = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f};
  tavrel::Session session;
  session.countX = 3;
  session.countY = 2;
  // Spacings are in millimetres: 5.0 moves a coordinate by 0.005 m.
  session.stepX = 5.0f;
  session.stepY = 5.0f;
  session.amplitude1 = amplitude1.data();
  session.phase1 = phase1.data();
  session.amplitude2 = amplitude2.data();
  session.phase2 = phase2.data();

  tavrel::pw::ApertureSamples samples(session);
  ASSERT_TRUE(samples.allocated());
  samples.fill(session);
  // The first column at x = -0.1 m, the first row at y = +0.1 m.
  EXPECT_EQ(samples.apertureX[0], -0.1f);
  // Exact equality pins the rounding too: the stored value must be the float nearest -0.1 + 0.005.
  EXPECT_EQ(samples.apertureX[1], -0.095f);
  EXPECT_EQ(samples.apertureX[2], -0.09f);
  EXPECT_EQ(samples.apertureY[0], 0.1f);
  EXPECT_EQ(samples.apertureY[1], 0.105f);

  // Linear amplitudes times single-precision cosine and sine.
  EXPECT_EQ(samples.nearField1[0], Complex(2.0, 0.0));
  // The sine of this phase rounds to exactly 1 in single precision, while its cosine leaves about
  // -4.4e-8, scaled by the amplitude 0.5.
  EXPECT_EQ(samples.nearField1[1].imag(), 0.5);
  EXPECT_EQ(samples.nearField1[1].real(),
            static_cast<double>(0.5f * static_cast<float>(std::cos(1.5707964f))));
  EXPECT_EQ(samples.nearField1[2].real(), -1.0);
  // The product is formed in float and widened afterwards; a product formed in double would differ
  // in the low digits and fail the exact comparison.
  EXPECT_EQ(samples.nearField1[3].imag(),
            static_cast<double>(3.0f * static_cast<float>(std::sin(-0.25))));
  EXPECT_EQ(samples.nearField2[5],
            Complex(static_cast<double>(4.0f * static_cast<float>(std::cos(2.0))),
                    static_cast<double>(4.0f * static_cast<float>(std::sin(2.0)))));
}

TEST(ApertureSamplesTest, NegativeSpacingsRunBackwards) {
  tavrel::Session session;
  session.countX = 3;
  session.countY = 2;
  session.stepX = -5.0f;
  session.stepY = -2.0f;
  std::vector<float> zero(6, 0.0f);
  session.amplitude1 = session.phase1 = session.amplitude2 = session.phase2 = zero.data();
  tavrel::pw::ApertureSamples samples(session);
  ASSERT_TRUE(samples.allocated());
  samples.fill(session);
  EXPECT_EQ(samples.apertureX[2], -0.11f);
  EXPECT_EQ(samples.apertureY[1], 0.098f);
}

} // namespace
