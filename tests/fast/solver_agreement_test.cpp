// The reconstruction run with the convolution operator against the same
// run with the pair-by-pair operator: the same stopping iteration and the
// same sources to far below the precision of the data.
#include "kernels/convolution_field_operator.h"
#include "literal_field_operator.h"
#include "scan_fixture.h"
#include "srm/source_reconstruction.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using fasttest::Pair;
using fasttest::ScanFixture;
using tavrel::Complex;
using tavrel::ConvolutionFieldOperator;
using tavrel::FieldOperator;
using tavrel::srm::CglsVectors;
using tavrel::srm::LiteralFieldOperator;

struct Reconstruction {
  int iterations;
  Pair sources; // sourceX, sourceY as the session receives them
};

Reconstruction reconstructWith(FieldOperator &op, const ScanFixture &fixture, Pair measured) {
  const std::size_t n = fixture.n;
  std::vector<Pair> arrays(5, Pair(n));
  const CglsVectors vectors{arrays[0].source(), arrays[1].source(), arrays[2].source(),
                            arrays[3].field(), arrays[4].field()};
  Reconstruction result{0, Pair(n)};
  tavrel::Session session;
  session.sourceX = result.sources.first.data();
  session.sourceY = result.sources.second.data();
  result.iterations = tavrel::srm::reconstructSources(op, measured.field(), n, vectors, session);
  return result;
}

// A measured field of the kind a scan gives: a tapered aperture with a
// phase tilt, x-polarised with a weaker, shifted y part.
Pair taperedField(int countX, int countY) {
  Pair field(static_cast<std::size_t>(countX) * countY);
  for (int iy = 0; iy < countY; ++iy)
    for (int ix = 0; ix < countX; ++ix) {
      const double u = (ix + 0.5) / countX - 0.5;
      const double v = (iy + 0.5) / countY - 0.5;
      const double amplitude = std::cos(2.5 * u) * std::cos(2.5 * v);
      const double phase = 0.7 * u - 0.4 * v;
      const std::size_t j = static_cast<std::size_t>(iy) * countX + ix;
      field.first[j] = std::polar(amplitude, phase);
      field.second[j] = std::polar(0.3 * amplitude, phase + 1.1);
    }
  return field;
}

// The field that smooth sources produce through the operator itself, which
// the reconstruction can match closely.
Pair radiatedField(const ScanFixture &fixture) {
  const std::size_t n = fixture.n;
  Pair sources(n), field(n);
  for (std::size_t j = 0; j < n; ++j) {
    const double x = fixture.scanX[j], y = fixture.scanY[j];
    sources.first[j] = std::polar(1.0 / (1.0 + 400.0 * (x * x + y * y)), 30.0 * x);
    sources.second[j] = std::polar(0.5, -20.0 * y);
  }
  LiteralFieldOperator literal(fixture.geometry);
  literal.applyForwardAndAdjoint(sources.source(), field.field(), field.field(), Pair(n).source());
  return field;
}

// The same field with every sample of its x component moved by a few units
// in the last place: how far the plain reconstruction itself moves under
// rounding.
Pair perturbed(Pair field) {
  for (std::size_t j = 0; j < field.first.size(); ++j)
    field.first[j] *= 1.0 + 1e-15 * (static_cast<double>(j * 7919 % 13) - 6.0);
  return field;
}

struct Case {
  std::string name;
  int countX, countY;
  float step, scanDistance; // mm
  float frequency;          // Hz
  bool radiated;            // the field of sources, else a tapered aperture
};

// Scans whose reconstruction is stable under rounding, as the test first
// checks: there the fast operator must give the plain result.
class SolverAgreement : public ::testing::TestWithParam<Case> {};

TEST_P(SolverAgreement, SameStopAndSources) {
  const Case &c = GetParam();
  ScanFixture fixture(c.countX, c.countY, c.step, c.step, c.scanDistance, c.frequency);
  const Pair measured = c.radiated ? radiatedField(fixture) : taperedField(c.countX, c.countY);

  LiteralFieldOperator literal(fixture.geometry);
  // The thread count of the map.
  ConvolutionFieldOperator fast(fixture.geometry.countX, fixture.geometry.countY, true, 4);
  ASSERT_TRUE(fast.allocated());
  ASSERT_TRUE(fast.setGrid(fixture.grid()));
  const Reconstruction expected = reconstructWith(literal, fixture, measured);
  const Reconstruction nearby = reconstructWith(literal, fixture, perturbed(measured));
  ASSERT_EQ(nearby.iterations, expected.iterations);
  ASSERT_LT(fasttest::relativeDifference(nearby.sources, expected.sources), 1e-10);

  const Reconstruction actual = reconstructWith(fast, fixture, measured);
  EXPECT_EQ(actual.iterations, expected.iterations);
  const double difference = fasttest::relativeDifference(actual.sources, expected.sources);
  EXPECT_LT(difference, 1e-8);
  char figures[80];
  std::snprintf(figures, sizeof figures, "%d iterations, sources %.2e", expected.iterations,
                difference);
  RecordProperty("agreement", figures);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, SolverAgreement,
    ::testing::Values(Case{"Tapered16", 16, 16, 15.0f, 60.0f, 10e9f, false},
                      Case{"Tapered10", 10, 10, 20.0f, 50.0f, 10e9f, false},
                      Case{"Tapered16Fine", 16, 16, 10.0f, 50.0f, 10e9f, false},
                      Case{"Radiated12", 12, 12, 10.0f, 20.0f, 6e9f, true},
                      Case{"Radiated20x14", 20, 14, 6.0f, 25.0f, 12e9f, true}),
    [](const ::testing::TestParamInfo<Case> &info) { return info.param.name; });

// The ill-conditioned scan whose stopping iteration once depended on the
// order of the additions stops at 22 iterations from its data and at 20
// from data a few units in the last place away: no evaluation that rounds
// differently can promise the literal stop there, and which neighbouring
// stop it reaches depends on the rounding of the transforms. The fast run
// must stop among the literal run's own stops and near their sources.
TEST(SolverAgreement, IllConditionedScanStaysWithinTheLiteralSpread) {
  ScanFixture fixture(6, 5, 15.0f, 15.0f, 60.0f, 10e9f);
  const Pair measured = taperedField(6, 5);
  LiteralFieldOperator literal(fixture.geometry);
  ConvolutionFieldOperator fast(6, 5, true, 4);
  ASSERT_TRUE(fast.setGrid(fixture.grid()));
  const Reconstruction plain = reconstructWith(literal, fixture, measured);
  const Reconstruction nearby = reconstructWith(literal, fixture, perturbed(measured));
  const Reconstruction actual = reconstructWith(fast, fixture, measured);
  EXPECT_NE(plain.iterations, nearby.iterations);
  const int fewest = std::min(plain.iterations, nearby.iterations);
  const int most = std::max(plain.iterations, nearby.iterations);
  EXPECT_GE(actual.iterations, fewest - 2);
  EXPECT_LE(actual.iterations, most + 2);
  const Reconstruction &closer = std::abs(actual.iterations - plain.iterations) <=
                                         std::abs(actual.iterations - nearby.iterations)
                                     ? plain
                                     : nearby;
  EXPECT_LT(fasttest::relativeDifference(actual.sources, closer.sources), 0.5);
}

} // namespace
