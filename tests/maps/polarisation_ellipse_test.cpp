/*
 * Checks the axial ratio, tilt and sense that PolarisationEllipse derives from two complex field
 * components. Every test goes through evaluate, which fills the outputs with impossible values
 * first, so that an output left unwritten can be recognised. A table covers linear, circular and
 * elliptic fields with known answers; the separate tests cover the zero field, a common complex
 * factor and the range of the tilt.
 */
#include "maps/polarisation_ellipse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>

namespace {

using C = std::complex<double>;
// Differs from both real senses, 0 and 1, so a sense that was never written stands out.
constexpr std::uint8_t kUntouched = 7;
constexpr double kSkip = -1e300;

struct Ellipse {
  float axialRatio;
  float tilt;
  std::uint8_t sense;
};

// The starting values lie outside the valid results: a ratio is at least 1 and a tilt stays within
// pi/2 of zero.
Ellipse evaluate(C c1, C c2) {
  Ellipse e{-1.0f, -9.0f, kUntouched};
  tavrel::PolarisationEllipse(c1, c2, &e.axialRatio, &e.tilt, &e.sense);
  return e;
}

struct EllipseCase {
  const char *name;
  C c1, c2;
  double axialRatio; // relative tolerance 1e-6; kSkip: not checked
  double tilt;       // absolute tolerance given below; kSkip: not checked
  double tiltTolerance;
  int sense; // -1: left untouched
};

class EllipseCases : public ::testing::TestWithParam<EllipseCase> {};

TEST_P(EllipseCases, AxialRatioTiltAndSense) {
  const EllipseCase &c = GetParam();
  const Ellipse e = evaluate(c.c1, c.c2);
  if (c.axialRatio != kSkip) {
    EXPECT_NEAR(e.axialRatio, c.axialRatio, 1e-6 * c.axialRatio);
  }
  if (c.tilt != kSkip) {
    // The expected tilt is rounded to float first. Without the cast, a tolerance of 0.0 would fail
    // for 0.7853982, whose double value is not exactly a float.
    EXPECT_NEAR(e.tilt, static_cast<float>(c.tilt), c.tiltTolerance);
  }
  EXPECT_EQ(e.sense, c.sense < 0 ? kUntouched : c.sense);
}

// The ratio 1.6331239e16 is 1 / cos(pi/2) as computed in double precision, where the cosine comes
// out near 6.1232e-17. Sense is 1 where component 2 is +i times a positive multiple of component
// 1, and 0 for -i.
INSTANTIATE_TEST_SUITE_P(
    Polarisations, EllipseCases,
    ::testing::Values(
        // Linear along component 1: huge but finite ratio, since cos(pi/2)
        // is not exactly zero in double precision.
        EllipseCase{"x_linear", C(1, 0), C(0, 0), 1.6331239e16, 0.0, 0.0, -1},
        // Same line, other common phase: the first axis found is the minor
        // one and the tilt comes out one float step below pi/2.
        EllipseCase{"x_linear_quadrature", C(0, 1), C(0, 0), 1.6331239e16, 1.5707962, 0.0, 0},
        EllipseCase{"y_linear", C(0, 0), C(1, 0), 1.6331239e16, 1.5707964, 0.0, -1},
        EllipseCase{"slant_plus", C(1, 0), C(1, 0), kSkip, 0.7853982, 0.0, -1},
        EllipseCase{"slant_plus_quadrature", C(0, 1), C(0, 1), kSkip, -0.7853982, 1e-7, -1},
        EllipseCase{"slant_minus", C(1, 0), C(-1, 0), kSkip, -0.7853982, 0.0, -1},
        EllipseCase{"circular_sense0", C(1, 0), C(0, -1), 1.0, kSkip, 0.0, 0},
        EllipseCase{"circular_sense1", C(1, 0), C(0, 1), 1.0, kSkip, 0.0, 1},
        EllipseCase{"elliptic_2_to_1", C(2, 0), C(0, 1), 2.0, 0.0, 1e-7, 1},
        EllipseCase{"elliptic_half", C(1, 0), C(0, 0.5), 2.0, 0.0, 1e-7, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PolarisationEllipse, LinearSlantHasHugeAxialRatio) {
  EXPECT_GT(evaluate(C(1, 0), C(1, 0)).axialRatio, 1e15f);
  EXPECT_GT(evaluate(C(1, 0), C(-1, 0)).axialRatio, 1e15f);
}

TEST(PolarisationEllipse, ExactlyCircularFieldHasUnitAxialRatio) {
  // Here both sums of step three vanish exactly; every axis is a major axis.
  const double h = std::sqrt(0.5);
  // Both components have modulus 1 and c2 = -i c1, the same relation as in circular_sense0, so the
  // sense must be 0 again.
  const Ellipse e = evaluate(C(h, h), C(h, -h));
  EXPECT_FLOAT_EQ(e.axialRatio, 1.0f);
  EXPECT_FALSE(std::isnan(e.tilt));
  EXPECT_EQ(e.sense, 0);
}

TEST(PolarisationEllipse, ZeroFieldIsNotANumber) {
  const Ellipse e = evaluate(C(0, 0), C(0, 0));
  EXPECT_TRUE(std::isnan(e.axialRatio));
  EXPECT_TRUE(std::isnan(e.tilt));
  EXPECT_EQ(e.sense, kUntouched);
}

TEST(PolarisationEllipse, CommonFactorLeavesAnEllipticFieldUnchanged) {
  // The field has to be elliptic. For a linear field a common phase can move the tilt from one end
  // of its range to the other, as x_linear and x_linear_quadrature show with 0 and 1.5707962.
  const C c1(0.8, -0.3), c2(0.2, 0.5);
  const Ellipse reference = evaluate(c1, c2);
  for (C factor : {C(2.0, 0.0), C(0.0, 1.0), C(-0.3, 0.7), C(1e-3, -4e-3)}) {
    const Ellipse e = evaluate(factor * c1, factor * c2);
    EXPECT_NEAR(e.axialRatio, reference.axialRatio, 1e-5);
    EXPECT_NEAR(e.tilt, reference.tilt, 1e-5);
    EXPECT_EQ(e.sense, reference.sense);
  }
}

TEST(PolarisationEllipse, TiltStaysWithinHalfPi) {
  // The angle runs from 0 to 6.3 rad, a full turn. The field never becomes linear on the way,
  // since the imaginary part of c2 conj(c1) stays between -0.3 and -0.2. The limit 1.5707964f is
  // the float nearest to pi/2.
  for (int i = 0; i < 64; ++i) {
    const double a = 0.1 * i;
    const Ellipse e =
        evaluate(C(std::cos(a), 0.3 * std::sin(a)), C(std::sin(a), -0.2 * std::cos(a)));
    EXPECT_GE(e.tilt, -1.5707964f);
    EXPECT_LE(e.tilt, 1.5707964f);
    EXPECT_GE(e.axialRatio, 1.0f);
  }
}

} // namespace
