// The field library against the maps of libtavrel_pw and libtavrel_srm,
// loaded as a host loads them: fed the same scan (each library with its own
// sign of the y component) and normalised by the library's sector power,
// its directivities are the library's maps to single-precision rounding:
// directivity1 is the E_phi part and directivity2 the E_theta part.
#include "field_test_support.h"

#include "../robustness/tavrel_api.h"

#include <cstdio>

namespace fieldtest {
namespace {

struct LibraryCase {
  const char *name;
  const char *path;
  int32_t method;
  int32_t sector;
  double ySign;            // the library takes ySign * E_y as its component 2
  double originX, originY; // where the library puts its first sample, metres
  friend void PrintTo(const LibraryCase &c, std::ostream *os) { *os << c.name; }
};

class LibraryAgreement : public ::testing::TestWithParam<LibraryCase> {};

TEST_P(LibraryAgreement, DirectivityMapsAgreeToSinglePrecision) {
  const LibraryCase &c = GetParam();
  const robustness::TavrelApi api = robustness::loadTavrelApi(c.name, c.path);
  const float frequency = 10e9f;
  const int count = 33;
  const float stepMm = 15.0f, distanceMm = 60.0f;
  const oracles::DipoleSources sources = oracles::planarDipoleArray(
      frequency, 6, 6, 0.015, kSlant, true, degrees(20.0), degrees(30.0));

  // The scan in single precision, as the library's session holds it.
  const Grid grid{count,           count,           c.originX,          c.originY,
                  stepMm / 1000.0, stepMm / 1000.0, distanceMm / 1000.0};
  const Grid centred = centredGrid(count, stepMm / 1000.0, distanceMm / 1000.0);
  const PlaneField exact = exactPlane(sources, centred, centred.scanDistance);
  std::vector<float> amplitude1, phase1, amplitude2, phase2;
  for (std::size_t j = 0; j < grid.size(); ++j) {
    amplitude1.push_back(static_cast<float>(std::abs(exact.ex[j])));
    phase1.push_back(static_cast<float>(std::arg(exact.ex[j])));
    amplitude2.push_back(static_cast<float>(std::abs(c.ySign * exact.ey[j])));
    phase2.push_back(static_cast<float>(std::arg(c.ySign * exact.ey[j])));
  }
  SessionHandle session = 0;
  ASSERT_EQ(api.open(&session), 0);
  ASSERT_EQ(api.setSessionInfo(session, count, count, stepMm, stepMm, distanceMm), 0);
  ASSERT_EQ(api.setNearField(session, amplitude1.data(), phase1.data(), amplitude2.data(),
                             phase2.data(), frequency),
            0);
  const int thetaCount = 41, phiCount = 37, n = thetaCount * phiCount;
  std::vector<float> d(n), d1(n), d2(n), dp(n), dm(n), ar(n), tilt(n), theta(thetaCount),
      phi(phiCount);
  std::vector<uint8_t> sense(n);
  float power = 0.0f;
  ASSERT_EQ(api.getFarField(session, thetaCount, phiCount, d.data(), d1.data(), d2.data(),
                            dp.data(), dm.data(), ar.data(), tilt.data(), sense.data(),
                            theta.data(), phi.data(), &power),
            0);
  api.close(session);

  // The same samples as complex values: each library forms them its own
  // way from amplitude and phase.
  std::vector<Complex> ex(grid.size()), ey(grid.size());
  for (std::size_t j = 0; j < grid.size(); ++j) {
    if (c.method == TAVREL_FIELD_PLANE_WAVE) {
      ex[j] = Complex(amplitude1[j] * static_cast<float>(std::cos(phase1[j])),
                      amplitude1[j] * static_cast<float>(std::sin(phase1[j])));
      ey[j] = Complex(amplitude2[j] * static_cast<float>(std::cos(phase2[j])),
                      amplitude2[j] * static_cast<float>(std::sin(phase2[j])));
    } else {
      ex[j] = std::polar(static_cast<double>(amplitude1[j]), static_cast<double>(phase1[j]));
      ey[j] = std::polar(static_cast<double>(amplitude2[j]), static_cast<double>(phase2[j]));
    }
    ey[j] *= c.ySign;
  }
  // Both take the wavelength from 3e8 m/s; srm divides it in single
  // precision.
  const double fieldFrequency = c.method == TAVREL_FIELD_PLANE_WAVE
                                    ? static_cast<double>(frequency)
                                    : 3e8 / static_cast<double>(300000000.0f / frequency);
  Transform t(c.method);
  ASSERT_EQ(tavrelFieldSetGrid(t, grid.countX, grid.countY, grid.originX, grid.originY, grid.stepX,
                               grid.stepY, grid.scanDistance),
            TAVREL_FIELD_SUCCESS);
  ASSERT_EQ(tavrelFieldSetNearField(t, fieldFrequency, interleaved(ex), interleaved(ey)),
            TAVREL_FIELD_SUCCESS);
  ASSERT_EQ(tavrelFieldExecute(t), TAVREL_FIELD_SUCCESS);

  // The library's own angles, widened.
  std::vector<double> thetaList, phiList;
  for (int i = 0; i < thetaCount; ++i)
    for (int j = 0; j < phiCount; ++j) {
      thetaList.push_back(theta[i]);
      phiList.push_back(phi[j]);
    }
  const FarField f = farFieldAt(t, thetaList, phiList);
  double watts = 0.0;
  ASSERT_EQ(tavrelFieldSectorPower(c.sector, thetaCount, theta[0],
                                   static_cast<double>(theta[1] - theta[0]), phiCount,
                                   static_cast<double>(phi[1] - phi[0]), interleaved(f.eTheta),
                                   interleaved(f.ePhi), &watts),
            TAVREL_FIELD_SUCCESS);
  std::vector<double> total(n), thetaPart(n), phiPart(n);
  ASSERT_EQ(tavrelFieldDirectivity(watts, n, interleaved(f.eTheta), interleaved(f.ePhi),
                                   total.data(), thetaPart.data(), phiPart.data()),
            TAVREL_FIELD_SUCCESS);

  // Linear directivities relative to the peak, and dB within 30 dB of it.
  double peak = 0.0;
  for (int k = 0; k < n; ++k)
    peak = std::max(peak, std::pow(10.0, d[k] / 10.0));
  double worstLinear = 0.0, worstDb = 0.0;
  auto compare = [&](const std::vector<float> &library, const std::vector<double> &ours) {
    for (int k = 0; k < n; ++k) {
      const double a = std::pow(10.0, library[k] / 10.0), b = std::pow(10.0, ours[k] / 10.0);
      worstLinear = std::max(worstLinear, std::fabs(a - b) / peak);
      if (a > 1e-3 * peak)
        worstDb = std::max(worstDb, std::fabs(library[k] - ours[k]));
    }
  };
  compare(d, total);
  compare(d1, phiPart);
  compare(d2, thetaPart);
  std::printf("[ measured ] %s: largest difference %.2e of the peak, %.2e dB within 30 dB\n",
              c.name, worstLinear, worstDb);
  // The libraries place their samples at coordinates rounded to single
  // precision (about 1e-8 m off the grid): phase errors of k 1e-8 = 2e-6
  // rad at 10 GHz, which the maps show at a few 1e-6 of the peak.
  EXPECT_LT(worstLinear, 5e-6);
  EXPECT_LT(worstDb, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(
    BothLibraries, LibraryAgreement,
    ::testing::Values(LibraryCase{"pw", TAVREL_PW_LIBRARY, TAVREL_FIELD_PLANE_WAVE,
                                  TAVREL_FIELD_SECTOR_PLANE_WAVE, -1.0, -0.1, 0.1},
                      LibraryCase{"srm", TAVREL_SRM_LIBRARY, TAVREL_FIELD_SOURCE_RECONSTRUCTION,
                                  TAVREL_FIELD_SECTOR_SOURCE_RECONSTRUCTION, 1.0, -0.24, -0.24}),
    [](const ::testing::TestParamInfo<LibraryCase> &info) { return info.param.name; });

} // namespace
} // namespace fieldtest
