// The near field propagated from the scan to other planes against the exact
// field of dipole arrays there, and the aperture image back at the antenna:
// peaks at the dipoles, a hole where one is dead.
#include "field_test_support.h"

#include <algorithm>
#include <cstdio>

namespace fieldtest {
namespace {

constexpr double kFrequency = 10e9;
constexpr double kWavelength = 0.03;

struct PropagationCase {
  const char *name;
  int32_t method;
  double z;             // wavelengths
  double spectrumLimit; // of k
  friend void PrintTo(const PropagationCase &c, std::ostream *os) { *os << c.name; }
};

class Propagation : public ::testing::TestWithParam<PropagationCase> {};

// Largest |E - E_exact| (x and y components, and z) over the central half of
// the scan, relative to the largest |E_exact| there: the region where the
// scan holds the field's plane waves up to wide angles. The scan is sampled
// at a third of a wavelength, so that its spectrum reaches beyond the
// visible rim. Outwards the whole spectrum is kept; inwards a tenth of k of
// the evanescent spectrum (a sharp cut at the rim rings: 2.3e-3 at 2.5
// wavelengths; at 2 wavelengths the lost evanescent part alone is 2e-3).
TEST_P(Propagation, ReproducesTheExactFieldOfThePlaneWithinOnePerMille) {
  const PropagationCase &c = GetParam();
  const oracles::DipoleSources sources = oracles::planarDipoleArray(
      kFrequency, 8, 8, 0.5 * kWavelength, kSlant, true, degrees(15.0), degrees(30.0));
  const Grid grid = centredGrid(151, kWavelength / 3, 3 * kWavelength, 0.012, -0.02);
  Transform t(c.method);
  ASSERT_EQ(runScan(t, sources, grid), TAVREL_FIELD_SUCCESS);
  PlaneField got;
  got.ex.resize(grid.size());
  got.ey.resize(grid.size());
  got.ez.resize(grid.size());
  const double z = c.z * kWavelength;
  ASSERT_EQ(tavrelFieldPropagate(t, z, c.spectrumLimit, interleaved(got.ex), interleaved(got.ey),
                                 interleaved(got.ez)),
            TAVREL_FIELD_SUCCESS);
  const PlaneField exact = exactPlane(sources, grid, z);
  const double quarter = 0.25 * (grid.countX - 1) * grid.stepX;
  const double centreX = grid.x(0) + 2 * quarter, centreY = grid.y(0) + 2 * quarter;
  double peak = 0.0, error = 0.0, errorZ = 0.0;
  for (int64_t iy = 0; iy < grid.countY; ++iy)
    for (int64_t ix = 0; ix < grid.countX; ++ix) {
      if (std::fabs(grid.x(ix) - centreX) > quarter || std::fabs(grid.y(iy) - centreY) > quarter)
        continue;
      const std::size_t j = static_cast<std::size_t>(iy * grid.countX + ix);
      peak = std::max({peak, std::abs(exact.ex[j]), std::abs(exact.ey[j])});
      error =
          std::max({error, std::abs(got.ex[j] - exact.ex[j]), std::abs(got.ey[j] - exact.ey[j])});
      errorZ = std::max(errorZ, std::abs(got.ez[j] - exact.ez[j]));
    }
  std::printf("[ measured ] %s: propagated field error %.2e (x, y) and %.2e (z) of the "
              "peak\n",
              c.name, error / peak, errorZ / peak);
  EXPECT_LT(error / peak, 1e-3);
  EXPECT_LT(errorZ / peak, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Planes, Propagation,
    ::testing::Values(
        PropagationCase{"pw_scan_plane_itself", TAVREL_FIELD_PLANE_WAVE, 3.0, INFINITY},
        PropagationCase{"pw_outwards", TAVREL_FIELD_PLANE_WAVE, 6.0, INFINITY},
        PropagationCase{"pw_inwards", TAVREL_FIELD_PLANE_WAVE, 2.5, 1.1},
        PropagationCase{"srm_scan_plane", TAVREL_FIELD_SOURCE_RECONSTRUCTION, 3.0, INFINITY},
        PropagationCase{"srm_outwards", TAVREL_FIELD_SOURCE_RECONSTRUCTION, 6.0, INFINITY},
        PropagationCase{"srm_inwards", TAVREL_FIELD_SOURCE_RECONSTRUCTION, 2.5, 1.1}),
    [](const ::testing::TestParamInfo<PropagationCase> &info) { return info.param.name; });

class ApertureImage : public ::testing::TestWithParam<int32_t> {};

// A 4 x 4 array 1.5 wavelengths apart with the element at (1, 2) dead, back
// to the aperture plane over the visible spectrum: |E| has a local maximum
// at every live dipole (to the sample, a quarter wavelength), and at the dead
// one less than a third of the weakest live one.
TEST_P(ApertureImage, PeaksAtTheDipolesWithAHoleAtTheDeadOne) {
  oracles::DipoleSources sources =
      oracles::planarDipoleArray(kFrequency, 4, 4, 1.5 * kWavelength, kX, false);
  const int dead = 2 * 4 + 1;
  sources.dipoles[dead].moment[0] = 0.0;
  const double step = kWavelength / 4;
  const Grid grid = centredGrid(121, step, 2 * kWavelength);
  Transform t(GetParam());
  ASSERT_EQ(runScan(t, sources, grid), TAVREL_FIELD_SUCCESS);
  std::vector<Complex> ex(grid.size()), ey(grid.size());
  ASSERT_EQ(tavrelFieldPropagate(t, 0.0, 1.0, interleaved(ex), interleaved(ey), nullptr),
            TAVREL_FIELD_SUCCESS);
  auto magnitude = [&](int64_t ix, int64_t iy) {
    const std::size_t j = static_cast<std::size_t>(iy * grid.countX + ix);
    return std::hypot(std::abs(ex[j]), std::abs(ey[j]));
  };
  double weakestLive = INFINITY, atDead = 0.0;
  for (std::size_t d = 0; d < sources.dipoles.size(); ++d) {
    const int64_t ix = std::lround((sources.dipoles[d].position[0] - grid.originX) / step);
    const int64_t iy = std::lround((sources.dipoles[d].position[1] - grid.originY) / step);
    if (d == dead) {
      atDead = magnitude(ix, iy);
      continue;
    }
    int64_t bestX = ix, bestY = iy;
    for (int64_t dy = -1; dy <= 1; ++dy)
      for (int64_t dx = -1; dx <= 1; ++dx)
        if (magnitude(ix + dx, iy + dy) > magnitude(bestX, bestY)) {
          bestX = ix + dx;
          bestY = iy + dy;
        }
    EXPECT_EQ(bestX, ix) << "dipole " << d;
    EXPECT_EQ(bestY, iy) << "dipole " << d;
    weakestLive = std::min(weakestLive, magnitude(ix, iy));
  }
  std::printf("[ measured ] aperture image: dead element at %.3f of the weakest live one\n",
              atDead / weakestLive);
  EXPECT_LT(atDead, weakestLive / 3);
}

INSTANTIATE_TEST_SUITE_P(BothMethods, ApertureImage,
                         ::testing::Values(TAVREL_FIELD_PLANE_WAVE,
                                           TAVREL_FIELD_SOURCE_RECONSTRUCTION),
                         methodName);

} // namespace
} // namespace fieldtest
