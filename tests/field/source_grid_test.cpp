// Sources on a grid of their own (TAVREL_FIELD_OPTION_SOURCE_DIVISOR): a
// scan sampled coarser than half a wavelength reconstructed on cells finer
// by a whole number, against the exact far field of a steered dipole array
// and the plane-wave method on the same scan; the source grid reported, the
// default of one cell per sample, and the option's range.
#include "field_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using fieldtest::Complex;
using fieldtest::degrees;
using fieldtest::interleaved;
using fieldtest::Transform;

constexpr double kFrequency = 10e9;
constexpr double kWavelength = 0.03;

// rms of the dB error over theta 0 ... 60 deg (inside the scan's valid
// angle), every 5 deg of phi, where the exact pattern is within 30 dB of
// its peak: of |F| itself, or with normalised = true of the pattern
// relative to its peak (as a directivity map is read).
double rmsErrorDb(tavrelFieldTransform t, const oracles::DipoleSources &antenna,
                  bool normalised) {
  std::vector<double> theta, phi;
  fieldtest::gridDirections(61, 0.0, degrees(1.0), 72, 0.0, degrees(5.0), theta, phi);
  const fieldtest::FarField got = fieldtest::farFieldAt(t, theta, phi);
  const fieldtest::FarField exact = fieldtest::exactFarField(antenna, theta, phi);
  double peak = 0.0, peakGot = 0.0;
  for (std::size_t i = 0; i < theta.size(); ++i) {
    peak = std::max(peak, std::norm(exact.eTheta[i]) + std::norm(exact.ePhi[i]));
    peakGot = std::max(peakGot, std::norm(got.eTheta[i]) + std::norm(got.ePhi[i]));
  }
  double sum = 0.0;
  int n = 0;
  for (std::size_t i = 0; i < theta.size(); ++i) {
    const double e = std::norm(exact.eTheta[i]) + std::norm(exact.ePhi[i]);
    if (e < 1e-3 * peak)
      continue;
    const double g = std::norm(got.eTheta[i]) + std::norm(got.ePhi[i]);
    const double db =
        normalised ? 10 * std::log10(g / peakGot * peak / e) : 10 * std::log10(g / e);
    sum += db * db;
    ++n;
  }
  return std::sqrt(sum / n);
}

void load(tavrelFieldTransform t, const fieldtest::Grid &g, const fieldtest::PlaneField &f) {
  ASSERT_EQ(tavrelFieldSetGrid(t, g.countX, g.countY, g.originX, g.originY, g.stepX, g.stepY,
                               g.scanDistance),
            TAVREL_FIELD_SUCCESS);
  ASSERT_EQ(tavrelFieldSetNearField(t, kFrequency, interleaved(f.ex), interleaved(f.ey)),
            TAVREL_FIELD_SUCCESS);
}

TEST(SourceGrid, CoarseScanReconstructedOnFinerCells) {
  // A uniform 24 x 24 array (half a wavelength apart) steered to 20 degrees,
  // scanned at 0.75 wavelengths, 41 x 41 samples 3 wavelengths away: its
  // sidelobes within 30 dB of the peak alias in both methods.
  const oracles::DipoleSources antenna = oracles::PlanarDipoleArray(
      kFrequency, 24, 24, 0.5 * kWavelength, fieldtest::kX, false, degrees(20.0));
  const fieldtest::Grid g = fieldtest::centredGrid(41, 0.75 * kWavelength, 3 * kWavelength);
  const fieldtest::PlaneField field = fieldtest::exactPlane(antenna, g, g.scanDistance);

  Transform planeWave(TAVREL_FIELD_PLANE_WAVE);
  load(planeWave, g, field);
  ASSERT_EQ(tavrelFieldSetOption(planeWave, TAVREL_FIELD_OPTION_SAMPLE_WEIGHTS,
                                 TAVREL_FIELD_WEIGHTS_RECTANGLE),
            TAVREL_FIELD_SUCCESS);
  ASSERT_EQ(tavrelFieldExecute(planeWave), TAVREL_FIELD_SUCCESS);
  const double planeWaveRms = rmsErrorDb(planeWave, antenna, true);
  const double planeWaveAbsolute = rmsErrorDb(planeWave, antenna, false);

  struct Case {
    const char *name;
    double divisor;
    int64_t cells; // along each axis
  } cases[] = {{"a cell per sample", 1, 41}, {"half a wavelength (automatic)", 0, 81},
               {"given divisor 3", 3, 121}};
  double rms[3] = {};
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(cases[c].name);
    Transform t(TAVREL_FIELD_SOURCE_RECONSTRUCTION);
    load(t, g, field);
    ASSERT_EQ(tavrelFieldSetOption(t, TAVREL_FIELD_OPTION_SOURCE_DIVISOR, cases[c].divisor),
              TAVREL_FIELD_SUCCESS);
    ASSERT_EQ(tavrelFieldSetOption(t, TAVREL_FIELD_OPTION_STOPPING_RULE,
                                   TAVREL_FIELD_RULE_NO_LONGER_FALLS),
              TAVREL_FIELD_SUCCESS);
    ASSERT_EQ(tavrelFieldSetOption(t, TAVREL_FIELD_OPTION_MAXIMUM_ITERATIONS, 500),
              TAVREL_FIELD_SUCCESS);
    ASSERT_EQ(tavrelFieldExecute(t), TAVREL_FIELD_SUCCESS);
    int64_t countX = 0, countY = 0;
    double stepX = 0.0, stepY = 0.0;
    ASSERT_EQ(tavrelFieldSourceGrid(t, &countX, &countY, &stepX, &stepY), TAVREL_FIELD_SUCCESS);
    EXPECT_EQ(countX, cases[c].cells);
    EXPECT_EQ(countY, cases[c].cells);
    EXPECT_DOUBLE_EQ(stepX, g.stepX * (g.countX - 1) / (countX - 1));
    EXPECT_DOUBLE_EQ(stepY, g.stepY * (g.countY - 1) / (countY - 1));
    std::vector<Complex> sx(countX * countY), sy(sx.size());
    EXPECT_EQ(tavrelFieldSources(t, interleaved(sx), interleaved(sy)), TAVREL_FIELD_SUCCESS);
    int64_t iterations = 0;
    tavrelFieldIterationCount(t, &iterations);
    rms[c] = rmsErrorDb(t, antenna, true);
    std::printf("[ measured ] 0.75 lambda scan, %s: pattern error %.4f dB rms, |F| error "
                "%.4f dB rms (%lld iterations); plane-wave method %.4f / %.4f dB rms\n",
                cases[c].name, rms[c], rmsErrorDb(t, antenna, false),
                static_cast<long long>(iterations), planeWaveRms, planeWaveAbsolute);
  }
  // One cell per sample aliases; finer cells do as well as the plane-wave
  // method, within 1.5 times.
  EXPECT_GT(rms[0], 2 * planeWaveRms);
  EXPECT_LT(rms[1], 1.5 * planeWaveRms);
  EXPECT_LT(rms[2], 1.5 * planeWaveRms);
}

TEST(SourceGrid, OptionRangeAndDefault) {
  Transform t(TAVREL_FIELD_SOURCE_RECONSTRUCTION);
  double value = -1.0;
  ASSERT_EQ(tavrelFieldGetOption(t, TAVREL_FIELD_OPTION_SOURCE_DIVISOR, &value),
            TAVREL_FIELD_SUCCESS);
  EXPECT_EQ(value, 1.0);
  for (double bad : {-1.0, 0.5, double(TAVREL_FIELD_MOST_SOURCE_DIVISOR + 1), double(NAN),
                     double(INFINITY)})
    EXPECT_EQ(tavrelFieldSetOption(t, TAVREL_FIELD_OPTION_SOURCE_DIVISOR, bad),
              TAVREL_FIELD_ERROR_OPTION);
  int64_t countX = 0, countY = 0;
  double stepX = 0.0, stepY = 0.0;
  EXPECT_EQ(tavrelFieldSourceGrid(t, &countX, &countY, &stepX, &stepY), TAVREL_FIELD_ERROR_ORDER);
  EXPECT_EQ(tavrelFieldSourceGrid(t, nullptr, &countY, &stepX, &stepY),
            TAVREL_FIELD_ERROR_NULL_ARGUMENT);
  Transform planeWave(TAVREL_FIELD_PLANE_WAVE);
  EXPECT_EQ(tavrelFieldSourceGrid(planeWave, &countX, &countY, &stepX, &stepY),
            TAVREL_FIELD_ERROR_METHOD);
}

} // namespace
