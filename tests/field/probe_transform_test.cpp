// Probe correction through the interface (tavrelFieldSetProbe): exact scans
// of dipole arrays recorded by probes made of elementary dipoles
// (V = Sum p . E(P + r) by reciprocity, each channel with its mounting),
// transformed by the plane-wave method with and without the correction,
// against the exact far field in volts and the exact directivity. Also the
// ideal probe, the refusals, and the sample weights of the aperture sum.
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
constexpr double kEta = 376.73031346177;

// One element in the interface's layout: position (m), electric moment
// (A m), magnetic moment (V m).
struct Element {
  double position[3];
  Complex electric[3];
  Complex magnetic[3];
};

std::vector<double> layout(const std::vector<Element> &elements) {
  std::vector<double> v;
  for (const Element &e : elements) {
    v.insert(v.end(), e.position, e.position + 3);
    for (const Complex &c : e.electric)
      v.insert(v.end(), {c.real(), c.imag()});
    for (const Complex &c : e.magnetic)
      v.insert(v.end(), {c.real(), c.imag()});
  }
  return v;
}

// Two in-phase x-dipoles of 1/2 A m, `separation` apart along probe `axis`:
// on axis they respond as the ideal probe does.
std::vector<Element> dipolePair(double separation, int axis) {
  Element a{{0, 0, 0}, {0.5, 0, 0}, {0, 0, 0}}, b = a;
  a.position[axis] = -0.5 * separation;
  b.position[axis] = 0.5 * separation;
  return {a, b};
}

// The pair along probe x with a cross-polar element: an in-quadrature
// y-dipole a tenth of a wavelength in front.
std::vector<Element> crossPolarPair(double separation) {
  std::vector<Element> probe = dipolePair(separation, 0);
  probe.push_back({{0, 0, 0.1 * kWavelength}, {0, Complex(0.0, 0.2), 0}, {0, 0, 0}});
  return probe;
}

// Rows: the probe axes in scan coordinates, for the x and y channel.
const double kMounts[2][3][3] = {{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
                                 {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}};

// The output of a probe of electric elements at every sample of the grid,
// mounted for `channel`.
std::vector<Complex> probeScan(const oracles::DipoleSources &antenna, const fieldtest::Grid &g,
                               const std::vector<Element> &probe, int channel) {
  std::vector<Complex> v(g.size(), 0.0);
  for (const Element &e : probe) {
    double r[3] = {0, 0, 0};
    Complex p[3] = {0.0, 0.0, 0.0};
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) {
        r[j] += kMounts[channel][i][j] * e.position[i];
        p[j] += kMounts[channel][i][j] * e.electric[i];
      }
    for (int64_t iy = 0; iy < g.countY; ++iy)
      for (int64_t ix = 0; ix < g.countX; ++ix) {
        Complex field[3];
        antenna.field(g.x(ix) + r[0], g.y(iy) + r[1], g.scanDistance + r[2], field);
        v[iy * g.countX + ix] += p[0] * field[0] + p[1] * field[1] + p[2] * field[2];
      }
  }
  return v;
}

// Exact radiated power of the sources into z > 0: midpoint rule, 0.5 deg.
double exactPower(const oracles::DipoleSources &antenna) {
  const int thetaCount = 180, phiCount = 720;
  const double dt = 0.5 * M_PI / thetaCount, dp = 2 * M_PI / phiCount;
  double total = 0.0;
  for (int i = 0; i < thetaCount; ++i) {
    const double theta = (i + 0.5) * dt;
    double row = 0.0;
    for (int j = 0; j < phiCount; ++j) {
      Complex et, ep;
      antenna.farField(theta, j * dp, &et, &ep);
      row += std::norm(et) + std::norm(ep);
    }
    total += row * std::sin(theta);
  }
  return total * dt * dp / (2 * kEta);
}

struct PatternErrors {
  double rmsDb, maxDb, peakDirectivityDb; // peak directivity error
};

// dB errors of |F| over theta 0 ... 60 deg, every 5 deg of phi, where the
// exact pattern is within 30 dB of its peak; and the error of the peak
// directivity (corrected power) against the exact one.
PatternErrors patternErrors(tavrelFieldTransform t, const oracles::DipoleSources &antenna,
                            double exactWatts) {
  const fieldtest::PatternError e = fieldtest::patternError(t, antenna, 60, 5, false);
  double watts = 0.0;
  EXPECT_EQ(tavrelFieldRadiatedPower(t, &watts), TAVREL_FIELD_SUCCESS);
  const double directivity = 10 * std::log10(4 * M_PI * e.peakGot / (2 * kEta) / watts);
  const double exactDirectivity = 10 * std::log10(4 * M_PI * e.peak / (2 * kEta) / exactWatts);
  return {e.rmsDb, e.maxDb, directivity - exactDirectivity};
}

struct ProbeCase {
  const char *name;
  const Complex *polarisation;
  std::vector<Element> probeX, probeY; // probeY empty: probeX turned
};

struct Correction {
  PatternErrors uncorrected, corrected;
  int64_t iterations = 0; // of the corrected source reconstruction
};

// The 12 x 12 cosine array of the case's polarisation scanned on g by the
// case's probes, transformed by `method` (options set by `configure`)
// without, then with, the probes.
Correction correctScan(int32_t method, const ProbeCase &c, const fieldtest::Grid &g,
                       void (*configure)(tavrelFieldTransform)) {
  Correction result;
  const oracles::DipoleSources antenna =
      oracles::planarDipoleArray(kFrequency, 12, 12, 0.5 * kWavelength, c.polarisation, true);
  const double exactWatts = exactPower(antenna);
  const std::vector<Complex> vx = probeScan(antenna, g, c.probeX, 0);
  const std::vector<Complex> vy = probeScan(antenna, g, c.probeY.empty() ? c.probeX : c.probeY, 1);
  Transform t(method);
  EXPECT_EQ(tavrelFieldSetGrid(t, g.countX, g.countY, g.originX, g.originY, g.stepX, g.stepY,
                               g.scanDistance),
            TAVREL_FIELD_SUCCESS);
  configure(t);
  EXPECT_EQ(tavrelFieldSetNearField(t, kFrequency, interleaved(vx), interleaved(vy)),
            TAVREL_FIELD_SUCCESS);
  EXPECT_EQ(tavrelFieldExecute(t), TAVREL_FIELD_SUCCESS);
  result.uncorrected = patternErrors(t, antenna, exactWatts);
  const std::vector<double> x = layout(c.probeX), y = layout(c.probeY);
  EXPECT_EQ(tavrelFieldSetProbe(t, static_cast<int64_t>(c.probeX.size()), x.data(),
                                static_cast<int64_t>(c.probeY.size()), y.data()),
            TAVREL_FIELD_SUCCESS);
  EXPECT_EQ(tavrelFieldExecute(t), TAVREL_FIELD_SUCCESS);
  result.corrected = patternErrors(t, antenna, exactWatts);
  if (method == TAVREL_FIELD_SOURCE_RECONSTRUCTION)
    tavrelFieldIterationCount(t, &result.iterations);
  return result;
}

TEST(ProbeTransform, ExactProbeScansCorrectedToTheExactPattern) {
  // The arrays and scan of the issue: 12 x 12 cosine-tapered, half a
  // wavelength apart; 61 x 61 samples at half a wavelength, 3 wavelengths
  // away.
  const fieldtest::Grid g = fieldtest::centredGrid(61, 0.5 * kWavelength, 3 * kWavelength);
  // A probe of its own for the y channel: a pair with a cross-polar dipole.
  const std::vector<Element> crossPolar = crossPolarPair(0.3 * kWavelength);
  const ProbeCase cases[] = {
      {"pair along x", fieldtest::kX, dipolePair(0.4 * kWavelength, 0), {}},
      {"pair along y", fieldtest::kX, dipolePair(0.4 * kWavelength, 1), {}},
      {"pair along x, slant array", fieldtest::kSlant, dipolePair(0.4 * kWavelength, 0), {}},
      {"second probe for y, slant array", fieldtest::kSlant, dipolePair(0.4 * kWavelength, 0),
       crossPolar},
  };
  for (const ProbeCase &c : cases) {
    SCOPED_TRACE(c.name);
    const Correction run = correctScan(TAVREL_FIELD_PLANE_WAVE, c, g, [](tavrelFieldTransform t) {
      EXPECT_EQ(tavrelFieldSetOption(t, TAVREL_FIELD_OPTION_SAMPLE_WEIGHTS,
                                     TAVREL_FIELD_WEIGHTS_RECTANGLE),
                TAVREL_FIELD_SUCCESS);
    });
    const PatternErrors &uncorrected = run.uncorrected, &corrected = run.corrected;
    std::printf("[ measured ] %s: |F| error %.4f dB rms / %.4f dB max uncorrected, "
                "%.5f / %.5f corrected; peak directivity error %+.4f / %+.5f dB\n",
                c.name, uncorrected.rmsDb, uncorrected.maxDb, corrected.rmsDb, corrected.maxDb,
                uncorrected.peakDirectivityDb, corrected.peakDirectivityDb);
    EXPECT_GT(uncorrected.rmsDb, 0.05);
    EXPECT_LT(corrected.rmsDb, 0.02);
    EXPECT_LT(corrected.maxDb, 0.1);
    EXPECT_LT(std::fabs(corrected.peakDirectivityDb), 0.02);
  }
}

// A scan of the 4 x 4 array, small enough for many transforms.
struct SmallScan {
  fieldtest::Grid grid = fieldtest::centredGrid(16, 0.5 * kWavelength, 2 * kWavelength);
  oracles::DipoleSources antenna = oracles::planarDipoleArray(
      kFrequency, 4, 4, 0.5 * kWavelength, fieldtest::kSlant, true, degrees(15.0));
  fieldtest::PlaneField field = fieldtest::exactPlane(antenna, grid, grid.scanDistance);

  void load(tavrelFieldTransform t) const {
    ASSERT_EQ(tavrelFieldSetGrid(t, grid.countX, grid.countY, grid.originX, grid.originY,
                                 grid.stepX, grid.stepY, grid.scanDistance),
              TAVREL_FIELD_SUCCESS);
    ASSERT_EQ(tavrelFieldSetNearField(t, kFrequency, interleaved(field.ex), interleaved(field.ey)),
              TAVREL_FIELD_SUCCESS);
  }
};

fieldtest::FarField mapOf(tavrelFieldTransform t) {
  std::vector<double> theta, phi;
  // Short of the horizon: there the ideal probe's x-dipole is blind to a
  // wave arriving along its axis and the two channels are singular.
  fieldtest::gridDirections(17, degrees(-80.0), degrees(10.0), 13, 0.0, degrees(15.0), theta, phi);
  return fieldtest::farFieldAt(t, theta, phi);
}

TEST(ProbeReconstruction, ExactProbeScansCorrectedToTheExactPattern) {
  // The source reconstruction with the probe inside its operator, on the
  // scans of the plane-wave test above: the sources explain the probe
  // outputs, so their far field is the corrected one.
  const fieldtest::Grid g = fieldtest::centredGrid(61, 0.5 * kWavelength, 3 * kWavelength);
  const std::vector<Element> crossPolar = crossPolarPair(0.3 * kWavelength);
  const ProbeCase cases[] = {
      {"pair along x", fieldtest::kX, dipolePair(0.4 * kWavelength, 0), {}},
      {"second probe for y, slant array", fieldtest::kSlant, dipolePair(0.4 * kWavelength, 0),
       crossPolar},
  };
  for (const ProbeCase &c : cases) {
    SCOPED_TRACE(c.name);
    const Correction run =
        correctScan(TAVREL_FIELD_SOURCE_RECONSTRUCTION, c, g, [](tavrelFieldTransform t) {
          EXPECT_EQ(tavrelFieldSetOption(t, TAVREL_FIELD_OPTION_STOPPING_RULE,
                                         TAVREL_FIELD_RULE_NO_LONGER_FALLS),
                    TAVREL_FIELD_SUCCESS);
          EXPECT_EQ(tavrelFieldSetOption(t, TAVREL_FIELD_OPTION_MAXIMUM_ITERATIONS, 300),
                    TAVREL_FIELD_SUCCESS);
        });
    const PatternErrors &uncorrected = run.uncorrected, &corrected = run.corrected;
    const int64_t iterations = run.iterations;
    std::printf("[ measured ] reconstruction, %s: |F| error %.4f dB rms / %.4f dB max "
                "uncorrected, %.5f / %.5f corrected (%lld iterations); peak directivity "
                "error %+.4f / %+.5f dB\n",
                c.name, uncorrected.rmsDb, uncorrected.maxDb, corrected.rmsDb, corrected.maxDb,
                static_cast<long long>(iterations), uncorrected.peakDirectivityDb,
                corrected.peakDirectivityDb);
    EXPECT_GT(uncorrected.rmsDb, 0.05);
    EXPECT_LT(corrected.rmsDb, 0.02);
    EXPECT_LT(corrected.maxDb, 0.1);
    EXPECT_LT(std::fabs(corrected.peakDirectivityDb), 0.02);
  }
}

TEST(ProbeReconstruction, RealProbeOnFinerSources) {
  // A pair with a cross-polar element (non-ideal in both channels) inside
  // the fine-grid operator: cells finer than the samples (divisor above 1),
  // on a half-wavelength and a 0.75-wavelength scan of a cosine 12 x 12
  // array, against the exact far field in volts. The coarse scan's sidelobes
  // alias: there the sources are confined to the antenna (its 5.5
  // wavelengths and a wavelength each side) and start from the aperture
  // field.
  const std::vector<Element> probe = crossPolarPair(0.4 * kWavelength);
  const std::vector<double> elements = layout(probe);
  struct Case {
    const char *name;
    int64_t count;
    double step, divisor;
    int64_t cells;
    bool confined;
  } cases[] = {{"half a wavelength, divisor 2", 41, 0.5, 2, 81, false},
               {"0.75 wavelengths, divisor 0 (to half a wavelength)", 31, 0.75, 0, 61, false},
               {"0.75 wavelengths, divisor 0, confined", 31, 0.75, 0, 61, true}};
  const oracles::DipoleSources antenna =
      oracles::planarDipoleArray(kFrequency, 12, 12, 0.5 * kWavelength, fieldtest::kX, true);
  const double exactWatts = exactPower(antenna);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const fieldtest::Grid g =
        fieldtest::centredGrid(c.count, c.step * kWavelength, 3 * kWavelength);
    const std::vector<Complex> vx = probeScan(antenna, g, probe, 0);
    const std::vector<Complex> vy = probeScan(antenna, g, probe, 1);
    PatternErrors errors[2];
    for (int corrected = 0; corrected < 2; ++corrected) {
      Transform t(TAVREL_FIELD_SOURCE_RECONSTRUCTION);
      ASSERT_EQ(tavrelFieldSetGrid(t, g.countX, g.countY, g.originX, g.originY, g.stepX, g.stepY,
                                   g.scanDistance),
                TAVREL_FIELD_SUCCESS);
      ASSERT_EQ(tavrelFieldSetOption(t, TAVREL_FIELD_OPTION_SOURCE_DIVISOR, c.divisor),
                TAVREL_FIELD_SUCCESS);
      ASSERT_EQ(tavrelFieldSetOption(t, TAVREL_FIELD_OPTION_STOPPING_RULE,
                                     TAVREL_FIELD_RULE_NO_LONGER_FALLS),
                TAVREL_FIELD_SUCCESS);
      ASSERT_EQ(tavrelFieldSetOption(t, TAVREL_FIELD_OPTION_MAXIMUM_ITERATIONS, 300),
                TAVREL_FIELD_SUCCESS);
      const double half = (2.75 + 1.0) * kWavelength;
      if (c.confined) {
        ASSERT_EQ(tavrelFieldSetSourceRegion(t, -half, half, -half, half), TAVREL_FIELD_SUCCESS);
        ASSERT_EQ(tavrelFieldSetOption(t, TAVREL_FIELD_OPTION_INITIAL_SOURCES,
                                       TAVREL_FIELD_START_APERTURE_FIELD),
                  TAVREL_FIELD_SUCCESS);
      }
      if (corrected) {
        ASSERT_EQ(
            tavrelFieldSetProbe(t, static_cast<int64_t>(probe.size()), elements.data(), 0, nullptr),
            TAVREL_FIELD_SUCCESS);
      }
      ASSERT_EQ(tavrelFieldSetNearField(t, kFrequency, interleaved(vx), interleaved(vy)),
                TAVREL_FIELD_SUCCESS);
      ASSERT_EQ(tavrelFieldExecute(t), TAVREL_FIELD_SUCCESS);
      int64_t cellsX = 0, cellsY = 0;
      double stepX = 0.0, stepY = 0.0;
      ASSERT_EQ(tavrelFieldSourceGrid(t, &cellsX, &cellsY, &stepX, &stepY), TAVREL_FIELD_SUCCESS);
      EXPECT_EQ(cellsX, c.cells);
      errors[corrected] = patternErrors(t, antenna, exactWatts);
      int64_t iterations = 0;
      tavrelFieldIterationCount(t, &iterations);
      std::printf("[ measured ] real probe, %s, %s: |F| error %.5f dB rms / %.5f max, peak "
                  "directivity %+.5f dB (%lld iterations)\n",
                  c.name, corrected ? "corrected" : "uncorrected", errors[corrected].rmsDb,
                  errors[corrected].maxDb, errors[corrected].peakDirectivityDb,
                  static_cast<long long>(iterations));
    }
    EXPECT_GT(errors[0].rmsDb, 0.1);
    EXPECT_LT(std::fabs(errors[1].peakDirectivityDb), 0.02);
    // Unconfined, the coarse scan's aliased sidelobes stay (0.18 dB rms).
    if (c.step > 0.5 && !c.confined) {
      EXPECT_GT(errors[1].rmsDb, 0.05);
      continue;
    }
    EXPECT_LT(errors[1].rmsDb, 0.02);
    EXPECT_LT(errors[1].maxDb, 0.1);
  }
}

TEST(ProbeReconstruction, IdealProbeMatchesTheUnprobedOperator) {
  // An explicit unit x-dipole goes through the probe kernel: the same
  // reconstruction as without a probe, to rounding.
  const SmallScan scan;
  Transform plain(TAVREL_FIELD_SOURCE_RECONSTRUCTION), probed(TAVREL_FIELD_SOURCE_RECONSTRUCTION);
  scan.load(plain);
  scan.load(probed);
  const std::vector<double> ideal = layout({{{0, 0, 0}, {1.0, 0, 0}, {0, 0, 0}}});
  ASSERT_EQ(tavrelFieldSetProbe(probed, 1, ideal.data(), 0, nullptr), TAVREL_FIELD_SUCCESS);
  ASSERT_EQ(tavrelFieldExecute(plain), TAVREL_FIELD_SUCCESS);
  ASSERT_EQ(tavrelFieldExecute(probed), TAVREL_FIELD_SUCCESS);
  const fieldtest::FarField reference = mapOf(plain), got = mapOf(probed);
  double peak = 0.0, worst = 0.0;
  for (std::size_t i = 0; i < got.eTheta.size(); ++i) {
    peak = std::max({peak, std::abs(reference.eTheta[i]), std::abs(reference.ePhi[i])});
    worst = std::max({worst, std::abs(got.eTheta[i] - reference.eTheta[i]),
                      std::abs(got.ePhi[i] - reference.ePhi[i])});
  }
  EXPECT_LT(worst, 1e-6 * peak);
}

TEST(ProbeTransform, IdealProbeGivesTheUncorrectedTransform) {
  const SmallScan scan;
  Transform plain(TAVREL_FIELD_PLANE_WAVE), probed(TAVREL_FIELD_PLANE_WAVE);
  scan.load(plain);
  ASSERT_EQ(tavrelFieldExecute(plain), TAVREL_FIELD_SUCCESS);
  const fieldtest::FarField reference = mapOf(plain);
  double referenceWatts = 0.0, watts = 0.0;
  tavrelFieldRadiatedPower(plain, &referenceWatts);

  // An explicit unit x-dipole: the same to rounding.
  scan.load(probed);
  const std::vector<double> ideal = layout({{{0, 0, 0}, {1.0, 0, 0}, {0, 0, 0}}});
  ASSERT_EQ(tavrelFieldSetProbe(probed, 1, ideal.data(), 0, nullptr), TAVREL_FIELD_SUCCESS);
  ASSERT_EQ(tavrelFieldExecute(probed), TAVREL_FIELD_SUCCESS);
  fieldtest::FarField got = mapOf(probed);
  double peak = 0.0, worst = 0.0;
  for (std::size_t i = 0; i < got.eTheta.size(); ++i) {
    peak = std::max({peak, std::abs(reference.eTheta[i]), std::abs(reference.ePhi[i])});
    worst = std::max({worst, std::abs(got.eTheta[i] - reference.eTheta[i]),
                      std::abs(got.ePhi[i] - reference.ePhi[i])});
  }
  EXPECT_LT(worst, 1e-12 * peak);
  tavrelFieldRadiatedPower(probed, &watts);
  EXPECT_NEAR(watts, referenceWatts, 1e-12 * referenceWatts);

  // No elements: the uncorrected transform bit for bit, after a probe too.
  const std::vector<double> pair = layout(dipolePair(0.4 * kWavelength, 0));
  ASSERT_EQ(tavrelFieldSetProbe(probed, 2, pair.data(), 0, nullptr), TAVREL_FIELD_SUCCESS);
  ASSERT_EQ(tavrelFieldSetProbe(probed, 0, nullptr, 0, nullptr), TAVREL_FIELD_SUCCESS);
  ASSERT_EQ(tavrelFieldExecute(probed), TAVREL_FIELD_SUCCESS);
  got = mapOf(probed);
  tavrelFieldRadiatedPower(probed, &watts);
  EXPECT_EQ(watts, referenceWatts);
  for (std::size_t i = 0; i < got.eTheta.size(); ++i) {
    EXPECT_EQ(got.eTheta[i], reference.eTheta[i]);
    EXPECT_EQ(got.ePhi[i], reference.ePhi[i]);
  }
}

TEST(ProbeTransform, HorizonIsNaNNotArbitrary) {
  // At theta = 90 degrees probes of transverse dipoles do not see E_theta:
  // the corrected far field is NaN there (both components) wherever the
  // two channels' determinant falls below the conditioning limit, never an
  // arbitrary value (a dipole pair gave 1e17 at phi = 90 degrees); just
  // short of the horizon it is finite and of the map's size, and the
  // radiated power stays finite.
  const SmallScan scan;
  for (int probe = 0; probe < 2; ++probe) {
    SCOPED_TRACE(probe == 0 ? "dipole pair" : "pair with a cross-polar element");
    const std::vector<Element> elements =
        probe == 0 ? dipolePair(0.4 * kWavelength, 0) : crossPolarPair(0.4 * kWavelength);
    const std::vector<double> x = layout(elements);
    Transform t(TAVREL_FIELD_PLANE_WAVE);
    scan.load(t);
    ASSERT_EQ(tavrelFieldSetProbe(t, static_cast<int64_t>(elements.size()), x.data(), 0, nullptr),
              TAVREL_FIELD_SUCCESS);
    ASSERT_EQ(tavrelFieldExecute(t), TAVREL_FIELD_SUCCESS);
    const fieldtest::FarField map = mapOf(t);
    double peak = 0.0;
    for (std::size_t i = 0; i < map.eTheta.size(); ++i)
      peak = std::max(peak, std::abs(map.eTheta[i]) + std::abs(map.ePhi[i]));
    std::vector<double> theta, phi;
    fieldtest::gridDirections(2, degrees(89.9), degrees(0.1), 25, 0.0, degrees(15.0), theta, phi);
    const fieldtest::FarField edge = fieldtest::farFieldAt(t, theta, phi);
    int undetermined = 0;
    for (std::size_t i = 0; i < theta.size(); ++i) {
      const double size = std::abs(edge.eTheta[i]) + std::abs(edge.ePhi[i]);
      const bool horizon = i >= 25;
      SCOPED_TRACE(phi[i]);
      if (!horizon) {
        EXPECT_TRUE(std::isfinite(size));
        EXPECT_LT(size, 10 * peak);
        continue;
      }
      // At the horizon either both are NaN or the value is of the map's size.
      EXPECT_EQ(std::isnan(edge.eTheta[i].real()), std::isnan(edge.ePhi[i].real()));
      if (std::isnan(size))
        ++undetermined;
      else
        EXPECT_LT(size, 10 * peak);
    }
    // phi = 90 and 270 degrees (E_theta along z) at least.
    EXPECT_GE(undetermined, 2);
    double watts = 0.0;
    ASSERT_EQ(tavrelFieldRadiatedPower(t, &watts), TAVREL_FIELD_SUCCESS);
    EXPECT_TRUE(std::isfinite(watts) && watts > 0.0);
  }
}

TEST(ProbeTransform, Refusals) {
  const SmallScan scan;
  const std::vector<double> pair = layout(dipolePair(0.4 * kWavelength, 0));
  std::vector<double> notFinite = pair;
  notFinite[7] = NAN;
  const std::vector<double> silent = layout({{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}});
  // Along +z the probe's z-dipole does not radiate: singular straight ahead.
  const std::vector<double> endFire = layout({{{0, 0, 0}, {0, 0, 1.0}, {0, 0, 0}}});
  struct Case {
    const char *name;
    int32_t method;
    int64_t countX;
    const double *x;
    int64_t countY;
    const double *y;
    int32_t setStatus, executeStatus;
  } cases[] = {
      {"null elements", TAVREL_FIELD_PLANE_WAVE, 2, nullptr, 0, nullptr,
       TAVREL_FIELD_ERROR_NULL_ARGUMENT, TAVREL_FIELD_SUCCESS},
      {"null y elements", TAVREL_FIELD_PLANE_WAVE, 2, pair.data(), 1, nullptr,
       TAVREL_FIELD_ERROR_NULL_ARGUMENT, TAVREL_FIELD_SUCCESS},
      {"negative count", TAVREL_FIELD_PLANE_WAVE, -1, pair.data(), 0, nullptr,
       TAVREL_FIELD_ERROR_COUNT, TAVREL_FIELD_SUCCESS},
      {"y probe without x probe", TAVREL_FIELD_PLANE_WAVE, 0, nullptr, 2, pair.data(),
       TAVREL_FIELD_ERROR_COUNT, TAVREL_FIELD_SUCCESS},
      {"value not finite", TAVREL_FIELD_PLANE_WAVE, 2, notFinite.data(), 0, nullptr,
       TAVREL_FIELD_ERROR_PROBE, TAVREL_FIELD_SUCCESS},
      {"source reconstruction", TAVREL_FIELD_SOURCE_RECONSTRUCTION, 2, pair.data(), 0, nullptr,
       TAVREL_FIELD_SUCCESS, TAVREL_FIELD_SUCCESS},
      {"source reconstruction, blind straight ahead", TAVREL_FIELD_SOURCE_RECONSTRUCTION, 1,
       endFire.data(), 0, nullptr, TAVREL_FIELD_SUCCESS, TAVREL_FIELD_ERROR_PROBE},
      {"silent probe", TAVREL_FIELD_PLANE_WAVE, 1, silent.data(), 0, nullptr, TAVREL_FIELD_SUCCESS,
       TAVREL_FIELD_ERROR_PROBE},
      {"blind straight ahead", TAVREL_FIELD_PLANE_WAVE, 1, endFire.data(), 0, nullptr,
       TAVREL_FIELD_SUCCESS, TAVREL_FIELD_ERROR_PROBE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Transform t(c.method);
    scan.load(t);
    ASSERT_EQ(tavrelFieldExecute(t), TAVREL_FIELD_SUCCESS);
    EXPECT_EQ(tavrelFieldSetProbe(t, c.countX, c.x, c.countY, c.y), c.setStatus);
    double watts = 0.0;
    // A refused probe changes nothing; an accepted one discards the results.
    EXPECT_EQ(tavrelFieldRadiatedPower(t, &watts), c.setStatus == TAVREL_FIELD_SUCCESS
                                                       ? TAVREL_FIELD_ERROR_ORDER
                                                       : TAVREL_FIELD_SUCCESS);
    EXPECT_EQ(tavrelFieldExecute(t), c.executeStatus);
  }
  EXPECT_EQ(tavrelFieldSetProbe(nullptr, 0, nullptr, 0, nullptr), TAVREL_FIELD_ERROR_NULL_ARGUMENT);
  EXPECT_STRNE(tavrelFieldStatusMessage(TAVREL_FIELD_ERROR_PROBE), "unknown status");
}

TEST(SampleWeights, EachRuleSumsItsWeights) {
  // A uniform Ex: straight ahead E_theta (phi = 0) is
  // (j k / 2 pi) exp(j k d) dx dy Sum w.
  const int64_t nx = 23, ny = 12;
  const double step = 0.01, distance = 0.05;
  const double k = 2 * M_PI * kFrequency / 3e8;
  auto axisSum = [](int rule, int64_t n) {
    if (rule == TAVREL_FIELD_WEIGHTS_TRAPEZOID)
      return n - 1.0;
    if (rule == TAVREL_FIELD_WEIGHTS_RECTANGLE)
      return static_cast<double>(n);
    const int64_t ramp = std::max<int64_t>(1, std::llrint(0.1 * n));
    double sum = n - 2.0 * ramp;
    for (int64_t i = 0; i < ramp; ++i)
      sum += 1.0 - std::cos(M_PI * (i + 0.5) / ramp); // both sides
    return sum;
  };
  std::vector<Complex> ex(nx * ny, 1.0), ey(nx * ny, 0.0);
  for (int rule : {TAVREL_FIELD_WEIGHTS_TRAPEZOID, TAVREL_FIELD_WEIGHTS_RECTANGLE,
                   TAVREL_FIELD_WEIGHTS_TAPER}) {
    SCOPED_TRACE(rule);
    Transform t(TAVREL_FIELD_PLANE_WAVE);
    ASSERT_EQ(tavrelFieldSetGrid(t, nx, ny, -0.1, 0.02, step, step, distance),
              TAVREL_FIELD_SUCCESS);
    ASSERT_EQ(tavrelFieldSetNearField(t, kFrequency, interleaved(ex), interleaved(ey)),
              TAVREL_FIELD_SUCCESS);
    ASSERT_EQ(tavrelFieldExecute(t), TAVREL_FIELD_SUCCESS);
    // Setting the rule discards the results unless it is the one in force.
    ASSERT_EQ(tavrelFieldSetOption(t, TAVREL_FIELD_OPTION_SAMPLE_WEIGHTS, rule),
              TAVREL_FIELD_SUCCESS);
    double watts = 0.0;
    EXPECT_EQ(tavrelFieldRadiatedPower(t, &watts), rule == TAVREL_FIELD_WEIGHTS_TRAPEZOID
                                                       ? TAVREL_FIELD_SUCCESS
                                                       : TAVREL_FIELD_ERROR_ORDER);
    ASSERT_EQ(tavrelFieldExecute(t), TAVREL_FIELD_SUCCESS);
    const fieldtest::FarField f = fieldtest::farFieldAt(t, {0.0}, {0.0});
    const Complex expected = Complex(0.0, k / (2 * M_PI)) * std::polar(1.0, k * distance) * step *
                             step * axisSum(rule, nx) * axisSum(rule, ny);
    EXPECT_LT(std::abs(f.eTheta[0] - expected), 1e-12 * std::abs(expected));
    double value = -1.0;
    ASSERT_EQ(tavrelFieldGetOption(t, TAVREL_FIELD_OPTION_SAMPLE_WEIGHTS, &value),
              TAVREL_FIELD_SUCCESS);
    EXPECT_EQ(value, rule);
  }
  Transform t(TAVREL_FIELD_PLANE_WAVE);
  for (double bad : {-1.0, 3.0, 0.5, double(NAN)})
    EXPECT_EQ(tavrelFieldSetOption(t, TAVREL_FIELD_OPTION_SAMPLE_WEIGHTS, bad),
              TAVREL_FIELD_ERROR_OPTION);
}

} // namespace
