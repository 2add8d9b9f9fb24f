/*
 * Checks the peak search over a directivity map and the gains, efficiencies and radiated power
 * figure derived from that peak and the given powers. The expected values are rebuilt from the
 * decibel inputs, and limiting inputs show how infinities and NaN pass through while the call
 * still returns 0. Only null pointers are expected to fail.
 */
#include "srm/far_field_parameters.h"
#include "tavrel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// The smallest normal double, from which the peak search starts and which it returns when no
// sample is larger.
constexpr double kFloor = 2.2250738585072014e-308;

struct Outputs {
  float gain = 0, realizedGain = 0, eirp = 0, totalEfficiency = 0, radiationEfficiency = 0;
};

// Expects status 0, so calls that should be rejected have to use the C function directly.
Outputs call(std::vector<float> map, std::uint16_t thetaCount, std::uint16_t phiCount,
             float inputPower, float reflection, float radiatedPower, SessionHandle handle = 0) {
  Outputs o;
  EXPECT_EQ(tavrelGetFarFieldParameters(handle, thetaCount, phiCount, inputPower, reflection,
                                        radiatedPower, map.data(), &o.gain, &o.realizedGain,
                                        &o.eirp, &o.totalEfficiency, &o.radiationEfficiency),
            0);
  return o;
}

// dBm to watts, as the caller would compute it.
double watts(float dbm) { return std::pow(10.0, (dbm - 30.0) / 10.0); }

struct PeakCase {
  const char *name;
  std::vector<float> map;
  double peak;
};

class PeakDirectivity : public ::testing::TestWithParam<PeakCase> {};

TEST_P(PeakDirectivity, StartsFromTheSmallestNormalDouble) {
  const PeakCase c = GetParam();
  EXPECT_EQ(tavrel::srm::peakDirectivity(c.map.data(), c.map.size()), c.peak);
}

// AllNegative yields the floor and not -0.5, since no sample exceeds the start value. A NaN is
// skipped because comparisons with it are false.
INSTANTIATE_TEST_SUITE_P(
    Cases, PeakDirectivity,
    ::testing::Values(PeakCase{"Empty", {}, kFloor},
                      PeakCase{"AllNegative", {-3.0f, -0.5f, -20.0f}, kFloor},
                      PeakCase{"Zero", {0.0f, -1.0f}, kFloor},
                      PeakCase{"NotANumberNeverWins", {kNaN, 4.5f, kNaN}, 4.5},
                      PeakCase{"FirstOfEqualPeaks", {1.0f, 7.25f, 7.25f, 2.0f}, 7.25},
                      PeakCase{"Infinity", {3.0f, kInf}, double(kInf)}),
    [](const auto &info) { return std::string(info.param.name); });

// The peak of an empty map is the tiny floor value, which vanishes when added to the efficiency in
// decibels.
TEST(FarFieldParameters, EmptyMapGivesTheRadiationEfficiencyAsGain) {
  const Outputs o = call({}, 0, 5, 20.0f, -15.0f, 17.0f);
  EXPECT_FLOAT_EQ(o.gain, static_cast<float>(10.0 * std::log10(o.radiationEfficiency)));
  EXPECT_FLOAT_EQ(o.realizedGain, static_cast<float>(10.0 * std::log10(o.totalEfficiency)));
  EXPECT_EQ(o.eirp, 20.0f + o.gain);
}

TEST(FarFieldParameters, MinusTenDecibelReflectionLeavesNinetyNinePercent) {
  const Outputs o = call({5.0f, 8.0f, 6.0f, 2.0f}, 2, 2, 10.0f, -10.0f, 9.0f);
  EXPECT_FLOAT_EQ(o.radiationEfficiency, static_cast<float>(watts(9.0f) / (0.99 * watts(10.0f))));
  EXPECT_FLOAT_EQ(o.totalEfficiency, static_cast<float>(watts(9.0f) / watts(10.0f)));
  EXPECT_NEAR(o.gain, 8.0f + 10.0f * std::log10(o.radiationEfficiency), 1e-5);
  // Radiating 9 dBm out of 10 dBm is a loss of 1 dB, so the peak of 8 becomes 7.
  EXPECT_NEAR(o.realizedGain, 8.0 - 1.0, 1e-5);
  EXPECT_EQ(o.eirp, 10.0f + o.gain);
}

// Dividing by the zero factor makes the radiation efficiency infinite, and gain and eirp follow.
// The realized gain uses the total efficiency, which does not contain the factor.
TEST(FarFieldParameters, ZeroReflectionMakesTheMismatchFactorZero) {
  const Outputs o = call({5.0f}, 1, 1, 10.0f, 0.0f, 9.0f);
  EXPECT_EQ(o.radiationEfficiency, kInf);
  EXPECT_EQ(o.gain, kInf);
  EXPECT_EQ(o.eirp, kInf);
  EXPECT_TRUE(std::isfinite(o.realizedGain));
}

// Above 0 dB the mismatch factor turns negative, and the logarithm of a negative efficiency is not
// a number.
TEST(FarFieldParameters, PositiveReflectionMakesTheGainNotANumber) {
  const Outputs o = call({5.0f}, 1, 1, 10.0f, 1.0f, 9.0f);
  EXPECT_LT(o.radiationEfficiency, 0.0f);
  EXPECT_TRUE(std::isnan(o.gain));
  EXPECT_TRUE(std::isnan(o.eirp));
}

// Equal powers have a ratio of exactly 1, or 0 dB, so the realized gain is the peak itself.
TEST(FarFieldParameters, EqualPowersGiveUnitTotalEfficiency) {
  const Outputs o = call({1.0f, 6.5f, 3.0f}, 3, 1, 12.0f, -20.0f, 12.0f);
  EXPECT_EQ(o.totalEfficiency, 1.0f);
  EXPECT_NEAR(o.realizedGain, 6.5f, 1e-6);
}

// The second value belongs to no open session, so using it as a pointer would go wrong.
TEST(FarFieldParameters, HandleIsNeverRead) {
  const Outputs a = call({4.0f, 2.0f}, 1, 2, 10.0f, -12.0f, 8.0f, 0);
  const Outputs b = call({4.0f, 2.0f}, 1, 2, 10.0f, -12.0f, 8.0f, 0x1234);
  EXPECT_EQ(a.gain, b.gain);
  EXPECT_EQ(a.eirp, b.eirp);
}

TEST(FarFieldParameters, NullPointersAreRejected) {
  float map[1] = {3.0f}, v = 0.0f;
  EXPECT_EQ(tavrelGetFarFieldParameters(0, 1, 1, 0, -10, 0, nullptr, &v, &v, &v, &v, &v), -1);
  EXPECT_EQ(tavrelGetFarFieldParameters(0, 1, 1, 0, -10, 0, map, &v, &v, nullptr, &v, &v), -1);
  // Has to come before the last call, which succeeds and writes v. The zero shows that both
  // rejected calls stored nothing.
  EXPECT_EQ(v, 0.0f);
  // An empty map is never read.
  EXPECT_EQ(tavrelGetFarFieldParameters(0, 0, 1, 0, -10, 0, nullptr, &v, &v, &v, &v, &v), 0);
}

} // namespace
