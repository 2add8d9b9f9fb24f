// The source-reconstruction map as a whole against the literal map: the
// same stopping iteration, the same sources and the same outputs to the
// rounding of single precision.
#include "dipole_array_field.h"
#include "srm/far_field_driver.h"
#include "literal_source_reconstruction_map.h"
#include "scan_fixture.h"
#include "tavrel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using tavrel::Complex;

// Holds everything one run of the map yields, so that two runs on the same session can be compared
// after it is closed. The iteration count stays at -1 until a caller stores the run's figure.
struct MapResult {
  int iterations = -1;
  std::vector<Complex> sourceX, sourceY;
  std::vector<float> directivity, directivity1, directivity2, plus, minus, axialRatio, tiltAngle,
      thetaAngles, phiAngles;
  std::vector<std::uint8_t> rotationSense;
  float radiatedPower = 0.0f;

  // Sizes every output array before a run, because outputs() hands out bare pointers that carry no
  // length. A 33 by 37 map needs 1221 values for each direction quantity, but only 33 theta and 37
  // phi angles.
  MapResult(std::size_t count, std::uint16_t thetaCount, std::uint16_t phiCount)
      : directivity(count), directivity1(count), directivity2(count), plus(count), minus(count),
        axialRatio(count), tiltAngle(count), thetaAngles(thetaCount), phiAngles(phiCount),
        rotationSense(count, 7) {}

  // The pointers lead into this object's own vectors, so it must outlive the run and none of them
  // may be resized meanwhile. The initialisers go by position and must keep the order of the
  // MapOutputs members.
  tavrel::MapOutputs outputs() {
    return {{directivity.data(), directivity1.data(), directivity2.data(), plus.data(),
             minus.data(), axialRatio.data(), tiltAngle.data(), rotationSense.data()},
            thetaAngles.data(),
            phiAngles.data(),
            &radiatedPower};
  }
  // Copies the sources, since the session's arrays are used again by the next run and are out of
  // reach once the session is closed.
  void keepSources(const tavrel::Session &s) {
    sourceX.assign(s.sourceX, s.sourceX + s.sampleCount());
    sourceY.assign(s.sourceY, s.sourceY + s.sampleCount());
  }
};

// Largest difference of two maps where both are numbers; the places that
// are not numbers must agree.
double largestDifference(const std::vector<float> &a, const std::vector<float> &b) {
  double worst = 0.0;
  for (std::size_t d = 0; d < a.size(); ++d) {
    // A mismatch fails the test but does not end the loop, so each differing index is reported. b
    // must be at least as long as a.
    EXPECT_EQ(std::isnan(a[d]), std::isnan(b[d])) << d;
    // Widening to double keeps the subtraction from adding a single-precision rounding of its own.
    if (std::isfinite(a[d]) && std::isfinite(b[d]))
      worst = std::fmax(worst, std::fabs(static_cast<double>(a[d]) - b[d]));
  }
  return worst;
}

struct Case {
  std::string name;
  int countX, countY;
  float step, scanDistance, frequency;
  int elements;
};

class MapAgreement : public ::testing::TestWithParam<Case> {};

TEST_P(MapAgreement, SameStopSourcesAndOutputs) {
  const Case &c = GetParam();
  const oracles::ScanField field = oracles::dipoleArrayField(
      c.countX, c.countY, c.step, c.scanDistance, c.frequency, c.elements);
  SessionHandle handle = 0;
  ASSERT_EQ(tavrelOpen(&handle), 0);
  ASSERT_EQ(tavrelSetSessionInfo(handle, c.countX, c.countY, c.step, c.step, c.scanDistance), 0);
  ASSERT_EQ(tavrelSetNearField(handle, field.amplitude1.data(), field.phase1.data(),
                               field.amplitude2.data(), field.phase2.data(), c.frequency),
            0);
  // Both maps work on this one session, so they start from the same loaded near field.
  tavrel::Session &session = *tavrel::sessionFromHandle(handle);

  constexpr std::uint16_t kTheta = 33, kPhi = 37;
  const std::size_t count = std::size_t(kTheta) * kPhi;
  MapResult fast(count, kTheta, kPhi), literal(count, kTheta, kPhi);
  ASSERT_EQ(
      tavrel::srm::computeFarFieldMap(&session, kTheta, kPhi, fast.outputs(), &fast.iterations), 0);
  // Must come before the literal run, whose sources are read from the same session arrays; taken
  // later, the comparison would set the literal sources against themselves.
  fast.keepSources(session);
  literal.iterations = tavrel::srm::literalFarFieldMap(session, kTheta, kPhi, literal.outputs());
  literal.keepSources(session);
  ASSERT_EQ(tavrelClose(handle), 0);

  EXPECT_EQ(fast.iterations, literal.iterations);
  double sourceDifference = 0.0, sourceNorm = 0.0;
  for (std::size_t j = 0; j < fast.sourceX.size(); ++j) {
    sourceDifference += std::norm(fast.sourceX[j] - literal.sourceX[j]) +
                        std::norm(fast.sourceY[j] - literal.sourceY[j]);
    sourceNorm += std::norm(literal.sourceX[j]) + std::norm(literal.sourceY[j]);
  }
  // Relative to the literal sources over both components together, so the bound does not depend on
  // the field's scale. If those were all zero, a zero difference would give 0/0, and the check
  // below would fail.
  const double sources = std::sqrt(sourceDifference / sourceNorm);
  EXPECT_LT(sources, 1e-8);

  // A few units in the last place of single precision, in dB.
  const double decibels = 1e-4;
  // The angle tables must match exactly, with no allowance for rounding.
  EXPECT_EQ(fast.thetaAngles, literal.thetaAngles);
  EXPECT_EQ(fast.phiAngles, literal.phiAngles);
  EXPECT_NEAR(fast.radiatedPower, literal.radiatedPower, decibels);
  const double directivity = largestDifference(fast.directivity, literal.directivity);
  EXPECT_LT(directivity, decibels);
  EXPECT_LT(largestDifference(fast.directivity1, literal.directivity1), decibels);
  EXPECT_LT(largestDifference(fast.directivity2, literal.directivity2), decibels);
  EXPECT_LT(largestDifference(fast.plus, literal.plus), decibels);
  EXPECT_LT(largestDifference(fast.minus, literal.minus), decibels);
  // The tilt is an axis, taken modulo pi: where it lies next to the end
  // of its range, rounding may put it at the other end.
  double tilt = 0.0;
  for (std::size_t d = 0; d < count; ++d) {
    const double turn = std::fabs(static_cast<double>(fast.tiltAngle[d]) - literal.tiltAngle[d]);
    // Angles of 0.00001 and 3.14158 differ by 3.14157, yet as axes they are only about 0.00002
    // apart; the smaller figure counts.
    tilt = std::fmax(tilt, std::fmin(turn, std::fabs(turn - 3.141592653589793)));
  }
  EXPECT_LT(tilt, 1e-4);
  char figures[120];
  std::snprintf(figures, sizeof figures, "%d iterations, sources %.2e, directivity %.2e dB",
                literal.iterations, sources, directivity);
  RecordProperty("agreement", figures);
}

// The 14 by 9 scan has unequal sides, so a mix-up of the two axes can show where a square grid
// might hide it.
INSTANTIATE_TEST_SUITE_P(Arrays, MapAgreement,
                         ::testing::Values(Case{"Square12", 12, 12, 10.0f, 50.0f, 10e9f, 4},
                                           Case{"Square16", 16, 16, 15.0f, 60.0f, 10e9f, 6},
                                           Case{"NonSquare14x9", 14, 9, 12.0f, 45.0f, 8e9f, 3}),
                         [](const ::testing::TestParamInfo<Case> &info) {
                           return info.param.name;
                         });

} // namespace
