// Transforms on several host threads at once: every result equals the one
// computed alone, bit for bit; the library keeps no state outside its
// transforms. (A host that also plans FFTW transforms of its own is the
// shared library's case, with its private FFTW: tests/robustness/
// fftw_host_test.cpp. These tests link the library's objects with the one
// FFTW of the executable.)
#include "field_test_support.h"

#include <atomic>
#include <thread>

namespace fieldtest {
namespace {

// A call that fails leaves its vector empty, or both empty when the scan itself fails. Equality is
// exact, with no tolerance, and two empty results compare equal.
struct Results {
  std::vector<Complex> farField, aperture;
  bool operator==(const Results &o) const {
    return farField == o.farField && aperture == o.aperture;
  }
};

// Builds its own Transform on every call, so concurrent calls share only the sources and the grid,
// which they read.
Results compute(int32_t method, const oracles::DipoleSources &sources, const Grid &g) {
  Transform t(method);
  Results r;
  if (runScan(t, sources, g) != TAVREL_FIELD_SUCCESS)
    return r;
  r.farField.resize(2 * 15 * 13);
  // The first 15 * 13 = 195 complex values take the theta component. The phi component starts 2 *
  // 195 = 390 doubles in, since each complex value is two doubles.
  if (tavrelFieldFarFieldThetaPhi(t, 15, -1.2, 0.17, 13, 0.0, 0.25, interleaved(r.farField),
                                  interleaved(r.farField) + 2 * 15 * 13) != 0)
    r.farField.clear();
  r.aperture.resize(2 * g.size());
  if (tavrelFieldPropagate(t, 0.0, 1.0, interleaved(r.aperture),
                           interleaved(r.aperture) + 2 * g.size(), nullptr) != 0)
    r.aperture.clear();
  return r;
}

TEST(Concurrency, TransformsOnFourThreadsAtOnce) {
  const oracles::DipoleSources sources =
      oracles::planarDipoleArray(10e9, 3, 3, 0.015, kSlant, true, degrees(10.0), degrees(20.0));
  const Grid g = centredGrid(20, 0.012, 0.04);
  const Results reference[2] = {compute(TAVREL_FIELD_PLANE_WAVE, sources, g),
                                compute(TAVREL_FIELD_SOURCE_RECONSTRUCTION, sources, g)};
  ASSERT_FALSE(reference[0].farField.empty() || reference[1].aperture.empty());

  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 4; ++thread)
    threads.emplace_back([&, thread] {
      for (int run = 0; run < 6; ++run) {
        const int method = (thread + run) % 2;
        if (!(compute(method, sources, g) == reference[method]))
          ++mismatches;
      }
    });
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
} // namespace fieldtest
