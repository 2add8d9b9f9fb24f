// A host that uses FFTW itself, on a thread of its own, while the
// source-reconstruction library computes maps on four host threads. FFTW's
// planner is process-wide: without the library making it thread-safe, such
// a host crashed (heap corruption, an assertion in the planner) within a
// second. The host's transforms must also stay right.
#include "loaded_libraries.h"
#include "scan_case.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <thread>
#include <vector>

namespace robustness {
namespace {

// Plans, executes and destroys transforms of changing sizes until stop;
// returns the largest error of backward(forward(x)) / n against x.
double hostTransforms(const std::atomic<bool> &stop, std::atomic<int> &rounds) {
  double worst = 0.0;
  for (int round = 0; !stop.load(); ++round) {
    const int n0 = 8 + round % 23, n1 = 6 + (round * 7) % 31;
    const int n = n0 * n1;
    fftw_complex *data = fftw_alloc_complex(static_cast<std::size_t>(n));
    const fftw_plan forward = fftw_plan_dft_2d(n0, n1, data, data, FFTW_FORWARD, FFTW_ESTIMATE);
    const fftw_plan backward = fftw_plan_dft_2d(n0, n1, data, data, FFTW_BACKWARD, FFTW_ESTIMATE);
    for (int k = 0; k < n; ++k) {
      data[k][0] = std::cos(0.3 * k + round);
      data[k][1] = std::sin(0.7 * k);
    }
    fftw_execute(forward);
    fftw_execute(backward);
    for (int k = 0; k < n; ++k) {
      const std::complex<double> expected(std::cos(0.3 * k + round), std::sin(0.7 * k));
      const std::complex<double> got(data[k][0] / n, data[k][1] / n);
      worst = std::fmax(worst, std::abs(got - expected));
    }
    fftw_destroy_plan(forward);
    fftw_destroy_plan(backward);
    fftw_free(data);
    ++rounds;
  }
  return worst;
}

TEST(HostUsingFftw, MapsOnFourThreadsBesideAHostPlanner) {
  const TavrelApi *srm = loadedLibrary("srm");
  if (srm == nullptr)
    GTEST_SKIP() << "tavrel_srm is not part of the build";
  const Grid grid{12, 10, 12.0f, 12.0f, 40.0f};
  constexpr std::uint16_t kTheta = 9, kPhi = 7;
  MapOutputs reference(kTheta, kPhi);
  {
    const SessionHandle handle = openScan(*srm, grid, sourceField(grid, 10e9f, 0));
    ASSERT_NE(handle, 0);
    ASSERT_EQ(reference.compute(*srm, handle, kTheta, kPhi), 0);
    srm->close(handle);
  }

  std::atomic<bool> stop{false};
  std::atomic<int> hostRounds{0};
  double hostError = 0.0;
  std::thread host([&] { hostError = hostTransforms(stop, hostRounds); });
  constexpr int kThreads = 4, kMaps = 12;
  std::atomic<int> mismatches{0}, failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      const SessionHandle handle = openScan(*srm, grid, sourceField(grid, 10e9f, 0));
      if (handle == 0) {
        ++failures;
        return;
      }
      for (int m = 0; m < kMaps; ++m) {
        MapOutputs map(kTheta, kPhi);
        if (map.compute(*srm, handle, kTheta, kPhi) != 0)
          ++failures;
        else if (!sameBits(map, reference))
          ++mismatches;
      }
      srm->close(handle);
    });
  }
  for (std::thread &thread : threads)
    thread.join();
  stop = true;
  host.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_GT(hostRounds.load(), 0);
  EXPECT_LT(hostError, 1e-12);
}

} // namespace
} // namespace robustness
