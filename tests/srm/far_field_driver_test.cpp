/*
 * Checks how scan points and cells are laid out, and what the far-field map writes for good, odd
 * and rejected input. Most tests load a synthetic scan into an open session, run the map and then
 * inspect both the output buffers and the per-cell arrays left in the session. They go through the
 * C interface, or call computeFarFieldMap directly where the iteration count or altered output
 * pointers matter. The last tests demand bit-identical repeats and compare the map with a pattern
 * computed independently from known sources.
 */
#include "srm/far_field_driver.h"
#include "srm/scan_geometry.h"
#include "srm/srm_constants.h"
#include "rejection_cases.h"
#include "srm_test_support.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using srmtest::MapBuffers;
using srmtest::OpenSession;
using srmtest::Scan;
using tavrel::Complex;

// Five by four points, 12 mm apart in both directions, 40 mm from the cells, at 10 GHz.
const Scan kSmallScan{5, 4, 12.0f, 12.0f, 40.0f, 10e9f};

// Lengths go in as millimetres and come out as metres, centred on zero with x running fastest. For
// three columns 10 mm apart the first x is (0 - 1) * 0.01 = -0.01; for two rows 20 mm apart the
// first y is (0 - 0.5) * 0.02 = -0.01.
TEST(ScanGeometry, CentredGridAndCellAreaOfTheExample) {
  std::vector<double> x(6), y(6), z(6);
  tavrel::srm::layOutScanPoints(3, 2, 10.0f, 20.0f, 50.0f, x.data(), y.data(), z.data());
  const double expectedX[6] = {-0.01, 0.0, 0.01, -0.01, 0.0, 0.01};
  const double expectedY[6] = {-0.01, -0.01, -0.01, 0.01, 0.01, 0.01};
  for (std::size_t j = 0; j < 6; ++j) {
    EXPECT_DOUBLE_EQ(x[j], expectedX[j]) << j;
    EXPECT_DOUBLE_EQ(y[j], expectedY[j]) << j;
    EXPECT_DOUBLE_EQ(z[j], 0.05) << j;
  }
  // The area is 0.01 * 0.02 = 0.0002. Neighbouring floats near that value lie about 1.5e-11 apart,
  // so the tolerance allows little more than rounding.
  const float area = tavrel::srm::cellAreaOf(x.data(), y.data(), 6);
  EXPECT_NEAR(area, 0.0002, 1e-11);
}

// With a step of -10 mm the first column lands at (0 - 1) * -0.01 = +0.01. The order of the points
// flips but the spacing, and with it the area, stays the same.
TEST(ScanGeometry, NegativeStepMirrorsXAndKeepsTheAreaPositive) {
  std::vector<double> x(6), y(6), z(6);
  tavrel::srm::layOutScanPoints(3, 2, -10.0f, 20.0f, 50.0f, x.data(), y.data(), z.data());
  EXPECT_DOUBLE_EQ(x[0], 0.01);
  EXPECT_DOUBLE_EQ(x[2], -0.01);
  EXPECT_NEAR(tavrel::srm::cellAreaOf(x.data(), y.data(), 6), 0.0002, 1e-11);
}

// Equal coordinates offer no positive difference, so the result is the largest finite double, not
// zero.
TEST(ScanGeometry, SingleRowHasNoPositiveStep) {
  const double y[3] = {0.02, 0.02, 0.02};
  EXPECT_EQ(tavrel::srm::smallestPositiveStep(y, 3), 1.7976931348623157e308);
}

TEST(farFieldMap, WritesTheCellsOfTheExampleGrid) {
  OpenSession s;
  ASSERT_TRUE(s.load(Scan{3, 2, 10.0f, 20.0f, 50.0f, 10e9f}));
  MapBuffers out(5, 4);
  ASSERT_EQ(out.getFarField(s.handle()), 0);
  const tavrel::Session &session = s.session();
  const float expectedX[6] = {-0.01f, 0.0f, 0.01f, -0.01f, 0.0f, 0.01f};
  const float expectedY[6] = {-0.01f, -0.01f, -0.01f, 0.01f, 0.01f, 0.01f};
  for (std::size_t j = 0; j < 6; ++j) {
    EXPECT_EQ(session.cellX[j], expectedX[j]) << j;
    EXPECT_EQ(session.cellY[j], expectedY[j]) << j;
    // The cells share x and y with the scan points but lie in the plane z = 0, not at the scan
    // distance.
    EXPECT_EQ(session.cellZ[j], 0.0f) << j;
    EXPECT_EQ(session.cellArea[j], session.cellArea[0]) << j;
  }
  EXPECT_NEAR(session.cellArea[0], 0.0002, 1e-11);
  EXPECT_TRUE(session.sourcesValid);
  // The thread count stays as the call set it.
  EXPECT_EQ(omp_get_max_threads(), 4);
}

// A rejected call returns -1 before anything is written: not the outputs,
// not the session's per-cell arrays, not the thread count.
struct RejectionCase {
  std::string name;
  std::function<void(OpenSession &)> prepare;
  // May be empty; the test then passes the outputs unchanged and the session alone has to cause
  // the rejection.
  std::function<void(MapBuffers &, tavrel::MapOutputs &)> breakOutput;
};

class RejectedMap : public ::testing::TestWithParam<RejectionCase> {};

TEST_P(RejectedMap, WritesNothing) {
  const RejectionCase &c = GetParam();
  OpenSession s;
  c.prepare(s);
  tavrel::Session &session = s.session();
  const std::size_t n = session.sampleCount();
  // Some cases leave a session without these arrays, so the marks are planted, and later checked,
  // only where there is memory to hold them.
  if (tavrel::hasSourceArrays(session)) {
    for (std::size_t j = 0; j < n; ++j) {
      session.cellArea[j] = srmtest::kSentinel;
      session.sourceX[j] = Complex(srmtest::kSentinel, 0.0);
    }
  }
  const bool wasValid = session.sourcesValid;
  // Differs from the four threads that a successful call leaves behind, so a rejected call that
  // had already set the count would show.
  omp_set_num_threads(3);

  MapBuffers out(5, 4);
  // This is a separate set of pointers: clearing one of them leaves the buffers in out intact, so
  // untouched() can still examine them all.
  tavrel::MapOutputs outputs = out.outputs();
  if (c.breakOutput)
    c.breakOutput(out, outputs);
  int iterations = -1;
  EXPECT_EQ(tavrel::srm::computeFarFieldMap(&session, 5, 4, outputs, &iterations), -1);
  EXPECT_TRUE(out.untouched());
  EXPECT_EQ(iterations, -1);
  EXPECT_EQ(session.sourcesValid, wasValid);
  EXPECT_EQ(omp_get_max_threads(), 3);
  if (tavrel::hasSourceArrays(session)) {
    for (std::size_t j = 0; j < n; ++j) {
      EXPECT_EQ(session.cellArea[j], srmtest::kSentinel);
      EXPECT_EQ(session.sourceX[j], Complex(srmtest::kSentinel, 0.0));
    }
  }
}

// ASSERT_TRUE needs a function returning void and leaves only that function, so a caller carries
// on after a failed load.
void withScan(OpenSession &s, Scan scan) { ASSERT_TRUE(s.load(scan)); }

// The sessions that this library's map rejects, from the table of both
// libraries (tests/support/rejection_cases.h, where the C interface of both
// is held to it), then a null pointer in place of each output.
std::vector<RejectionCase> rejectionCases() {
  std::vector<RejectionCase> cases;
  auto add = [&](std::string name, std::function<void(OpenSession &)> prepare,
                 std::function<void(MapBuffers &, tavrel::MapOutputs &)> breakOutput = nullptr) {
    cases.push_back({std::move(name), std::move(prepare), std::move(breakOutput)});
  };
  for (const testsupport::RejectionCase &c : testsupport::allRejectionCases()) {
    // Keeps only the cases that this library's map has to reject. A zero handle has no session to
    // prepare and gets its own test below.
    if (c.map.srm == 0 || c.zeroHandle)
      continue;
    // The case is captured by value because the function runs long after this loop has ended.
    add(c.name, [c](OpenSession &s) {
      testsupport::prepareSession(c, s.handle(), &tavrelSetSessionInfo, &tavrelSetNearField);
    });
  }
  // Must keep the same order and length as the slots array below, since one index selects both the
  // test name and the pointer to clear.
  const char *outputNames[] = {"Directivity",   "Directivity1", "Directivity2", "CircularPlus",
                               "CircularMinus", "AxialRatio",   "TiltAngle",    "RotationSense",
                               "ThetaAngles",   "PhiAngles",    "RadiatedPower"};
  for (int k = 0; k < 11; ++k) {
    add(
        std::string("Null") + outputNames[k],
        [](OpenSession &s) {
          // A plain valid scan, so that the null output is the only reason to refuse.
          withScan(s, {3, 3, 10, 10, 40, 1e10f});
        },
        [k](MapBuffers &, tavrel::MapOutputs &o) {
          // Viewing each member as a void * slot lets one index reach pointers of different types.
          // For example, k = 7 clears rotationSense in the case named NullRotationSense.
          void **slots[] = {reinterpret_cast<void **>(&o.maps.directivity),
                            reinterpret_cast<void **>(&o.maps.directivity1),
                            reinterpret_cast<void **>(&o.maps.directivity2),
                            reinterpret_cast<void **>(&o.maps.directivityCircularPlus),
                            reinterpret_cast<void **>(&o.maps.directivityCircularMinus),
                            reinterpret_cast<void **>(&o.maps.axialRatio),
                            reinterpret_cast<void **>(&o.maps.tiltAngle),
                            reinterpret_cast<void **>(&o.maps.rotationSense),
                            reinterpret_cast<void **>(&o.thetaAngles),
                            reinterpret_cast<void **>(&o.phiAngles),
                            reinterpret_cast<void **>(&o.radiatedPower)};
          *slots[k] = nullptr;
        });
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Validation, RejectedMap, ::testing::ValuesIn(rejectionCases()),
                         [](const auto &info) { return info.param.name; });

// Goes through the C interface, because computeFarFieldMap takes a session pointer and has no
// handle to test.
TEST(farFieldMap, ZeroHandleIsRejected) {
  MapBuffers out(3, 3);
  EXPECT_EQ(out.getFarField(0), -1);
  EXPECT_TRUE(out.untouched());
}

// Not checked, passed through the arithmetic: a spacing that is not a
// number, a negative spacing, a frequency that is not a number.
struct AcceptedCase {
  std::string name;
  Scan scan;
  // Tells whether the radiated power should be finite. The call returns 0 either way, so the
  // status alone does not reveal a result that is not a number.
  bool finite;
};

class AcceptedMap : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedMap, ReturnsZero) {
  const AcceptedCase &c = GetParam();
  OpenSession s;
  ASSERT_TRUE(s.load(c.scan));
  MapBuffers out(5, 4);
  ASSERT_EQ(out.getFarField(s.handle()), 0);
  EXPECT_EQ(std::isfinite(out.radiatedPower), c.finite);
  EXPECT_TRUE(s.session().sourcesValid);
}

INSTANTIATE_TEST_SUITE_P(
    Validation, AcceptedMap,
    ::testing::Values(
        AcceptedCase{"NegativeSteps", {4, 3, -12.0f, -12.0f, 40.0f, 10e9f}, true},
        AcceptedCase{"NegativeDistance", {4, 3, 12.0f, 12.0f, -40.0f, 10e9f}, true},
        AcceptedCase{"NotANumberStep",
                     {4, 3, std::numeric_limits<float>::quiet_NaN(), 12.0f, 40.0f, 10e9f},
                     false},
        AcceptedCase{"NotANumberFrequency",
                     {4, 3, 12.0f, 12.0f, 40.0f, std::numeric_limits<float>::quiet_NaN()},
                     false}),
    [](const auto &info) { return info.param.name; });

TEST(farFieldMap, AllZeroFieldLeavesZeroSources) {
  OpenSession s;
  const Scan scan = kSmallScan;
  srmtest::NearField zero = srmtest::dipoleField(scan);
  // The phases keep their values; with both amplitudes zero every field sample is zero whatever
  // its phase.
  for (float &a : zero.amplitude1)
    a = 0.0f;
  for (float &a : zero.amplitude2)
    a = 0.0f;
  ASSERT_TRUE(s.load(scan, zero));
  MapBuffers out(5, 4);
  int iterations = -1;
  ASSERT_EQ(tavrel::srm::computeFarFieldMap(&s.session(), 5, 4, out.outputs(), &iterations), 0);
  // The variable started at -1, so zero means that the driver reported a solve without any
  // iteration, not that it left the variable alone.
  EXPECT_EQ(iterations, 0);
  for (std::size_t j = 0; j < s.session().sampleCount(); ++j) {
    EXPECT_EQ(s.session().sourceX[j], Complex(0.0, 0.0));
    EXPECT_EQ(s.session().sourceY[j], Complex(0.0, 0.0));
  }
  // No sources radiate no power, whose decibel value is minus infinity, and each directivity
  // becomes zero divided by zero.
  EXPECT_EQ(out.radiatedPower, -std::numeric_limits<float>::infinity());
  for (float d : out.maps.directivity)
    EXPECT_TRUE(std::isnan(d));
}

// Zero theta samples times three phi samples leave no map entries, so the summed power is zero.
// The phi angles are still filled: the third of three is 180 degrees, stored in radians.
TEST(farFieldMap, EmptyDirectionGridWritesOnlyTheOtherAngles) {
  OpenSession s;
  ASSERT_TRUE(s.load(kSmallScan));
  MapBuffers out(0, 3);
  ASSERT_EQ(out.getFarField(s.handle()), 0);
  EXPECT_EQ(out.radiatedPower, -std::numeric_limits<float>::infinity());
  EXPECT_EQ(out.phiAngles[2], static_cast<float>(180.0 * 0.017453292519943278));
  EXPECT_TRUE(s.session().sourcesValid);
}

// One sample leaves a count minus one of zero, so no step can be formed. The angle that is not a
// number then spreads to the whole map, yet the call returns 0.
TEST(farFieldMap, SingleThetaSampleIsNotANumber) {
  OpenSession s;
  ASSERT_TRUE(s.load(kSmallScan));
  MapBuffers out(1, 3);
  ASSERT_EQ(out.getFarField(s.handle()), 0);
  EXPECT_TRUE(std::isnan(out.thetaAngles[0]));
  for (float d : out.maps.directivity)
    EXPECT_TRUE(std::isnan(d));
}

// An ill-conditioned scan: the stopping iteration is sensitive to the last
// bits of the operator passes, so the same call must repeat them exactly.
TEST(farFieldMap, IllConditionedScanRepeatsBitForBit) {
  const Scan scan{6, 5, 15.0f, 15.0f, 60.0f, 10e9f};
  OpenSession s;
  ASSERT_TRUE(s.load(scan));
  const std::size_t n = s.session().sampleCount();
  MapBuffers first(9, 7);
  int firstIterations = 0;
  ASSERT_EQ(tavrel::srm::computeFarFieldMap(&s.session(), 9, 7, first.outputs(), &firstIterations),
            0);
  // Copies are needed because each later call writes its sources into the same session arrays.
  const std::vector<Complex> sourceX(s.session().sourceX, s.session().sourceX + n);
  const std::vector<Complex> sourceY(s.session().sourceY, s.session().sourceY + n);
  RecordProperty("iterations", firstIterations);
  EXPECT_GT(firstIterations, 2);

  // The repeats reuse the session that still holds the previous sources, so equal bits also show
  // that a run does not depend on what the last one left.
  for (int repeat = 0; repeat < 3; ++repeat) {
    MapBuffers again(9, 7);
    int iterations = 0;
    ASSERT_EQ(tavrel::srm::computeFarFieldMap(&s.session(), 9, 7, again.outputs(), &iterations), 0);
    EXPECT_EQ(iterations, firstIterations);
    EXPECT_TRUE(srmtest::sameBits(s.session().sourceX, sourceX.data(), n));
    EXPECT_TRUE(srmtest::sameBits(s.session().sourceY, sourceY.data(), n));
    for (std::size_t m = 0; m < first.maps.floatMaps().size(); ++m)
      EXPECT_TRUE(srmtest::sameBits(*first.maps.floatMaps()[m], *again.maps.floatMaps()[m])) << m;
    EXPECT_TRUE(srmtest::sameBits(first.maps.rotationSense, again.maps.rotationSense));
    // Compares the bytes, since == would treat 0.0 and -0.0 as equal and two identical NaN values
    // as different.
    EXPECT_EQ(std::memcmp(&first.radiatedPower, &again.radiatedPower, 4), 0);
  }
}

} // namespace

namespace {

// Sources placed on the cells of a scan produce a measured field; the map
// must then show the pattern that those sources radiate.
TEST(farFieldMap, ReconstructsThePatternOfKnownSources) {
  const Scan scan{6, 6, 10.0f, 10.0f, 10.0f, 10e9f};
  const std::size_t n = 36;
  // The wavelength is 3e8 / 10e9 = 0.03 m, which gives about 209.4 radians per metre.
  const double k = 2.0 * M_PI / (3e8 / 10e9);
  std::vector<float> cx(n), cy(n);
  std::vector<Complex> jx(n, 0.0), jy(n, 0.0);
  for (std::size_t j = 0; j < n; ++j) {
    // Column and row follow from j with x fastest. Cell 14 is column 2 of row 2, so both
    // coordinates are (2 - 2.5) * 0.01 = -0.005 m.
    cx[j] = static_cast<float>(((j % 6) - 2.5) * 0.01);
    cy[j] = static_cast<float>(((j / 6) - 2.5) * 0.01);
  }
  // The four sources sit on the cells around the centre, 14, 15, 20 and 21, with different phases
  // and both directions present.
  jx[14] = Complex(1.0, 0.0);
  jx[15] = Complex(0.0, 1.0);
  jy[21] = Complex(0.5, -0.5);
  jy[20] = Complex(-0.4, 0.2);

  // Field of the sources from the gradient of the scalar Green function:
  // curl(t psi) = grad psi x t.
  srmtest::NearField field{std::vector<float>(n), std::vector<float>(n), std::vector<float>(n),
                           std::vector<float>(n)};
  for (std::size_t p = 0; p < n; ++p) {
    const double x = ((p % 6) - 2.5) * 0.01, y = ((p / 6) - 2.5) * 0.01, z = 0.01;
    Complex ex(0.0, 0.0), ey(0.0, 0.0);
    for (std::size_t m = 0; m < n; ++m) {
      const double dx = x - cx[m], dy = y - cy[m], dz = z;
      const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
      // This is the derivative of exp(-jkr) / r with respect to r; multiplying by dz / r gives its
      // z component. The distance r cannot be zero, because the scan plane lies 0.01 m above the
      // cells.
      const Complex dpsi = -std::exp(Complex(0.0, -k * r)) * Complex(1.0, k * r) / (r * r);
      const Complex gz = dpsi * dz / r;
      // (grad psi) x t for t = (jx, jy, 0): x = -gz jy, y = gz jx; the
      // cell area is 1e-4 square metres.
      ex += 1e-4 / (4.0 * M_PI) * (-gz * jy[m]);
      ey += 1e-4 / (4.0 * M_PI) * (gz * jx[m]);
    }
    // A loaded field consists of amplitudes and phases in radians, with x as the first component
    // and y as the second.
    field.amplitude1[p] = static_cast<float>(std::abs(ex));
    field.phase1[p] = static_cast<float>(std::arg(ex));
    field.amplitude2[p] = static_cast<float>(std::abs(ey));
    field.phase2[p] = static_cast<float>(std::arg(ey));
  }
  OpenSession s;
  ASSERT_TRUE(s.load(scan, field));
  constexpr std::uint16_t kTheta = 17, kPhi = 10;
  MapBuffers out(kTheta, kPhi);
  ASSERT_EQ(out.getFarField(s.handle()), 0);

  // The pattern of the known sources, normalised the same way.
  std::vector<double> intensity(kTheta * kPhi);
  double power = 0.0;
  // The running index d equals i * 10 + j, theta being the outer loop, and must match the order of
  // the directivity map it is compared with below.
  for (std::size_t i = 0, d = 0; i < kTheta; ++i) {
    for (std::size_t j = 0; j < kPhi; ++j, ++d) {
      // Uses the angles that the map wrote, so both patterns are sampled in exactly the same
      // directions.
      const double t = out.thetaAngles[i], f = out.phiAngles[j];
      Complex et(0.0, 0.0), ep(0.0, 0.0);
      for (std::size_t m = 0; m < n; ++m) {
        const Complex phase =
            std::exp(Complex(0.0, k * std::sin(t) * (cx[m] * std::cos(f) + cy[m] * std::sin(f))));
        // Constant factors common to both components are left out, because they cancel when the
        // intensity is divided by the total power.
        et += std::cos(t) * (std::cos(f) * jx[m] + std::sin(f) * jy[m]) * phase;
        ep += (std::cos(f) * jy[m] - std::sin(f) * jx[m]) * phase;
      }
      intensity[d] = std::norm(et) + std::norm(ep);
      // The absolute value keeps the solid-angle weight positive where theta is negative.
      power += intensity[d] * std::fabs(std::sin(t));
    }
  }
  // The grid steps are 160 / 16 = 10 and 180 / 9 = 20 degrees, so each sample stands for about
  // 0.061 steradian before the sine factor.
  const double weight = (160.0 / (kTheta - 1)) * (180.0 / (kPhi - 1)) * std::pow(M_PI / 180.0, 2);
  for (std::size_t d = 0; d < intensity.size(); ++d) {
    const double expected = 10.0 * std::log10(4.0 * M_PI * intensity[d] / (power * weight));
    // Within 3 dB of the peak the reconstruction holds to a few
    // thousandths of a decibel.
    if (expected > -3.0) {
      EXPECT_NEAR(out.maps.directivity[d], expected, 0.02) << d;
    }
  }
}

} // namespace
