/*
 * Checks the reconstruction of sources from a measured field by the iterative least-squares solver
 * (CGLS): first its stopping rule alone, then whole solves. The solves use a small diagonal
 * operator whose answer is known by hand, in place of the real kernel. Session arrays and work
 * arrays start with garbage, so a solver that fails to initialise something gives a wrong result.
 * Each solve returns its iteration count and leaves the sources in the session.
 */
#include "srm/source_reconstruction.h"
#include "srm_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using tavrel::Complex;
using tavrel::FieldVector;
using tavrel::SourceVector;
using tavrel::srm::cglsShouldStop;
using tavrel::srm::CglsVectors;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct StopCase {
  const char *name;
  // Counts from zero, so 2 is the third iteration.
  int i;
  // The error after this iteration and after the one before it.
  double eps, previousEps;
  bool stop;
};

class StoppingRule : public ::testing::TestWithParam<StopCase> {};

TEST_P(StoppingRule, Decides) {
  const StopCase c = GetParam();
  EXPECT_EQ(cglsShouldStop(c.i, c.eps, c.previousEps), c.stop);
}

// The rule stops at eps of 0.1 or less, at index 9999, or from index 2 on when eps falls by less
// than about 0.01 or grows. The value 0.10000000000000002 is the next double above 0.1. A NaN eps
// must stop the loop, but a NaN previous value must not, so the direction in which each comparison
// is written matters.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoppingRule,
    ::testing::Values(StopCase{"TargetReachedAtFirstIteration", 0, 0.1, 0.0, true},
                      StopCase{"JustAboveTargetAtFirstIteration", 0, 0.10000000000000002, 0.0,
                               false},
                      StopCase{"NoStagnationTestAtSecondIteration", 1, 50.0, 50.0, false},
                      StopCase{"GrowthAtSecondIterationGoesOn", 1, 51.0, 50.0, false},
                      StopCase{"TargetAtSecondIteration", 1, 0.05, 50.0, true},
                      StopCase{"EqualFromThirdIteration", 2, 50.0, 50.0, true},
                      StopCase{"GrowthFromThirdIteration", 2, 50.5, 50.0, true},
                      StopCase{"SmallFallFromThirdIteration", 2, 50.0 - 0.0078125, 50.0, true},
                      StopCase{"FallOfAlmostTheLimit", 5, 40.0 - 0.00999, 40.0, true},
                      StopCase{"FallSlightlyAboveTheLimit", 5, 40.0 - 0.0101, 40.0, false},
                      StopCase{"LargeFall", 7, 20.0, 30.0, false},
                      StopCase{"LastIteration", 9999, 20.0, 30.0, true},
                      StopCase{"BeforeTheLastIteration", 9998, 20.0, 30.0, false},
                      StopCase{"NotANumberAtFirstIteration", 0, kNaN, 0.0, true},
                      StopCase{"NotANumberAtSecondIteration", 1, kNaN, 50.0, true},
                      StopCase{"NotANumberPreviousDoesNotStop", 3, 20.0, kNaN, false}),
    [](const auto &info) { return std::string(info.param.name); });

// A diagonal operator: (A v)_x[n] = a[n] v_2[n], (A v)_y[n] = c[n] v_1[n],
// the pattern of the real kernel on a single pair.
class DiagonalOperator : public tavrel::FieldOperator {
public:
  // Both vectors need the same length, because the loops take their count from a_ alone.
  DiagonalOperator(std::vector<Complex> a, std::vector<Complex> c)
      : a_(std::move(a)), c_(std::move(c)) {}

  // Adds to the output instead of assigning it, so the caller has to clear the arrays first or
  // garbage enters the result.
  void applyForward(SourceVector v, FieldVector forward) override {
    for (std::size_t n = 0; n < a_.size(); ++n) {
      forward.x[n] += a_[n] * v.component2[n];
      forward.y[n] += c_[n] * v.component1[n];
    }
  }
  // The conjugate transpose of the forward pass: a_ links x with component 2 and c_ links y with
  // component 1, now in the other direction. A missing conjugate would break the solver's
  // convergence for complex entries.
  void applyAdjoint(FieldVector w, SourceVector adjoint) override {
    for (std::size_t m = 0; m < a_.size(); ++m) {
      adjoint.component1[m] += std::conj(c_[m]) * w.y[m];
      adjoint.component2[m] += std::conj(a_[m]) * w.x[m];
    }
  }

private:
  std::vector<Complex> a_, c_;
};

// A session of N cells whose source arrays hold garbage, and the solver's
// work arrays, also garbage. (The solver itself: tests/kernels/cgls_test.)
class SolverFixture : public ::testing::Test {
protected:
  static constexpr std::size_t kCount = 4;

  void SetUp() override {
    // A 2 x 2 grid, which gives the session the kCount = 4 cells that the loops below fill.
    ASSERT_EQ(tavrelSetSessionInfo(session.handle(), 2, 2, 10.0f, 10.0f, 30.0f), 0);
    for (std::size_t j = 0; j < kCount; ++j) {
      session.session().sourceX[j] = Complex(srmtest::kSentinel, 1.0);
      session.session().sourceY[j] = Complex(srmtest::kSentinel, 1.0);
    }
    // Nonzero values in the work arrays show whether the solver clears what it accumulates into.
    for (auto &a : work)
      a.assign(kCount, Complex(-3.0, 3.0));
    b[0].resize(kCount);
    b[1].resize(kCount);
    for (std::size_t j = 0; j < kCount; ++j) {
      b[0][j] = Complex(0.5 + j, -0.25 * j);
      b[1][j] = Complex(-1.0, 0.75 + j);
    }
  }

  int solve(tavrel::FieldOperator &op) {
    // Ten arrays form five vector pairs. The first pair is the solution x, which
    // expectSessionHoldsX reads back.
    const CglsVectors v{{work[0].data(), work[1].data()},
                        {work[2].data(), work[3].data()},
                        {work[4].data(), work[5].data()},
                        {work[6].data(), work[7].data()},
                        {work[8].data(), work[9].data()}};
    return tavrel::srm::reconstructSources(op, FieldVector{b[0].data(), b[1].data()}, kCount, v,
                                           session.session());
  }

  // The session's sources equal the solver's x bit for bit: the tangents
  // are x and y.
  void expectSessionHoldsX() const {
    // A bit comparison also works when the solution is NaN, where == would fail.
    EXPECT_TRUE(srmtest::sameBits(session.session().sourceX, work[0].data(), kCount));
    EXPECT_TRUE(srmtest::sameBits(session.session().sourceY, work[1].data(), kCount));
  }

  srmtest::OpenSession session;
  std::vector<Complex> work[10];
  std::vector<Complex> b[2];
};

TEST_F(SolverFixture, OneSingularValueIsSolvedInOneIteration) {
  // Here A*A is |a|^2 = 5 times the identity, so the first search direction already points at the
  // solution and a step of 1/5 reaches it.
  const Complex a(2.0, 1.0);
  DiagonalOperator op(std::vector<Complex>(kCount, a), std::vector<Complex>(kCount, -a));
  EXPECT_EQ(solve(op), 1);
  for (std::size_t j = 0; j < kCount; ++j) {
    // The x field depends on component 2, so b[0] determines sourceY and b[1] determines sourceX.
    EXPECT_LT(std::abs(session.session().sourceY[j] - b[0][j] / a), 1e-14) << j;
    EXPECT_LT(std::abs(session.session().sourceX[j] - b[1][j] / -a), 1e-14) << j;
  }
  expectSessionHoldsX();
}

TEST_F(SolverFixture, ZeroFieldGivesZeroSources) {
  for (auto &c : b)
    c.assign(kCount, Complex(0.0, 0.0));
  DiagonalOperator op(std::vector<Complex>(kCount, 1.0), std::vector<Complex>(kCount, 1.0));
  // No iteration is counted, but the garbage in the session must still be replaced by zeros.
  EXPECT_EQ(solve(op), 0);
  for (std::size_t j = 0; j < kCount; ++j) {
    EXPECT_EQ(session.session().sourceX[j], Complex(0.0, 0.0));
    EXPECT_EQ(session.session().sourceY[j], Complex(0.0, 0.0));
  }
}

TEST_F(SolverFixture, NotANumberInTheFieldStopsAfterOneIteration) {
  b[1][2] = Complex(kNaN, 0.0);
  DiagonalOperator op(std::vector<Complex>(kCount, 1.0), std::vector<Complex>(kCount, 1.0));
  EXPECT_EQ(solve(op), 1);
  // The NaN was put at cell 2, yet cell 0 has it too: the step length is formed from sums over all
  // cells, so one bad value reaches the whole solution.
  EXPECT_TRUE(std::isnan(session.session().sourceX[0].real()));
  expectSessionHoldsX();
}

} // namespace
