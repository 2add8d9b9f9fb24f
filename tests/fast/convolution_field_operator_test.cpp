// The convolution field operator against the literal pair-by-pair passes.
#include "kernels/convolution_field_operator.h"
#include "literal_field_operator.h"
#include "scan_fixture.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace {

using fasttest::Pair;
using fasttest::randomPair;
using fasttest::relativeDifference;
using fasttest::ScanFixture;
using tavrel::Complex;
using tavrel::ConvolutionFieldOperator;
using tavrel::FieldOperator;
using tavrel::srm::LiteralFieldOperator;

// The outputs of all three passes for the same inputs.
struct PassResults {
  Pair adjoint;            // applyAdjoint(w)
  Pair forward, adjointW;  // applyForwardAndAdjoint(v, w)
  Pair adjointR, adjointS; // applyAdjointPair(r, s)
  explicit PassResults(std::size_t n)
      : adjoint(n), forward(n), adjointW(n), adjointR(n), adjointS(n) {}
};

PassResults runPasses(FieldOperator &op, std::size_t n, Pair v, Pair w, Pair r, Pair s) {
  PassResults out(n);
  op.applyAdjoint(w.field(), out.adjoint.source());
  op.applyForwardAndAdjoint(v.source(), w.field(), out.forward.field(), out.adjointW.source());
  op.applyAdjointPair(r.field(), s.field(), out.adjointR.source(), out.adjointS.source());
  return out;
}

struct Case {
  std::string name;
  int countX, countY;
  float stepX, stepY, scanDistance; // mm
  float frequency;                  // Hz
};

class ConvolutionMatchesLiteral : public ::testing::TestWithParam<Case> {};

TEST_P(ConvolutionMatchesLiteral, EveryPassWithinRounding) {
  const Case &c = GetParam();
  ScanFixture fixture(c.countX, c.countY, c.stepX, c.stepY, c.scanDistance, c.frequency);
  const std::size_t n = fixture.n;
  const Pair v = randomPair(n, 1), w = randomPair(n, 2), r = randomPair(n, 3), s = randomPair(n, 4);

  LiteralFieldOperator literal(fixture.geometry);
  ConvolutionFieldOperator fast(fixture.geometry.countX, fixture.geometry.countY, true, 4);
  ASSERT_TRUE(fast.allocated());
  ASSERT_TRUE(fast.setGrid(fixture.grid()));
  const PassResults expected = runPasses(literal, n, v, w, r, s);
  const PassResults actual = runPasses(fast, n, v, w, r, s);

  EXPECT_LT(relativeDifference(actual.adjoint, expected.adjoint), 1e-10);
  EXPECT_LT(relativeDifference(actual.forward, expected.forward), 1e-10);
  EXPECT_LT(relativeDifference(actual.adjointW, expected.adjointW), 1e-10);
  EXPECT_LT(relativeDifference(actual.adjointR, expected.adjointR), 1e-10);
  EXPECT_LT(relativeDifference(actual.adjointS, expected.adjointS), 1e-10);
  char figures[80];
  std::snprintf(figures, sizeof figures, "forward %.2e adjoint %.2e",
                relativeDifference(actual.forward, expected.forward),
                relativeDifference(actual.adjoint, expected.adjoint));
  RecordProperty("relativeDifference", figures);
}

INSTANTIATE_TEST_SUITE_P(
    Grids, ConvolutionMatchesLiteral,
    ::testing::Values(Case{"Square16At3GHz", 16, 16, 10.0f, 10.0f, 30.0f, 3e9f},
                      Case{"Square16At10GHz", 16, 16, 5.0f, 5.0f, 20.0f, 10e9f},
                      Case{"Odd33x17At3GHz", 33, 17, 12.0f, 9.0f, 40.0f, 3e9f},
                      Case{"Odd33x17At10GHz", 33, 17, 4.0f, 6.0f, 25.0f, 10e9f},
                      Case{"Square64At3GHz", 64, 64, 15.0f, 15.0f, 60.0f, 3e9f},
                      Case{"Square64At10GHz", 64, 64, 5.0f, 5.0f, 30.0f, 10e9f},
                      Case{"NegativeSteps", 12, 9, -7.0f, -5.0f, 35.0f, 8e9f},
                      Case{"BelowTheScan", 10, 14, 6.0f, 6.0f, -40.0f, 6e9f}),
    [](const ::testing::TestParamInfo<Case> &info) { return info.param.name; });

// A value that is not a number in any input component spoils every output
// of that product, as the zero entries of the literal kernel (0 times NaN)
// make it do; the other product of the pass stays finite.
TEST(ConvolutionFieldOperator, NotANumberInputSpoilsItsProduct) {
  ScanFixture fixture(7, 6, 5.0f, 5.0f, 25.0f, 10e9f);
  const std::size_t n = fixture.n;
  ConvolutionFieldOperator fast(7, 6, true, 4);
  ASSERT_TRUE(fast.allocated());
  ASSERT_TRUE(fast.setGrid(fixture.grid()));
  Pair v = randomPair(n, 5), w = randomPair(n, 6);
  v.first[11] = Complex(std::numeric_limits<double>::quiet_NaN(), 0.0);
  Pair forward(n), adjoint(n);
  fast.applyForwardAndAdjoint(v.source(), w.field(), forward.field(), adjoint.source());
  EXPECT_TRUE(fasttest::allNotANumber(forward));
  EXPECT_FALSE(std::isnan(adjoint.first[0].real()));

  LiteralFieldOperator literal(fixture.geometry);
  Pair literalForward(n), literalAdjoint(n);
  literal.applyForwardAndAdjoint(v.source(), w.field(), literalForward.field(),
                                 literalAdjoint.source());
  EXPECT_TRUE(fasttest::allNotANumber(literalForward));
}

// A spacing that is not a number reaches every pair, and every output.
TEST(ConvolutionFieldOperator, NotANumberGeometrySpoilsEveryOutput) {
  ScanFixture fixture(5, 4, std::numeric_limits<float>::quiet_NaN(), 5.0f, 25.0f, 10e9f);
  ConvolutionFieldOperator fast(5, 4, true, 4);
  ASSERT_TRUE(fast.allocated());
  ASSERT_TRUE(fast.setGrid(fixture.grid()));
  const PassResults out =
      runPasses(fast, fixture.n, randomPair(fixture.n, 1), randomPair(fixture.n, 2),
                randomPair(fixture.n, 3), randomPair(fixture.n, 4));
  EXPECT_TRUE(fasttest::allNotANumber(out.adjoint));
  EXPECT_TRUE(fasttest::allNotANumber(out.forward));
  EXPECT_TRUE(fasttest::allNotANumber(out.adjointS));
}

// <A v, w> = <v, A^H w>: the forward product and the adjoint are one
// operator and its conjugate transpose.
TEST(ConvolutionFieldOperator, AdjointIdentity) {
  ScanFixture fixture(19, 11, 5.0f, 7.0f, 30.0f, 12e9f);
  const std::size_t n = fixture.n;
  ConvolutionFieldOperator fast(19, 11, true, 4);
  ASSERT_TRUE(fast.setGrid(fixture.grid()));
  Pair v = randomPair(n, 8), w = randomPair(n, 9), forward(n), adjoint(n);
  fast.applyForwardAndAdjoint(v.source(), w.field(), forward.field(), adjoint.source());
  Complex left(0.0, 0.0), right(0.0, 0.0);
  for (std::size_t j = 0; j < n; ++j) {
    left += std::conj(w.first[j]) * forward.first[j] + std::conj(w.second[j]) * forward.second[j];
    right += std::conj(adjoint.first[j]) * v.first[j] + std::conj(adjoint.second[j]) * v.second[j];
  }
  EXPECT_LT(std::abs(left - right), 1e-12 * std::abs(left));
}

// Each row transform and each column block goes to one thread whole, in
// whatever order the threads take them, so the thread count changes no bit
// (a grid large enough for the operator to use three threads).
TEST(ConvolutionFieldOperator, IndependentOfTheThreadCount) {
  ScanFixture fixture(64, 48, 5.0f, 5.0f, 30.0f, 10e9f);
  const std::size_t n = fixture.n;
  const Pair v = randomPair(n, 1), w = randomPair(n, 2);
  Pair results[2][2] = {{Pair(n), Pair(n)}, {Pair(n), Pair(n)}};
  for (int t = 0; t < 2; ++t) {
    ConvolutionFieldOperator fast(64, 48, true, t == 0 ? 1 : 3);
    ASSERT_TRUE(fast.setGrid(fixture.grid()));
    Pair vv = v, ww = w;
    fast.applyForwardAndAdjoint(vv.source(), ww.field(), results[t][0].field(),
                                results[t][1].source());
  }
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(
        std::memcmp(results[0][k].first.data(), results[1][k].first.data(), n * sizeof(Complex)),
        0);
    EXPECT_EQ(
        std::memcmp(results[0][k].second.data(), results[1][k].second.data(), n * sizeof(Complex)),
        0);
  }
}

// Cells exactly at the feet of their scan points (steps of 2^-6 m, which
// single precision holds exactly) need no offset terms: the operator
// without them matches the literal passes, and the one with them (offsets
// all zero) bit for bit.
TEST(ConvolutionFieldOperator, ExactPositionsNeedNoOffsets) {
  ScanFixture fixture(20, 13, 15.625f, 15.625f, 40.0f, 10e9f);
  const std::size_t n = fixture.n;
  tavrel::ConvolutionGrid exact = fixture.grid();
  for (double e : fixture.offsetX)
    ASSERT_EQ(e, 0.0);
  exact.cellOffsetX = exact.cellOffsetY = nullptr;
  ConvolutionFieldOperator plain(20, 13, false, 4), withOffsets(20, 13, true, 4);
  ASSERT_TRUE(plain.setGrid(exact));
  ASSERT_TRUE(withOffsets.setGrid(fixture.grid()));
  LiteralFieldOperator literal(fixture.geometry);
  const Pair v = randomPair(n, 1), w = randomPair(n, 2), r = randomPair(n, 3), s = randomPair(n, 4);
  const PassResults expected = runPasses(literal, n, v, w, r, s);
  const PassResults actual = runPasses(plain, n, v, w, r, s);
  const PassResults offsetTerms = runPasses(withOffsets, n, v, w, r, s);
  EXPECT_LT(relativeDifference(actual.forward, expected.forward), 1e-10);
  EXPECT_LT(relativeDifference(actual.adjoint, expected.adjoint), 1e-10);
  EXPECT_EQ(std::memcmp(actual.forward.first.data(), offsetTerms.forward.first.data(),
                        n * sizeof(Complex)),
            0);
  EXPECT_EQ(std::memcmp(actual.adjoint.second.data(), offsetTerms.adjoint.second.data(),
                        n * sizeof(Complex)),
            0);
}

// A grid the operator was not made for is refused rather than evaluated
// wrongly: other counts, offsets it has no room for or lacks.
TEST(ConvolutionFieldOperator, RefusesGridsItWasNotMadeFor) {
  ScanFixture fixture(6, 5, 5.0f, 5.0f, 30.0f, 10e9f);
  ConvolutionFieldOperator fast(6, 5, true, 2);
  ASSERT_TRUE(fast.allocated());
  EXPECT_TRUE(fast.setGrid(fixture.grid()));
  ConvolutionFieldOperator otherSize(5, 6, true, 2);
  EXPECT_FALSE(otherSize.setGrid(fixture.grid()));
  tavrel::ConvolutionGrid noOffsets = fixture.grid();
  noOffsets.cellOffsetX = noOffsets.cellOffsetY = nullptr;
  EXPECT_FALSE(fast.setGrid(noOffsets));
  ConvolutionFieldOperator exact(6, 5, false, 2);
  EXPECT_FALSE(exact.setGrid(fixture.grid()));
  EXPECT_TRUE(exact.setGrid(noOffsets));
  tavrel::ConvolutionGrid oneOffset = fixture.grid();
  oneOffset.cellOffsetY = nullptr;
  EXPECT_FALSE(fast.setGrid(oneOffset));
  // A single row has no convolution to make.
  ScanFixture row(6, 1, 5.0f, 5.0f, 30.0f, 10e9f);
  ConvolutionFieldOperator single(6, 1, true, 2);
  EXPECT_FALSE(single.setGrid(row.grid()));
}

} // namespace
