// The library's radiation sum against the literal sum over the cells.
#include "literal_radiation.h"
#include "srm/radiation.h"
#include "srm/radiation_sum.h"
#include "scan_fixture.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using fasttest::Pair;
using fasttest::randomPair;
using fasttest::ScanFixture;
using tavrel::Complex;
using tavrel::srm::RadiationWork;

struct Directions {
  std::vector<float> theta, phi;
};

// The map's direction tables, phi running fastest.
Directions mapDirections(std::uint16_t thetaCount, std::uint16_t phiCount) {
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

Pair literalResult(const ScanFixture &f, const Pair &sources, const Directions &d) {
  Pair out(d.theta.size());
  tavrel::srm::literalRadiateSources(d.theta.data(), d.phi.data(), d.theta.size(),
                                     sources.first.data(), sources.second.data(), f.cellX.data(),
                                     f.cellY.data(), f.cellZ.data(), f.cellArea.data(), f.n,
                                     f.geometry.wavenumber, out.first.data(), out.second.data());
  return out;
}

// How the work forms the sums of a grid.
enum class Sums { kDirect, kInterpolated, kSpectral };

// sums, if given, tells how the sums were formed.
Pair fastResult(const ScanFixture &f, const Pair &sources, const Directions &d,
                Sums *sums = nullptr) {
  Pair out(d.theta.size());
  RadiationWork work(f.geometry.countX, f.geometry.countY, d.theta.size(), f.cellX.data(),
                     f.cellY.data(), f.geometry.wavenumber, omp_get_max_threads());
  EXPECT_TRUE(work.allocated());
  if (sums != nullptr)
    *sums = work.spectralSums()       ? Sums::kSpectral
            : work.nodeCapacity() > 0 ? Sums::kInterpolated
                                      : Sums::kDirect;
  tavrel::srm::radiateSources(d.theta.data(), d.phi.data(), d.theta.size(), sources.first.data(),
                              sources.second.data(), f.cellX.data(), f.cellY.data(),
                              f.cellArea.data(), f.geometry.countX, f.geometry.countY,
                              f.geometry.wavenumber, out.first.data(), out.second.data(), work);
  return out;
}

double largestMagnitude(const Pair &p) {
  double m = 0.0;
  for (std::size_t d = 0; d < p.first.size(); ++d)
    m = std::fmax(m, std::fmax(std::abs(p.first[d]), std::abs(p.second[d])));
  return m;
}

double disagreementOf(const Pair &literal, const Pair &fast) {
  double worst = 0.0;
  for (std::size_t d = 0; d < literal.first.size(); ++d) {
    worst = std::fmax(worst, std::abs(literal.first[d] - fast.first[d]));
    worst = std::fmax(worst, std::abs(literal.second[d] - fast.second[d]));
  }
  return worst / largestMagnitude(literal);
}

// The sources of a case: random, or a beam steered to (theta, phi) =
// (50, 30) degrees (x sources) and (-35, 120) degrees (y sources), whose
// peaks the map's directions pass near.
enum class Sources { kRandom, kSteered };

Pair makeSources(const ScanFixture &f, Sources kind) {
  if (kind == Sources::kRandom)
    return randomPair(f.n, 21);
  Pair p(f.n);
  const double k = f.geometry.wavenumber, degree = 3.14159265358979323846 / 180.0;
  auto beam = [&](double theta, double phi, std::size_t j) {
    const double psi = -k * std::sin(theta * degree) *
                       (std::cos(phi * degree) * f.cellX[j] + std::sin(phi * degree) * f.cellY[j]);
    return Complex(std::cos(psi), std::sin(psi));
  };
  for (std::size_t j = 0; j < f.n; ++j) {
    p.first[j] = beam(50.0, 30.0, j);
    p.second[j] = 0.5 * beam(-35.0, 120.0, j);
  }
  return p;
}

// The map's grid (theta to +-80 degrees), or directions within a degree
// of the horizon all round (theta 89 ... 90 degrees, phi 0 ... 360).
enum class Toward { kMap, kHorizon };

Directions makeDirections(Toward toward, std::uint16_t thetaCount, std::uint16_t phiCount) {
  if (toward == Toward::kMap)
    return mapDirections(thetaCount, phiCount);
  Directions d;
  const double degree = 3.14159265358979323846 / 180.0;
  for (std::size_t i = 0; i < thetaCount; ++i)
    for (std::size_t j = 0; j < phiCount; ++j) {
      d.theta.push_back(static_cast<float>((89.0 + i / (thetaCount - 1.0)) * degree));
      d.phi.push_back(static_cast<float>(360.0 * j / phiCount * degree));
    }
  return d;
}

struct Case {
  std::string name;
  int countX, countY;
  float stepX, stepY; // mm
  float frequency;    // Hz
  Sources sources;
  Toward toward;
  std::uint16_t thetaCount, phiCount;
  Sums sums; // as the grid and frequency decide
};

class RadiationSumMatchesLiteral : public ::testing::TestWithParam<Case> {};

// Within 1e-12 of the largest field of the directions, whichever way the
// sums are formed; the figure is recorded for the table of cases.
TEST_P(RadiationSumMatchesLiteral, WithinRoundingOfTheLargestComponent) {
  const Case &c = GetParam();
  ScanFixture fixture(c.countX, c.countY, c.stepX, c.stepY, 30.0f, c.frequency);
  const Pair sources = makeSources(fixture, c.sources);
  const Directions d = makeDirections(c.toward, c.thetaCount, c.phiCount);
  Sums sums = Sums::kDirect;
  const Pair fast = fastResult(fixture, sources, d, &sums);
  EXPECT_EQ(sums, c.sums);
  const double disagreement = disagreementOf(literalResult(fixture, sources, d), fast);
  EXPECT_LT(disagreement, 1e-12);
  char figure[32];
  std::snprintf(figure, sizeof figure, "%.2e", disagreement);
  RecordProperty("disagreement", figure);
}

using S = Sums;
using Src = Sources;
using T = Toward;
INSTANTIATE_TEST_SUITE_P(
    Grids, RadiationSumMatchesLiteral,
    ::testing::Values(
        // Row sums formed by every direction: fewer than 16 columns.
        Case{"NegativeSteps", 12, 9, -7.0f, -5.0f, 8e9f, Src::kRandom, T::kMap, 21, 11, S::kDirect},
        // 1.4 m rows: restarts of the phase recurrence.
        Case{"LongRows", 141, 3, 10.0f, 10.0f, 30e9f, Src::kRandom, T::kMap, 9, 7, S::kDirect},
        // Interpolated row sums: fewer than 16 rows, or steps over 0.4
        // wavelengths.
        Case{"NegativeStepsWide", 40, 9, -7.0f, -5.0f, 8e9f, Src::kRandom, T::kMap, 21, 11,
             S::kInterpolated},
        Case{"LongRowsInterpolated", 141, 3, 10.0f, 10.0f, 10e9f, Src::kRandom, T::kMap, 41, 37,
             S::kInterpolated},
        // More nodes than samples, and too many to form for a few
        // directions: a long grid of two rows sums directly.
        Case{"LongGridOfTwoRows", 4096, 2, 12.0f, 12.0f, 10e9f, Src::kRandom, T::kMap, 9, 7,
             S::kDirect},
        Case{"HalfWavelengthSteps", 48, 40, 15.0f, 15.0f, 10e9f, Src::kSteered, T::kMap, 33, 37,
             S::kInterpolated},
        // From the sources' spectrum.
        Case{"Square", 16, 16, 5.0f, 5.0f, 10e9f, Src::kRandom, T::kMap, 33, 37, S::kSpectral},
        Case{"OddNonSquare", 33, 17, 12.0f, 9.0f, 3e9f, Src::kRandom, T::kMap, 17, 19,
             S::kSpectral},
        Case{"TallNarrow", 16, 101, 10.0f, 4.0f, 10e9f, Src::kRandom, T::kMap, 33, 37,
             S::kSpectral},
        Case{"NegativeStepsSpectral", 40, 24, -7.0f, -5.0f, 8e9f, Src::kRandom, T::kMap, 21, 11,
             S::kSpectral},
        Case{"Map101", 101, 101, 10.0f, 10.0f, 10e9f, Src::kRandom, T::kMap, 41, 37, S::kSpectral},
        Case{"Steered101", 101, 101, 10.0f, 10.0f, 10e9f, Src::kSteered, T::kMap, 41, 37,
             S::kSpectral},
        Case{"Horizon101", 101, 101, 10.0f, 10.0f, 10e9f, Src::kRandom, T::kHorizon, 5, 91,
             S::kSpectral},
        // 2 m rows at 30 GHz: offsets of about 2e-5 radians.
        Case{"LongRowsSpectral", 201, 17, 10.0f, 10.0f, 10e9f, Src::kSteered, T::kMap, 41, 37,
             S::kSpectral},
        Case{"FineSteps30GHz", 160, 120, 3.5f, 3.0f, 30e9f, Src::kSteered, T::kHorizon, 5, 61,
             S::kSpectral},
        // Steps of 0.397 wavelengths: the narrowest band for the offsets.
        Case{"CoarseSteps", 64, 48, 11.9f, 11.9f, 10e9f, Src::kSteered, T::kMap, 33, 37,
             S::kSpectral}),
    [](const ::testing::TestParamInfo<Case> &info) { return info.param.name; });

struct GridSize {
  int columns, rows;
  Sums sums;
};

// One grid for each way of forming the sums.
const GridSize kSmallGrids[] = {
    {7, 5, Sums::kDirect}, {20, 5, Sums::kInterpolated}, {20, 16, Sums::kSpectral}};

TEST(RadiationSum, ZeroSourcesGiveExactZeros) {
  for (const GridSize &g : kSmallGrids) {
    ScanFixture fixture(g.columns, g.rows, 5.0f, 5.0f, 30.0f, 10e9f);
    const Directions d = mapDirections(9, 7);
    Sums sums = Sums::kDirect;
    const Pair out = fastResult(fixture, Pair(fixture.n), d, &sums);
    EXPECT_EQ(sums, g.sums);
    for (std::size_t k = 0; k < out.first.size(); ++k) {
      EXPECT_EQ(std::abs(out.first[k]), 0.0) << g.columns;
      EXPECT_EQ(std::abs(out.second[k]), 0.0) << g.columns;
    }
  }
}

TEST(RadiationSum, NotANumberSourceReachesEveryDirection) {
  for (const GridSize &g : kSmallGrids) {
    ScanFixture fixture(g.columns, g.rows, 5.0f, 5.0f, 30.0f, 10e9f);
    Pair sources = randomPair(fixture.n, 4);
    sources.second[9] = Complex(0.0, std::numeric_limits<double>::quiet_NaN());
    const Directions d = mapDirections(9, 7);
    const Pair out = fastResult(fixture, sources, d);
    for (std::size_t k = 0; k < out.first.size(); ++k) {
      EXPECT_TRUE(std::isnan(std::abs(out.first[k]))) << g.columns;
      EXPECT_TRUE(std::isnan(std::abs(out.second[k]))) << g.columns;
    }
  }
}

// A direction whose angle is not a number gets sums that are not numbers;
// the others keep their values.
TEST(RadiationSum, NotANumberDirectionStaysApart) {
  for (const GridSize &g : kSmallGrids) {
    ScanFixture fixture(g.columns, g.rows, 5.0f, 5.0f, 30.0f, 10e9f);
    const Pair sources = randomPair(fixture.n, 6);
    Directions d = mapDirections(9, 7);
    const Pair clean = fastResult(fixture, sources, d);
    d.theta[10] = std::numeric_limits<float>::quiet_NaN();
    const Pair out = fastResult(fixture, sources, d);
    for (std::size_t k = 0; k < out.first.size(); ++k) {
      if (k == 10) {
        EXPECT_TRUE(std::isnan(std::abs(out.first[k]))) << g.columns;
        EXPECT_TRUE(std::isnan(std::abs(out.second[k]))) << g.columns;
      } else {
        EXPECT_EQ(out.first[k], clean.first[k]) << g.columns << " " << k;
        EXPECT_EQ(out.second[k], clean.second[k]) << g.columns << " " << k;
      }
    }
  }
}

// A direction's value depends on its angles and the sources alone: the
// thread count and the directions beside it change no bit, so a cut at a
// map's phi sample is that map's column, whichever way the sums are
// formed.
class RadiationSumIndependent : public ::testing::TestWithParam<GridSize> {};

TEST_P(RadiationSumIndependent, OfThreadsAndNeighbours) {
  const GridSize g = GetParam();
  ScanFixture fixture(g.columns, g.rows, 5.0f, 6.0f, 30.0f, 11e9f);
  const Pair sources = randomPair(fixture.n, 5);
  const Directions map = mapDirections(23, 19);
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  Sums sums = Sums::kDirect;
  const Pair one = fastResult(fixture, sources, map, &sums);
  EXPECT_EQ(sums, g.sums);
  omp_set_num_threads(3);
  const Pair three = fastResult(fixture, sources, map);
  omp_set_num_threads(threads);
  EXPECT_EQ(std::memcmp(one.first.data(), three.first.data(), one.first.size() * sizeof(Complex)),
            0);
  EXPECT_EQ(
      std::memcmp(one.second.data(), three.second.data(), one.second.size() * sizeof(Complex)), 0);

  const std::size_t j = 5, phiCount = 19, thetaCount = 23;
  Directions cut;
  for (std::size_t i = 0; i < thetaCount; ++i) {
    cut.theta.push_back(map.theta[i * phiCount + j]);
    cut.phi.push_back(map.phi[j]);
  }
  const Pair column = fastResult(fixture, sources, cut);
  for (std::size_t i = 0; i < thetaCount; ++i) {
    EXPECT_EQ(std::memcmp(&column.first[i], &one.first[i * phiCount + j], sizeof(Complex)), 0);
    EXPECT_EQ(std::memcmp(&column.second[i], &one.second[i * phiCount + j], sizeof(Complex)), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(RowSums, RadiationSumIndependent,
                         ::testing::Values(GridSize{13, 11, Sums::kDirect},
                                           GridSize{24, 11, Sums::kInterpolated},
                                           GridSize{24, 18, Sums::kSpectral}));

} // namespace
