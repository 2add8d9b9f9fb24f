// Handles a map library did not issue or has already closed, loaded by
// path as a host loads it: every entry point that takes a session returns
// -1 for them and touches nothing (no output written; under
// AddressSanitizer a read behind a closed handle or a second free would be
// a report). One table of handles by one table of calls, for each library.
#include "loaded_libraries.h"
#include "pattern_buffers.h"
#include "rejection_cases.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using robustness::TavrelApi;
using testsupport::allEqual;
using testsupport::kSentinel;

// A session with a grid, a field and a map, so that every call on it would
// succeed if the handle were live.
SessionHandle mappedSession(const TavrelApi &api) {
  SessionHandle handle = 0;
  EXPECT_EQ(api.open(&handle), 0);
  testsupport::prepareSession(testsupport::RejectionCase{}, handle, api.setSessionInfo,
                              api.setNearField);
  testsupport::PatternBuffers map(15);
  std::vector<float> theta(5), phi(3);
  float power = 0.0f;
  EXPECT_EQ(api.getFarField(handle, 5, 3, map.directivity.data(), map.directivity1.data(),
                            map.directivity2.data(), map.circularPlus.data(),
                            map.circularMinus.data(), map.axialRatio.data(), map.tiltAngle.data(),
                            map.rotationSense.data(), theta.data(), phi.data(), &power),
            0);
  return handle;
}

const TavrelApi *otherLibrary(const TavrelApi &api) {
  for (const TavrelApi &other : robustness::loadedLibraries())
    if (other.name != api.name)
      return &other;
  return nullptr;
}

struct HandleCase {
  std::string name;
  // The handle to pass, or 0 with *skip set where the case does not apply.
  std::function<SessionHandle(const TavrelApi &, bool *skip)> make;
};

std::vector<HandleCase> handleCases() {
  return {
      {"Closed",
       [](const TavrelApi &api, bool *) {
         const SessionHandle handle = mappedSession(api);
         EXPECT_EQ(api.close(handle), 0);
         return handle;
       }},
      // A session opened after the close may take the old one's memory;
      // the old handle still names nothing. The new one stays open.
      {"ClosedThenReplaced",
       [](const TavrelApi &api, bool *) {
         const SessionHandle handle = mappedSession(api);
         EXPECT_EQ(api.close(handle), 0);
         const SessionHandle replacement = mappedSession(api);
         EXPECT_NE(replacement, handle);
         return handle;
       }},
      {"MadeUp", [](const TavrelApi &, bool *) { return SessionHandle{12345}; }},
      {"Zero", [](const TavrelApi &, bool *) { return SessionHandle{0}; }},
      // A live session of the other map library (both export the same
      // names, and hosts load both).
      {"OtherLibrarysSession",
       [](const TavrelApi &api, bool *skip) {
         const TavrelApi *other = otherLibrary(api);
         if (other == nullptr) {
           *skip = true;
           return SessionHandle{0};
         }
         return mappedSession(*other);
       }},
  };
}

struct Call {
  std::string name;
  // Calls the entry point on handle; false if it wrote an output.
  std::function<std::int32_t(const TavrelApi &, SessionHandle, bool *untouched)> call;
};

std::vector<Call> calls() {
  return {
      {"SetSessionInfo", [](const TavrelApi &api, SessionHandle h,
                            bool *) { return api.setSessionInfo(h, 4, 3, 5.0f, 5.0f, 50.0f); }},
      {"SetNearField",
       [](const TavrelApi &api, SessionHandle h, bool *) {
         std::vector<float> a(12, 1.0f), p(12, 0.0f);
         return api.setNearField(h, a.data(), p.data(), a.data(), p.data(), 10e9f);
       }},
      {"GetFarField",
       [](const TavrelApi &api, SessionHandle h, bool *untouched) {
         testsupport::PatternBuffers map(15);
         std::vector<float> theta(5, kSentinel), phi(3, kSentinel);
         float power = kSentinel;
         const std::int32_t status = api.getFarField(
             h, 5, 3, map.directivity.data(), map.directivity1.data(), map.directivity2.data(),
             map.circularPlus.data(), map.circularMinus.data(), map.axialRatio.data(),
             map.tiltAngle.data(), map.rotationSense.data(), theta.data(), phi.data(), &power);
         *untouched = map.untouched() && allEqual(theta, kSentinel) && allEqual(phi, kSentinel) &&
                      power == kSentinel;
         return status;
       }},
      {"GetCut",
       [](const TavrelApi &api, SessionHandle h, bool *untouched) {
         testsupport::PatternBuffers cut(5);
         std::vector<float> theta(5, kSentinel);
         const std::int32_t status = api.getCut(
             h, 5, 0.3f, 10.0f, cut.directivity.data(), cut.directivity1.data(),
             cut.directivity2.data(), cut.circularPlus.data(), cut.circularMinus.data(),
             cut.axialRatio.data(), cut.tiltAngle.data(), cut.rotationSense.data(), theta.data());
         *untouched = cut.untouched() && allEqual(theta, kSentinel);
         return status;
       }},
      // Last: a second close.
      {"Close", [](const TavrelApi &api, SessionHandle h, bool *) { return api.close(h); }},
  };
}

std::vector<std::string> libraryNames() {
  std::vector<std::string> names;
  for (const TavrelApi &api : robustness::loadedLibraries())
    names.push_back(api.name);
  return names;
}

class DeadHandle : public ::testing::TestWithParam<std::tuple<std::string, HandleCase, Call>> {};

TEST_P(DeadHandle, IsRefusedAndNothingIsTouched) {
  const TavrelApi &api = *robustness::loadedLibrary(std::get<0>(GetParam()));
  bool skip = false;
  const SessionHandle handle = std::get<1>(GetParam()).make(api, &skip);
  if (skip)
    GTEST_SKIP() << "needs both map libraries";
  bool untouched = true;
  EXPECT_EQ(std::get<2>(GetParam()).call(api, handle, &untouched), -1);
  EXPECT_TRUE(untouched);
}

INSTANTIATE_TEST_SUITE_P(Table, DeadHandle,
                         ::testing::Combine(::testing::ValuesIn(libraryNames()),
                                            ::testing::ValuesIn(handleCases()),
                                            ::testing::ValuesIn(calls())),
                         [](const auto &info) {
                           return std::get<0>(info.param) + "_" + std::get<1>(info.param).name +
                                  "_" + std::get<2>(info.param).name;
                         });

// Handles are never reused: sessions opened and closed one after another
// (each free block ready for the next) all get new handles, and a live
// session beside them keeps working.
TEST(Handles, NeverReusedAndLiveSessionsUnaffected) {
  for (const TavrelApi &api : robustness::loadedLibraries()) {
    const SessionHandle live = mappedSession(api);
    std::vector<SessionHandle> seen;
    for (int i = 0; i < 100; ++i) {
      SessionHandle handle = 0;
      ASSERT_EQ(api.open(&handle), 0);
      for (SessionHandle old : seen)
        ASSERT_NE(handle, old) << api.name;
      seen.push_back(handle);
      ASSERT_EQ(api.close(handle), 0);
      ASSERT_EQ(api.close(handle), -1);
    }
    EXPECT_EQ(api.setSessionInfo(live, 4, 3, 5.0f, 5.0f, 50.0f), 0) << api.name;
    EXPECT_EQ(api.close(live), 0);
  }
}

} // namespace
