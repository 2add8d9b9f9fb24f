/*
 * Checks the stage that turns two complex far-field components into directivity, circular,
 * axial-ratio, tilt and sense maps plus the radiated power. PatternStage builds the angle grid,
 * fill() sets the fields from functions of the grid indices, and run() computes the outputs; the
 * order matters because run() reads what fill() stored. Most expectations come from fields with a
 * known answer, others from comparing two stages. The last test bypasses the power integral and
 * supplies its own reference.
 */
#include "pw/direction_grid.h"
#include "pw/pattern_outputs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace {

using tavrel::Complex;

// Far fields on the driver's direction grid and every output of the stage.
struct PatternStage {
  // The sense map starts at 0xA5, which is neither of the two sense codes, so an entry left
  // unwritten can be told from a result.
  PatternStage(int thetaCount, int phiCount)
      : thetaCount(thetaCount), phiCount(phiCount), thetaAngles(thetaCount), phiAngles(phiCount),
        farField1(thetaCount * phiCount), farField2(thetaCount * phiCount),
        directivity(thetaCount * phiCount), directivity1(thetaCount * phiCount),
        directivity2(thetaCount * phiCount), circularPlus(thetaCount * phiCount),
        circularMinus(thetaCount * phiCount), axialRatio(thetaCount * phiCount),
        tiltAngle(thetaCount * phiCount), rotationSense(thetaCount * phiCount, 0xA5) {
    tavrel::pw::thetaSampleAngles(thetaCount, thetaAngles.data());
    tavrel::pw::phiSampleAngles(phiCount, phiAngles.data());
  }

  // Component 1 is the phi field and component 2 the theta field. Directions are stored theta row
  // by theta row, with phi running fastest.
  void fill(const std::function<Complex(int, int)> &phiComponent,
            const std::function<Complex(int, int)> &thetaComponent) {
    for (int i = 0; i < thetaCount; ++i)
      for (int j = 0; j < phiCount; ++j) {
        farField1[i * phiCount + j] = phiComponent(i, j);
        farField2[i * phiCount + j] = thetaComponent(i, j);
      }
  }

  void run(int threads = 4) {
    // Scratch space for the stage, two doubles per direction; it is needed only during the call.
    std::vector<double> intensity(2 * farField1.size());
    // The pointers are matched to the members of DirectionOutputs by position, so this list must
    // follow their declared order. Swapping two float maps would still compile.
    const tavrel::DirectionOutputs outputs{
        directivity.data(),   directivity1.data(), directivity2.data(), circularPlus.data(),
        circularMinus.data(), axialRatio.data(),   tiltAngle.data(),    rotationSense.data()};
    tavrel::pw::computePatternOutputs(farField1.data(), farField2.data(), thetaAngles.data(),
                                      phiAngles.data(), thetaCount, phiCount, outputs,
                                      &radiatedPower, intensity.data(), threads);
  }

  int thetaCount, phiCount;
  std::vector<float> thetaAngles, phiAngles;
  std::vector<Complex> farField1, farField2;
  std::vector<float> directivity, directivity1, directivity2, circularPlus, circularMinus,
      axialRatio, tiltAngle;
  std::vector<std::uint8_t> rotationSense;
  float radiatedPower = 0.0f;
};

Complex constantValue(Complex value, int, int) { return value; }

struct ConstantIntensityCase {
  int thetaCount;
  int phiCount;
  double directivity;
};

class ConstantIntensityTest : public ::testing::TestWithParam<ConstantIntensityCase> {};

// The expected figures follow from a plain sum over the grid, with full weight on both end rows of
// theta and without the last phi column. For 17 x 19 the values of |sin(theta)| add up to 10.430;
// times the step 0.17453 and the phi range pi this gives 5.719 sr. Then 4 pi / 5.719 = 2.197, or
// 3.419 dB. The finer grid gives the end rows less weight and so a higher directivity.
TEST_P(ConstantIntensityTest, NormalisesToTheSector) {
  const ConstantIntensityCase c = GetParam();
  PatternStage stage(c.thetaCount, c.phiCount);
  using namespace std::placeholders;
  stage.fill(std::bind(constantValue, Complex(1.0, 0.0), _1, _2),
             std::bind(constantValue, Complex(0.0, 0.0), _1, _2));
  stage.run();
  for (float d : stage.directivity)
    ASSERT_NEAR(d, c.directivity, 5e-4);
}

INSTANTIATE_TEST_SUITE_P(DriverGrids, ConstantIntensityTest,
                         ::testing::Values(ConstantIntensityCase{161, 181, 3.794},
                                           ConstantIntensityCase{17, 19, 3.419}));

TEST(PatternOutputsTest, ConstantIntensityRadiatedPower) {
  PatternStage stage(161, 181);
  using namespace std::placeholders;
  // |E| = 1 split over both components.
  stage.fill(std::bind(constantValue, Complex(0.6, 0.0), _1, _2),
             std::bind(constantValue, Complex(0.0, 0.8), _1, _2));
  stage.run();
  // The sector sums to about 5.246 sr, and 5.246 / (2 * 376.73) W is 6.963 mW, or 8.428 dBm.
  EXPECT_NEAR(stage.radiatedPower, 8.428, 5e-4);
  EXPECT_NEAR(stage.directivity[1234], 3.794, 5e-4);
}

TEST(PatternOutputsTest, PurePhiPolarisation) {
  PatternStage stage(9, 7);
  stage.fill([](int i, int j) { return Complex(1.0 + 0.1 * i, 0.3 * j); },
             [](int, int) { return Complex(0.0, 0.0); });
  stage.run();
  const float threeDecibels = static_cast<float>(10.0 * std::log10(2.0));
  for (std::size_t k = 0; k < stage.directivity.size(); ++k) {
    // The logarithm of an exactly zero component is minus infinity, and no floor is applied to it.
    EXPECT_EQ(stage.directivity2[k], -std::numeric_limits<float>::infinity());
    EXPECT_EQ(stage.directivity1[k], stage.directivity[k]);
    EXPECT_NEAR(stage.circularPlus[k], stage.directivity[k] - threeDecibels, 1e-5);
    EXPECT_NEAR(stage.circularMinus[k], stage.directivity[k] - threeDecibels, 1e-5);
    // A linear field has no minor axis, yet the ratio must come out as a very large finite number
    // and not as infinity.
    EXPECT_GT(stage.axialRatio[k], 1e15f);
    EXPECT_TRUE(std::isfinite(stage.axialRatio[k]));
  }
}

struct CircularCase {
  Complex thetaOverPhi; // farField2 / farField1
  bool plus;            // which circular map carries the field
  // Sense 0 goes with the plus map and 1 with the minus map.
  std::uint8_t sense;
};

class CircularPolarisationTest : public ::testing::TestWithParam<CircularCase> {};

TEST_P(CircularPolarisationTest, OneHandOnly) {
  const CircularCase c = GetParam();
  PatternStage stage(5, 6);
  // Magnitude and phase vary from direction to direction, so the result can depend only on the
  // ratio of the components. Double rounding leaves a residue near -320 dB in the empty hand,
  // which explains the 250 dB margin below.
  auto phiComponent = [](int i, int j) {
    return std::polar(1.0 + 0.2 * i + 0.05 * j, 0.3 * i - 0.7 * j);
  };
  stage.fill(phiComponent, [&](int i, int j) { return c.thetaOverPhi * phiComponent(i, j); });
  stage.run();
  const std::vector<float> &carrying = c.plus ? stage.circularPlus : stage.circularMinus;
  const std::vector<float> &empty = c.plus ? stage.circularMinus : stage.circularPlus;
  for (std::size_t k = 0; k < stage.directivity.size(); ++k) {
    EXPECT_NEAR(carrying[k], stage.directivity[k], 1e-5);
    // The cancellation leaves zero or rounding: far below the pattern.
    EXPECT_LT(empty[k], stage.directivity[k] - 250.0f);
    EXPECT_NEAR(stage.axialRatio[k], 1.0f, 1e-6);
    EXPECT_EQ(stage.rotationSense[k], c.sense);
  }
}

INSTANTIATE_TEST_SUITE_P(BothHands, CircularPolarisationTest,
                         ::testing::Values(CircularCase{Complex(0.0, -1.0), true, 0},
                                           CircularCase{Complex(0.0, 1.0), false, 1}));

// Unlike the varying field above, 1 and -j are held exactly, so the opposite hand cancels to a
// true zero. Index 4 is the centre of the 3 x 3 grid.
TEST(PatternOutputsTest, ExactCircularFieldHasMinusInfinityOppositeHand) {
  PatternStage stage(3, 3);
  stage.fill([](int, int) { return Complex(1.0, 0.0); },
             [](int, int) { return Complex(0.0, -1.0); });
  stage.run();
  EXPECT_EQ(stage.circularMinus[4], -std::numeric_limits<float>::infinity());
  EXPECT_EQ(stage.axialRatio[4], 1.0f);
  EXPECT_EQ(stage.rotationSense[4], 0);
}

// Phi = 180 degrees at theta is the same direction as phi = 0 at -theta, so integrating both
// columns would count it twice. Changing column 4 of 5 must leave the power bit for bit the same;
// its own directivity does change and is left out of the comparison.
TEST(PatternOutputsTest, LastPhiColumnStaysOutOfThePowerIntegral) {
  auto field = [](int i, int j) { return Complex(0.5 + 0.1 * i, 0.2 * j); };
  PatternStage before(7, 5), after(7, 5);
  before.fill(field, field);
  after.fill([&](int i, int j) { return j == 4 ? Complex(9.0, -3.0) : field(i, j); }, field);
  before.run();
  after.run();
  EXPECT_EQ(before.radiatedPower, after.radiatedPower);
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_EQ(before.directivity[i * 5 + j], after.directivity[i * 5 + j]);
}

TEST(PatternOutputsTest, ScalingMovesOnlyTheRadiatedPower) {
  auto phiComponent = [](int i, int j) { return Complex(1.0 + 0.1 * i, 0.4 - 0.1 * j); };
  auto thetaComponent = [](int i, int j) { return Complex(0.3 * j, -0.5 + 0.05 * i); };
  // A common complex factor adds 20 log10(2.5) = 7.96 dB to the power. The normalised maps cancel
  // its magnitude, and its phase turns both components alike, so tilt and sense stay.
  const Complex g(-2.0, 1.5); // |g| = 2.5
  PatternStage plain(9, 8), scaled(9, 8);
  plain.fill(phiComponent, thetaComponent);
  scaled.fill([&](int i, int j) { return g * phiComponent(i, j); },
              [&](int i, int j) { return g * thetaComponent(i, j); });
  plain.run();
  scaled.run();
  EXPECT_NEAR(scaled.radiatedPower - plain.radiatedPower, 20.0 * std::log10(2.5), 1e-5);
  for (std::size_t k = 0; k < plain.directivity.size(); ++k) {
    EXPECT_NEAR(scaled.directivity[k], plain.directivity[k], 1e-5);
    EXPECT_NEAR(scaled.directivity1[k], plain.directivity1[k], 1e-5);
    EXPECT_NEAR(scaled.directivity2[k], plain.directivity2[k], 1e-5);
    EXPECT_NEAR(scaled.circularPlus[k], plain.circularPlus[k], 1e-5);
    EXPECT_NEAR(scaled.circularMinus[k], plain.circularMinus[k], 1e-5);
    // The axial ratio is linear and has no upper bound near linear polarisation, so its tolerance
    // is relative while the decibel maps use an absolute one.
    EXPECT_NEAR(scaled.axialRatio[k], plain.axialRatio[k], 1e-5 * plain.axialRatio[k]);
    EXPECT_NEAR(scaled.tiltAngle[k], plain.tiltAngle[k], 1e-5);
    EXPECT_EQ(scaled.rotationSense[k], plain.rotationSense[k]);
  }
}

TEST(PatternOutputsTest, UndefinedSenseKeepsTheCallersByte) {
  PatternStage stage(3, 3);
  // Linear fields (equal or opposite phases) and a zero field have no sense.
  stage.fill([](int i, int) { return i == 2 ? Complex(0.0, 0.0) : Complex(1.0, 0.0); },
             [](int i, int) { return i == 0 ? Complex(-1.0, 0.0) : Complex(0.0, 0.0); });
  stage.run();
  for (std::uint8_t sense : stage.rotationSense)
    EXPECT_EQ(sense, 0xA5);
}

// Zero power gives minus infinity in decibels, while the normalised maps become zero over zero and
// so NaN.
TEST(PatternOutputsTest, ZeroFieldGivesNoPower) {
  PatternStage stage(4, 4);
  stage.fill([](int, int) { return Complex(0.0, 0.0); },
             [](int, int) { return Complex(0.0, 0.0); });
  stage.run();
  EXPECT_EQ(stage.radiatedPower, -std::numeric_limits<float>::infinity());
  for (std::size_t k = 0; k < stage.directivity.size(); ++k) {
    EXPECT_TRUE(std::isnan(stage.directivity[k]));
    EXPECT_TRUE(std::isnan(stage.circularMinus[k]));
    EXPECT_TRUE(std::isnan(stage.axialRatio[k]));
  }
}

TEST(PatternOutputsTest, CutReferenceOfOneWatt) {
  // 2 eta0 P_in for 30 dBm, and a field whose 4 pi |E|^2 equals it.
  const double reference = 2.0 * tavrel::pw::kFreeSpaceImpedance;
  // The reference is about 753.46, so |E|^2 is 59.96 and 4 pi |E|^2 divided by the reference is 1,
  // which is 0 dB.
  const Complex a(std::sqrt(reference / 12.566370614359172), 0.0);
  // One float for each of the seven maps, all written at direction index 0.
  float maps[7];
  std::uint8_t sense = 0xA5;
  const tavrel::DirectionOutputs outputs{maps,     maps + 1, maps + 2, maps + 3,
                                         maps + 4, maps + 5, maps + 6, &sense};
  tavrel::pw::writeDirectionOutputs(a, Complex(0.0, 0.0), reference, outputs, 0);
  EXPECT_NEAR(maps[0], 0.0f, 1e-6);
  EXPECT_NEAR(maps[1], 0.0f, 1e-6);
  EXPECT_EQ(maps[2], -std::numeric_limits<float>::infinity());
}

} // namespace
