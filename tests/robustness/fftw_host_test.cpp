// A host that uses FFTW itself, on a thread of its own, while a library
// that transforms (the source-reconstruction map library, or the field
// library's reconstruction) computes on four host threads. FFTW's planner
// may not be entered from two threads at once; the libraries carry private
// copies of FFTW, so the host's planner and theirs share nothing. Both
// orders: the host planning before the library's first call in the process
// (run alone, as CTest runs every test, the library's first plan then
// meets a host already inside its planner) and after it. Every result must
// be the same bits as the first, and the host's transforms must stay right.
#include "loaded_libraries.h"
#include "scan_case.h"
#include "tavrel_field.h"

#include <dlfcn.h>
#include <fftw3.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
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

using Bytes = std::vector<unsigned char>;

template <class T> void append(Bytes &bytes, const std::vector<T> &values) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(values.data());
  bytes.insert(bytes.end(), p, p + values.size() * sizeof(T));
}

const Grid kGrid{12, 10, 12.0f, 12.0f, 40.0f};
constexpr std::uint16_t kTheta = 9, kPhi = 7;

// One map of the source-reconstruction library on a session of its own;
// empty if a call fails.
Bytes srmMap(const TavrelApi &srm) {
  const SessionHandle handle = openScan(srm, kGrid, sourceField(kGrid, 10e9f, 0));
  if (handle == 0)
    return {};
  MapOutputs map(kTheta, kPhi);
  const bool computed = map.compute(srm, handle, kTheta, kPhi) == 0;
  srm.close(handle);
  if (!computed)
    return {};
  Bytes bytes;
  for (const OutputArray &a : map.arrays())
    bytes.insert(bytes.end(), a.bytes, a.bytes + a.size);
  return bytes;
}

// The field library's entry points that one reconstruction needs, loaded by
// path as a host loads them.
struct FieldApi {
  decltype(&tavrelFieldCreate) create = nullptr;
  decltype(&tavrelFieldDestroy) destroy = nullptr;
  decltype(&tavrelFieldSetGrid) setGrid = nullptr;
  decltype(&tavrelFieldSetNearField) setNearField = nullptr;
  decltype(&tavrelFieldExecute) execute = nullptr;
  decltype(&tavrelFieldFarFieldThetaPhi) farField = nullptr;
};

const FieldApi *fieldApi() {
#ifdef TAVREL_FIELD_LIBRARY
  static const FieldApi api = [] {
    FieldApi a;
    void *library = dlopen(TAVREL_FIELD_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
      return a;
    a.create = reinterpret_cast<decltype(a.create)>(dlsym(library, "tavrelFieldCreate"));
    a.destroy = reinterpret_cast<decltype(a.destroy)>(dlsym(library, "tavrelFieldDestroy"));
    a.setGrid = reinterpret_cast<decltype(a.setGrid)>(dlsym(library, "tavrelFieldSetGrid"));
    a.setNearField =
        reinterpret_cast<decltype(a.setNearField)>(dlsym(library, "tavrelFieldSetNearField"));
    a.execute = reinterpret_cast<decltype(a.execute)>(dlsym(library, "tavrelFieldExecute"));
    a.farField =
        reinterpret_cast<decltype(a.farField)>(dlsym(library, "tavrelFieldFarFieldThetaPhi"));
    return a;
  }();
  return api.farField != nullptr ? &api : nullptr;
#else
  return nullptr;
#endif
}

// One reconstruction of the field library on a transform of its own (its
// operator's convolutions are FFTW's), and its far field.
Bytes fieldReconstruction(const FieldApi &api) {
  const NearField field = sourceField(kGrid, 10e9f, 0);
  const std::size_t n = kGrid.samples();
  std::vector<std::complex<double>> ex(n), ey(n);
  for (std::size_t s = 0; s < n; ++s) {
    ex[s] = std::polar<double>(field.amplitude1[s], field.phase1[s]);
    ey[s] = std::polar<double>(field.amplitude2[s], field.phase2[s]);
  }
  tavrelFieldTransform t = nullptr;
  if (api.create(TAVREL_FIELD_SOURCE_RECONSTRUCTION, &t) != TAVREL_FIELD_SUCCESS)
    return {};
  std::vector<std::complex<double>> eTheta(std::size_t{kTheta} * kPhi), ePhi(eTheta.size());
  const bool computed =
      api.setGrid(t, kGrid.countX, kGrid.countY, -0.066, -0.054, 0.012, 0.012, 0.04) ==
          TAVREL_FIELD_SUCCESS &&
      api.setNearField(t, 10e9, reinterpret_cast<const double *>(ex.data()),
                       reinterpret_cast<const double *>(ey.data())) == TAVREL_FIELD_SUCCESS &&
      api.execute(t) == TAVREL_FIELD_SUCCESS &&
      api.farField(t, kTheta, -1.3, 0.325, kPhi, 0.0, 0.5,
                   reinterpret_cast<double *>(eTheta.data()),
                   reinterpret_cast<double *>(ePhi.data())) == TAVREL_FIELD_SUCCESS;
  api.destroy(t);
  if (!computed)
    return {};
  Bytes bytes;
  append(bytes, eTheta);
  append(bytes, ePhi);
  return bytes;
}

// A computation of one library, or none where the library is not built.
std::function<Bytes()> computationOf(const std::string &library) {
  if (library == "srm") {
    const TavrelApi *srm = loadedLibrary("srm");
    if (srm == nullptr)
      return nullptr;
    return [srm] { return srmMap(*srm); };
  }
  const FieldApi *field = fieldApi();
  if (field == nullptr)
    return nullptr;
  return [field] { return fieldReconstruction(*field); };
}

enum class Order { kHostFirst, kLibraryFirst };

class HostUsingFftw : public ::testing::TestWithParam<std::tuple<Order, std::string>> {};

TEST_P(HostUsingFftw, ResultsOnFourThreadsBesideAHostPlanner) {
  const Order order = std::get<0>(GetParam());
  const std::function<Bytes()> compute = computationOf(std::get<1>(GetParam()));
  if (!compute)
    GTEST_SKIP() << "the library is not part of the build";

  std::atomic<bool> stop{false};
  std::atomic<int> hostRounds{0};
  double hostError = 0.0;
  std::thread host;
  auto startHost = [&] {
    host = std::thread([&] { hostError = hostTransforms(stop, hostRounds); });
    // The host is planning before the library goes on.
    while (hostRounds.load() == 0)
      std::this_thread::yield();
  };
  if (order == Order::kHostFirst)
    startHost();
  const Bytes reference = compute();
  if (order == Order::kLibraryFirst)
    startHost();

  constexpr int kThreads = 4, kRuns = 8;
  std::atomic<int> mismatches{0}, failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int m = 0; m < kRuns; ++m) {
        const Bytes result = compute();
        if (result.empty())
          ++failures;
        else if (result != reference)
          ++mismatches;
      }
    });
  }
  for (std::thread &thread : threads)
    thread.join();
  stop = true;
  host.join();
  ASSERT_FALSE(reference.empty());
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_GT(hostRounds.load(), 0);
  EXPECT_LT(hostError, 1e-12);
}

// The host-first cases come first, so that they also meet the library's
// first call when the whole executable runs in one process.
INSTANTIATE_TEST_SUITE_P(
    BothOrders, HostUsingFftw,
    ::testing::Combine(::testing::Values(Order::kHostFirst, Order::kLibraryFirst),
                       ::testing::Values(std::string("srm"), std::string("field"))),
    [](const auto &info) {
      return std::string(std::get<0>(info.param) == Order::kHostFirst ? "HostFirst_"
                                                                      : "LibraryFirst_") +
             std::get<1>(info.param);
    });

} // namespace
} // namespace robustness
