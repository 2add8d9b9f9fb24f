// A C++ host built against the CMake package: a map of a uniform
// x-polarised aperture, then a cut through its peak, which must lie broadside.
#include <tavrel.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

// The entry points come from the package's header and are linked directly, so a wrong include
// path, a missing library or a changed signature already breaks the build.
int main() {
  const std::uint16_t count = 8, thetaCount = 17, phiCount = 13;
  // 8 x 8 = 64 samples and 17 x 13 = 221 directions.
  const std::size_t samples = count * count, map = thetaCount * phiCount;
  std::vector<float> amplitude1(samples, 1.0f), zero(samples, 0.0f);
  std::vector<float> maps[7];
  for (std::vector<float> &m : maps)
    m.assign(map, 0.0f);
  std::vector<std::uint8_t> sense(map, 255);
  std::vector<float> theta(thetaCount), phi(phiCount);
  float radiatedPower = 0.0f;

  SessionHandle session = 0;
  // The || chain runs the calls in the order the session needs and stops at the first that fails.
  // The one zero vector serves as three inputs: both phases and the second amplitude.
  if (tavrelOpen(&session) != 0 ||
      tavrelSetSessionInfo(session, count, count, 15.0f, 15.0f, 50.0f) != 0 ||
      tavrelSetNearField(session, amplitude1.data(), zero.data(), zero.data(), zero.data(),
                         10e9f) != 0 ||
      tavrelGetFarField(session, thetaCount, phiCount, maps[0].data(), maps[1].data(),
                        maps[2].data(), maps[3].data(), maps[4].data(), maps[5].data(),
                        maps[6].data(), sense.data(), theta.data(), phi.data(),
                        &radiatedPower) != 0) {
    std::fprintf(stderr, "consumer: a call of the library failed\n");
    return 1;
  }
  std::vector<float> cut[7];
  for (std::vector<float> &c : cut)
    c.assign(thetaCount, 0.0f);
  std::vector<std::uint8_t> cutSense(thetaCount, 255);
  std::vector<float> cutTheta(thetaCount);
  // The cut has as many points as the map has theta rows, so their indices can be compared below.
  if (tavrelGetFarFieldLinearPolarizationBiSection(session, thetaCount, 0.0f, 30.0f, cut[0].data(),
                                                   cut[1].data(), cut[2].data(), cut[3].data(),
                                                   cut[4].data(), cut[5].data(), cut[6].data(),
                                                   cutSense.data(), cutTheta.data()) != 0 ||
      tavrelClose(session) != 0) {
    std::fprintf(stderr, "consumer: the cut or tavrelClose failed\n");
    return 1;
  }
  // The map is stored by theta row with phi running fastest, so dividing the index by phiCount
  // gives the row: 110 / 13 = 8, column 6. Among equal maxima max_element returns the first; the
  // division drops the phi column.
  const std::size_t peak = std::max_element(maps[0].begin(), maps[0].end()) - maps[0].begin();
  const std::size_t cutPeak = std::max_element(cut[0].begin(), cut[0].end()) - cut[0].begin();
  if (std::fabs(theta[peak / phiCount]) > 1e-6f || cutPeak != peak / phiCount ||
      !std::isfinite(radiatedPower)) {
    std::fprintf(stderr, "consumer: peak of the map at theta %g, of the cut at %g\n",
                 theta[peak / phiCount], cutTheta[cutPeak]);
    return 1;
  }
  std::printf("C++ consumer: peak directivity %.2f dBi broadside, cut gain %.2f dBi\n",
              maps[0][peak], cut[0][cutPeak]);
  return 0;
}
