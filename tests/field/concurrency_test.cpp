// Transforms on several host threads at once, beside a host thread that
// plans and runs FFTW transforms of its own: every result equals the one
// computed alone, bit for bit, and the host's transforms stay exact. The
// library plans its FFTs through FFTW's thread-safe planner and keeps no
// state outside its transforms.
#include "field_test_support.h"

#include <fftw3.h>

#include <atomic>
#include <thread>

namespace fieldtest {
namespace {

struct Results {
  std::vector<Complex> farField, aperture;
  bool operator==(const Results &o) const {
    return farField == o.farField && aperture == o.aperture;
  }
};

Results compute(int32_t method, const oracles::DipoleSources &sources, const Grid &g) {
  Transform t(method);
  Results r;
  if (runScan(t, sources, g) != TAVREL_FIELD_SUCCESS)
    return r;
  r.farField.resize(2 * 15 * 13);
  if (tavrelFieldFarFieldThetaPhi(t, 15, -1.2, 0.17, 13, 0.0, 0.25, interleaved(r.farField),
                                  interleaved(r.farField) + 2 * 15 * 13) != 0)
    r.farField.clear();
  r.aperture.resize(2 * g.size());
  if (tavrelFieldPropagate(t, 0.0, 1.0, interleaved(r.aperture),
                           interleaved(r.aperture) + 2 * g.size(), nullptr) != 0)
    r.aperture.clear();
  return r;
}

TEST(Concurrency, TransformsOnFourThreadsBesideAHostUsingFftw) {
  const oracles::DipoleSources sources =
      oracles::planarDipoleArray(10e9, 3, 3, 0.015, kSlant, true, degrees(10.0), degrees(20.0));
  const Grid g = centredGrid(20, 0.012, 0.04);
  const Results reference[2] = {compute(TAVREL_FIELD_PLANE_WAVE, sources, g),
                                compute(TAVREL_FIELD_SOURCE_RECONSTRUCTION, sources, g)};
  ASSERT_FALSE(reference[0].farField.empty() || reference[1].aperture.empty());

  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  double hostError = 0.0;
  std::thread host([&] {
    for (int round = 0; !stop.load(); ++round) {
      const int n0 = 8 + round % 19, n1 = 6 + (round * 5) % 27, n = n0 * n1;
      fftw_complex *data = fftw_alloc_complex(static_cast<std::size_t>(n));
      const fftw_plan forward = fftw_plan_dft_2d(n0, n1, data, data, FFTW_FORWARD, FFTW_ESTIMATE);
      const fftw_plan backward = fftw_plan_dft_2d(n0, n1, data, data, FFTW_BACKWARD, FFTW_ESTIMATE);
      for (int k = 0; k < n; ++k) {
        data[k][0] = std::cos(0.3 * k);
        data[k][1] = std::sin(0.7 * k + round);
      }
      fftw_execute(forward);
      fftw_execute(backward);
      for (int k = 0; k < n; ++k)
        hostError =
            std::fmax(hostError, std::abs(Complex(data[k][0], data[k][1]) / double(n) -
                                          Complex(std::cos(0.3 * k), std::sin(0.7 * k + round))));
      fftw_destroy_plan(forward);
      fftw_destroy_plan(backward);
      fftw_free(data);
      ++rounds;
    }
  });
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
  stop = true;
  host.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_GT(rounds.load(), 0);
  EXPECT_LT(hostError, 1e-12);
}

} // namespace
} // namespace fieldtest
