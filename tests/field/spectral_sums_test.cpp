// The far fields and the radiated power from the samples' oversampled
// spectrum against the direct sums over the samples, on the exact fields of
// dipole arrays: grids of odd and even sizes, off the axis, sampled finely
// and coarsely (steps beyond half a wavelength fold the wave components
// into the grid's band). Maps, lists, cuts and the power agree to 1e-12 of
// their largest value; the results do not depend on the thread count.
#include "field/field_driver.h"
#include "field/field_transform.h"
#include "field/power_quadrature.h"
#include "field_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace fieldtest;
using tavrel::field::ApertureSpectrum;
using tavrel::field::DirectionSet;

constexpr double kFrequency = 10e9;
constexpr double kWavelength = TAVREL_FIELD_SPEED_OF_LIGHT / kFrequency;

struct Case {
  const char *name;
  int32_t method;
  int64_t countX, countY;
  double stepX, stepY;   // wavelengths
  double shiftX, shiftY; // wavelengths, of the grid's centre from the axis
  double distance;       // wavelengths
  bool spectral;         // the grid suits the spectrum
};

const Case kCases[] = {
    {"HalfWaveSquare", TAVREL_FIELD_PLANE_WAVE, 32, 32, 0.5, 0.5, 0.0, 0.0, 3.0, true},
    {"OddNonSquare", TAVREL_FIELD_PLANE_WAVE, 17, 41, 1.0 / 3.0, 0.5, 0.0, 0.0, 2.0, true},
    {"OffCentre", TAVREL_FIELD_PLANE_WAVE, 24, 19, 0.45, 0.4, 7.3, -3.1, 2.5, true},
    {"FineSteps", TAVREL_FIELD_PLANE_WAVE, 40, 33, 0.125, 0.15, 0.2, 0.0, 1.0, true},
    {"CoarseSteps", TAVREL_FIELD_PLANE_WAVE, 21, 18, 0.9, 1.3, 0.0, 0.4, 4.0, true},
    {"SheetOfSources", TAVREL_FIELD_SOURCE_RECONSTRUCTION, 23, 20, 0.5, 0.5, 0.3, 0.0, 2.0, true},
    // Fewer than 16 samples along an axis: the plan's sums.
    {"SmallGrid", TAVREL_FIELD_PLANE_WAVE, 12, 30, 0.5, 0.5, 0.0, 0.0, 2.0, false},
};

oracles::DipoleSources antenna() {
  // A steered, slanted 4 x 3 array: no symmetry that would hide a mirrored
  // or shifted spectrum.
  return oracles::planarDipoleArray(kFrequency, 4, 3, 0.6 * kWavelength, kSlant, true,
                                    degrees(25.0), degrees(30.0));
}

Grid gridOf(const Case &c) {
  const double sx = c.stepX * kWavelength, sy = c.stepY * kWavelength;
  return {c.countX,
          c.countY,
          c.shiftX * kWavelength - 0.5 * (c.countX - 1) * sx,
          c.shiftY * kWavelength - 0.5 * (c.countY - 1) * sy,
          sx,
          sy,
          c.distance * kWavelength};
}

// The transform's spectrum with the direct sums of a plan without nodes in
// place of its own sums.
struct DirectSums {
  explicit DirectSums(const tavrelFieldTransformRecord &t)
      : spectrum(tavrel::field::spectrumOf(t)),
        plan(spectrum.grid.countX, spectrum.grid.countY, 0) {
    spectrum.spectral = nullptr;
    EXPECT_EQ(tavrel::field::buildSumPlan(spectrum, 4, plan, tavrel::planar::RowSumRule::kDirect),
              TAVREL_FIELD_SUCCESS);
    spectrum.plan = &plan;
  }
  ApertureSpectrum spectrum;
  tavrel::planar::SumPlan plan;
};

struct Fields {
  std::vector<tavrel::Complex> eTheta, ePhi;
};

Fields fieldsOf(const ApertureSpectrum &spectrum, const DirectionSet &set, int threads) {
  Fields f{std::vector<tavrel::Complex>(set.count()), std::vector<tavrel::Complex>(set.count())};
  EXPECT_EQ(tavrel::field::farFieldOf(spectrum, set, threads, f.eTheta.data(), f.ePhi.data()),
            TAVREL_FIELD_SUCCESS);
  return f;
}

// Largest difference of either component relative to the largest value;
// directions that are no direction must be so in both.
double disagreement(const Fields &fast, const Fields &direct) {
  double largest = 0.0, worst = 0.0;
  for (std::size_t i = 0; i < direct.eTheta.size(); ++i) {
    const bool none = std::isnan(direct.eTheta[i].real());
    EXPECT_EQ(std::isnan(fast.eTheta[i].real()), none) << i;
    if (none)
      continue;
    largest = std::fmax(largest, std::fmax(std::abs(direct.eTheta[i]), std::abs(direct.ePhi[i])));
    worst = std::fmax(worst, std::abs(fast.eTheta[i] - direct.eTheta[i]));
    worst = std::fmax(worst, std::abs(fast.ePhi[i] - direct.ePhi[i]));
  }
  EXPECT_GT(largest, 0.0);
  return worst / largest;
}

std::string scientific(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2e", value);
  return text;
}

class SpectralSums : public ::testing::TestWithParam<Case> {};

TEST_P(SpectralSums, AgreeWithTheDirectSums) {
  const Case &c = GetParam();
  Transform t(c.method);
  ASSERT_EQ(runScan(t, antenna(), gridOf(c)), TAVREL_FIELD_SUCCESS);
  const ApertureSpectrum fast = tavrel::field::spectrumOf(*tavrel::field::recordOf(t.get()));
  ASSERT_EQ(fast.spectral != nullptr, c.spectral);
  const DirectSums direct(*tavrel::field::recordOf(t.get()));

  // A map over the forward half-space to the horizon, a u-v grid with
  // directions outside the visible circle, a cut and a list in no order.
  std::vector<double> theta, phi;
  for (int i = 0; i < 997; ++i) {
    theta.push_back(1.5707963267948966 * std::fmod(0.6180339887 * i, 2.0) - 1.5707963267948966);
    phi.push_back(0.0137 * i - 3.0);
  }
  const DirectionSet sets[] = {
      tavrel::field::thetaPhiGrid(91, -degrees(90.0), degrees(2.0), 73, 0.0, degrees(2.5)),
      tavrel::field::uvGrid(41, -1.1, 0.055, 37, -1.05, 0.0583),
      tavrel::field::thetaPhiGrid(721, -degrees(90.0), degrees(0.25), 1, degrees(37.0), 0.0),
      tavrel::field::directionList(theta.size(), theta.data(), phi.data()),
  };
  const char *names[] = {"map", "uv", "cut", "list"};
  for (int s = 0; s < 4; ++s) {
    const double d =
        disagreement(fieldsOf(fast, sets[s], 4), fieldsOf(direct.spectrum, sets[s], 4));
    EXPECT_LT(d, 1e-12) << names[s];
    RecordProperty(names[s], scientific(d));
  }

  double fastPower = 0.0, directPower = 0.0;
  ASSERT_EQ(tavrel::field::radiatedPower(fast, 4, 1.0, &fastPower), TAVREL_FIELD_SUCCESS);
  ASSERT_EQ(tavrel::field::radiatedPower(direct.spectrum, 4, 1.0, &directPower),
            TAVREL_FIELD_SUCCESS);
  EXPECT_GT(directPower, 0.0);
  EXPECT_NEAR(fastPower, directPower, 1e-12 * directPower);
  RecordProperty("power", scientific(std::fabs(fastPower / directPower - 1.0)));
}

INSTANTIATE_TEST_SUITE_P(Grids, SpectralSums, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                           return std::string(info.param.name);
                         });

bool sameBits(const std::vector<Complex> &a, const std::vector<Complex> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Complex)) == 0;
}

// The spectrum, the map and the power on 1, 4 and 15 threads: the same bits
// (a grid large enough that every stage runs on the whole team).
TEST(SpectralSumsThreads, SameBitsForAnyThreadCount) {
  const Case c = {"Threads", TAVREL_FIELD_PLANE_WAVE, 101, 96, 0.5, 0.45, 0.3, 0.0, 3.0, true};
  std::vector<double> theta, phi;
  gridDirections(61, -degrees(90.0), degrees(3.0), 47, 0.0, degrees(3.9), theta, phi);
  std::vector<FarField> maps;
  std::vector<double> powers;
  for (const int threads : {1, 4, 15}) {
    Transform t(c.method);
    ASSERT_EQ(tavrelFieldSetOption(t, TAVREL_FIELD_OPTION_THREAD_COUNT, threads),
              TAVREL_FIELD_SUCCESS);
    ASSERT_EQ(runScan(t, antenna(), gridOf(c)), TAVREL_FIELD_SUCCESS);
    ASSERT_NE(tavrel::field::recordOf(t.get())->results.spectral, nullptr);
    maps.push_back(farFieldAt(t, theta, phi));
    double watts = 0.0;
    ASSERT_EQ(tavrelFieldRadiatedPower(t, &watts), TAVREL_FIELD_SUCCESS);
    powers.push_back(watts);
  }
  for (std::size_t i = 1; i < maps.size(); ++i) {
    EXPECT_TRUE(sameBits(maps[i].eTheta, maps[0].eTheta)) << i;
    EXPECT_TRUE(sameBits(maps[i].ePhi, maps[0].ePhi)) << i;
    EXPECT_EQ(std::memcmp(&powers[i], &powers[0], sizeof(double)), 0) << i;
  }
}

} // namespace
