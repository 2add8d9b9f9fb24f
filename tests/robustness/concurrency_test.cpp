// Host threads that each run their own sessions of both libraries at the
// same time get exactly the results of the same work done one after another:
// sessions share nothing, and every result is independent of the thread
// count and of what runs beside it.
#include "loaded_libraries.h"
#include "scan_case.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace robustness {
namespace {

// One host's work on one session: a map, a cut and the parameters of the
// map, then a second field on the same session and its map and cut.
struct Job {
  const TavrelApi *api;
  Grid grid;
  float frequency;
  std::uint16_t thetaCount, phiCount, pointCount;
  float phi;
};

struct JobResult {
  explicit JobResult(const Job &job)
      : map{MapOutputs(job.thetaCount, job.phiCount), MapOutputs(job.thetaCount, job.phiCount)},
        cut{CutOutputs(job.pointCount), CutOutputs(job.pointCount)} {}
  std::int32_t status[5] = {-2, -2, -2, -2, -2};
  MapOutputs map[2];
  CutOutputs cut[2];
  ParameterOutputs parameters;
};

std::unique_ptr<JobResult> runJob(const Job &job) {
  auto result = std::make_unique<JobResult>(job);
  const TavrelApi &api = *job.api;
  SessionHandle handle = openScan(api, job.grid, sourceField(job.grid, job.frequency, 0));
  if (handle == 0)
    return result;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      const NearField second = sourceField(job.grid, job.frequency, 2);
      if (api.setNearField(handle, second.amplitude1.data(), second.phase1.data(),
                           second.amplitude2.data(), second.phase2.data(), second.frequency) != 0)
        break;
    }
    result->status[2 * pass] = result->map[pass].compute(api, handle, job.thetaCount, job.phiCount);
    result->status[2 * pass + 1] =
        result->cut[pass].compute(api, handle, job.pointCount, job.phi, 20.0f);
  }
  result->status[4] = result->parameters.compute(api, handle, job.thetaCount, job.phiCount, 20.0f,
                                                 -12.0f, result->map[0].radiatedPower[0],
                                                 result->map[0].directivity.data());
  api.close(handle);
  return result;
}

::testing::AssertionResult sameResult(JobResult &a, JobResult &b) {
  for (int k = 0; k < 5; ++k)
    if (a.status[k] != b.status[k])
      return ::testing::AssertionFailure() << "status " << k << " differs";
  for (int pass = 0; pass < 2; ++pass) {
    ::testing::AssertionResult map = sameBits(a.map[pass], b.map[pass]);
    if (!map)
      return map << " (map " << pass << ")";
    ::testing::AssertionResult cut = sameBits(a.cut[pass], b.cut[pass]);
    if (!cut)
      return cut << " (cut " << pass << ")";
  }
  return sameBits(a.parameters, b.parameters);
}

std::vector<Job> jobs() {
  std::vector<Job> list;
  if (const TavrelApi *pw = loadedLibrary("pw")) {
    list.push_back({pw, {16, 12, 8.0f, 9.0f, 40.0f}, 10e9f, 19, 13, 31, 0.3f});
    list.push_back({pw, {9, 14, 12.0f, 10.0f, 60.0f}, 8e9f, 11, 7, 17, 1.1f});
    list.push_back({pw, {5, 5, 15.0f, 15.0f, 30.0f}, 12e9f, 21, 19, 9, 2.9f});
    list.push_back({pw, {24, 3, 6.0f, 20.0f, 50.0f}, 9e9f, 7, 23, 41, -0.4f});
  }
  if (const TavrelApi *srm = loadedLibrary("srm")) {
    list.push_back({srm, {4, 3, 15.0f, 12.0f, 40.0f}, 10e9f, 9, 7, 13, 0.5f});
    list.push_back({srm, {5, 4, 12.0f, 12.0f, 45.0f}, 9e9f, 7, 9, 11, 0.0f});
    list.push_back({srm, {3, 6, 14.0f, 10.0f, 35.0f}, 11e9f, 11, 5, 7, 3.0f});
    list.push_back({srm, {6, 5, 10.0f, 11.0f, 50.0f}, 8e9f, 5, 5, 9, 1.5f});
  }
  return list;
}

TEST(ConcurrentSessions, EveryResultEqualsTheSerialOne) {
  const std::vector<Job> work = jobs();
  ASSERT_FALSE(work.empty()) << "no library was built";
  std::vector<std::unique_ptr<JobResult>> serial;
  for (const Job &job : work) {
    serial.push_back(runJob(job));
    EXPECT_EQ(serial.back()->status[0], 0) << job.api->name << " map";
    EXPECT_EQ(serial.back()->status[1], 0) << job.api->name << " cut";
  }

  // Twelve threads, each running every job in its own order, three times,
  // so that each job meets different neighbours.
  constexpr int kThreads = 12;
  constexpr int kRounds = 3;
  std::atomic<int> mismatches{0};
  std::vector<std::string> messages(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < work.size(); ++i) {
          const std::size_t j = (i + t + round) % work.size();
          std::unique_ptr<JobResult> result = runJob(work[j]);
          ::testing::AssertionResult same = sameResult(*result, *serial[j]);
          if (!same) {
            ++mismatches;
            messages[t] +=
                work[j].api->name + " job " + std::to_string(j) + ": " + same.message() + "\n";
          }
        }
      }
    });
  }
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  for (const std::string &m : messages)
    if (!m.empty())
      ADD_FAILURE() << m;
}

} // namespace
} // namespace robustness
