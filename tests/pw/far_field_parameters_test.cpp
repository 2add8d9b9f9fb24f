/*
 * Checks the summary figures derived from input power, reflection, radiated power and a
 * directivity map. A table of cases runs through one parameterised test, whose expectValue()
 * treats NaN and infinity as results in their own right. Two further tests fix the handling of an
 * empty map and of null destinations.
 */
#include "tavrel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Powers, reflection, directivity and the gains are decibel values, while the two efficiencies are
// linear ratios.
struct ParameterCase {
  std::string name;
  float inputPower;
  float reflection;
  float radiatedPower;
  std::vector<float> directivity; // thetaCount = size, phiCount = 1
  float gain;
  float realizedGain;
  float eirp;
  float totalEfficiency;
  float radiationEfficiency;
};

// GoogleTest finds this overload through the namespace of the type, so it must stay beside
// ParameterCase. Failures then show the case name and not a dump of the struct.
void PrintTo(const ParameterCase &c, std::ostream *os) { *os << c.name; }

// Matches expected values, with NaN matching NaN and infinities exactly.
void expectValue(float actual, float expected, double tolerance, const char *what) {
  // NaN compares unequal to itself, and the difference of two equal infinities is NaN, so neither
  // can be judged by a tolerance. Equality also checks the sign of the infinity.
  if (std::isnan(expected))
    EXPECT_TRUE(std::isnan(actual)) << what << " = " << actual;
  else if (std::isinf(expected))
    EXPECT_EQ(actual, expected) << what;
  else
    EXPECT_NEAR(actual, expected, tolerance) << what;
}

class FarFieldParametersTest : public ::testing::TestWithParam<ParameterCase> {};

TEST_P(FarFieldParametersTest, SummaryFigures) {
  const ParameterCase &c = GetParam();
  float gain = 0, realizedGain = 0, eirp = 0, totalEfficiency = 0, radiationEfficiency = 0;
  // The handle is not used: any value, or none, will do.
  EXPECT_EQ(tavrelGetFarFieldParameters(0, static_cast<uint16_t>(c.directivity.size()), 1,
                                        c.inputPower, c.reflection, c.radiatedPower,
                                        c.directivity.data(), &gain, &realizedGain, &eirp,
                                        &totalEfficiency, &radiationEfficiency),
            0);
  expectValue(totalEfficiency, c.totalEfficiency, 1e-6, "totalEfficiency");
  expectValue(radiationEfficiency, c.radiationEfficiency, 1e-6, "radiationEfficiency");
  expectValue(gain, c.gain, 1e-5, "gain");
  expectValue(realizedGain, c.realizedGain, 1e-5, "realizedGain");
  expectValue(eirp, c.eirp, 1e-5, "eirp");
}

// Matched traces the arithmetic: total efficiency is 10^((7 - 10) / 10) = 0.5012, and dividing by
// the accepted share 1 - 10^(-10 / 10) = 0.9 gives 0.5569. Realized gain is the peak 5 - 3 = 2,
// gain adds 0.4576 for the 0.9, and EIRP adds the input power 10. Full reflection makes the share
// zero, hence infinity; a positive one makes it negative, hence NaN. The peak starts from the
// first entry and moves only on a greater one, so a leading NaN stays and a later NaN is passed
// over.
INSTANTIATE_TEST_SUITE_P(
    Cases, FarFieldParametersTest,
    ::testing::Values(
        ParameterCase{"Matched",
                      10,
                      -10,
                      7,
                      {1, 5, -2, 4},
                      2.457575f,
                      2.0f,
                      12.457575f,
                      0.5011872f,
                      0.5568747f},
        ParameterCase{"NoReflection", 10, -100, 7, {5}, 2.0f, 2.0f, 12.0f, 0.5011872f, 0.5011872f},
        // Not clamped to 1.
        ParameterCase{"EfficiencyAboveOne",
                      10,
                      -20,
                      10,
                      {3, 3},
                      3.0436478f,
                      3.0f,
                      13.0436478f,
                      1.0f,
                      1.0101010f},
        ParameterCase{"FullReflection", 10, 0, 7, {5}, kInf, 2.0f, kInf, 0.5011872f, kInf},
        ParameterCase{"PositiveReflection", 10, 1, 7, {5}, kNaN, 2.0f, kNaN, 0.5011872f, kNaN},
        ParameterCase{"NotANumberAfterTheFirst",
                      10,
                      -10,
                      7,
                      {1, kNaN, 5, kNaN},
                      2.457575f,
                      2.0f,
                      12.457575f,
                      0.5011872f,
                      0.5568747f},
        ParameterCase{
            "NotANumberFirst", 10, -10, 7, {kNaN, 5, 9}, kNaN, kNaN, kNaN, 0.5011872f, 0.5568747f},
        ParameterCase{"MinusInfinityIsACandidate",
                      10,
                      -10,
                      7,
                      {-kInf, -kInf},
                      -kInf,
                      -kInf,
                      -kInf,
                      0.5011872f,
                      0.5568747f},
        ParameterCase{"MinusInfinityLosesToAValue",
                      10,
                      -10,
                      7,
                      {-kInf, 5, -kInf},
                      2.457575f,
                      2.0f,
                      12.457575f,
                      0.5011872f,
                      0.5568747f},
        // No peak at all; the efficiencies are still figures.
        ParameterCase{"EmptyMap", 10, -10, 7, {}, kNaN, kNaN, kNaN, 0.5011872f, 0.5568747f}),
    [](const ::testing::TestParamInfo<ParameterCase> &info) { return info.param.name; });

// One zero count is enough to make the map empty, even with the other at 7, and the map pointer
// may then be null. Efficiencies depend on the powers alone and are still written.
TEST(FarFieldParametersRulesTest, EmptyMapNeverReadsTheMap) {
  float gain = 0, realizedGain = 0, eirp = 0, totalEfficiency = 0, radiationEfficiency = 0;
  EXPECT_EQ(tavrelGetFarFieldParameters(0, 0, 7, 10, -10, 7, nullptr, &gain, &realizedGain, &eirp,
                                        &totalEfficiency, &radiationEfficiency),
            0);
  EXPECT_TRUE(std::isnan(gain));
  EXPECT_NEAR(totalEfficiency, 0.5011872f, 1e-6);
}

TEST(FarFieldParametersRulesTest, NullDestinationIsRejectedBeforeAnyWrite) {
  const float directivity[1] = {5.0f};
  // Each round removes one destination and checks the other four as well. None of the figures for
  // these inputs is -1, so an early write before the last pointer check would show.
  for (int missing = 0; missing < 5; ++missing) {
    float values[5] = {-1, -1, -1, -1, -1};
    float *destinations[5] = {values, values + 1, values + 2, values + 3, values + 4};
    destinations[missing] = nullptr;
    EXPECT_EQ(tavrelGetFarFieldParameters(0, 1, 1, 10, -10, 7, directivity, destinations[0],
                                          destinations[1], destinations[2], destinations[3],
                                          destinations[4]),
              -1);
    for (float v : values)
      EXPECT_EQ(v, -1.0f);
  }
}

} // namespace
