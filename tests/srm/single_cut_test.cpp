/*
 * Checks the far field along theta at one fixed phi, both as raw fields and through the C
 * interface. A cut at a phi sample of a full map has to reproduce that column of the map: bit for
 * bit in the fields, and up to a power offset in the decibel outputs. Order matters for the
 * interface, because a cut works on sources a map has left in the session, and replacing the
 * session's arrays makes them unusable. Calls that are refused return -1 and must leave the output
 * buffers as they were.
 */
#include "srm/radiation.h"
#include "srm/single_cut.h"
#include "srm/srm_constants.h"
#include "srm_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using srmtest::CutBuffers;
using srmtest::MapBuffers;
using srmtest::OpenSession;
using srmtest::Scan;
using tavrel::Complex;

struct PhiCase {
  const char *name;
  float phi;
  // Decides three things at once: the range check, the return value and whether the buffers are
  // written.
  bool accepted;
};

class PhiRange : public ::testing::TestWithParam<PhiCase> {};

// The sources are stored beforehand, so phi is the only reason left for a refusal.
TEST_P(PhiRange, AcceptsOnlyTheClosedRangeUpToTruncatedPi) {
  const PhiCase c = GetParam();
  EXPECT_EQ(tavrel::srm::phiInCutRange(c.phi), c.accepted);
  OpenSession s;
  srmtest::storeSources(s, 3, 2, 0.01, 10e9f, 2);
  CutBuffers out(5);
  EXPECT_EQ(out.getCut(s.handle(), c.phi, 0.0f), c.accepted ? 0 : -1);
  EXPECT_EQ(out.untouched(), !c.accepted);
}

// Neighbouring floats enclose the limit 3.14159265358979: 3.1415925 is accepted and 3.1415927 is
// not. Negative zero passes because it is not less than zero, and NaN passes because it compares
// false with either limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, PhiRange,
    ::testing::Values(PhiCase{"Zero", 0.0f, true}, PhiCase{"NegativeZero", -0.0f, true},
                      PhiCase{"LargestBelowTruncatedPi", 3.141592502593994f, true},
                      PhiCase{"NotANumber", std::numeric_limits<float>::quiet_NaN(), true},
                      PhiCase{"SinglePrecisionPi", 3.1415927410125732f, false},
                      PhiCase{"SmallestNegative", -1e-45f, false},
                      PhiCase{"Negative", -0.5f, false}, PhiCase{"TwoPi", 6.2831855f, false}),
    [](const auto &info) { return std::string(info.param.name); });

// The cut at one of a map's phi samples radiates exactly that map column,
// with the sums formed by every direction (5 x 4 cells), interpolated (20 x
// 5) or from the sources' spectrum (24 x 18 at 0.32 wavelengths).
struct CutGrid {
  const char *name;
  std::uint16_t countX, countY;
  double step; // metres
  // Whether the work object is expected to choose the spectral sums for this grid.
  bool spectral;
};

class SingleCutColumn : public ::testing::TestWithParam<CutGrid> {};

TEST_P(SingleCutColumn, FarFieldEqualsTheMapColumnBitForBit) {
  const CutGrid &g = GetParam();
  OpenSession s;
  srmtest::storeSources(s, g.countX, g.countY, g.step, 12e9f, 4);
  // 13 phi samples are 15 degrees apart, so the columns 0, 5 and 12 tested below lie at 0, 75 and
  // 180 degrees.
  constexpr std::uint16_t kTheta = 21, kPhi = 13;
  const std::size_t count = std::size_t(kTheta) * kPhi;
  std::vector<Complex> f1(count), f2(count), cp(count), cm(count);
  std::vector<float> samples(kTheta + kPhi), theta(kTheta), phi(kPhi);
  std::vector<double> axisTable(2 * (kTheta + kPhi)), terms(count);
  const double k = tavrel::srm::wavenumberOf(s.session().frequency);
  // Sized for all 273 directions of the map and used again for the cuts of 21 directions, so one
  // work object must serve both without a trace of the earlier call.
  tavrel::srm::RadiationWork work(g.countX, g.countY, count, s.session().cellX, s.session().cellY,
                                  k, 4);
  ASSERT_TRUE(work.allocated());
  // Makes sure the case really takes the intended way of summing; otherwise the bit comparison
  // could pass without covering it.
  EXPECT_EQ(work.spectralSums(), g.spectral);
  tavrel::srm::radiateMap(
      s.session(), k, kTheta, kPhi, theta.data(), phi.data(),
      {f1.data(), f2.data(), cp.data(), cm.data(), samples.data(), axisTable.data(), terms.data()},
      work);
  // Column 12 is the single-precision pi, which the C interface refuses as a cut. Here radiateCut
  // is called directly and has to handle it.
  for (std::size_t j : {0u, 5u, 12u}) {
    std::vector<float> cutTheta(kTheta), directionTable(2 * kTheta);
    std::vector<Complex> c1(kTheta), c2(kTheta);
    tavrel::srm::radiateCut(s.session(), k, kTheta, phi[j], cutTheta.data(), directionTable.data(),
                            c1.data(), c2.data(), work);
    EXPECT_TRUE(srmtest::sameBits(cutTheta, theta));
    for (std::size_t i = 0; i < kTheta; ++i) {
      // The map stores theta by rows, so the cut's point i is found at i * kPhi + j.
      EXPECT_TRUE(srmtest::sameBits(&c1[i], &f1[i * kPhi + j], 1)) << i << " " << j;
      EXPECT_TRUE(srmtest::sameBits(&c2[i], &f2[i * kPhi + j], 1)) << i << " " << j;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Grids, SingleCutColumn,
                         ::testing::Values(CutGrid{"Direct", 5, 4, 0.011, false},
                                           CutGrid{"Interpolated", 20, 5, 0.011, false},
                                           CutGrid{"Spectral", 24, 18, 0.008, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Through the C interface, after a reconstruction: the cut is the map
// column normalised to the input power instead of the radiated power.
TEST(SingleCut, OutputsAreTheMapColumnOffsetByThePowerRatio) {
  OpenSession s;
  // The sources come from a real reconstruction here, which getFarField runs before it fills the
  // map.
  ASSERT_TRUE(s.load(Scan{5, 4, 12.0f, 12.0f, 40.0f, 10e9f}));
  constexpr std::uint16_t kTheta = 17, kPhi = 7;
  MapBuffers map(kTheta, kPhi);
  ASSERT_EQ(map.getFarField(s.handle()), 0);
  const float inputPower = 3.0f;
  // The last column, phi = 180 degrees, rounds to the single-precision pi,
  // which lies beyond the range of a cut.
  CutBuffers last(kTheta);
  EXPECT_EQ(last.getCut(s.handle(), map.phiAngles[kPhi - 1], inputPower), -1);
  // At 30 degrees per step these columns are phi = 0, 90 and 150 degrees.
  for (std::size_t j : {0u, 3u, 5u}) {
    CutBuffers cut(kTheta), cut10(kTheta);
    ASSERT_EQ(cut.getCut(s.handle(), map.phiAngles[j], inputPower), 0);
    // The input power is in decibels, so raising it by 10 must lower the levels by 10.
    ASSERT_EQ(cut10.getCut(s.handle(), map.phiAngles[j], inputPower + 10.0f), 0);
    EXPECT_TRUE(srmtest::sameBits(cut.thetaAngles, map.thetaAngles));
    // The map divides by the radiated power and the cut by the input power. In decibels the cut is
    // therefore the map plus radiated minus input power.
    const double offset = map.radiatedPower - inputPower;
    for (std::size_t i = 0; i < kTheta; ++i) {
      const std::size_t d = i * kPhi + j;
      // The first five float maps are levels and carry the offset. Axial ratio, tilt and rotation
      // sense do not depend on power, so they are compared exactly below.
      for (std::size_t m = 0; m < 5; ++m) {
        EXPECT_NEAR((*cut.maps.floatMaps()[m])[i] - (*map.maps.floatMaps()[m])[d], offset, 1e-4)
            << m << " " << i << " " << j;
        EXPECT_NEAR((*cut.maps.floatMaps()[m])[i] - (*cut10.maps.floatMaps()[m])[i], 10.0, 1e-4);
      }
      EXPECT_EQ(cut.maps.axialRatio[i], map.maps.axialRatio[d]);
      EXPECT_EQ(cut.maps.tiltAngle[i], map.maps.tiltAngle[d]);
      EXPECT_EQ(cut.maps.rotationSense[i], map.maps.rotationSense[d]);
      EXPECT_EQ(cut10.maps.axialRatio[i], map.maps.axialRatio[d]);
    }
  }
}

TEST(SingleCut, NeedsSourcesOfACompletedMap) {
  OpenSession s;
  CutBuffers out(5);
  // Handle 0 belongs to no session here and must be refused like the other incomplete states.
  EXPECT_EQ(out.getCut(0, 0.5f, 0.0f), -1);
  EXPECT_EQ(out.getCut(s.handle(), 0.5f, 0.0f), -1); // no grid at all
  ASSERT_TRUE(s.load(Scan{3, 3, 10.0f, 10.0f, 40.0f, 10e9f}));
  EXPECT_EQ(out.getCut(s.handle(), 0.5f, 0.0f), -1); // never reconstructed
  MapBuffers map(3, 3);
  ASSERT_EQ(map.getFarField(s.handle()), 0);
  // The same grid is set again, yet the sources of the earlier map no longer count.
  ASSERT_EQ(tavrelSetSessionInfo(s.handle(), 3, 3, 10.0f, 10.0f, 40.0f), 0);
  EXPECT_EQ(out.getCut(s.handle(), 0.5f, 0.0f), -1); // arrays replaced since
  // One check covers all the refusals above, as they share these buffers. It has to come before
  // the last call, which succeeds and writes.
  EXPECT_TRUE(out.untouched());
  ASSERT_EQ(map.getFarField(s.handle()), 0);
  EXPECT_EQ(out.getCut(s.handle(), 0.5f, 0.0f), 0);
}

TEST(SingleCut, NullOutputIsRejectedBeforeAnythingIsWritten) {
  OpenSession s;
  srmtest::storeSources(s, 3, 2, 0.01, 10e9f, 2);
  CutBuffers out(4);
  // Only the tilt pointer is null. The others are valid, so a write made before the check would
  // show in the buffers.
  EXPECT_EQ(tavrelGetFarFieldLinearPolarizationBiSection(
                s.handle(), 4, 0.5f, 0.0f, out.maps.directivity.data(),
                out.maps.directivity1.data(), out.maps.directivity2.data(),
                out.maps.circularPlus.data(), out.maps.circularMinus.data(),
                out.maps.axialRatio.data(), nullptr, out.maps.rotationSense.data(),
                out.thetaAngles.data()),
            -1);
  EXPECT_TRUE(out.untouched());
}

TEST(SingleCut, NoPointsWritesNothing) {
  OpenSession s;
  srmtest::storeSources(s, 3, 2, 0.01, 10e9f, 2);
  // The vectors are empty and their data() may be null, yet a cut of zero points is expected to
  // succeed.
  CutBuffers out(0);
  EXPECT_EQ(out.getCut(s.handle(), 0.5f, 0.0f), 0);
}

TEST(SingleCut, OnePointIsNotANumber) {
  OpenSession s;
  srmtest::storeSources(s, 3, 2, 0.01, 10e9f, 2);
  CutBuffers out(1);
  // One point gives an infinite theta step and so a NaN angle, but the call still reports success.
  ASSERT_EQ(out.getCut(s.handle(), 0.5f, 0.0f), 0);
  EXPECT_TRUE(std::isnan(out.thetaAngles[0]));
  for (const std::vector<float> *m : out.maps.floatMaps())
    EXPECT_TRUE(std::isnan((*m)[0]));
  // With NaN fields no sense can be decided, and the sentinel stays in place.
  EXPECT_EQ(out.maps.rotationSense[0], srmtest::kSenseSentinel);
}

} // namespace
