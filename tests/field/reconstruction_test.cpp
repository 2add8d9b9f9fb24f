// The source reconstruction's solver options and what it reports: the
// iteration count, the residual of every iteration, the sources themselves.
#include "field_test_support.h"

#include <algorithm>

namespace fieldtest {
namespace {

constexpr double kFrequency = 10e9;
constexpr double kWavelength = 0.03;

class Reconstruction : public ::testing::Test {
protected:
  Reconstruction()
      : sources_(oracles::planarDipoleArray(kFrequency, 4, 4, 0.5 * kWavelength, kSlant, true)),
        grid_(centredGrid(24, 0.5 * kWavelength, 2 * kWavelength, 0.004, 0.0)) {}

  struct Run {
    int32_t status;
    int64_t iterations = -1;
    std::vector<double> residuals;
  };
  Run run(double maximumIterations, double target, double stagnation) {
    Transform t(TAVREL_FIELD_SOURCE_RECONSTRUCTION);
    EXPECT_EQ(tavrelFieldSetOption(t, TAVREL_FIELD_OPTION_MAXIMUM_ITERATIONS, maximumIterations),
              TAVREL_FIELD_SUCCESS);
    EXPECT_EQ(tavrelFieldSetOption(t, TAVREL_FIELD_OPTION_RESIDUAL_TARGET, target),
              TAVREL_FIELD_SUCCESS);
    EXPECT_EQ(tavrelFieldSetOption(t, TAVREL_FIELD_OPTION_STAGNATION_LIMIT, stagnation),
              TAVREL_FIELD_SUCCESS);
    Run r;
    r.status = runScan(t, sources_, grid_);
    if (r.status != TAVREL_FIELD_SUCCESS)
      return r;
    EXPECT_EQ(tavrelFieldIterationCount(t, &r.iterations), TAVREL_FIELD_SUCCESS);
    r.residuals.assign(static_cast<std::size_t>(r.iterations) + 3, -1.0);
    EXPECT_EQ(tavrelFieldResiduals(t, static_cast<int64_t>(r.residuals.size()), r.residuals.data()),
              TAVREL_FIELD_SUCCESS);
    return r;
  }

  oracles::DipoleSources sources_;
  Grid grid_;
};

TEST_F(Reconstruction, DefaultRuleStopsOnStagnationWithOneResidualPerIteration) {
  const Run r = run(10000, 0.1, 0.01);
  ASSERT_EQ(r.status, TAVREL_FIELD_SUCCESS);
  std::printf("[ measured ] %lld iterations, last residual %.4f %%\n",
              static_cast<long long>(r.iterations), r.residuals[r.iterations - 1]);
  ASSERT_GE(r.iterations, 3);
  // One residual per iteration, nothing written beyond.
  for (int64_t i = 0; i < r.iterations; ++i)
    EXPECT_GT(r.residuals[i], 0.0) << i;
  EXPECT_EQ(r.residuals[r.iterations], -1.0);
  // CGLS lowers the residual at every iteration, until the last one falls
  // by no more than 0.01 percentage points (or the target is reached).
  for (int64_t i = 1; i + 1 < r.iterations; ++i)
    EXPECT_LT(r.residuals[i], r.residuals[i - 1]) << i;
  const double last = r.residuals[r.iterations - 1];
  EXPECT_TRUE(last <= 0.1 || r.residuals[r.iterations - 2] - last <= 0.01);
}

TEST_F(Reconstruction, IterationCapResidualTargetAndStagnationOffAreOptions) {
  const Run reference = run(10000, 0.1, 0.01);
  ASSERT_EQ(reference.status, TAVREL_FIELD_SUCCESS);
  // The cap: exactly three iterations, the residuals of the full run's first
  // three.
  const Run capped = run(3, 0.1, 0.01);
  ASSERT_EQ(capped.status, TAVREL_FIELD_SUCCESS);
  EXPECT_EQ(capped.iterations, 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(capped.residuals[i], reference.residuals[i]);
  // A loose target stops at the first iteration that reaches it.
  const double target = reference.residuals[1];
  const Run loose = run(10000, target, 0.01);
  EXPECT_EQ(loose.iterations, 2);
  // Without the stagnation test the run goes on to the cap.
  const Run longer = run(reference.iterations + 5, 0.0, -INFINITY);
  EXPECT_EQ(longer.iterations, reference.iterations + 5);
  EXPECT_LE(longer.residuals[longer.iterations - 1], reference.residuals[reference.iterations - 1]);
}

TEST_F(Reconstruction, ChangingASolverOptionDiscardsTheResults) {
  Transform t(TAVREL_FIELD_SOURCE_RECONSTRUCTION);
  ASSERT_EQ(runScan(t, sources_, grid_), TAVREL_FIELD_SUCCESS);
  std::vector<Complex> sx(grid_.size()), sy(grid_.size());
  // The same value keeps them.
  ASSERT_EQ(tavrelFieldSetOption(t, TAVREL_FIELD_OPTION_RESIDUAL_TARGET, 0.1),
            TAVREL_FIELD_SUCCESS);
  EXPECT_EQ(tavrelFieldSources(t, interleaved(sx), interleaved(sy)), TAVREL_FIELD_SUCCESS);
  ASSERT_EQ(tavrelFieldSetOption(t, TAVREL_FIELD_OPTION_RESIDUAL_TARGET, 0.2),
            TAVREL_FIELD_SUCCESS);
  EXPECT_EQ(tavrelFieldSources(t, interleaved(sx), interleaved(sy)), TAVREL_FIELD_ERROR_ORDER);
  EXPECT_EQ(tavrelFieldExecute(t), TAVREL_FIELD_SUCCESS);
  EXPECT_EQ(tavrelFieldSources(t, interleaved(sx), interleaved(sy)), TAVREL_FIELD_SUCCESS);
}

// The sources of x-directed dipoles: the sheet's field (s_y, -s_x) / 2 is
// the aperture field, so x-polarised dipoles give sources along -y, largest
// under the array, and sources along x far smaller.
TEST_F(Reconstruction, SourcesOfXDipolesAreAlongMinusYUnderTheArray) {
  const oracles::DipoleSources xArray =
      oracles::planarDipoleArray(kFrequency, 4, 4, 0.5 * kWavelength, kX, false);
  Transform t(TAVREL_FIELD_SOURCE_RECONSTRUCTION);
  const Grid g = centredGrid(40, 0.5 * kWavelength, 2 * kWavelength);
  ASSERT_EQ(runScan(t, xArray, g), TAVREL_FIELD_SUCCESS);
  std::vector<Complex> sx(g.size()), sy(g.size());
  ASSERT_EQ(tavrelFieldSources(t, interleaved(sx), interleaved(sy)), TAVREL_FIELD_SUCCESS);
  double largestX = 0.0, largestY = 0.0;
  std::size_t where = 0;
  for (std::size_t j = 0; j < g.size(); ++j) {
    largestX = std::max(largestX, std::abs(sx[j]));
    if (std::abs(sy[j]) > largestY) {
      largestY = std::abs(sy[j]);
      where = j;
    }
  }
  EXPECT_LT(largestX, 0.1 * largestY);
  const double x = g.x(static_cast<int64_t>(where % g.countX));
  const double y = g.y(static_cast<int64_t>(where / g.countX));
  EXPECT_LT(std::fabs(x), kWavelength);
  EXPECT_LT(std::fabs(y), kWavelength);
}

} // namespace
} // namespace fieldtest
