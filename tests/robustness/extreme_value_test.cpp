// Scans with extreme but accepted scalars (only exact zeros are refused):
// the calls compute whatever the arithmetic gives, with no undefined
// conversion or read past an array on the way. Found by fuzzing: a 1e30 mm
// spacing made an interval count overflow its integer in the plane-wave
// integration.
#include "loaded_libraries.h"
#include "scan_case.h"

#include <gtest/gtest.h>

#include <limits>

namespace robustness {
namespace {

struct ExtremeCase {
  const char *name;
  float stepX, stepY, scanDistance, frequency;
};

constexpr float kHuge = std::numeric_limits<float>::max();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class ExtremeScalars : public ::testing::TestWithParam<std::tuple<std::string, ExtremeCase>> {};

TEST_P(ExtremeScalars, MapAndCutComputeWithoutFaults) {
  const TavrelApi *api = loadedLibrary(std::get<0>(GetParam()));
  if (api == nullptr)
    GTEST_SKIP() << std::get<0>(GetParam()) << " is not built";
  const ExtremeCase &c = std::get<1>(GetParam());
  // The field itself stays ordinary; only the scalars are extreme.
  const Grid ordinary{4, 3, 15.0f, 10.0f, 40.0f};
  const NearField field = sourceField(ordinary, 10e9f);
  SessionHandle handle = 0;
  ASSERT_EQ(api->open(&handle), 0);
  ASSERT_EQ(api->setSessionInfo(handle, 4, 3, c.stepX, c.stepY, c.scanDistance), 0);
  ASSERT_EQ(api->setNearField(handle, field.amplitude1.data(), field.phase1.data(),
                              field.amplitude2.data(), field.phase2.data(), c.frequency),
            0);
  MapOutputs map(9, 5);
  EXPECT_EQ(map.compute(*api, handle, 9, 5), 0);
  CutOutputs cut(7);
  EXPECT_EQ(cut.compute(*api, handle, 7, 0.5f, 10.0f), 0);
  EXPECT_EQ(api->close(handle), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Scans, ExtremeScalars,
    ::testing::Combine(
        ::testing::Values("pw", "srm"),
        ::testing::Values(ExtremeCase{"HugeStep", 1e30f, 10.0f, 40.0f, 10e9f},
                          ExtremeCase{"LargestSteps", kHuge, -kHuge, 40.0f, 10e9f},
                          ExtremeCase{"InfiniteStep", kInfinity, 10.0f, 40.0f, 10e9f},
                          ExtremeCase{"NaNSteps", kNaN, kNaN, 40.0f, 10e9f},
                          ExtremeCase{"LargestFrequency", 15.0f, 10.0f, 40.0f, kHuge},
                          ExtremeCase{"InfiniteFrequency", 15.0f, 10.0f, 40.0f, kInfinity},
                          ExtremeCase{"NaNFrequency", 15.0f, 10.0f, 40.0f, kNaN},
                          ExtremeCase{"TinyFrequency", 15.0f, 10.0f, 40.0f, 1e-30f},
                          ExtremeCase{"NegativeEverything", -15.0f, -10.0f, -40.0f, -10e9f},
                          ExtremeCase{"HugeDistance", 15.0f, 10.0f, kHuge, 10e9f},
                          ExtremeCase{"InfiniteDistance", 15.0f, 10.0f, kInfinity, 10e9f},
                          ExtremeCase{"DenormalSteps", 1e-45f, 1e-45f, 1e-45f, 10e9f})),
    [](const auto &info) {
      return std::get<0>(info.param) + std::string("_") + std::get<1>(info.param).name;
    });

} // namespace
} // namespace robustness
