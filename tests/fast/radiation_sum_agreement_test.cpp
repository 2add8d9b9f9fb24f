// The library's radiation sum against the literal sum over the cells.
#include "literal_radiation.h"
#include "radiation.h"
#include "radiation_sum.h"
#include "scan_fixture.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using fasttest::Pair;
using fasttest::RandomPair;
using fasttest::ScanFixture;
using tavrel::Complex;
using tavrel::srm::RadiationWork;

struct Directions {
  std::vector<float> theta, phi;
};

// The map's direction tables, phi running fastest.
Directions MapDirections(std::uint16_t thetaCount, std::uint16_t phiCount) {
  Directions d;
  const float thetaStep = tavrel::srm::gridStep(160.0, thetaCount);
  const float phiStep = tavrel::srm::gridStep(180.0, phiCount);
  for (std::size_t i = 0; i < thetaCount; ++i)
    for (std::size_t j = 0; j < phiCount; ++j) {
      d.theta.push_back(tavrel::srm::thetaSample(i, thetaStep));
      d.phi.push_back(tavrel::srm::phiSample(j, phiStep));
    }
  return d;
}

Pair Literal(const ScanFixture &f, const Pair &sources, const Directions &d) {
  Pair out(d.theta.size());
  tavrel::srm::literalRadiateSources(d.theta.data(), d.phi.data(), d.theta.size(),
                              sources.first.data(), sources.second.data(),
                              f.cellX.data(), f.cellY.data(), f.cellZ.data(),
                              f.cellArea.data(), f.n, f.geometry.wavenumber,
                              out.first.data(), out.second.data());
  return out;
}

// interpolated, if given, tells whether the row sums were interpolated.
Pair Fast(const ScanFixture &f, const Pair &sources, const Directions &d,
          bool *interpolated = nullptr) {
  Pair out(d.theta.size());
  RadiationWork work(f.geometry.countX, f.geometry.countY, d.theta.size(),
                     f.cellX.data(), f.geometry.wavenumber);
  EXPECT_TRUE(work.allocated());
  if (interpolated != nullptr)
    *interpolated = work.nodeCapacity() > 0;
  tavrel::srm::radiateSources(
      d.theta.data(), d.phi.data(), d.theta.size(), sources.first.data(),
      sources.second.data(), f.cellX.data(), f.cellY.data(), f.cellArea.data(),
      f.geometry.countX, f.geometry.countY, f.geometry.wavenumber,
      out.first.data(), out.second.data(), work);
  return out;
}

double Largest(const Pair &p) {
  double m = 0.0;
  for (std::size_t d = 0; d < p.first.size(); ++d)
    m = std::fmax(m, std::fmax(std::abs(p.first[d]), std::abs(p.second[d])));
  return m;
}

double Disagreement(const Pair &literal, const Pair &fast) {
  double worst = 0.0;
  for (std::size_t d = 0; d < literal.first.size(); ++d) {
    worst = std::fmax(worst, std::abs(literal.first[d] - fast.first[d]));
    worst = std::fmax(worst, std::abs(literal.second[d] - fast.second[d]));
  }
  return worst / Largest(literal);
}

struct Case {
  std::string name;
  int countX, countY;
  float stepX, stepY; // mm
  float frequency;    // Hz
  std::uint16_t thetaCount, phiCount;
  bool interpolated; // enough columns for the interpolated row sums
};

class RadiationSumMatchesLiteral : public ::testing::TestWithParam<Case> {};

TEST_P(RadiationSumMatchesLiteral, WithinRoundingOfTheLargestComponent) {
  const Case &c = GetParam();
  ScanFixture fixture(c.countX, c.countY, c.stepX, c.stepY, 30.0f, c.frequency);
  const Pair sources = RandomPair(fixture.n, 21);
  const Directions d = MapDirections(c.thetaCount, c.phiCount);
  bool interpolated = false;
  const Pair fast = Fast(fixture, sources, d, &interpolated);
  EXPECT_EQ(interpolated, c.interpolated);
  EXPECT_LT(Disagreement(Literal(fixture, sources, d), fast), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Grids, RadiationSumMatchesLiteral,
    ::testing::Values(Case{"Square", 16, 16, 5.0f, 5.0f, 10e9f, 33, 37, true},
                      Case{"OddNonSquare", 33, 17, 12.0f, 9.0f, 3e9f, 17, 19, true},
                      Case{"NegativeSteps", 12, 9, -7.0f, -5.0f, 8e9f, 21, 11, false},
                      Case{"NegativeStepsWide", 40, 9, -7.0f, -5.0f, 8e9f, 21, 11, true},
                      // 1.4 m rows: restarts of the phase recurrence.
                      Case{"LongRows", 141, 3, 10.0f, 10.0f, 30e9f, 9, 7, false},
                      Case{"LongRowsInterpolated", 141, 3, 10.0f, 10.0f, 10e9f, 41, 37, true}),
    [](const ::testing::TestParamInfo<Case> &info) { return info.param.name; });

// 7 columns sum directly, 20 interpolate.
TEST(RadiationSum, ZeroSourcesGiveExactZeros) {
  for (const int columns : {7, 20}) {
    ScanFixture fixture(columns, 5, 5.0f, 5.0f, 30.0f, 10e9f);
    const Directions d = MapDirections(9, 7);
    const Pair out = Fast(fixture, Pair(fixture.n), d);
    for (std::size_t k = 0; k < out.first.size(); ++k) {
      EXPECT_EQ(std::abs(out.first[k]), 0.0) << columns;
      EXPECT_EQ(std::abs(out.second[k]), 0.0) << columns;
    }
  }
}

TEST(RadiationSum, NotANumberSourceReachesEveryDirection) {
  for (const int columns : {7, 20}) {
    ScanFixture fixture(columns, 5, 5.0f, 5.0f, 30.0f, 10e9f);
    Pair sources = RandomPair(fixture.n, 4);
    sources.second[9] = Complex(0.0, std::numeric_limits<double>::quiet_NaN());
    const Directions d = MapDirections(9, 7);
    const Pair out = Fast(fixture, sources, d);
    for (std::size_t k = 0; k < out.first.size(); ++k) {
      EXPECT_TRUE(std::isnan(std::abs(out.first[k]))) << columns;
      EXPECT_TRUE(std::isnan(std::abs(out.second[k]))) << columns;
    }
  }
}

// A direction's value depends on its angles and the sources alone: the
// thread count and the directions beside it change no bit, so a cut at a
// map's phi sample is that map's column, with the row sums formed directly
// or interpolated.
class RadiationSumIndependent : public ::testing::TestWithParam<int> {};

TEST_P(RadiationSumIndependent, OfThreadsAndNeighbours) {
  const int columns = GetParam();
  ScanFixture fixture(columns, 11, 5.0f, 6.0f, 30.0f, 11e9f);
  const Pair sources = RandomPair(fixture.n, 5);
  const Directions map = MapDirections(23, 19);
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  const Pair one = Fast(fixture, sources, map);
  omp_set_num_threads(3);
  const Pair three = Fast(fixture, sources, map);
  omp_set_num_threads(threads);
  EXPECT_EQ(std::memcmp(one.first.data(), three.first.data(),
                        one.first.size() * sizeof(Complex)), 0);
  EXPECT_EQ(std::memcmp(one.second.data(), three.second.data(),
                        one.second.size() * sizeof(Complex)), 0);

  const std::size_t j = 5, phiCount = 19, thetaCount = 23;
  Directions cut;
  for (std::size_t i = 0; i < thetaCount; ++i) {
    cut.theta.push_back(map.theta[i * phiCount + j]);
    cut.phi.push_back(map.phi[j]);
  }
  const Pair column = Fast(fixture, sources, cut);
  for (std::size_t i = 0; i < thetaCount; ++i) {
    EXPECT_EQ(std::memcmp(&column.first[i], &one.first[i * phiCount + j], sizeof(Complex)), 0);
    EXPECT_EQ(std::memcmp(&column.second[i], &one.second[i * phiCount + j], sizeof(Complex)), 0);
  }
}

// 13 columns sum directly, 24 interpolate.
INSTANTIATE_TEST_SUITE_P(RowSums, RadiationSumIndependent, ::testing::Values(13, 24));

} // namespace
