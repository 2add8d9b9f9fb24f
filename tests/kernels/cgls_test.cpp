// The shared CGLS solver on small operators whose solutions are known: its
// passes, its stop reasons and its options.
#include "kernels/cgls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using tavrel::CglsOptions;
using tavrel::CglsResult;
using tavrel::CglsStop;
using tavrel::CglsVectors;
using tavrel::Complex;
using tavrel::FieldVector;
using tavrel::SourceVector;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A diagonal operator: (A v)_x[n] = a[n] v_2[n], (A v)_y[n] = c[n] v_1[n].
// It counts its passes.
class DiagonalOperator : public tavrel::FieldOperator {
public:
  DiagonalOperator(std::vector<Complex> a, std::vector<Complex> c)
      : a_(std::move(a)), c_(std::move(c)) {}
  // Adds to the output instead of overwriting it, so the solver must clear the field vectors
  // before each pass. Component 2 feeds x and component 1 feeds y; the crossing makes a solver
  // that mixes up its components fail.
  void applyForward(SourceVector v, FieldVector forward) override {
    ++forwardPasses;
    for (std::size_t n = 0; n < a_.size(); ++n) {
      forward.x[n] += a_[n] * v.component2[n];
      forward.y[n] += c_[n] * v.component1[n];
    }
  }
  // Conjugate transpose of applyForward: the coefficients are conjugated and the crossing is
  // undone, y going back to component 1 and x to component 2. CGLS relies on this exact pairing,
  // so a change to one pass needs the matching change in the other.
  void applyAdjoint(FieldVector w, SourceVector adjoint) override {
    ++adjointPasses;
    for (std::size_t m = 0; m < a_.size(); ++m) {
      adjoint.component1[m] += std::conj(c_[m]) * w.y[m];
      adjoint.component2[m] += std::conj(a_[m]) * w.x[m];
    }
  }
  int forwardPasses = 0, adjointPasses = 0;

private:
  std::vector<Complex> a_, c_;
};

// Work vectors full of garbage, a measured field, and the solve.
struct Problem {
  static constexpr std::size_t kCount = 4;
  std::vector<Complex> work[10];
  std::vector<Complex> b[2];
  // The garbage shows whether the solver initialises its own work vectors. The measured field
  // differs from entry to entry; for j = 2 it is 2.5 - 0.5i in x and -1 + 2.75i in y.
  Problem() {
    for (auto &a : work)
      a.assign(kCount, Complex(-3.0, 3.0));
    for (std::size_t j = 0; j < kCount; ++j) {
      b[0].emplace_back(0.5 + j, -0.25 * j);
      b[1].emplace_back(-1.0, 0.75 + j);
    }
  }
  // The ten work arrays go in as five pairs. The first pair receives the solution, which x1 and x2
  // read, so they mean something only after solve has run. Field and source vectors both have
  // kCount entries.
  CglsResult solve(tavrel::FieldOperator &op, const CglsOptions &options = {}) {
    const CglsVectors v{{work[0].data(), work[1].data()},
                        {work[2].data(), work[3].data()},
                        {work[4].data(), work[5].data()},
                        {work[6].data(), work[7].data()},
                        {work[8].data(), work[9].data()}};
    return tavrel::solveCgls(op, FieldVector{b[0].data(), b[1].data()}, kCount, kCount, v, options);
  }
  Complex x1(std::size_t j) const { return work[0][j]; }
  Complex x2(std::size_t j) const { return work[1][j]; }
};

// One forward and one adjoint product per iteration, and the adjoint of
// the measured field before the first.
TEST(Cgls, OneSingularValueIsSolvedInOneIteration) {
  Problem p;
  // The coefficients a and -a both have modulus sqrt(5), so the adjoint times the operator is 5
  // times the identity. The first search direction then points straight at the solution and one
  // step reaches it.
  const Complex a(2.0, 1.0);
  DiagonalOperator op(std::vector<Complex>(Problem::kCount, a),
                      std::vector<Complex>(Problem::kCount, -a));
  const CglsResult r = p.solve(op);
  EXPECT_EQ(r.iterations, 1);
  EXPECT_EQ(r.stop, CglsStop::kConverged);
  EXPECT_LT(r.residual, 1e-12);
  EXPECT_EQ(op.forwardPasses, 1);
  EXPECT_EQ(op.adjointPasses, 2);
  for (std::size_t j = 0; j < Problem::kCount; ++j) {
    EXPECT_LT(std::abs(p.x2(j) - p.b[0][j] / a), 1e-14) << j;
    EXPECT_LT(std::abs(p.x1(j) - p.b[1][j] / -a), 1e-14) << j;
  }
}

TEST(Cgls, TwoSingularValuesNeedTwoIterations) {
  Problem p;
  // The moduli are only 1 and 3. In exact arithmetic CGLS needs at most one iteration per distinct
  // singular value, hence two here although there are eight unknowns.
  DiagonalOperator op({1.0, 1.0, 3.0, 3.0}, {3.0, 1.0, 3.0, 1.0});
  const CglsResult r = p.solve(op);
  EXPECT_EQ(r.iterations, 2);
  EXPECT_EQ(r.stop, CglsStop::kConverged);
  const double a[] = {1, 1, 3, 3};
  for (std::size_t j = 0; j < Problem::kCount; ++j)
    EXPECT_LT(std::abs(p.x2(j) * a[j] - p.b[0][j]), 1e-12);
}

// With b = 0 the first adjoint product is zero, so there is no direction to search and no forward
// pass is made. The sources must still read zero, which shows that the solver cleared the -3 + 3i
// they started with.
TEST(Cgls, ZeroFieldStopsBeforeAnyUpdate) {
  Problem p;
  for (auto &c : p.b)
    c.assign(Problem::kCount, Complex(0.0, 0.0));
  DiagonalOperator op(std::vector<Complex>(Problem::kCount, 1.0),
                      std::vector<Complex>(Problem::kCount, 1.0));
  const CglsResult r = p.solve(op);
  EXPECT_EQ(r.iterations, 0);
  EXPECT_EQ(r.stop, CglsStop::kZeroGradient);
  EXPECT_EQ(op.forwardPasses, 0);
  for (std::size_t j = 0; j < Problem::kCount; ++j)
    EXPECT_EQ(p.x1(j), Complex(0.0, 0.0));
}

TEST(Cgls, NotANumberInTheFieldStopsAfterOneIteration) {
  Problem p;
  // One bad entry in y is enough. The step length comes from norms over the whole vectors, so the
  // NaN reaches x1(0) too, although the diagonal operator never couples entries 0 and 2.
  p.b[1][2] = Complex(kNaN, 0.0);
  DiagonalOperator op(std::vector<Complex>(Problem::kCount, 1.0),
                      std::vector<Complex>(Problem::kCount, 1.0));
  const CglsResult r = p.solve(op);
  EXPECT_EQ(r.iterations, 1);
  EXPECT_EQ(r.stop, CglsStop::kNotANumber);
  EXPECT_TRUE(std::isnan(p.x1(0).real()));
}

// Options on a problem of four distinct singular values, which needs four
// iterations to converge: each limit, and the residual record.
struct OptionCase {
  // The first four fields are the case's name and the limits given to the solver; the last two are
  // the iteration count and stop reason expected from them.
  std::string name;
  int maximumIterations;
  double residualTarget, stagnationLimit;
  int iterations;
  CglsStop stop;
};

class CglsOptionsTable : public ::testing::TestWithParam<OptionCase> {};

// Progress callback that appends to the vector passed as context. Comparing the vector's size with
// the iteration number before the append proves that calls come once per iteration, in order,
// counted from 0.
void recordResidual(void *context, int iteration, double residual, SourceVector x) {
  auto *seen = static_cast<std::vector<double> *>(context);
  EXPECT_EQ(static_cast<int>(seen->size()), iteration);
  EXPECT_TRUE(std::isfinite(x.component1[0].real()));
  seen->push_back(residual);
}

TEST_P(CglsOptionsTable, StopsWhereAsked) {
  const OptionCase &c = GetParam();
  Problem p;
  DiagonalOperator op({1.0, 2.0, 4.0, 8.0}, {1.0, 2.0, 4.0, 8.0});
  CglsOptions options;
  options.maximumIterations = c.maximumIterations;
  options.residualTarget = c.residualTarget;
  options.stagnationLimit = c.stagnationLimit;
  // The history needs one slot for each permitted iteration, so its length follows
  // maximumIterations. The solver gets only a raw pointer and no length.
  std::vector<double> history(static_cast<std::size_t>(c.maximumIterations), -1.0);
  std::vector<double> seen;
  options.residualHistory = history.data();
  options.progress = recordResidual;
  options.progressContext = &seen;
  const CglsResult r = p.solve(op, options);
  EXPECT_EQ(r.iterations, c.iterations);
  EXPECT_EQ(r.stop, c.stop) << tavrel::cglsStopName(r.stop);
  // This must be an ASSERT: the lines below index seen up to c.iterations and call back(), which
  // is undefined on an empty vector.
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(c.iterations));
  for (int i = 0; i < c.iterations; ++i)
    EXPECT_EQ(history[i], seen[i]);
  EXPECT_EQ(r.residual, seen.back());
  // The residual must fall strictly from one iteration to the next, not merely stay level.
  for (int i = 1; i < c.iterations; ++i)
    EXPECT_LT(seen[i], seen[i - 1]);
}

// The operator's moduli 1, 2, 4 and 8 set the full run at four iterations, and the other rows cut
// it short: a cap of 2 ends it at two, and a target of 60 is already met after the first. A target
// of 0.0 keeps convergence from ending the stagnation case first.
INSTANTIATE_TEST_SUITE_P(
    Limits, CglsOptionsTable,
    ::testing::Values(OptionCase{"Defaults", 10000, 0.1, 0.01, 4, CglsStop::kConverged},
                      OptionCase{"IterationCap", 2, 0.1, 0.01, 2, CglsStop::kIterationCap},
                      OptionCase{"LooseTarget", 100, 60.0, 0.01, 1, CglsStop::kConverged},
                      // Any fall counts as stagnation from the third iteration on.
                      OptionCase{"StagnationAtOnce", 100, 0.0, 1000.0, 3, CglsStop::kStagnated}),
    [](const ::testing::TestParamInfo<OptionCase> &info) { return info.param.name; });

TEST(Cgls, EveryStopReasonHasAName) {
  for (const CglsStop s : {CglsStop::kConverged, CglsStop::kStagnated, CglsStop::kIterationCap,
                           CglsStop::kNotANumber, CglsStop::kZeroGradient})
    EXPECT_GT(std::string(tavrel::cglsStopName(s)).size(), 3u);
}

// The vector passes run on the solver's threads; the norms are summed in
// parts fixed by the vector length, so the sources and every residual come
// out the same, bit for bit, for any thread count. Long enough vectors
// (20000 entries) that several threads do take part, and a spread of
// singular values that needs many iterations.
TEST(Cgls, ResultsDoNotDependOnTheThreadCount) {
  constexpr std::size_t kLong = 20000;
  std::vector<Complex> a(kLong), c(kLong), b1(kLong), b2(kLong);
  // Smooth coefficients spread the singular values. At n = 10000, t is 0.5, so the real part of a
  // is 0.2 + 3 * 0.25 = 0.95 and c is about 0.2 - 0.15i.
  for (std::size_t n = 0; n < kLong; ++n) {
    const double t = static_cast<double>(n) / kLong;
    a[n] = Complex(0.2 + 3.0 * t * t, 0.1 * std::sin(7.0 * t));
    c[n] = Complex(1.0 + std::cos(5.0 * t), -0.3 * t);
    b1[n] = Complex(std::sin(13.0 * t), 0.5 - t);
    b2[n] = Complex(t * t - 0.25, std::cos(3.0 * t));
  }
  struct Run {
    std::vector<Complex> x1, x2;
    std::vector<double> residuals;
    CglsResult result;
  };
  // Each run starts from fresh work vectors full of NaN. An entry read before it is written would
  // carry NaN into the result, and NaN never compares equal to itself.
  auto solve = [&](int threads) {
    std::vector<Complex> work[10];
    for (auto &w : work)
      w.assign(kLong, Complex(kNaN, kNaN));
    Run run;
    // The record has as many slots as the iteration cap and starts at -1. It is later compared as
    // a whole, so slots after the last iteration count as well.
    run.residuals.assign(40, -1.0);
    CglsOptions options;
    options.maximumIterations = 40;
    options.residualTarget = 1e-9;
    options.stagnationLimit = -1.0;
    options.residualHistory = run.residuals.data();
    options.threads = threads;
    DiagonalOperator op(a, c);
    const CglsVectors v{{work[0].data(), work[1].data()},
                        {work[2].data(), work[3].data()},
                        {work[4].data(), work[5].data()},
                        {work[6].data(), work[7].data()},
                        {work[8].data(), work[9].data()}};
    run.result = tavrel::solveCgls(op, FieldVector{b1.data(), b2.data()}, kLong, kLong, v, options);
    run.x1 = work[0];
    run.x2 = work[1];
    return run;
  };
  const Run one = solve(1);
  // Guards the comparison: a solve that stopped almost at once would agree for any thread count
  // and prove little.
  ASSERT_GT(one.result.iterations, 5);
  for (int threads : {2, 3, 4, 7}) {
    const Run many = solve(threads);
    EXPECT_EQ(many.result.iterations, one.result.iterations) << threads;
    EXPECT_EQ(many.residuals, one.residuals) << threads;
    // ASSERT ends the test at the first differing entry; EXPECT could print up to 40000 failures
    // for one thread count.
    for (std::size_t n = 0; n < kLong; ++n) {
      ASSERT_EQ(many.x1[n], one.x1[n]) << threads << " " << n;
      ASSERT_EQ(many.x2[n], one.x2[n]) << threads << " " << n;
    }
  }
}

} // namespace
