// The source reconstruction's stopping rules: the rule of libtavrel_srm,
// the discrepancy principle and "no longer falls", on an exact scan with
// complex noise 30 dB below the peak sample, against the exact far field;
// the stop reasons, the bounds and the refusals; the noise level estimated
// from the scan (tavrelFieldEstimateNoise) against the noise put in.
#include "field_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using fieldtest::Complex;
using fieldtest::degrees;
using fieldtest::interleaved;
using fieldtest::Transform;

constexpr double kFrequency = 10e9;
// This is the rounded value: 299792458 / 10e9 is 0.0299792 m, so grid steps written as multiples
// of it are about 0.07 % longer than the same multiples of the true wavelength.
constexpr double kWavelength = 0.03;

// Noise goes into the two sampled components only. The antenna stays exact, and patternError
// compares against it. The constructor relies on grid and antenna being initialised before its
// body runs. The struct copies by value, so a test can alter the samples of a copy and keep the
// original.
struct NoisyScan {
  fieldtest::Grid grid = fieldtest::centredGrid(35, 0.5 * kWavelength, 3 * kWavelength);
  oracles::DipoleSources antenna =
      oracles::planarDipoleArray(kFrequency, 12, 12, 0.5 * kWavelength, fieldtest::kX, true);
  fieldtest::PlaneField field;
  double noise = 0.0; // rms of one complex sample of one component

  // The level is in dB of amplitude relative to the peak sample: -30 gives 10^(-30/20) = 0.0316 of
  // the peak, -60 gives 0.001.
  explicit NoisyScan(double levelDb) {
    field = fieldtest::exactPlane(antenna, grid, grid.scanDistance);
    double peak = 0.0;
    // One peak is taken over both components, so ex and ey get noise of the same strength even
    // where one of them is much weaker.
    for (std::size_t j = 0; j < grid.size(); ++j)
      peak = std::max({peak, std::abs(field.ex[j]), std::abs(field.ey[j])});
    noise = peak * std::pow(10.0, levelDb / 20.0);
    // The fixed seed makes scans of equal level identical from run to run with the same standard
    // library. The algorithm of normal_distribution is left to the implementation, so another
    // library may draw other values.
    std::mt19937_64 random(11);
    // The real and imaginary parts each carry half the power, which makes noise the rms of the
    // whole complex sample: for noise = 1 each part has a deviation of 0.707, and 0.5 + 0.5 = 1.
    // Without the division the estimate tests would compare against a level too low by a factor of
    // 1.41.
    std::normal_distribution<double> normal(0.0, noise / std::sqrt(2.0));
    for (std::size_t j = 0; j < grid.size(); ++j) {
      field.ex[j] += Complex(normal(random), normal(random));
      field.ey[j] += Complex(normal(random), normal(random));
    }
  }

  // ASSERT_EQ needs a function returning void. A failed assertion here leaves load only, and the
  // calling test carries on after it.
  void load(tavrelFieldTransform t) const {
    // The grid goes in first because the near-field call is given no sample count; the number of
    // samples follows from countX and countY.
    ASSERT_EQ(tavrelFieldSetGrid(t, grid.countX, grid.countY, grid.originX, grid.originY,
                                 grid.stepX, grid.stepY, grid.scanDistance),
              TAVREL_FIELD_SUCCESS);
    ASSERT_EQ(tavrelFieldSetNearField(t, kFrequency, interleaved(field.ex), interleaved(field.ey)),
              TAVREL_FIELD_SUCCESS);
  }
};

// rms dB error of |F| relative to the peak, within 30 dB of the exact peak,
// theta 0 ... 40 deg (inside the valid angle of the 35 x 35 scan).
double patternError(tavrelFieldTransform t, const oracles::DipoleSources &antenna) {
  return fieldtest::patternError(t, antenna, 40, 10, true).rmsDb;
}

struct Solve {
  double error;
  int64_t iterations;
  int32_t reason;
};

// Each run gets a fresh transform, so no option or result carries over between rules. The checks
// are EXPECT_EQ because the ASSERT forms cannot be used in a function that returns a value. Under
// the discrepancy rule a noise of 0.0 means that the library estimates the level itself.
Solve reconstruct(const NoisyScan &scan, int rule, double noise) {
  Transform t(TAVREL_FIELD_SOURCE_RECONSTRUCTION);
  EXPECT_EQ(tavrelFieldSetOption(t, TAVREL_FIELD_OPTION_STOPPING_RULE, rule), TAVREL_FIELD_SUCCESS);
  EXPECT_EQ(tavrelFieldSetOption(t, TAVREL_FIELD_OPTION_NOISE_LEVEL, noise), TAVREL_FIELD_SUCCESS);
  scan.load(t);
  EXPECT_EQ(tavrelFieldExecute(t), TAVREL_FIELD_SUCCESS);
  Solve run{patternError(t, scan.antenna), 0, -1};
  EXPECT_EQ(tavrelFieldIterationCount(t, &run.iterations), TAVREL_FIELD_SUCCESS);
  EXPECT_EQ(tavrelFieldStopReason(t, &run.reason), TAVREL_FIELD_SUCCESS);
  return run;
}

TEST(StoppingRules, DiscrepancyStopsAtTheNoise) {
  const NoisyScan scan(-30.0);
  // The plane-wave transform of the same noisy samples is the yardstick: it shows how much pattern
  // error this noise causes without any iteration.
  Transform pw(TAVREL_FIELD_PLANE_WAVE);
  scan.load(pw);
  ASSERT_EQ(tavrelFieldExecute(pw), TAVREL_FIELD_SUCCESS);
  const double planeWave = patternError(pw, scan.antenna);
  const Solve specified = reconstruct(scan, TAVREL_FIELD_RULE_SPECIFIED, 0.0);
  const Solve discrepancy = reconstruct(scan, TAVREL_FIELD_RULE_DISCREPANCY, scan.noise);
  const Solve falls = reconstruct(scan, TAVREL_FIELD_RULE_NO_LONGER_FALLS, 0.0);
  // Printed ahead of the checks, so the measured figures are in the log when one of them fails.
  std::printf("[ measured ] -30 dB noise, 35 x 35: pattern error %.3f dB rms plane-wave; "
              "source reconstruction %.3f (specified rule, %lld iterations, stop %d), "
              "%.3f (discrepancy, %lld, stop %d), %.3f (no longer falls, %lld, stop %d)\n",
              planeWave, specified.error, static_cast<long long>(specified.iterations),
              specified.reason, discrepancy.error, static_cast<long long>(discrepancy.iterations),
              discrepancy.reason, falls.error, static_cast<long long>(falls.iterations),
              falls.reason);
  EXPECT_EQ(discrepancy.reason, TAVREL_FIELD_STOP_DISCREPANCY);
  // The limits are relative to the other runs and not fixed in dB. With a plane-wave error of 0.4
  // dB, for example, the discrepancy run may reach 0.6 dB.
  EXPECT_LE(discrepancy.error, 1.5 * planeWave);
  // Together with the iteration count below, this shows the point of stopping early: the specified
  // rule iterates longer on the same data and ends at more than twice the error.
  EXPECT_LT(discrepancy.error, 0.5 * specified.error);
  EXPECT_LT(discrepancy.iterations, specified.iterations);
  EXPECT_EQ(falls.reason, TAVREL_FIELD_STOP_NO_LONGER_FALLS);
  // Either ending will do, but the specified rule has to finish by itself and not by running into
  // the iteration cap.
  EXPECT_TRUE(specified.reason == TAVREL_FIELD_STOP_STAGNATION ||
              specified.reason == TAVREL_FIELD_STOP_RESIDUAL_TARGET);
}

TEST(StoppingRules, ReasonsBoundsAndRefusals) {
  const NoisyScan scan(-60.0);
  // The noise level and the iteration cap are doubles because tavrelFieldSetOption takes the value
  // of an option as a double.
  struct Case {
    const char *name;
    int rule;
    double noise, maximumIterations;
    int32_t execute, reason;
  } cases[] = {
      {"cap", TAVREL_FIELD_RULE_SPECIFIED, 0.0, 2, TAVREL_FIELD_SUCCESS,
       TAVREL_FIELD_STOP_ITERATION_CAP},
      {"cap of no longer falls", TAVREL_FIELD_RULE_NO_LONGER_FALLS, 0.0, 3, TAVREL_FIELD_SUCCESS,
       TAVREL_FIELD_STOP_ITERATION_CAP},
      {"noise above the data", TAVREL_FIELD_RULE_DISCREPANCY, 1e9, 100, TAVREL_FIELD_SUCCESS,
       TAVREL_FIELD_STOP_DISCREPANCY},
      {"discrepancy, noise estimated", TAVREL_FIELD_RULE_DISCREPANCY, 0.0, 100,
       TAVREL_FIELD_SUCCESS, TAVREL_FIELD_STOP_DISCREPANCY},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Transform t(TAVREL_FIELD_SOURCE_RECONSTRUCTION);
    // The scan is loaded before the options here, the reverse of reconstruct; both orders have to
    // work.
    scan.load(t);
    ASSERT_EQ(tavrelFieldSetOption(t, TAVREL_FIELD_OPTION_STOPPING_RULE, c.rule),
              TAVREL_FIELD_SUCCESS);
    ASSERT_EQ(tavrelFieldSetOption(t, TAVREL_FIELD_OPTION_NOISE_LEVEL, c.noise),
              TAVREL_FIELD_SUCCESS);
    ASSERT_EQ(tavrelFieldSetOption(t, TAVREL_FIELD_OPTION_MAXIMUM_ITERATIONS, c.maximumIterations),
              TAVREL_FIELD_SUCCESS);
    ASSERT_EQ(tavrelFieldExecute(t), c.execute);
    int32_t reason = -1;
    EXPECT_EQ(tavrelFieldStopReason(t, &reason),
              c.execute == TAVREL_FIELD_SUCCESS ? TAVREL_FIELD_SUCCESS : TAVREL_FIELD_ERROR_ORDER);
    EXPECT_EQ(reason, c.reason);
    // A rule change discards the results.
    ASSERT_EQ(tavrelFieldSetOption(t, TAVREL_FIELD_OPTION_STOPPING_RULE, c.rule == 0 ? 2 : 0),
              TAVREL_FIELD_SUCCESS);
    // The rule set above differs from the one that ran, since 0 becomes 2 and anything else
    // becomes 0. The stop reason is then refused as if the transform had never been executed.
    EXPECT_EQ(tavrelFieldStopReason(t, &reason), TAVREL_FIELD_ERROR_ORDER);
  }
  // A zero field: nothing to fit.
  Transform zero(TAVREL_FIELD_SOURCE_RECONSTRUCTION);
  // One zero for each point of the 4 x 4 grid, used for both components.
  std::vector<Complex> nothing(16, 0.0);
  ASSERT_EQ(tavrelFieldSetGrid(zero, 4, 4, 0.0, 0.0, 0.01, 0.01, 0.03), TAVREL_FIELD_SUCCESS);
  ASSERT_EQ(tavrelFieldSetNearField(zero, kFrequency, interleaved(nothing), interleaved(nothing)),
            TAVREL_FIELD_SUCCESS);
  ASSERT_EQ(tavrelFieldExecute(zero), TAVREL_FIELD_SUCCESS);
  int32_t reason = -1;
  EXPECT_EQ(tavrelFieldStopReason(zero, &reason), TAVREL_FIELD_SUCCESS);
  EXPECT_EQ(reason, TAVREL_FIELD_STOP_ZERO_FIELD);

  Transform pw(TAVREL_FIELD_PLANE_WAVE);
  // This transform has no grid, no field and no results, yet the answer is METHOD and not ORDER:
  // the method is checked before the missing run.
  EXPECT_EQ(tavrelFieldStopReason(pw, &reason), TAVREL_FIELD_ERROR_METHOD);
  EXPECT_EQ(tavrelFieldStopReason(nullptr, &reason), TAVREL_FIELD_ERROR_NULL_ARGUMENT);
  // The zero transform still holds its results, so the null pointer is the only ground for
  // refusal.
  EXPECT_EQ(tavrelFieldStopReason(zero, nullptr), TAVREL_FIELD_ERROR_NULL_ARGUMENT);
  // Options travel as doubles, so a rule can arrive as a fraction or NaN; these must be refused
  // and not rounded to a neighbouring rule.
  for (double bad : {-1.0, 3.0, 0.5, double(NAN)})
    EXPECT_EQ(tavrelFieldSetOption(zero, TAVREL_FIELD_OPTION_STOPPING_RULE, bad),
              TAVREL_FIELD_ERROR_OPTION);
  // Zero is missing from this list because it is a valid level that asks for the estimate. Large
  // finite levels are valid too, as the 1e9 case above shows.
  for (double bad : {-1.0, double(INFINITY), double(NAN)})
    EXPECT_EQ(tavrelFieldSetOption(zero, TAVREL_FIELD_OPTION_NOISE_LEVEL, bad),
              TAVREL_FIELD_ERROR_OPTION);
}

TEST(NoiseEstimate, FindsTheNoisePutIn) {
  // Complex noise 20 ... 60 dB below the peak sample of a 35 x 35 scan at
  // half a wavelength, 3 wavelengths away: the estimate is the level put in
  // within 10 %, and the discrepancy rule without a level uses exactly it.
  for (double level : {-20.0, -30.0, -40.0, -60.0}) {
    SCOPED_TRACE(level);
    const NoisyScan scan(level);
    Transform t(TAVREL_FIELD_SOURCE_RECONSTRUCTION);
    scan.load(t);
    double rms = 0.0;
    int64_t bins = 0;
    ASSERT_EQ(tavrelFieldEstimateNoise(t, &rms, &bins), TAVREL_FIELD_SUCCESS);
    std::printf("[ measured ] noise %.0f dB: estimated %.4g V/m from %lld bins, put in %.4g "
                "(ratio %.3f)\n",
                level, rms, static_cast<long long>(bins), scan.noise, rms / scan.noise);
    // For 35 x 35 = 1225 samples the bound is 24.5, so at least 25 bins must contribute to the
    // estimate.
    EXPECT_GT(bins, 0.02 * scan.grid.size());
    // Checking the ratio keeps the tolerance at 10 % for every level, although the levels span a
    // factor of 100 in amplitude.
    EXPECT_NEAR(rms / scan.noise, 1.0, 0.1);
    if (level != -30.0)
      continue;
    std::vector<Complex> sources[2];
    // The first pass gives 0.0 and leaves the estimate to the library; the second hands over the
    // rms that tavrelFieldEstimateNoise returned for the same scan.
    for (int given = 0; given < 2; ++given) {
      Transform r(TAVREL_FIELD_SOURCE_RECONSTRUCTION);
      ASSERT_EQ(
          tavrelFieldSetOption(r, TAVREL_FIELD_OPTION_STOPPING_RULE, TAVREL_FIELD_RULE_DISCREPANCY),
          TAVREL_FIELD_SUCCESS);
      ASSERT_EQ(tavrelFieldSetOption(r, TAVREL_FIELD_OPTION_NOISE_LEVEL, given ? rms : 0.0),
                TAVREL_FIELD_SUCCESS);
      scan.load(r);
      ASSERT_EQ(tavrelFieldExecute(r), TAVREL_FIELD_SUCCESS);
      // Both source components share one vector. The second starts 2 * size() real numbers in,
      // which is size() complex values: with 1225 samples the offset is 2450 reals and the vector
      // holds 2450 complex entries.
      sources[given].resize(2 * scan.grid.size());
      ASSERT_EQ(tavrelFieldSources(r, interleaved(sources[given]),
                                   interleaved(sources[given]) + 2 * scan.grid.size()),
                TAVREL_FIELD_SUCCESS);
    }
    // The comparison is exact on purpose: the sources agree in every bit only if both runs stop at
    // the same iteration after the same arithmetic.
    EXPECT_TRUE(sources[0] == sources[1]);
  }
}

// Samples near the largest doubles: the estimate scales with them exactly
// instead of overflowing to infinity (a fuzzer's finding).
TEST(NoiseEstimate, HugeSamplesScaleTheEstimate) {
  const NoisyScan scan(-30.0);
  Transform t(TAVREL_FIELD_SOURCE_RECONSTRUCTION);
  scan.load(t);
  double rms = 0.0;
  int64_t bins = 0;
  ASSERT_EQ(tavrelFieldEstimateNoise(t, &rms, &bins), TAVREL_FIELD_SUCCESS);
  // A power of two changes only the exponent, so the scaling adds no rounding error. The value is
  // about 1.07e301; squaring a sample of that size would pass the largest double, near 2^1024.
  const double factor = 0x1p1000;
  NoisyScan scaled = scan;
  for (Complex &v : scaled.field.ex)
    v *= factor;
  for (Complex &v : scaled.field.ey)
    v *= factor;
  Transform huge(TAVREL_FIELD_SOURCE_RECONSTRUCTION);
  scaled.load(huge);
  double hugeRms = 0.0;
  int64_t hugeBins = 0;
  ASSERT_EQ(tavrelFieldEstimateNoise(huge, &hugeRms, &hugeBins), TAVREL_FIELD_SUCCESS);
  // Which bins count must not depend on the size of the samples.
  EXPECT_EQ(hugeBins, bins);
  EXPECT_TRUE(std::isfinite(hugeRms));
  EXPECT_NEAR(hugeRms / factor / rms, 1.0, 1e-12);
}

TEST(NoiseEstimate, CoarseScansAndArguments) {
  // At 0.75 wavelengths no bin lies beyond the evanescent cut-off: NOISE,
  // with the bin count, from both calls.
  const oracles::DipoleSources antenna =
      oracles::planarDipoleArray(kFrequency, 4, 4, 0.5 * kWavelength, fieldtest::kX);
  // A step of 0.75 wavelengths reaches 1 / (2 * 0.75) = 0.667 cycles per wavelength along each
  // axis and 0.943 in the corners of the spectrum, still below the 1 at which waves become
  // evanescent. At half a wavelength the corners reach 1.41.
  const fieldtest::Grid g = fieldtest::centredGrid(15, 0.75 * kWavelength, 3 * kWavelength);
  const fieldtest::PlaneField field = fieldtest::exactPlane(antenna, g, g.scanDistance);
  Transform t(TAVREL_FIELD_SOURCE_RECONSTRUCTION);
  // Both outputs start at -1 so that the checks below can tell a value that was written from one
  // left alone.
  double rms = -1.0;
  int64_t bins = -1;
  EXPECT_EQ(tavrelFieldEstimateNoise(t, &rms, &bins), TAVREL_FIELD_ERROR_ORDER);
  ASSERT_EQ(tavrelFieldSetGrid(t, g.countX, g.countY, g.originX, g.originY, g.stepX, g.stepY,
                               g.scanDistance),
            TAVREL_FIELD_SUCCESS);
  ASSERT_EQ(tavrelFieldSetNearField(t, kFrequency, interleaved(field.ex), interleaved(field.ey)),
            TAVREL_FIELD_SUCCESS);
  // The scan is loaded by now and would give NOISE, so these calls also show that null arguments
  // are refused before the estimate is judged.
  EXPECT_EQ(tavrelFieldEstimateNoise(nullptr, &rms, &bins), TAVREL_FIELD_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(tavrelFieldEstimateNoise(t, nullptr, &bins), TAVREL_FIELD_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(tavrelFieldEstimateNoise(t, &rms, nullptr), TAVREL_FIELD_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(tavrelFieldEstimateNoise(t, &rms, &bins), TAVREL_FIELD_ERROR_NOISE);
  // On this failure the bin count is written, as 0, while rms keeps its starting value.
  EXPECT_EQ(bins, 0);
  EXPECT_EQ(rms, -1.0);
  ASSERT_EQ(
      tavrelFieldSetOption(t, TAVREL_FIELD_OPTION_STOPPING_RULE, TAVREL_FIELD_RULE_DISCREPANCY),
      TAVREL_FIELD_SUCCESS);
  // No noise level has been given, so the discrepancy rule needs the estimate, and its error
  // becomes the error of the run.
  EXPECT_EQ(tavrelFieldExecute(t), TAVREL_FIELD_ERROR_NOISE);
  // A scan in the aperture plane (the plane-wave method takes it) has no
  // evanescent decay to measure.
  Transform planeWave(TAVREL_FIELD_PLANE_WAVE);
  ASSERT_EQ(tavrelFieldSetGrid(planeWave, g.countX, g.countY, g.originX, g.originY, g.stepX,
                               g.stepY, 0.0),
            TAVREL_FIELD_SUCCESS);
  ASSERT_EQ(
      tavrelFieldSetNearField(planeWave, kFrequency, interleaved(field.ex), interleaved(field.ey)),
      TAVREL_FIELD_SUCCESS);
  // The step is still 0.75 wavelengths, so the bins would be lacking here too; the scan distance
  // is reported first.
  EXPECT_EQ(tavrelFieldEstimateNoise(planeWave, &rms, &bins), TAVREL_FIELD_ERROR_SCAN_DISTANCE);
}

} // namespace
