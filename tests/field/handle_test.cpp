// Handles the library did not issue or has already destroyed: every entry
// point that takes a transform refuses them with HANDLE (a null one with
// NULL_ARGUMENT) and touches nothing; under AddressSanitizer a read or
// write behind a dead handle, or a second free, would be a report. One
// table of handles by one table of calls.
#include "field_test_support.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fieldtest {
namespace {

// A transform with a grid, a near field and an executed reconstruction, so
// that every call on it would succeed if the handle were live.
tavrelFieldTransform executedTransform() {
  tavrelFieldTransform t = nullptr;
  EXPECT_EQ(tavrelFieldCreate(TAVREL_FIELD_SOURCE_RECONSTRUCTION, &t), TAVREL_FIELD_SUCCESS);
  EXPECT_EQ(tavrelFieldSetGrid(t, 4, 3, -0.01, 0.02, 0.01, 0.012, 0.05), TAVREL_FIELD_SUCCESS);
  std::vector<Complex> ex(12, Complex(1.0, 0.5)), ey(12, Complex(-0.25, 0.0));
  EXPECT_EQ(tavrelFieldSetNearField(t, 10e9, interleaved(ex), interleaved(ey)),
            TAVREL_FIELD_SUCCESS);
  EXPECT_EQ(tavrelFieldExecute(t), TAVREL_FIELD_SUCCESS);
  return t;
}

struct HandleCase {
  std::string name;
  std::function<tavrelFieldTransform()> make;
  int32_t expected;
};

const std::vector<HandleCase> &handleCases() {
  static const std::vector<HandleCase> cases = {
      {"Destroyed",
       [] {
         tavrelFieldTransform t = executedTransform();
         EXPECT_EQ(tavrelFieldDestroy(t), TAVREL_FIELD_SUCCESS);
         return t;
       },
       TAVREL_FIELD_ERROR_HANDLE},
      // A new transform after the old one is destroyed may take its memory;
      // the old handle still names nothing.
      {"DestroyedThenReplaced",
       [] {
         tavrelFieldTransform t = executedTransform();
         EXPECT_EQ(tavrelFieldDestroy(t), TAVREL_FIELD_SUCCESS);
         static tavrelFieldTransform replacement = executedTransform();
         EXPECT_NE(replacement, t);
         return t;
       },
       TAVREL_FIELD_ERROR_HANDLE},
      {"MadeUp", [] { return reinterpret_cast<tavrelFieldTransform>(std::uintptr_t{12345}); },
       TAVREL_FIELD_ERROR_HANDLE},
      {"Null", [] { return tavrelFieldTransform{nullptr}; }, TAVREL_FIELD_ERROR_NULL_ARGUMENT},
  };
  return cases;
}

double in[8] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8};
double out[64], out2[64], out3[64];
int64_t counts[2];
int32_t reason;

struct Call {
  std::string name;
  std::function<int32_t(tavrelFieldTransform)> call;
};

const std::vector<Call> &calls() {
  static const std::vector<Call> list = {
      {"SetOption",
       [](tavrelFieldTransform t) {
         return tavrelFieldSetOption(t, TAVREL_FIELD_OPTION_THREAD_COUNT, 2);
       }},
      {"GetOption",
       [](tavrelFieldTransform t) {
         return tavrelFieldGetOption(t, TAVREL_FIELD_OPTION_THREAD_COUNT, out);
       }},
      {"SetGrid",
       [](tavrelFieldTransform t) { return tavrelFieldSetGrid(t, 4, 3, 0, 0, 0.01, 0.01, 0.05); }},
      {"SetNearField",
       [](tavrelFieldTransform t) {
         std::vector<Complex> e(12, Complex(1.0, 0.0));
         return tavrelFieldSetNearField(t, 10e9, interleaved(e), interleaved(e));
       }},
      {"SetProbe",
       [](tavrelFieldTransform t) { return tavrelFieldSetProbe(t, 0, nullptr, 0, nullptr); }},
      {"SetSourceRegion",
       [](tavrelFieldTransform t) { return tavrelFieldSetSourceRegion(t, -1, 1, -1, 1); }},
      {"EstimateNoise",
       [](tavrelFieldTransform t) { return tavrelFieldEstimateNoise(t, out, counts); }},
      {"Execute", [](tavrelFieldTransform t) { return tavrelFieldExecute(t); }},
      {"FarField",
       [](tavrelFieldTransform t) { return tavrelFieldFarField(t, 2, in, in + 2, out, out2); }},
      {"FarFieldThetaPhi",
       [](tavrelFieldTransform t) {
         return tavrelFieldFarFieldThetaPhi(t, 2, 0.0, 0.1, 2, 0.0, 0.1, out, out2);
       }},
      {"FarFieldUV",
       [](tavrelFieldTransform t) {
         return tavrelFieldFarFieldUV(t, 2, 0.0, 0.1, 2, 0.0, 0.1, out, out2);
       }},
      {"FarFieldAzEl",
       [](tavrelFieldTransform t) {
         return tavrelFieldFarFieldAzEl(t, 2, 0.0, 0.1, 2, 0.0, 0.1, out, out2);
       }},
      {"RadiatedPower", [](tavrelFieldTransform t) { return tavrelFieldRadiatedPower(t, out); }},
      {"Propagate",
       [](tavrelFieldTransform t) { return tavrelFieldPropagate(t, 0.01, 1.0, out, out2, out3); }},
      {"Sources", [](tavrelFieldTransform t) { return tavrelFieldSources(t, out, out2); }},
      {"SourceGrid",
       [](tavrelFieldTransform t) {
         return tavrelFieldSourceGrid(t, counts, counts + 1, out, out2);
       }},
      {"IterationCount",
       [](tavrelFieldTransform t) { return tavrelFieldIterationCount(t, counts); }},
      {"StopReason", [](tavrelFieldTransform t) { return tavrelFieldStopReason(t, &reason); }},
      {"Residuals", [](tavrelFieldTransform t) { return tavrelFieldResiduals(t, 4, out); }},
      // Last: a second destroy (a null transform is a no-op).
      {"Destroy", [](tavrelFieldTransform t) { return tavrelFieldDestroy(t); }},
  };
  return list;
}

class DeadHandle : public ::testing::TestWithParam<std::tuple<HandleCase, Call>> {};

TEST_P(DeadHandle, IsRefusedAndNothingIsTouched) {
  const HandleCase &handle = std::get<0>(GetParam());
  const Call &call = std::get<1>(GetParam());
  const tavrelFieldTransform t = handle.make();
  const int32_t expected =
      handle.expected == TAVREL_FIELD_ERROR_NULL_ARGUMENT && call.name == "Destroy"
          ? TAVREL_FIELD_SUCCESS
          : handle.expected;
  EXPECT_EQ(call.call(t), expected) << tavrelFieldStatusMessage(call.call(t));
}

INSTANTIATE_TEST_SUITE_P(Table, DeadHandle,
                         ::testing::Combine(::testing::ValuesIn(handleCases()),
                                            ::testing::ValuesIn(calls())),
                         [](const auto &info) {
                           return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                         });

// A live transform beside the dead ones keeps working, and handles are not
// reused: many transforms created and destroyed never hand out a handle
// seen before.
TEST(Handles, LiveOnesStillWorkAndNoneIsReused) {
  tavrelFieldTransform live = executedTransform();
  std::vector<tavrelFieldTransform> seen;
  for (int i = 0; i < 100; ++i) {
    tavrelFieldTransform t = nullptr;
    ASSERT_EQ(tavrelFieldCreate(TAVREL_FIELD_PLANE_WAVE, &t), TAVREL_FIELD_SUCCESS);
    for (tavrelFieldTransform old : seen)
      ASSERT_NE(t, old);
    seen.push_back(t);
    ASSERT_EQ(tavrelFieldDestroy(t), TAVREL_FIELD_SUCCESS);
    ASSERT_EQ(tavrelFieldDestroy(t), TAVREL_FIELD_ERROR_HANDLE);
  }
  double watts = 0.0;
  EXPECT_EQ(tavrelFieldRadiatedPower(live, &watts), TAVREL_FIELD_SUCCESS);
  EXPECT_GT(watts, 0.0);
  EXPECT_EQ(tavrelFieldDestroy(live), TAVREL_FIELD_SUCCESS);
  EXPECT_EQ(tavrelFieldRadiatedPower(live, &watts), TAVREL_FIELD_ERROR_HANDLE);
}

} // namespace
} // namespace fieldtest
