// The four ways of asking for directions name the same far field: a
// theta-phi, u-v or azimuth-elevation grid gives at each point what the
// list gives for that direction, signed theta is the direction across the
// axis with negated unit vectors, and points that are no direction are NaN.
#include "field_test_support.h"

#include <cmath>

namespace fieldtest {
namespace {

// With 10 GHz and 3 cm the speed of light is taken as 3e8 m/s, so half a wavelength, the spacing
// of both the dipoles and the scan samples, is 0.015 m.
constexpr double kFrequency = 10e9;
constexpr double kWavelength = 0.03;

class DirectionGrids : public ::testing::TestWithParam<int32_t> {
protected:
  // The steered, slant-polarised array and the scan shifted 0.01 m in x leave no symmetry that
  // could hide swapped axes or a flipped sign. A fatal failure here makes GoogleTest skip the test
  // body, so no test reads a transform that was not executed.
  void SetUp() override {
    sources_ = oracles::planarDipoleArray(kFrequency, 4, 4, 0.5 * kWavelength, kSlant, true,
                                          degrees(15.0), degrees(40.0));
    ASSERT_EQ(runScan(t_, sources_, centredGrid(33, 0.5 * kWavelength, 3 * kWavelength, 0.01, 0.0)),
              TAVREL_FIELD_SUCCESS);
  }
  // The list's value at (theta, phi).
  void listValue(double theta, double phi, Complex *eTheta, Complex *ePhi) {
    EXPECT_EQ(tavrelFieldFarField(t_, 1, &theta, &phi, reinterpret_cast<double *>(eTheta),
                                  reinterpret_cast<double *>(ePhi)),
              TAVREL_FIELD_SUCCESS);
  }
  // The tolerance is absolute, scaled by the caller with the size of the whole field, because a
  // component near zero cannot meet a bound relative to itself.
  void expectSame(Complex a, Complex b, double scale) {
    EXPECT_NEAR(a.real(), b.real(), 1e-12 * scale);
    EXPECT_NEAR(a.imag(), b.imag(), 1e-12 * scale);
  }
  // GoogleTest builds a new fixture for each test, so an option set on this transform in one test
  // does not reach another.
  Transform t_{GetParam()};
  oracles::DipoleSources sources_;
};

TEST_P(DirectionGrids, ThetaPhiGridEqualsTheListBitForBit) {
  const int thetaCount = 7, phiCount = 5;
  std::vector<Complex> eTheta(thetaCount * phiCount), ePhi(thetaCount * phiCount);
  ASSERT_EQ(tavrelFieldFarFieldThetaPhi(t_, thetaCount, degrees(-60), degrees(20), phiCount,
                                        degrees(-30), degrees(45), interleaved(eTheta),
                                        interleaved(ePhi)),
            TAVREL_FIELD_SUCCESS);
  for (int i = 0; i < thetaCount; ++i)
    for (int j = 0; j < phiCount; ++j) {
      Complex a, b;
      // Exact equality needs the angle formed in radians as start + i * step; degrees(-60 + i *
      // 20) could differ in the last bit.
      listValue(degrees(-60) + i * degrees(20), degrees(-30) + j * degrees(45), &a, &b);
      EXPECT_EQ(eTheta[i * phiCount + j], a);
      EXPECT_EQ(ePhi[i * phiCount + j], b);
    }
}

TEST_P(DirectionGrids, NegativeThetaIsTheDirectionAcrossTheAxisWithNegatedUnitVectors) {
  for (double theta : {5.0, 30.0, 75.0})
    for (double phi : {0.0, 50.0, 200.0}) {
      Complex aTheta, aPhi, bTheta, bPhi;
      // For example (-30, 50) and (30, 230) degrees are one direction, but both the theta and the
      // phi unit vector point the opposite way, hence the minus signs below.
      listValue(degrees(-theta), degrees(phi), &aTheta, &aPhi);
      listValue(degrees(theta), degrees(phi + 180.0), &bTheta, &bPhi);
      const double scale = std::abs(bTheta) + std::abs(bPhi);
      expectSame(aTheta, -bTheta, scale);
      expectSame(aPhi, -bPhi, scale);
    }
}

TEST_P(DirectionGrids, UvGridPointsAreTheirDirectionsAndOutsideTheCircleNaN) {
  const int count = 9;
  // Multiples of 0.25 are exact in binary, so u * u + v * v has no rounding: (1, 0) lies exactly
  // on the circle and must have a value, while (0.75, 0.75) gives 1.125 and must be NaN.
  const double start = -1.0, step = 0.25;
  std::vector<Complex> eTheta(count * count), ePhi(count * count);
  ASSERT_EQ(tavrelFieldFarFieldUV(t_, count, start, step, count, start, step, interleaved(eTheta),
                                  interleaved(ePhi)),
            TAVREL_FIELD_SUCCESS);
  for (int j = 0; j < count; ++j)
    for (int i = 0; i < count; ++i) {
      const double u = start + i * step, v = start + j * step;
      // Here the first axis, u, runs fastest, whereas in the theta-phi grid the first axis, theta,
      // is the slow one.
      const Complex gotTheta = eTheta[j * count + i], gotPhi = ePhi[j * count + i];
      if (u * u + v * v > 1.0) {
        EXPECT_TRUE(std::isnan(gotTheta.real()) && std::isnan(gotPhi.imag()));
        continue;
      }
      const double rho = std::sqrt(u * u + v * v);
      const double theta = std::asin(std::fmin(rho, 1.0));
      const double phi = rho > 0.0 ? std::atan2(v, u) : 0.0;
      Complex a, b;
      listValue(theta, phi, &a, &b);
      const double scale = std::abs(a) + std::abs(b) + 1e-30;
      // u = v = 0 is theta = 0 with the unit vectors of phi = 0.
      EXPECT_NEAR(std::abs(gotTheta - a), 0.0, 1e-9 * scale) << u << " " << v;
      EXPECT_NEAR(std::abs(gotPhi - b), 0.0, 1e-9 * scale) << u << " " << v;
    }
}

TEST_P(DirectionGrids, AzimuthElevationPointsAreTheirDirectionsAndBehindNaN) {
  const double azimuth[] = {-120.0, -60.0, 0.0, 35.0, 90.0};
  const double elevation[] = {-45.0, 0.0, 20.0, 89.0};
  std::vector<Complex> eTheta(20), ePhi(20);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 5; ++i) {
      // The angles are unevenly spaced, so each point is asked for as a grid of one with step 0.
      // The factor 2 in the offset counts doubles, two per complex value.
      ASSERT_EQ(tavrelFieldFarFieldAzEl(t_, 1, degrees(azimuth[i]), 0.0, 1, degrees(elevation[j]),
                                        0.0, interleaved(eTheta) + 2 * (j * 5 + i),
                                        interleaved(ePhi) + 2 * (j * 5 + i)),
                TAVREL_FIELD_SUCCESS);
    }
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 5; ++i) {
      const double az = degrees(azimuth[i]), el = degrees(elevation[j]);
      const double rx = std::sin(az) * std::cos(el), ry = std::sin(el),
                   rz = std::cos(az) * std::cos(el);
      const Complex gotTheta = eTheta[j * 5 + i], gotPhi = ePhi[j * 5 + i];
      // At azimuth 90 the cosine is only rounding error of either sign; the margin keeps those
      // points in front, at theta = 90 degrees. Azimuth -120 stays clearly behind even at
      // elevation 89, where rz is about -0.009.
      if (rz < -1e-12) {
        EXPECT_TRUE(std::isnan(gotTheta.real()) && std::isnan(gotPhi.real()));
        continue;
      }
      Complex a, b;
      listValue(std::acos(std::fmin(rz, 1.0)), std::atan2(ry, rx), &a, &b);
      const double scale = std::abs(a) + std::abs(b);
      EXPECT_NEAR(std::abs(gotTheta - a), 0.0, 1e-9 * scale) << azimuth[i] << " " << elevation[j];
      EXPECT_NEAR(std::abs(gotPhi - b), 0.0, 1e-9 * scale) << azimuth[i] << " " << elevation[j];
    }
}

TEST_P(DirectionGrids, ResultsDoNotDependOnTheThreadCount) {
  std::vector<double> theta, phi;
  gridDirections(31, 0.0, degrees(3.0), 37, 0.0, degrees(10.0), theta, phi);
  const FarField many = farFieldAt(t_, theta, phi);
  // Only the evaluation is repeated, since the transform is not executed again. The comparison is
  // exact, so a NaN in either result would also fail it.
  ASSERT_EQ(tavrelFieldSetOption(t_, TAVREL_FIELD_OPTION_THREAD_COUNT, 1), TAVREL_FIELD_SUCCESS);
  const FarField one = farFieldAt(t_, theta, phi);
  EXPECT_EQ(many.eTheta, one.eTheta);
  EXPECT_EQ(many.ePhi, one.ePhi);
}

INSTANTIATE_TEST_SUITE_P(BothMethods, DirectionGrids,
                         ::testing::Values(TAVREL_FIELD_PLANE_WAVE,
                                           TAVREL_FIELD_SOURCE_RECONSTRUCTION),
                         methodName);

} // namespace
} // namespace fieldtest
