// The shared sum plan on a grid given by origin, steps and counts, at
// arbitrary wave components, against the term-by-term sum in long double.
#include "kernels/planar_sum_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using tavrel::Complex;
using namespace tavrel::planar;

// A test grid with random samples in rows along x: sample (ix, iy) is at index iy * countX + ix.
// Steps may be negative, and a step may be zero where the count is one. The same seed gives the
// same samples within a build.
struct Grid {
  std::int64_t countX, countY;
  double originX, originY, stepX, stepY; // metres
  std::vector<Complex> c1, c2;
  Grid(std::int64_t nx, std::int64_t ny, double ox, double oy, double sx, double sy, unsigned seed)
      : countX(nx), countY(ny), originX(ox), originY(oy), stepX(sx), stepY(sy) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> part(-1.0, 1.0);
    for (std::int64_t k = 0; k < nx * ny; ++k) {
      c1.emplace_back(part(engine), part(engine));
      c2.emplace_back(part(engine), part(engine));
    }
  }
  // The returned SumGrid points into c1 and c2, so this Grid must stay alive and its vectors
  // unresized while the SumGrid is in use.
  SumGrid sumGrid() const {
    SumGrid g;
    g.x = GridAxis{originX, stepX, countX, nullptr};
    g.y = GridAxis{originY, stepY, countY, nullptr};
    g.component1 = c1.data();
    g.component2 = c2.data();
    return g;
  }
  // Sum of |samples|: the scale of the rounding of any sum.
  double magnitude() const {
    // Each sample is multiplied by a factor of modulus 1, so this total bounds the modulus of
    // either sum. Errors are divided by it and not by the sum itself, which can cancel to almost
    // nothing.
    double m = 0.0;
    for (std::size_t k = 0; k < c1.size(); ++k)
      m += std::abs(c1[k]) + std::abs(c2[k]);
    return m;
  }
};

// Reference sum of sample * exp(i (kx x + ky y)). Each position is computed afresh from its index,
// so no rounding builds up along a row. For a sample 1 + 2i at psi = pi/2 the real part gains -2
// and the imaginary part 1, which is i times the sample.
void literalResult(const Grid &g, double kx, double ky, Complex *s1, Complex *s2) {
  long double r1 = 0, i1 = 0, r2 = 0, i2 = 0;
  for (std::int64_t iy = 0; iy < g.countY; ++iy)
    for (std::int64_t ix = 0; ix < g.countX; ++ix) {
      const long double x = g.originX + ix * static_cast<long double>(g.stepX);
      const long double y = g.originY + iy * static_cast<long double>(g.stepY);
      const long double psi = kx * x + ky * y;
      const long double c = std::cos(psi), s = std::sin(psi);
      const Complex a = g.c1[iy * g.countX + ix], b = g.c2[iy * g.countX + ix];
      r1 += a.real() * c - a.imag() * s;
      i1 += a.real() * s + a.imag() * c;
      r2 += b.real() * c - b.imag() * s;
      i2 += b.real() * s + b.imag() * c;
    }
  *s1 = Complex(static_cast<double>(r1), static_cast<double>(i1));
  *s2 = Complex(static_cast<double>(r2), static_cast<double>(i2));
}

struct Evaluation {
  std::vector<Complex> s1, s2;
  bool interpolated = false;
};

// Runs the whole sequence: plan, workspace sized from that plan, build, evaluate. The build must
// come before evaluateSums, and interpolated() is read after it because the rule that decides
// between the two methods is only handed over in the options of build.
Evaluation evaluatePlan(const Grid &g, double k, RowSumRule rule, std::size_t capacity,
                        const std::vector<double> &kx, const std::vector<double> &ky, int threads,
                        double reach = std::numeric_limits<double>::infinity()) {
  SumPlan plan(g.countX, g.countY, capacity);
  SumWorkspace workspace(plan, threads);
  EXPECT_TRUE(plan.allocated() && workspace.allocated());
  SumPlanOptions options;
  options.wavenumber = k;
  options.rowSums = rule;
  // The direction count matters to the cost model, which weighs the price of forming nodes against
  // the number of directions that would use them.
  options.directionCount = static_cast<double>(kx.size());
  options.reachX = reach;
  options.threads = threads;
  plan.build(g.sumGrid(), options, workspace);
  Evaluation e{std::vector<Complex>(kx.size()), std::vector<Complex>(kx.size()),
               plan.interpolated()};
  evaluateSums(plan, workspace, kx.data(), ky.data(), kx.size(), e.s1.data(), e.s2.data(), threads);
  return e;
}

// Random wave components inside the visible circle |(kx, ky)| <= |k|.
void visibleWaves(double k, std::size_t count, unsigned seed, std::vector<double> &kx,
                  std::vector<double> &ky) {
  // The square root spreads the points evenly over the area of the circle: a draw of 0.25 gives r
  // = 0.5 |k|, and that inner circle holds a quarter of the area. Without it the points would
  // crowd around the centre. Points are appended, so the caller's vectors are not cleared.
  std::mt19937 engine(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (std::size_t d = 0; d < count; ++d) {
    const double r = std::fabs(k) * std::sqrt(unit(engine));
    const double a = 6.283185307179586 * unit(engine);
    kx.push_back(r * std::cos(a));
    ky.push_back(r * std::sin(a));
  }
}

// One grid, wavenumber and rule, with the method the plan is expected to choose in the last field.
// Expecting the method as well as the values keeps a case from passing through the other path.
struct Case {
  std::string name;
  std::int64_t countX, countY;
  double originX, originY, stepX, stepY, wavenumber;
  RowSumRule rule;
  bool interpolated;
};

class SumPlanMatchesLiteral : public ::testing::TestWithParam<Case> {};

TEST_P(SumPlanMatchesLiteral, WithinRoundingOfTheSampleMagnitude) {
  const Case &c = GetParam();
  const Grid g(c.countX, c.countY, c.originX, c.originY, c.stepX, c.stepY, 5);
  std::vector<double> kx, ky;
  visibleWaves(c.wavenumber, 300, 9, kx, ky);
  // The edges of the visible region and the axes.
  for (const double f : {-1.0, 1.0, 0.0}) {
    kx.push_back(f * c.wavenumber);
    ky.push_back(0.0);
    kx.push_back(0.0);
    ky.push_back(f * c.wavenumber);
  }
  // Node capacity for the largest |kx| and half the length of a row. The 1% margin keeps kx = |k|
  // itself inside the covered range. For 61 columns of 0.015 m the half length is 0.5 * 0.015 * 60
  // = 0.45 m.
  const std::size_t capacity =
      interpolationNodes(std::fabs(c.wavenumber) * 1.01, 0.5 * std::fabs(c.stepX) * (c.countX - 1));
  const Evaluation e = evaluatePlan(g, c.wavenumber, c.rule, capacity, kx, ky, 3);
  EXPECT_EQ(e.interpolated, c.interpolated);
  double worst = 0.0;
  for (std::size_t d = 0; d < kx.size(); ++d) {
    Complex l1, l2;
    literalResult(g, kx[d], ky[d], &l1, &l2);
    worst = std::fmax(worst, std::fmax(std::abs(l1 - e.s1[d]), std::abs(l2 - e.s2[d])));
  }
  EXPECT_LT(worst / g.magnitude(), 1e-14);
}

// A wavenumber of 209.44 rad/m is a wavelength of 6.2832 / 209.44 = 0.03 m, so steps of 0.015 m
// are half a wavelength. The single row has a y step of zero, which has no effect because its only
// y index is 0.
INSTANTIATE_TEST_SUITE_P(
    Grids, SumPlanMatchesLiteral,
    ::testing::Values(
        // Half-wavelength grids at 10 GHz, off-centre origins.
        Case{"DirectSquare", 24, 24, -0.17, 0.03, 0.015, 0.015, 209.44, RowSumRule::kDirect, false},
        Case{"InterpolatedWide", 61, 13, 0.2, -0.4, 0.015, 0.013, 209.44,
             RowSumRule::kInterpolateWithinCapacity, true},
        // A few hundred directions do not pay for the nodes of 80 columns.
        Case{"CostModelSumsFewDirectionsDirectly", 80, 40, -0.6, -0.3, 0.015, 0.015, 209.44,
             RowSumRule::kCostModel, false},
        Case{"NegativeStepsInterpolated", 40, 9, 0.3, 0.1, -0.007, -0.005, 167.55,
             RowSumRule::kInterpolateWithinCapacity, true},
        Case{"SingleRow", 33, 1, -0.1, 0.0, 0.01, 0.0, 209.44,
             RowSumRule::kInterpolateWithinCapacity, true}),
    [](const ::testing::TestParamInfo<Case> &info) { return info.param.name; });

// Wave components beyond |k| (evanescent or outside the nodes' reach) are
// summed directly and still exact; kx that is not a number gives sums that
// are not numbers, and spoils no other direction.
TEST(SumPlan, OutsideTheNodesAndNotANumber) {
  const Grid g(48, 10, -0.2, 0.1, 0.01, 0.012, 3);
  const double k = 209.44;
  // Read kx and ky in pairs. With a reach of 0.6 k, the values 1.5 k, -3 k and 0.95 k fall outside
  // the nodes. The third pair has kx in reach but ky = 2 k, the fifth a NaN in kx, the sixth an
  // infinite ky, and the last is an ordinary direction that must stay exact beside them.
  const std::vector<double> kx = {1.5 * k,      -3.0 * k, 0.5 * k, 0.95 * k,
                                  std::nan(""), 0.1 * k,  0.2 * k};
  const std::vector<double> ky = {
      0.2 * k, 0.0, 2.0 * k, 0.1 * k, 0.0, std::numeric_limits<double>::infinity(), -0.3 * k};
  const std::size_t capacity = interpolationNodes(k * 1.01, 0.5 * 0.01 * 47);
  // Nodes only for |kx| <= 0.6 k: 0.95 k lies beyond them.
  const Evaluation e =
      evaluatePlan(g, k, RowSumRule::kInterpolateWithinCapacity, capacity, kx, ky, 2, 0.6 * k);
  ASSERT_TRUE(e.interpolated);
  for (std::size_t d = 0; d < kx.size(); ++d) {
    // An infinite ky belongs here too, since the sine and cosine of infinity are NaN. The
    // reference sum would be NaN as well, so there is nothing to compare and the loop moves on.
    if (std::isnan(kx[d]) || std::isinf(ky[d])) {
      EXPECT_TRUE(std::isnan(std::abs(e.s1[d])) && std::isnan(std::abs(e.s2[d]))) << d;
      continue;
    }
    Complex l1, l2;
    literalResult(g, kx[d], ky[d], &l1, &l2);
    EXPECT_LT(std::abs(l1 - e.s1[d]) / g.magnitude(), 1e-14) << d;
    EXPECT_LT(std::abs(l2 - e.s2[d]) / g.magnitude(), 1e-14) << d;
  }
}

// A direction's sums do not depend on the thread count, on the blocks the
// threads sort, or on the other directions of the call.
TEST(SumPlan, IndependentOfThreadsAndNeighbours) {
  const Grid g(40, 30, -0.3, -0.2, 0.015, 0.015, 8);
  const double k = 209.44;
  std::vector<double> kx, ky;
  // Three full blocks and 17 directions more, so the last block is only partly filled.
  visibleWaves(k, 3 * SumWorkspace::kBlock + 17, 2, kx, ky);
  const std::size_t capacity = interpolationNodes(k * 1.01, 0.5 * 0.015 * 39);
  // Both rules fix the method in advance. The cost model would not suit this test: its choice can
  // change with the number of directions, and the tail call has only 20.
  for (const RowSumRule rule : {RowSumRule::kDirect, RowSumRule::kInterpolateWithinCapacity}) {
    const Evaluation one = evaluatePlan(g, k, rule, capacity, kx, ky, 1);
    const Evaluation five = evaluatePlan(g, k, rule, capacity, kx, ky, 5);
    // The last 20 directions start three places before the end of the third block, at 3 * kBlock -
    // 3. In the short call they therefore get other neighbours and other positions within a block.
    const std::vector<double> kxTail(kx.end() - 20, kx.end()), kyTail(ky.end() - 20, ky.end());
    const Evaluation tail = evaluatePlan(g, k, rule, capacity, kxTail, kyTail, 5);
    // memcmp compares bits: it tells -0.0 from 0.0, which == does not.
    EXPECT_EQ(std::memcmp(one.s1.data(), five.s1.data(), kx.size() * sizeof(Complex)), 0);
    EXPECT_EQ(std::memcmp(one.s2.data(), five.s2.data(), kx.size() * sizeof(Complex)), 0);
    EXPECT_EQ(std::memcmp(tail.s1.data(), one.s1.data() + kx.size() - 20, 20 * sizeof(Complex)), 0);
    EXPECT_EQ(std::memcmp(tail.s2.data(), one.s2.data() + kx.size() - 20, 20 * sizeof(Complex)), 0);
  }
}

// Directions given by their angles are the wave components
// k sin(theta) (cos(phi), sin(phi)), bit for bit.
TEST(SumPlan, AnglesAreTheirWaveComponents) {
  const Grid g(30, 20, -0.2, 0.1, 0.01, 0.012, 6);
  const double k = 209.44;
  std::vector<double> theta, phi, kx, ky;
  // Theta runs from -1.5 to 1.485 rad and phi from 0 to 6.169 rad, so negative theta and nearly a
  // full turn of phi are covered.
  for (int d = 0; d < 200; ++d) {
    theta.push_back(-1.5 + 0.015 * d);
    phi.push_back(0.031 * d);
    // The inner parentheses matter: sine and cosine are multiplied first and k last. Grouping the
    // product as (k sin) cos can round differently, and the comparison below is bit for bit.
    kx.push_back(k * (std::sin(theta.back()) * std::cos(phi.back())));
    ky.push_back(k * (std::sin(theta.back()) * std::sin(phi.back())));
  }
  SumPlan plan(g.countX, g.countY, interpolationNodes(k * 1.01, 0.5 * 0.01 * 29));
  SumWorkspace workspace(plan, 2);
  SumPlanOptions options;
  options.wavenumber = k;
  options.rowSums = RowSumRule::kInterpolateWithinCapacity;
  options.threads = 2;
  plan.build(g.sumGrid(), options, workspace);
  std::vector<Complex> a1(200), a2(200), w1(200), w2(200);
  // Both calls share one plan and one workspace, one after the other, so only the way the
  // directions are given differs.
  evaluateSumsAtAngles(plan, workspace, theta.data(), phi.data(), 200, a1.data(), a2.data(), 2);
  evaluateSums(plan, workspace, kx.data(), ky.data(), 200, w1.data(), w2.data(), 2);
  EXPECT_EQ(std::memcmp(a1.data(), w1.data(), 200 * sizeof(Complex)), 0);
  EXPECT_EQ(std::memcmp(a2.data(), w2.data(), 200 * sizeof(Complex)), 0);
}

TEST(SumPlan, RefusesCountsItCannotIndex) {
  // A zero count, a negative count and 2^31, one more than the largest 32-bit signed integer. The
  // cast to std::int64_t comes before the shift because 1 << 31 does not fit a 32-bit int. Refusal
  // shows through allocated().
  EXPECT_FALSE(SumPlan(0, 5, 0).allocated());
  EXPECT_FALSE(SumPlan(5, -1, 0).allocated());
  EXPECT_FALSE(SumPlan(std::int64_t(1) << 31, 2, 0).allocated());
  // Node storage whose size overflows fails instead of being short.
  EXPECT_FALSE(SumPlan(4, 1 << 30, SIZE_MAX / 8).allocated());
}

} // namespace
