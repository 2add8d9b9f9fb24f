// Both libraries through their C interface, loaded by path as a host loads
// them: one table of sessions (tests/support/rejection_cases.h) with each
// library's status for a map and for a cut after it, and a null pointer in
// place of each output. A rejected call returns -1 and writes nothing.
#include "loaded_libraries.h"
#include "pattern_buffers.h"
#include "rejection_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace {

using robustness::TavrelApi;
using testsupport::allEqual;
using testsupport::kSentinel;
using testsupport::RejectionCase;

// An open session of one library, closed at the end of the scope.
class Session {
public:
  // EXPECT_EQ records a failed open but does not leave the constructor, so the test body still
  // runs and the destructor still calls close.
  explicit Session(const TavrelApi &api) : api_(api) { EXPECT_EQ(api.open(&handle_), 0); }
  ~Session() { api_.close(handle_); }
  // A copy would hold the same handle, and the two destructors would close it twice.
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;
  SessionHandle handle() const { return handle_; }

private:
  // Only a reference is kept, so the api must outlive the session; the tests pass elements of the
  // static vector behind loadedLibraries().
  const TavrelApi &api_;
  SessionHandle handle_ = 0;
};

// Every output of a map; nullOutput >= 0 passes a null pointer for that
// output (0 ... 10, in argument order).
struct MapBuffers : testsupport::PatternBuffers {
  MapBuffers(int thetaCount, int phiCount)
      : PatternBuffers(static_cast<std::size_t>(thetaCount) * phiCount),
        thetaAngles(thetaCount, kSentinel), phiAngles(phiCount, kSentinel) {}
  std::int32_t compute(const TavrelApi &api, SessionHandle handle, std::uint16_t thetaCount,
                       std::uint16_t phiCount, int nullOutput = -1) {
    // The table gives each output a number, so one index can replace any of them: 7 drops
    // rotationSense, 10 drops radiatedPower. Its order must match the parameters of getFarField,
    // because the casts below go by position and entry 7 is the only byte array.
    void *p[11] = {directivity.data(),  directivity1.data(),  directivity2.data(),
                   circularPlus.data(), circularMinus.data(), axialRatio.data(),
                   tiltAngle.data(),    rotationSense.data(), thetaAngles.data(),
                   phiAngles.data(),    &radiatedPower};
    // The default of -1 passes every pointer. The index is not checked against the table, so it
    // must stay below 11.
    if (nullOutput >= 0)
      p[nullOutput] = nullptr;
    return api.getFarField(
        handle, thetaCount, phiCount, static_cast<float *>(p[0]), static_cast<float *>(p[1]),
        static_cast<float *>(p[2]), static_cast<float *>(p[3]), static_cast<float *>(p[4]),
        static_cast<float *>(p[5]), static_cast<float *>(p[6]), static_cast<std::uint8_t *>(p[7]),
        static_cast<float *>(p[8]), static_cast<float *>(p[9]), static_cast<float *>(p[10]));
  }
  // The base class covers the arrays it holds; the two angle axes and the power exist only here
  // and have to be compared separately.
  bool untouched() const {
    return PatternBuffers::untouched() && allEqual(thetaAngles, kSentinel) &&
           allEqual(phiAngles, kSentinel) && radiatedPower == kSentinel;
  }
  std::vector<float> thetaAngles, phiAngles;
  float radiatedPower = kSentinel;
};

// Every output of a cut; nullOutput as for MapBuffers (0 ... 8).
struct CutBuffers : testsupport::PatternBuffers {
  explicit CutBuffers(int pointCount)
      : PatternBuffers(pointCount), thetaAngles(pointCount, kSentinel) {}
  std::int32_t compute(const TavrelApi &api, SessionHandle handle, std::uint16_t pointCount,
                       float phi, int nullOutput = -1) {
    // A cut takes phi as an input and returns no power, so the table ends with thetaAngles at
    // index 8.
    void *p[9] = {directivity.data(),  directivity1.data(),  directivity2.data(),
                  circularPlus.data(), circularMinus.data(), axialRatio.data(),
                  tiltAngle.data(),    rotationSense.data(), thetaAngles.data()};
    if (nullOutput >= 0)
      p[nullOutput] = nullptr;
    return api.getCut(handle, pointCount, phi, 10.0f, static_cast<float *>(p[0]),
                      static_cast<float *>(p[1]), static_cast<float *>(p[2]),
                      static_cast<float *>(p[3]), static_cast<float *>(p[4]),
                      static_cast<float *>(p[5]), static_cast<float *>(p[6]),
                      static_cast<std::uint8_t *>(p[7]), static_cast<float *>(p[8]));
  }
  bool untouched() const { return PatternBuffers::untouched() && allEqual(thetaAngles, kSentinel); }
  std::vector<float> thetaAngles;
};

// Taking the names from the libraries that were loaded means loadedLibrary() finds each of them,
// which is why the tests dereference its result without a check. With no library built the list is
// empty and no cases are generated.
std::vector<std::string> libraryNames() {
  std::vector<std::string> names;
  for (const TavrelApi &api : robustness::loadedLibraries())
    names.push_back(api.name);
  return names;
}

class Rejection : public ::testing::TestWithParam<std::tuple<std::string, RejectionCase>> {};

TEST_P(Rejection, MapThenCut) {
  const std::string &library = std::get<0>(GetParam());
  const RejectionCase &c = std::get<1>(GetParam());
  const TavrelApi &api = *robustness::loadedLibrary(library);
  Session session(api);
  // The calls below use the handle that prepareSession returns, which the case decides, while
  // Session still closes the one it opened.
  const SessionHandle handle =
      testsupport::prepareSession(c, session.handle(), api.setSessionInfo, api.setNearField);

  // A count of zero still gets a buffer of one element, because data() of an empty vector may be
  // null and the call could then be rejected for the pointer instead of the count. A case of 0 x 5
  // gets five map elements, yet the call is told 0.
  MapBuffers map(std::max<int>(c.thetaCount, 1), std::max<int>(c.phiCount, 1));
  const std::int32_t mapStatus = map.compute(api, handle, c.thetaCount, c.phiCount);
  EXPECT_EQ(mapStatus, c.map.of(library));
  if (mapStatus != 0) {
    EXPECT_TRUE(map.untouched());
  }

  CutBuffers cut(5);
  // The cut runs on the same handle whether or not the map succeeded, so its expected status
  // depends on what the map call left in the session.
  const std::int32_t cutStatus = cut.compute(api, handle, 5, c.cutPhi);
  EXPECT_EQ(cutStatus, c.cutAfterMap.of(library));
  // An accepted cut writes every point (not-a-number where the case
  // carries one through).
  EXPECT_EQ(cut.untouched(), cutStatus != 0);
}

INSTANTIATE_TEST_SUITE_P(Sessions, Rejection,
                         ::testing::Combine(::testing::ValuesIn(libraryNames()),
                                            ::testing::ValuesIn(testsupport::allRejectionCases())),
                         [](const auto &info) {
                           // Gives names such as pw_ followed by the case name. GoogleTest accepts
                           // only letters, digits and underscores here and needs each name to be
                           // unique, so the case names must keep to that.
                           return std::get<0>(info.param) + "_" + std::get<1>(info.param).name;
                         });

// A usable session with a completed map, so that a rejected cut is rejected
// for its null output alone.
void prepareUsableMap(const TavrelApi &api, SessionHandle handle) {
  testsupport::prepareSession(RejectionCase{}, handle, api.setSessionInfo, api.setNearField);
  MapBuffers map(5, 3);
  // A failing ASSERT_EQ returns from this helper only; the calling test is marked as failed but
  // continues.
  ASSERT_EQ(map.compute(api, handle, 5, 3), 0);
}

class NullMapOutput : public ::testing::TestWithParam<std::tuple<std::string, int>> {};

TEST_P(NullMapOutput, RejectedBeforeAnyWrite) {
  const TavrelApi &api = *robustness::loadedLibrary(std::get<0>(GetParam()));
  Session session(api);
  prepareUsableMap(api, session.handle());
  // These buffers are separate from those of the preparing map, so they still hold the sentinel
  // when the rejected call starts.
  MapBuffers map(5, 3);
  EXPECT_EQ(map.compute(api, session.handle(), 5, 3, std::get<1>(GetParam())), -1);
  // The array whose pointer was replaced cannot change, so this check is really about the other
  // ten outputs.
  EXPECT_TRUE(map.untouched());
}

class NullCutOutput : public ::testing::TestWithParam<std::tuple<std::string, int>> {};

TEST_P(NullCutOutput, RejectedBeforeAnyWrite) {
  const TavrelApi &api = *robustness::loadedLibrary(std::get<0>(GetParam()));
  Session session(api);
  prepareUsableMap(api, session.handle());
  CutBuffers cut(5);
  EXPECT_EQ(cut.compute(api, session.handle(), 5, 0.3f, std::get<1>(GetParam())), -1);
  EXPECT_TRUE(cut.untouched());
}

std::string outputCaseName(const ::testing::TestParamInfo<std::tuple<std::string, int>> &info) {
  return std::get<0>(info.param) + "_" + std::to_string(std::get<1>(info.param));
}

// The end of Range is exclusive: 0 to 10 are the eleven entries of the table in
// MapBuffers::compute, and the two must change together.
INSTANTIATE_TEST_SUITE_P(EachOutput, NullMapOutput,
                         ::testing::Combine(::testing::ValuesIn(libraryNames()),
                                            ::testing::Range(0, 11)),
                         outputCaseName);
// Indices 0 to 8, matching the nine entries in CutBuffers::compute.
INSTANTIATE_TEST_SUITE_P(EachOutput, NullCutOutput,
                         ::testing::Combine(::testing::ValuesIn(libraryNames()),
                                            ::testing::Range(0, 9)),
                         outputCaseName);

} // namespace
