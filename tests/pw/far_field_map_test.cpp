// tavrelGetFarField through the C interface: the properties that any
// correct map has. What it rejects is in the table of both libraries
// (tests/support/rejection_cases.h, run by tests/robustness/rejection_test.cpp).
#include "pw_test_support.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using pwtest::MapOutputs;
using pwtest::NearField;
using pwtest::ScanSession;

TEST(FarFieldMapTest, OneDegreeAngleGrids) {
  ScanSession session(pwtest::taperedNearField(3, 3), 5.0f, 5.0f, 50.0f, 10e9f);
  MapOutputs outputs(161, 181);
  ASSERT_EQ(outputs.compute(session.handle(), 161, 181), 0);
  EXPECT_EQ(outputs.thetaAngles[0], -1.3962633609771729f);
  EXPECT_EQ(outputs.thetaAngles[80], std::ldexp(1.0f, -25));
  EXPECT_EQ(outputs.thetaAngles[160], 1.3962633609771729f);
  EXPECT_EQ(outputs.phiAngles[0], 0.0f);
  EXPECT_EQ(static_cast<double>(outputs.phiAngles[180]), 3.1415927410125732);
}

// Linear power of a dBi value, for comparisons that hold near nulls too.
double linearFromDecibels(float decibels) { return std::pow(10.0, decibels / 10.0); }

// Two maps of the same antenna: pattern values agree relative to the peak,
// polarisation wherever the field is not buried in rounding.
void expectSameMaps(const MapOutputs &a, const MapOutputs &b, double tolerance) {
  double peak = 0.0;
  for (float d : a.directivity)
    peak = std::max(peak, linearFromDecibels(d));
  const std::vector<const std::vector<float> *> mapsA = a.patternMaps();
  const std::vector<const std::vector<float> *> mapsB = b.patternMaps();
  for (std::size_t m = 0; m < mapsA.size(); ++m)
    for (std::size_t k = 0; k < a.directivity.size(); ++k)
      EXPECT_NEAR(linearFromDecibels((*mapsA[m])[k]), linearFromDecibels((*mapsB[m])[k]),
                  tolerance * peak)
          << "map " << m << " direction " << k;
  for (std::size_t k = 0; k < a.directivity.size(); ++k) {
    if (linearFromDecibels(a.directivity[k]) < 1e-4 * peak)
      continue;
    // Minor over major: well conditioned even for a nearly linear field.
    EXPECT_NEAR(1.0 / a.axialRatio[k], 1.0 / b.axialRatio[k], tolerance) << k;
    EXPECT_NEAR(a.tiltAngle[k], b.tiltAngle[k], tolerance) << k;
    EXPECT_EQ(a.rotationSense[k], b.rotationSense[k]) << k;
  }
}

TEST(FarFieldMapTest, TranslatedFieldGivesTheSameMaps) {
  // The same aperture field at two places inside a larger, otherwise empty
  // scan; it stays clear of the edges, where the trapezoid weights change.
  const NearField block = pwtest::taperedNearField(8, 7);
  auto placed = [&](int offsetX, int offsetY) {
    NearField field(16, 14);
    for (int iy = 0; iy < 7; ++iy)
      for (int ix = 0; ix < 8; ++ix) {
        const int from = iy * 8 + ix;
        const int to = (iy + offsetY) * 16 + ix + offsetX;
        field.amplitude1[to] = block.amplitude1[from];
        field.phase1[to] = block.phase1[from];
        field.amplitude2[to] = block.amplitude2[from];
        field.phase2[to] = block.phase2[from];
      }
    return field;
  };
  ScanSession here(placed(1, 1), 5.0f, 6.0f, 40.0f, 10e9f);
  ScanSession there(placed(7, 6), 5.0f, 6.0f, 40.0f, 10e9f);
  MapOutputs a(17, 19), b(17, 19);
  ASSERT_EQ(a.compute(here.handle(), 17, 19), 0);
  ASSERT_EQ(b.compute(there.handle(), 17, 19), 0);
  EXPECT_NEAR(a.radiatedPower, b.radiatedPower, 1e-5);
  expectSameMaps(a, b, 1e-5);
}

TEST(FarFieldMapTest, ScaledFieldMovesOnlyTheRadiatedPower) {
  const NearField field = pwtest::randomNearField(9, 8, 11);
  NearField scaled = field;
  // A complex factor of magnitude 3: linear amplitudes, phases in radians.
  for (std::size_t k = 0; k < field.amplitude1.size(); ++k) {
    scaled.amplitude1[k] *= 3.0f;
    scaled.amplitude2[k] *= 3.0f;
    scaled.phase1[k] += 0.7f;
    scaled.phase2[k] += 0.7f;
  }
  ScanSession plain(field, 4.0f, 5.0f, 30.0f, 12e9f);
  ScanSession louder(scaled, 4.0f, 5.0f, 30.0f, 12e9f);
  MapOutputs a(13, 11), b(13, 11);
  ASSERT_EQ(a.compute(plain.handle(), 13, 11), 0);
  ASSERT_EQ(b.compute(louder.handle(), 13, 11), 0);
  EXPECT_NEAR(b.radiatedPower - a.radiatedPower, 20.0 * std::log10(3.0), 1e-4);
  expectSameMaps(a, b, 1e-5);
}

TEST(FarFieldMapTest, ZeroFieldRadiatesNothing) {
  ScanSession session(NearField(5, 4), 5.0f, 5.0f, 50.0f, 10e9f);
  MapOutputs outputs(5, 4);
  ASSERT_EQ(outputs.compute(session.handle(), 5, 4), 0);
  EXPECT_EQ(outputs.radiatedPower, -std::numeric_limits<float>::infinity());
  for (std::size_t k = 0; k < outputs.directivity.size(); ++k) {
    EXPECT_TRUE(std::isnan(outputs.directivity[k]));
    EXPECT_TRUE(std::isnan(outputs.tiltAngle[k]));
    // No sense is defined anywhere: the caller's bytes stay.
    EXPECT_EQ(outputs.rotationSense[k], pwtest::kSenseSentinel);
  }
}

TEST(FarFieldMapTest, RepeatedCallsAgreeAndLeaveTheSessionAlone) {
  const NearField field = pwtest::randomNearField(6, 6, 2);
  ScanSession session(field, 5.0f, 5.0f, 50.0f, 10e9f);
  MapOutputs first(9, 7), second(9, 7);
  ASSERT_EQ(first.compute(session.handle(), 9, 7), 0);
  ASSERT_EQ(second.compute(session.handle(), 9, 7), 0);
  EXPECT_EQ(first.directivity, second.directivity);
  EXPECT_EQ(first.tiltAngle, second.tiltAngle);
  EXPECT_EQ(first.radiatedPower, second.radiatedPower);
}

TEST(FarFieldMapTest, ThreadCountDoesNotChangeABit) {
  ScanSession session(pwtest::randomNearField(7, 6, 4), 5.0f, 5.0f, 50.0f, 10e9f);
  MapOutputs parallel(23, 9), serial(23, 9);
  ASSERT_EQ(parallel.compute(session.handle(), 23, 9), 0);
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  const int32_t status = serial.compute(session.handle(), 23, 9);
  omp_set_num_threads(threads);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(parallel.directivity, serial.directivity);
  EXPECT_EQ(parallel.circularMinus, serial.circularMinus);
  EXPECT_EQ(parallel.axialRatio, serial.axialRatio);
  EXPECT_EQ(parallel.tiltAngle, serial.tiltAngle);
  EXPECT_EQ(parallel.rotationSense, serial.rotationSense);
  EXPECT_EQ(parallel.radiatedPower, serial.radiatedPower);
}

} // namespace
