// The radiated power of a transform against the exact power of dipole
// arrays through the aperture plane, its quadrature against a finer one,
// and directivity that no direction grid changes.
#include "field/field_driver.h"
#include "field_test_support.h"
#include "kernels/gauss_legendre.h"
#include "field/power_quadrature.h"

#include <algorithm>
#include <cstdio>

namespace fieldtest {
namespace {

constexpr double kFrequency = 10e9;
constexpr double kWavelength = 0.03;

// (1 / 2 eta0) times the integral of |F|^2 over the forward half-space, by
// Gauss-Legendre in theta and the periodic trapezoidal rule in phi, far
// finer than the pattern needs.
double exactHalfSpacePower(const oracles::DipoleSources &sources) {
  const std::size_t n = 240;
  std::vector<double> nodes(n), weights(n);
  tavrel::GaussLegendre(n, nodes.data(), weights.data());
  double total = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double theta = 0.25 * M_PI * (nodes[i] + 1.0);
    double row = 0.0;
    for (std::size_t j = 0; j < 2 * n; ++j) {
      Complex a, b;
      sources.farField(theta, j * M_PI / n, &a, &b);
      row += std::norm(a) + std::norm(b);
    }
    total += weights[i] * std::sin(theta) * row;
  }
  return total * 0.25 * M_PI * (M_PI / n) / (2.0 * oracles::DipoleSources::kImpedance);
}

double peakDirectivity(const oracles::DipoleSources &sources, double theta, double phi,
                       double watts) {
  Complex a, b;
  sources.farField(theta, phi, &a, &b);
  return 10.0 * std::log10(4.0 * M_PI * (std::norm(a) + std::norm(b)) /
                           (2.0 * oracles::DipoleSources::kImpedance * watts));
}

struct PowerCase {
  const char *name;
  int32_t method;
  friend void PrintTo(const PowerCase &c, std::ostream *os) { *os << c.name; }
};

class RadiatedPower : public ::testing::TestWithParam<PowerCase> {
protected:
  // A 12 x 12 slant array steered to (20, 0) degrees, scanned over 2.4 m
  // at half a wavelength, 3 wavelengths away.
  RadiatedPower()
      : sources_(oracles::planarDipoleArray(kFrequency, 12, 12, 0.5 * kWavelength, kSlant, false,
                                            degrees(20.0), 0.0)),
        grid_(centredGrid(81, 0.5 * kWavelength, 3 * kWavelength)) {}
  oracles::DipoleSources sources_;
  Grid grid_;
};

TEST_P(RadiatedPower, IsThePowerThroughTheApertureWithinTheScanTruncation) {
  Transform t(GetParam().method);
  ASSERT_EQ(runScan(t, sources_, grid_), TAVREL_FIELD_SUCCESS);
  double watts = 0.0;
  ASSERT_EQ(tavrelFieldRadiatedPower(t, &watts), TAVREL_FIELD_SUCCESS);
  const double exact = exactHalfSpacePower(sources_);
  const double errorDb = 10.0 * std::log10(watts / exact);
  std::printf("[ measured ] %s: radiated power %.6e W, exact through z = 0 %.6e W "
              "(%+.4f dB)\n",
              GetParam().name, watts, exact, errorDb);
  // The scan sees the antenna up to about 80 degrees; the dipoles' grazing
  // radiation beyond is missing.
  EXPECT_LT(std::fabs(errorDb), 0.05);
}

TEST_P(RadiatedPower, QuadratureHasConvergedToRounding) {
  Transform t(GetParam().method);
  ASSERT_EQ(runScan(t, sources_, grid_), TAVREL_FIELD_SUCCESS);
  double watts = 0.0;
  ASSERT_EQ(tavrelFieldRadiatedPower(t, &watts), TAVREL_FIELD_SUCCESS);
  const tavrel::field::ApertureSpectrum spectrum =
      tavrel::field::spectrumOf(*tavrel::field::recordOf(t.get()));
  double finer = 0.0;
  ASSERT_EQ(tavrel::field::radiatedPower(spectrum, 4, 2.0, &finer), TAVREL_FIELD_SUCCESS);
  EXPECT_NEAR(watts, finer, 1e-12 * finer);
}

TEST_P(RadiatedPower, DirectivityOfTheBeamDoesNotDependOnTheDirectionGrid) {
  Transform t(GetParam().method);
  ASSERT_EQ(runScan(t, sources_, grid_), TAVREL_FIELD_SUCCESS);
  double watts = 0.0;
  ASSERT_EQ(tavrelFieldRadiatedPower(t, &watts), TAVREL_FIELD_SUCCESS);
  const double exactDb =
      peakDirectivity(sources_, degrees(20.0), 0.0, exactHalfSpacePower(sources_));
  // The maps of libtavrel_pw and libtavrel_srm, coarse to fine: each holds
  // theta = 20, phi = 0 degrees, and its value there is one and the same.
  double first = 0.0;
  const int grids[3][2] = {{81, 91}, {161, 181}, {721, 721}};
  for (const auto &g : grids) {
    const int count = g[0], phiCount = g[1];
    std::vector<Complex> eTheta(static_cast<std::size_t>(count) * phiCount), ePhi(eTheta.size());
    const double thetaStep = degrees(160.0) / (count - 1);
    const double phiStep = degrees(180.0) / (phiCount - 1);
    ASSERT_EQ(tavrelFieldFarFieldThetaPhi(t, count, degrees(-80.0), thetaStep, phiCount, 0.0,
                                          phiStep, interleaved(eTheta), interleaved(ePhi)),
              TAVREL_FIELD_SUCCESS);
    std::vector<double> d(eTheta.size());
    ASSERT_EQ(tavrelFieldDirectivity(watts, static_cast<int64_t>(d.size()), interleaved(eTheta),
                                     interleaved(ePhi), d.data(), nullptr, nullptr),
              TAVREL_FIELD_SUCCESS);
    const std::size_t beam = static_cast<std::size_t>((count - 1) * 100 / 160) * phiCount;
    std::printf("[ measured ] %s: %d x %d directions: D(20, 0) %.4f dBi, peak of the map "
                "%.4f dBi, exact %.4f dBi\n",
                GetParam().name, count, phiCount, d[beam], *std::max_element(d.begin(), d.end()),
                exactDb);
    if (first == 0.0)
      first = d[beam];
    EXPECT_EQ(d[beam], first);
    EXPECT_NEAR(d[beam], exactDb, 0.05);
  }
}

// The steered 16 x 16 array (uniform, 45 degrees slant, beam at theta 20,
// phi 0) on the direction grids of the maps, 81 x 91 to 721 x 721: the peak
// directivity normalised by the spectrum's power stays within 0.01 dB
// whatever the grid (the libraries' sector sums moved by 0.4 dB), and within
// 0.1 dB of the exact value over the half-space.
TEST_P(RadiatedPower, SteeredArrayPeakDirectivityOnTheMapGrids) {
  const Complex slant[3] = {M_SQRT1_2, M_SQRT1_2, 0.0};
  const oracles::DipoleSources array = oracles::planarDipoleArray(
      kFrequency, 16, 16, 0.5 * kWavelength, slant, false, degrees(20.0), 0.0);
  Transform t(GetParam().method);
  ASSERT_EQ(runScan(t, array, centredGrid(96, 0.5 * kWavelength, 3 * kWavelength)),
            TAVREL_FIELD_SUCCESS);
  double watts = 0.0;
  ASSERT_EQ(tavrelFieldRadiatedPower(t, &watts), TAVREL_FIELD_SUCCESS);
  const double halfSpace = exactHalfSpacePower(array);
  double exactPeak = -INFINITY;
  for (int i = 0; i <= 200; ++i)
    exactPeak =
        std::max(exactPeak, peakDirectivity(array, degrees(18.0 + 0.02 * i), 0.0, halfSpace));
  const int grids[3][2] = {{81, 91}, {161, 181}, {721, 721}};
  double lowest = INFINITY, highest = -INFINITY;
  for (const auto &g : grids) {
    const int thetaCount = g[0], phiCount = g[1];
    const double thetaStep = degrees(160.0) / (thetaCount - 1);
    const double phiStep = degrees(180.0) / (phiCount - 1);
    std::vector<Complex> eTheta(static_cast<std::size_t>(thetaCount) * phiCount),
        ePhi(eTheta.size());
    ASSERT_EQ(tavrelFieldFarFieldThetaPhi(t, thetaCount, degrees(-80.0), thetaStep, phiCount, 0.0,
                                          phiStep, interleaved(eTheta), interleaved(ePhi)),
              TAVREL_FIELD_SUCCESS);
    double sector = 0.0;
    ASSERT_EQ(tavrelFieldSectorPower(GetParam().method == TAVREL_FIELD_PLANE_WAVE
                                         ? TAVREL_FIELD_SECTOR_PLANE_WAVE
                                         : TAVREL_FIELD_SECTOR_SOURCE_RECONSTRUCTION,
                                     thetaCount, degrees(-80.0), thetaStep, phiCount, phiStep,
                                     interleaved(eTheta), interleaved(ePhi), &sector),
              TAVREL_FIELD_SUCCESS);
    std::vector<double> d(eTheta.size()), bySector(eTheta.size());
    ASSERT_EQ(tavrelFieldDirectivity(watts, static_cast<int64_t>(d.size()), interleaved(eTheta),
                                     interleaved(ePhi), d.data(), nullptr, nullptr),
              TAVREL_FIELD_SUCCESS);
    ASSERT_EQ(tavrelFieldDirectivity(sector, static_cast<int64_t>(d.size()), interleaved(eTheta),
                                     interleaved(ePhi), bySector.data(), nullptr, nullptr),
              TAVREL_FIELD_SUCCESS);
    const double peak = *std::max_element(d.begin(), d.end());
    std::printf("[ measured ] %s: steered 16 x 16 on %d x %d directions: peak %.3f dBi "
                "(spectrum power), %.3f dBi (sector sum); exact %.3f dBi (half-space)\n",
                GetParam().name, thetaCount, phiCount, peak,
                *std::max_element(bySector.begin(), bySector.end()), exactPeak);
    lowest = std::min(lowest, peak);
    highest = std::max(highest, peak);
    EXPECT_NEAR(peak, exactPeak, 0.1);
  }
  EXPECT_LT(highest - lowest, 0.01);
}

// A grid of millions of wavelengths would need a power quadrature of
// millions of nodes, hours of work: refused as work that cannot be had,
// at once (a fuzzer's finding ran past its time limit).
// Grids whose power quadrature would take hours, or far longer than the
// work of their few samples, are refused at once: one of millions of
// wavelengths (52 million nodes along an axis), 64 samples a hundred
// wavelengths apart (14 million directions, within the node limits, of an
// aliased spectrum), and 4 or 16 samples tens of wavelengths apart (the
// fuzzer's slow inputs: some 100 000 directions of a few samples).
TEST(RadiatedPowerQuadrature, RefusesGridsThatWouldTakeHours) {
  struct Case {
    int count;
    double step;
  };
  for (const Case &c : {Case{4, 1000.0}, Case{8, 100.0 * kWavelength}, Case{2, 52.0 * kWavelength},
                        Case{4, 30.0 * kWavelength}}) {
    SCOPED_TRACE(c.count);
    Transform t(TAVREL_FIELD_PLANE_WAVE);
    std::vector<Complex> ones(static_cast<std::size_t>(c.count * c.count), Complex(1.0, 0.0));
    ASSERT_EQ(tavrelFieldSetGrid(t, c.count, c.count, 0.0, 0.0, c.step, c.step, 3 * kWavelength),
              TAVREL_FIELD_SUCCESS);
    ASSERT_EQ(tavrelFieldSetNearField(t, kFrequency, interleaved(ones), interleaved(ones)),
              TAVREL_FIELD_SUCCESS);
    EXPECT_EQ(tavrelFieldExecute(t), TAVREL_FIELD_ERROR_ALLOCATION);
    double watts = 0.0;
    EXPECT_EQ(tavrelFieldRadiatedPower(t, &watts), TAVREL_FIELD_ERROR_ORDER);
  }
}

INSTANTIATE_TEST_SUITE_P(BothMethods, RadiatedPower,
                         ::testing::Values(PowerCase{"pw", TAVREL_FIELD_PLANE_WAVE},
                                           PowerCase{"srm", TAVREL_FIELD_SOURCE_RECONSTRUCTION}),
                         [](const ::testing::TestParamInfo<PowerCase> &info) {
                           return info.param.name;
                         });

} // namespace
} // namespace fieldtest
