// The library's aperture integration against the literal one, which
// evaluates every phase factor of every direction on its own.
#include "kernels/nonuniform_fft_sum.h"
#include "pw/aperture_integration.h"
#include "literal_aperture_integration.h"
#include "pw/pattern_outputs.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using tavrel::Complex;
using tavrel::pw::ApertureIntegration;
using tavrel::pw::ApertureWork;
using tavrel::pw::LiteralApertureIntegration;

struct Aperture {
  int countX, countY;
  std::vector<float> x, y;
  std::vector<Complex> field1, field2;
};

// Coordinates as the map lays them down (single precision, first column at
// -0.1 m, first row at +0.1 m) and random samples that, like the measured
// ones, are single-precision products widened to double.
Aperture makeAperture(int countX, int countY, double stepX, double stepY, unsigned seed) {
  Aperture a{countX, countY, {}, {}, {}, {}};
  for (int ix = 0; ix < countX; ++ix)
    a.x.push_back(static_cast<float>(ix * (stepX / 1000.0) - 0.1));
  for (int iy = 0; iy < countY; ++iy)
    a.y.push_back(static_cast<float>(iy * (stepY / 1000.0) + 0.1));
  std::mt19937 engine(seed);
  std::uniform_real_distribution<float> amplitude(0.0f, 1.0f);
  std::uniform_real_distribution<float> phase(-3.14f, 3.14f);
  for (int k = 0; k < countX * countY; ++k) {
    const float a1 = amplitude(engine), p1 = phase(engine);
    const float a2 = amplitude(engine), p2 = phase(engine);
    a.field1.emplace_back(a1 * std::cos(p1), a1 * std::sin(p1));
    a.field2.emplace_back(a2 * std::cos(p2), a2 * std::sin(p2));
  }
  return a;
}

struct Directions {
  std::vector<float> theta, phi;
};

// The map's grid: theta -80 ... +80 degrees, phi 0 ... 180 degrees.
Directions mapDirections(int thetaCount, int phiCount) {
  Directions d;
  const float thetaStep = 2.7925267f / static_cast<float>(thetaCount - 1);
  for (int i = 0; i < thetaCount; ++i)
    d.theta.push_back(static_cast<float>(i * thetaStep - 1.3962633609771729));
  if (phiCount == 1) {
    d.phi.push_back(0.7f);
    return d;
  }
  const float phiStep = 3.1415927f / static_cast<float>(phiCount - 1);
  for (int j = 0; j < phiCount; ++j)
    d.phi.push_back(static_cast<float>(j * phiStep));
  return d;
}

// Where the sums came from.
enum class Route { kDirect, kInterpolated, kSpectral };

struct FarField {
  std::vector<Complex> component1, component2;
  Route route = Route::kDirect;
  bool interpolated() const { return route == Route::kInterpolated; }
  double largest() const {
    double m = 0.0;
    for (std::size_t d = 0; d < component1.size(); ++d)
      m = std::fmax(m, std::fmax(std::abs(component1[d]), std::abs(component2[d])));
    return m;
  }
};

FarField literalResult(const Aperture &a, const Directions &d, double frequency, double z) {
  const std::size_t count = d.theta.size() * d.phi.size();
  FarField f{std::vector<Complex>(count), std::vector<Complex>(count)};
  LiteralApertureIntegration(a.field1.data(), a.field2.data(), a.x.data(), a.countX, a.y.data(),
                             a.countY, d.theta.data(), d.phi.data(),
                             static_cast<int>(d.theta.size()), static_cast<int>(d.phi.size()),
                             f.component1.data(), f.component2.data(), frequency, z);
  return f;
}

// The library's integration; kPlan: the plan's sums wherever the spectrum
// would serve.
FarField
fastResult(const Aperture &a, const Directions &d, double frequency, double z,
           tavrel::pw::ApertureSums sums = tavrel::pw::ApertureSums::kSpectrumWhereSuited) {
  const std::size_t count = d.theta.size() * d.phi.size();
  FarField f{std::vector<Complex>(count), std::vector<Complex>(count)};
  const double halfWidth =
      0.5 * std::fabs(static_cast<double>(a.x.back()) - static_cast<double>(a.x.front()));
  ApertureWork work(a.countX, a.countY, static_cast<std::int32_t>(d.theta.size()),
                    static_cast<std::int32_t>(d.phi.size()), halfWidth, frequency, a.x.data(),
                    a.y.data(), sums);
  EXPECT_TRUE(work.allocated());
  f.route = work.spectralSums()       ? Route::kSpectral
            : work.nodeCapacity() > 0 ? Route::kInterpolated
                                      : Route::kDirect;
  ApertureIntegration(a.field1.data(), a.field2.data(), a.x.data(), a.countX, a.y.data(), a.countY,
                      d.theta.data(), d.phi.data(), static_cast<int>(d.theta.size()),
                      static_cast<int>(d.phi.size()), f.component1.data(), f.component2.data(),
                      frequency, z, work);
  return f;
}

// Largest difference of either component, relative to the largest
// component of the literal map.
double disagreementOf(const FarField &literal, const FarField &fast) {
  double worst = 0.0;
  for (std::size_t d = 0; d < literal.component1.size(); ++d) {
    worst = std::fmax(worst, std::abs(literal.component1[d] - fast.component1[d]));
    worst = std::fmax(worst, std::abs(literal.component2[d] - fast.component2[d]));
  }
  return worst / literal.largest();
}

bool bitIdentical(const FarField &a, const FarField &b) {
  for (std::size_t d = 0; d < a.component1.size(); ++d)
    if (std::memcmp(&a.component1[d], &b.component1[d], sizeof(Complex)) != 0 ||
        std::memcmp(&a.component2[d], &b.component2[d], sizeof(Complex)) != 0)
      return false;
  return true;
}

struct Case {
  std::string name;
  int countX, countY;
  double stepX, stepY; // mm
  double frequency;    // Hz
  double z;            // m
  int thetaCount, phiCount;
  // The sums' route: the spectrum where the grid suits it, else
  // interpolated row sums where there are enough directions.
  Route route;
};

class FastMatchesLiteral : public ::testing::TestWithParam<Case> {};

TEST_P(FastMatchesLiteral, WithinRoundingOfTheLargestComponent) {
  const Case &c = GetParam();
  const Aperture a = makeAperture(c.countX, c.countY, c.stepX, c.stepY, 7);
  const Directions d = mapDirections(c.thetaCount, c.phiCount);
  const FarField literal = literalResult(a, d, c.frequency, c.z);
  const FarField fast = fastResult(a, d, c.frequency, c.z);
  EXPECT_EQ(fast.route, c.route);
  const double disagreement = disagreementOf(literal, fast);
  EXPECT_LT(disagreement, 1e-12);
  RecordProperty("disagreement", std::to_string(disagreement * 1e15) + "e-15");
  if (c.route == Route::kSpectral) {
    // The direct form, still kept: the plan's sums on the same grid.
    const FarField plan = fastResult(a, d, c.frequency, c.z, tavrel::pw::ApertureSums::kPlan);
    EXPECT_NE(plan.route, Route::kSpectral);
    EXPECT_LT(disagreementOf(literal, plan), 1e-12);
  }
}

// Every output of a direction, as the output stage writes it.
struct Outputs {
  explicit Outputs(std::size_t n) : maps(7, std::vector<float>(n)), sense(n, 7) {}
  tavrel::DirectionOutputs view() {
    return {maps[0].data(), maps[1].data(), maps[2].data(), maps[3].data(),
            maps[4].data(), maps[5].data(), maps[6].data(), sense.data()};
  }
  // Five directivities (dB), the axial ratio (linear), the tilt (radians).
  std::vector<std::vector<float>> maps;
  std::vector<std::uint8_t> sense;
  float radiatedPower = 0.0f;
};

Outputs outputsOf(const FarField &f, const Directions &d) {
  const std::size_t n = f.component1.size();
  Outputs o(n);
  if (d.phi.size() >= 2) {
    std::vector<double> intensity(2 * n);
    tavrel::pw::computePatternOutputs(f.component1.data(), f.component2.data(), d.theta.data(),
                                      d.phi.data(), static_cast<std::int32_t>(d.theta.size()),
                                      static_cast<std::int32_t>(d.phi.size()), o.view(),
                                      &o.radiatedPower, intensity.data(), 4);
  } else {
    for (std::size_t k = 0; k < n; ++k)
      tavrel::pw::writeDirectionOutputs(f.component1[k], f.component2[k], 1e-3, o.view(), k);
  }
  return o;
}

// Within 4 units in the last place of single precision or within `loose`
// (1e-4 dB, or what it is for a linear ratio or an angle), whichever is
// looser; both not numbers, or both the same infinity, agree.
bool agrees(float fast, float literal, double loose) {
  if (std::isnan(fast) || std::isnan(literal))
    return std::isnan(fast) && std::isnan(literal);
  if (std::isinf(fast) || std::isinf(literal))
    return fast == literal;
  const double ulp = std::nextafter(std::fabs(literal), INFINITY) - std::fabs(literal);
  return std::fabs(static_cast<double>(fast) - literal) <= std::fmax(4.0 * ulp, loose);
}

// The outputs of the library's map against those of the literal one, both
// through the same output stage: the tolerance of a change in the last
// bits of the sums.
TEST_P(FastMatchesLiteral, OutputsWithinFourUlpOrATenThousandthOfADecibel) {
  const Case &c = GetParam();
  const Aperture a = makeAperture(c.countX, c.countY, c.stepX, c.stepY, 7);
  const Directions d = mapDirections(c.thetaCount, c.phiCount);
  Outputs literal = outputsOf(literalResult(a, d, c.frequency, c.z), d);
  Outputs fast = outputsOf(fastResult(a, d, c.frequency, c.z), d);
  constexpr double kDecibels = 1e-4;
  // 1e-4 dB of a field ratio, and the tilt to 1e-4 radians (modulo pi: a
  // tilt next to the end of its range may come out at the other end).
  const double ratio = std::pow(10.0, kDecibels / 20.0) - 1.0;
  int checked = 0;
  for (std::size_t k = 0; k < literal.sense.size(); ++k) {
    for (int m = 0; m < 5; ++m)
      EXPECT_TRUE(agrees(fast.maps[m][k], literal.maps[m][k], kDecibels))
          << "map " << m << " direction " << k << ": " << fast.maps[m][k] << " against "
          << literal.maps[m][k];
    const float axial = literal.maps[5][k];
    EXPECT_TRUE(agrees(fast.maps[5][k], axial, ratio * std::fabs(axial)))
        << "axial ratio " << k << ": " << fast.maps[5][k] << " against " << axial;
    const double turn = std::fabs(static_cast<double>(fast.maps[6][k]) - literal.maps[6][k]);
    if (!agrees(fast.maps[6][k], literal.maps[6][k], 1e-4)) {
      EXPECT_LT(std::fabs(turn - 3.141592653589793), 1e-4) << "tilt " << k;
    }
    // The sense is a rounding where the ellipse is a line.
    if (axial < 1e4f) {
      EXPECT_EQ(fast.sense[k], literal.sense[k]) << "sense " << k;
    }
    ++checked;
  }
  EXPECT_TRUE(agrees(fast.radiatedPower, literal.radiatedPower, kDecibels));
  EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Grids, FastMatchesLiteral,
    ::testing::Values(
        Case{"Square", 16, 16, 5.0, 5.0, 10e9, 0.05, 17, 19, Route::kSpectral},
        Case{"OddNonSquare", 13, 7, 7.5, 4.0, 3e9, 0.1, 21, 13, Route::kDirect},
        Case{"NegativeSteps", 9, 12, -5.0, -6.0, 26e9, 0.03, 15, 11, Route::kDirect},
        Case{"NoDistancePhase", 10, 11, 5.0, 5.0, 10e9, 0.0, 9, 9, Route::kDirect},
        // Coordinates that reach 1.4 m: restarts of the phase recurrence and
        // large phases.
        Case{"LongRows", 141, 3, 10.0, 10.0, 40e9, 0.2, 11, 7, Route::kDirect},
        Case{"Cut", 21, 9, 5.0, 5.0, 12e9, 0.05, 101, 1, Route::kDirect},
        Case{"SpectralMap", 48, 40, 5.0, 6.0, 10e9, 0.05, 61, 73, Route::kSpectral},
        // Steps of 0.6 wavelengths: the spectrum of a grid of half the step.
        Case{"SpectralOddMapWideSteps", 37, 23, -7.5, 4.0, 24e9, 0.03, 41, 45, Route::kSpectral},
        Case{"SpectralHalfWave", 64, 48, 15.0, 15.0, 10e9, 0.09, 61, 73, Route::kSpectral},
        Case{"SpectralCoarse", 40, 33, 36.0, 20.0, 10e9, 0.1, 61, 73, Route::kSpectral},
        // Steps of 1.7 wavelengths: beyond the spectrum's 1.6.
        Case{"InterpolatedCoarsest", 40, 30, 51.0, 51.0, 10e9, 0.1, 61, 73, Route::kInterpolated},
        Case{"SpectralCut", 64, 30, 10.0, 10.0, 10e9, 0.05, 1601, 1, Route::kSpectral},
        Case{"InterpolatedLongRows", 201, 12, 10.0, 10.0, 10e9, 0.1, 81, 91, Route::kInterpolated},
        // Odd counts, negative and unequal steps, a large aperture far off
        // the origin (coordinates up to 1.9 m, their roundings to single
        // precision a few 1e-8 m), and steps of nearly 0.4 wavelengths.
        Case{"SpectralOddNegative", 33, 17, -4.0, 7.0, 12e9, 0.04, 45, 37, Route::kSpectral},
        Case{"SpectralLargeAperture", 181, 101, 10.0, 12.0, 9e9, 0.1, 61, 71, Route::kSpectral},
        Case{"SpectralWidestSteps", 40, 24, 11.9, 11.9, 10e9, 0.05, 81, 91, Route::kSpectral}),
    [](const ::testing::TestParamInfo<Case> &info) { return info.param.name; });

// Coordinates that are not a rounded regular grid get every factor from a
// sine and a cosine; the result is the same sum. On a grid large enough for
// the spectrum they lie too far from a regular grid for it (more than
// 1e-4 / k), and the plan sums them.
TEST(ApertureIntegration, IrregularCoordinates) {
  for (const int count : {11, 40}) {
    Aperture a = makeAperture(count, count - 3, 5.0, 5.0, 3);
    for (std::size_t ix = 0; ix < a.x.size(); ++ix)
      a.x[ix] += 0.0007f * static_cast<float>(ix * ix % 5);
    const Directions d = mapDirections(13, 9);
    const FarField fast = fastResult(a, d, 9e9, 0.04);
    EXPECT_NE(fast.route, Route::kSpectral) << count;
    EXPECT_LT(disagreementOf(literalResult(a, d, 9e9, 0.04), fast), 1e-12) << count;
  }
}

// The cut takes any frequency and spacing: zero gives fields that are exactly
// zero, through the interpolated row sums as well.
TEST(ApertureIntegration, ZeroFrequencyOrSpacingGiveExactZeros) {
  const Directions d = mapDirections(401, 1);
  for (const bool zeroSpacing : {false, true}) {
    Aperture a = makeAperture(40, 30, zeroSpacing ? 0.0 : 5.0, 5.0, 2);
    const double frequency = zeroSpacing ? 10e9 : 0.0;
    const FarField literal = literalResult(a, d, frequency, 0.05);
    const FarField fast = fastResult(a, d, frequency, 0.05);
    EXPECT_TRUE(fast.interpolated()) << zeroSpacing;
    for (std::size_t k = 0; k < fast.component1.size(); ++k) {
      EXPECT_EQ(std::abs(literal.component1[k]), 0.0) << k;
      EXPECT_EQ(std::abs(fast.component1[k]), 0.0) << k;
      EXPECT_EQ(std::abs(fast.component2[k]), 0.0) << k;
    }
  }
}

// A sample that is not a number spoils every direction, as in the literal sum.
TEST(ApertureIntegration, NotANumberSampleReachesEveryDirection) {
  // A small map sums directly, a long cut on few rows interpolates, a map
  // of a larger grid takes the spectrum.
  struct Spoilt {
    Route route;
    int countX, countY, thetaCount, phiCount;
  };
  for (const Spoilt &c :
       {Spoilt{Route::kDirect, 8, 6, 9, 7}, Spoilt{Route::kInterpolated, 40, 12, 801, 1},
        Spoilt{Route::kSpectral, 40, 30, 21, 23}}) {
    Aperture a = makeAperture(c.countX, c.countY, 5.0, 5.0, 5);
    a.field2[17] = Complex(std::numeric_limits<double>::quiet_NaN(), 0.0);
    const Directions d = mapDirections(c.thetaCount, c.phiCount);
    const FarField literal = literalResult(a, d, 10e9, 0.05);
    const FarField fast = fastResult(a, d, 10e9, 0.05);
    EXPECT_EQ(fast.route, c.route);
    for (std::size_t k = 0; k < fast.component1.size(); ++k) {
      EXPECT_TRUE(std::isnan(literal.component1[k].real())) << k;
      EXPECT_TRUE(std::isnan(fast.component1[k].real())) << k;
      EXPECT_TRUE(std::isnan(fast.component2[k].imag())) << k;
    }
  }
}

// Each direction is computed on its own lanes, so neither the thread count
// nor the directions beside it change a bit: a cut at a map's phi sample is
// that map's column, with the row sums formed directly or interpolated.
struct NeighbourCase {
  std::string name;
  int countX, countY, thetaCount, phiCount;
  Route route;
};

class IndependentOfThreadsAndNeighbours : public ::testing::TestWithParam<NeighbourCase> {};

TEST_P(IndependentOfThreadsAndNeighbours, BitForBit) {
  const NeighbourCase &c = GetParam();
  const Aperture a = makeAperture(c.countX, c.countY, 5.0, 6.0, 11);
  const Directions map = mapDirections(c.thetaCount, c.phiCount);
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  const FarField one = fastResult(a, map, 11e9, 0.05);
  for (const int team : {4, 15}) {
    omp_set_num_threads(team);
    EXPECT_TRUE(bitIdentical(one, fastResult(a, map, 11e9, 0.05))) << team;
  }
  omp_set_num_threads(threads);

  const std::size_t j = 13;
  Directions cut{map.theta, {map.phi[j]}};
  const FarField column = fastResult(a, cut, 11e9, 0.05);
  EXPECT_EQ(one.route, c.route);
  EXPECT_EQ(column.route, c.route);
  for (std::size_t i = 0; i < map.theta.size(); ++i) {
    const std::size_t d = i * map.phi.size() + j;
    EXPECT_EQ(std::memcmp(&column.component1[i], &one.component1[d], sizeof(Complex)), 0);
    EXPECT_EQ(std::memcmp(&column.component2[i], &one.component2[d], sizeof(Complex)), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    RowSums, IndependentOfThreadsAndNeighbours,
    ::testing::Values(NeighbourCase{"Direct", 17, 14, 23, 19, Route::kDirect},
                      NeighbourCase{"Interpolated", 48, 12, 801, 19, Route::kInterpolated},
                      NeighbourCase{"Spectral", 48, 40, 801, 19, Route::kSpectral}),
    [](const ::testing::TestParamInfo<NeighbourCase> &info) { return info.param.name; });

// A spectrum whose work storage would exceed the caller's bound is not
// laid out (the plan then sums), and reserves nothing.
TEST(ApertureIntegration, SpectrumOnlyWithinItsMemoryBound) {
  const Aperture a = makeAperture(64, 48, 15.0, 15.0, 4);
  const double k = 10e9 * 6.283185307179586 / 3e8;
  const tavrel::srm::NonuniformFftSum unbounded(64, 48, a.x.data(), a.y.data(), 1, k, 2, true);
  EXPECT_TRUE(unbounded.used());
  const tavrel::srm::NonuniformFftSum bounded(64, 48, a.x.data(), a.y.data(), 1, k, 2, true, 1e5);
  EXPECT_FALSE(bounded.used());
  EXPECT_TRUE(bounded.allocated());
}

// The sums along a column of directions from scratch storage that starts
// at any double (a thread's share of a work array does), against the sums
// one direction at a time.
TEST(ApertureIntegration, SumsAlongYFromScratchAtAnyDouble) {
  const Aperture a = makeAperture(40, 36, 4.5, 4.5, 6);
  const double k = 10e9 * 6.283185307179586 / 3e8;
  tavrel::srm::NonuniformFftSum sum(40, 36, a.x.data(), a.y.data(), 1, k, 1);
  ASSERT_TRUE(sum.used());
  ASSERT_TRUE(sum.allocated());
  sum.build(a.field1.data(), a.field2.data(), 1);
  const double kx = 0.31 * k;
  std::vector<double> ky;
  for (int i = 0; i < 7; ++i)
    ky.push_back((-0.9 + 0.27 * i) * k);
  std::vector<Complex> expected1(ky.size()), expected2(ky.size());
  double scale = 0.0;
  for (std::size_t i = 0; i < ky.size(); ++i) {
    sum.sums(kx, ky[i], &expected1[i], &expected2[i]);
    scale = std::fmax(scale, std::fmax(std::abs(expected1[i]), std::abs(expected2[i])));
  }
  for (std::size_t shift = 0; shift < 4; ++shift) {
    SCOPED_TRACE("scratch " + std::to_string(shift) + " doubles past a 32-byte boundary");
    std::vector<double> storage(sum.lineScratchDoubles() + 8);
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(storage.data());
    const std::size_t toBoundary = ((32 - address % 32) % 32) / sizeof(double);
    std::vector<Complex> sum1(ky.size()), sum2(ky.size());
    sum.sumsAlongY(kx, ky.size(), ky.data(), sum1.data(), sum2.data(),
                   storage.data() + toBoundary + shift);
    for (std::size_t i = 0; i < ky.size(); ++i) {
      EXPECT_LE(std::abs(sum1[i] - expected1[i]), 1e-12 * scale) << i;
      EXPECT_LE(std::abs(sum2[i] - expected2[i]), 1e-12 * scale) << i;
    }
  }
}

TEST(ApertureIntegration, NoDirectionsWritesNothing) {
  const Aperture a = makeAperture(4, 4, 5.0, 5.0, 1);
  ApertureWork work(4, 4, 0, 1, 0.0075, 10e9);
  ASSERT_TRUE(work.allocated());
  Complex untouched(-1.0, -2.0);
  const float theta = 0.1f, phi = 0.2f;
  ApertureIntegration(a.field1.data(), a.field2.data(), a.x.data(), 4, a.y.data(), 4, &theta, &phi,
                      0, 1, &untouched, &untouched, 10e9, 0.05, work);
  EXPECT_EQ(untouched, Complex(-1.0, -2.0));
}

} // namespace
