// The largest counts the interface can express. A request whose arrays
// cannot exist returns -1 at once and writes nothing; a request that is huge
// but fits in memory either works or fails cleanly.
#include "loaded_libraries.h"
#include "scan_case.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVREL_UNDER_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(TAVREL_UNDER_ADDRESS_SANITIZER)
// Under AddressSanitizer, allocations beyond 4 GiB fail with a null pointer
// (as they would on a machine with less memory) instead of ending the
// process, so the failure path is the same on every machine. (The runtime
// finds this function only if the executable exports it.)
extern "C" __attribute__((visibility("default"))) const char *__asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=4096";
}
#define TAVREL_ALLOCATIONS_CAPPED 1
#endif

namespace robustness {
namespace {

constexpr std::uint16_t kMaxCount = 65535;
const Grid kSmallGrid{4, 3, 15.0f, 12.0f, 40.0f};
constexpr float kFrequency = 10e9f;

// A work map of 65535 x 65535 directions takes 68.7 GB. Linux refuses such
// a request when it exceeds RAM plus swap (heuristic overcommit) or the
// commit limit (strict overcommit), and never with unlimited overcommit; on
// a machine where it would be granted the call would compute for hours, so
// only a refused request is testable.
bool hugeRequestsAreRefused() {
#ifdef TAVREL_ALLOCATIONS_CAPPED
  return true;
#else
  constexpr double kRequestKiB = 65535.0 * 65535.0 * 16.0 / 1024.0;
  std::ifstream policy("/proc/sys/vm/overcommit_memory");
  int mode = 0;
  policy >> mode;
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  double kib = 0.0, memory = 0.0, swap = 0.0, commitLimit = 0.0;
  while (meminfo >> key >> kib) {
    if (key == "MemTotal:")
      memory = kib;
    else if (key == "SwapTotal:")
      swap = kib;
    else if (key == "CommitLimit:")
      commitLimit = kib;
    meminfo.ignore(64, '\n');
  }
  if (mode == 0)
    return memory + swap < kRequestKiB;
  return mode == 2 && commitLimit < kRequestKiB;
#endif
}

class LargeInputs : public ::testing::TestWithParam<std::string> {
protected:
  void SetUp() override {
    const TavrelApi *library = loadedLibrary(GetParam());
    if (library == nullptr) {
      GTEST_SKIP() << GetParam() << " is not built";
    }
    api = *library;
    field = sourceField(kSmallGrid, kFrequency);
    handle = openScan(api, kSmallGrid, field);
    ASSERT_NE(handle, 0);
  }
  void TearDown() override {
    if (handle != 0) {
      EXPECT_EQ(api.close(handle), 0);
    }
  }
  TavrelApi api;
  NearField field;
  SessionHandle handle = 0;
};

TEST_P(LargeInputs, AllDirectionsOfTheLargestGridAreRefusedWithoutOutput) {
  if (!hugeRequestsAreRefused())
    GTEST_SKIP() << "this machine could grant 68.7 GB";
  // 65535 x 65535 directions: every work map would take tens of gigabytes.
  // The map outputs get one element each: the call must not write them.
  MapOutputs outputs(1, kMaxCount, kMaxCount);
  EXPECT_EQ(outputs.compute(api, handle, kMaxCount, kMaxCount), -1);
  EXPECT_TRUE(untouched(outputs));
  // The session is still fine for an ordinary map.
  MapOutputs small(5, 4);
  EXPECT_EQ(small.compute(api, handle, 5, 4), 0);
}

TEST_P(LargeInputs, LargestGridIsRefusedByTheFarFieldCalls) {
  // The near field of a 65535 x 65535 grid would be four arrays of 17 GB:
  // no host can pass it, so the grid change after a loaded field is what a
  // far-field call sees.
  MapOutputs before(5, 4);
  ASSERT_EQ(before.compute(api, handle, 5, 4), 0);
  const std::int32_t info = api.setSessionInfo(handle, kMaxCount, kMaxCount, 1.0f, 1.0f, 40.0f);
  if (hugeRequestsAreRefused()) {
    EXPECT_EQ(info, -1) << "the per-cell arrays of 65535 x 65535 cells exist";
  }
  MapOutputs map(5, 4);
  EXPECT_EQ(map.compute(api, handle, 5, 4), -1);
  EXPECT_TRUE(untouched(map));
  CutOutputs cut(9);
  EXPECT_EQ(cut.compute(api, handle, 9, 0.5f, 10.0f), -1);
  EXPECT_TRUE(untouched(cut));
  // Back on the small grid with its field, the session works again.
  ASSERT_EQ(api.setSessionInfo(handle, kSmallGrid.countX, kSmallGrid.countY, kSmallGrid.stepX,
                               kSmallGrid.stepY, kSmallGrid.scanDistance),
            0);
  ASSERT_EQ(api.setNearField(handle, field.amplitude1.data(), field.phase1.data(),
                             field.amplitude2.data(), field.phase2.data(), field.frequency),
            0);
  MapOutputs after(5, 4);
  EXPECT_EQ(after.compute(api, handle, 5, 4), 0);
  EXPECT_TRUE(sameBits(after, before));
}

#ifdef TAVREL_ALLOCATIONS_CAPPED
TEST_P(LargeInputs, NearFieldOfTheLargestGridFailsBeforeReadingTheArrays) {
  // With the allocation refused, the call returns before it reads the
  // caller's arrays (here one element each) and keeps no usable field.
  api.setSessionInfo(handle, kMaxCount, kMaxCount, 1.0f, 1.0f, 40.0f);
  const float one = 1.0f;
  EXPECT_EQ(api.setNearField(handle, &one, &one, &one, &one, kFrequency), -1);
  MapOutputs map(5, 4);
  EXPECT_EQ(map.compute(api, handle, 5, 4), -1);
  EXPECT_TRUE(untouched(map));
}
#endif

// The outputs of an angle grid that was computed: -80 to +80 degrees.
void expectThetaGrid(const std::vector<float> &theta) {
  EXPECT_NEAR(theta.front(), -1.3962634f, 1e-6f);
  EXPECT_NEAR(theta.back(), 1.3962634f, 1e-6f);
}

TEST_P(LargeInputs, LongestThetaAxisWorks) {
  // 65535 x 2 directions on a small grid: large outputs, little work.
  MapOutputs map(kMaxCount, 2);
  ASSERT_EQ(map.compute(api, handle, kMaxCount, 2), 0);
  expectThetaGrid(map.thetaAngles);
  EXPECT_TRUE(std::isfinite(map.radiatedPower[0]));
  EXPECT_TRUE(std::isfinite(map.directivity[kMaxCount]));
  CutOutputs cut(kMaxCount);
  ASSERT_EQ(cut.compute(api, handle, kMaxCount, 0.5f, 10.0f), 0);
  expectThetaGrid(cut.thetaAngles);
  EXPECT_TRUE(std::isfinite(cut.directivity[kMaxCount / 2]));
  ParameterOutputs parameters;
  EXPECT_EQ(parameters.compute(api, handle, kMaxCount, 2, 10.0f, -10.0f, map.radiatedPower[0],
                               map.directivity.data()),
            0);
  EXPECT_TRUE(std::isfinite(parameters.figures[0]));
}

TEST_P(LargeInputs, LongScanLineWorks) {
  // 65535 x 2 samples: half a megabyte per near-field array, and work that
  // grows with the sample count (for the reconstruction through its FFTs)
  // for a few directions.
  const Grid grid{kMaxCount, 2, 0.5f, 10.0f, 40.0f};
  const NearField longField = sourceField(grid, kFrequency);
  SessionHandle line = openScan(api, grid, longField);
  ASSERT_NE(line, 0);
  MapOutputs map(3, 3);
  EXPECT_EQ(map.compute(api, line, 3, 3), 0);
  EXPECT_TRUE(std::isfinite(map.radiatedPower[0]));
  CutOutputs cut(3);
  EXPECT_EQ(cut.compute(api, line, 3, 0.0f, 10.0f), 0);
  EXPECT_TRUE(std::isfinite(cut.directivity[1]));
  EXPECT_EQ(api.close(line), 0);
}

INSTANTIATE_TEST_SUITE_P(Libraries, LargeInputs, ::testing::Values("pw", "srm"),
                         [](const auto &info) { return info.param; });

} // namespace
} // namespace robustness
