// Failed allocations in the three far-field calls: -1, no output written,
// every work array released, the session left as the contract says, and the
// next calls on the same session give what an undisturbed session gives.
#include "fault_injection.h"
#include "robustness_case.h"

#include <gtest/gtest.h>

#include <memory>

namespace robustness {
namespace {

tavrel::Session &sessionOf(SessionHandle handle) { return *tavrel::sessionFromHandle(handle); }

const NearField &fieldA() {
  static const NearField field = sourceField(kBaseGrid, kFrequency, 0);
  return field;
}
const NearField &fieldB() {
  static const NearField field = sourceField(kBaseGrid, kFrequency, 1);
  return field;
}

void loadField(SessionHandle handle, const NearField &f) {
  ASSERT_EQ(tavrelSetNearField(handle, f.amplitude1.data(), f.phase1.data(), f.amplitude2.data(),
                               f.phase2.data(), f.frequency),
            0);
}

// Before the failing map: a session with field B loaded, and either the
// sources of an earlier map of field A stored, or no map run yet.
SessionHandle prepareMapSession(bool earlierMap) {
  SessionHandle handle = openScan(linkedApi(), kBaseGrid, earlierMap ? fieldA() : fieldB());
  EXPECT_NE(handle, 0);
  if (earlierMap) {
    EXPECT_EQ(mapOf(handle).status, 0);
    loadField(handle, fieldB());
  }
  return handle;
}

// What a session looks like when the map of field B has not run (state 0)
// and when it has run to the end (state 1): its per-cell arrays and the cut
// it then gives.
struct MapStates {
  explicit MapStates(bool earlierMap) : earlierMap(earlierMap) {
    for (int state = 0; state < 2; ++state) {
      SessionHandle handle = prepareMapSession(earlierMap);
      if (state == 1) {
        MapResult map = mapOf(handle);
        EXPECT_EQ(map.status, 0);
        mapB = std::make_unique<MapResult>(std::move(map));
      }
      cells[state] = SessionSnapshot(sessionOf(handle)).cells;
      cut[state] = std::make_unique<CutResult>(cutOf(handle));
      tavrelClose(handle);
    }
  }
  bool distinguishable() { return !sameResult(*cut[0], *cut[1]); }

  bool earlierMap;
  std::vector<unsigned char> cells[2];
  std::unique_ptr<CutResult> cut[2];
  std::unique_ptr<MapResult> mapB;
  std::vector<int> stateAfterFailure; // per failure point
};

struct MapScenario {
  explicit MapScenario(MapStates *states)
      : states(states), handle(prepareMapSession(states->earlierMap)), before(sessionOf(handle)) {}
  std::int32_t call() { return outputs.compute(linkedApi(), handle, kThetaCount, kPhiCount); }
  void checkFailure(const AllocationFailure &failure) {
    EXPECT_TRUE(untouched(outputs));
    EXPECT_EQ(failure.liveAfter, failure.liveBefore) << "work arrays not released";
    SessionSnapshot after(sessionOf(handle));
    EXPECT_TRUE(after.sameExceptCells(before));
    // The session is in one of the two states a complete call could leave:
    // untouched, or (source reconstruction, a failure among the far-field
    // arrays) holding the new sources. Its next cut tells which.
    CutResult cut = cutOf(handle);
    int state = -1;
    for (int s : {1, 0})
      if (sameResult(cut, *states->cut[s]))
        state = s;
    EXPECT_NE(state, -1) << "the cut after the failure matches neither state";
    if (states->earlierMap && state != -1) {
      EXPECT_TRUE(after.cells == states->cells[state]) << "per-cell arrays mixed";
    }
    states->stateAfterFailure.push_back(state);
  }
  void recover() {
    MapResult map = mapOf(handle);
    EXPECT_TRUE(sameResult(map, *states->mapB));
  }
  ~MapScenario() { tavrelClose(handle); }

  MapStates *states;
  SessionHandle handle;
  SessionSnapshot before;
  MapOutputs outputs{kThetaCount, kPhiCount};
};

class MapAllocationFailures : public ::testing::TestWithParam<bool> {};

TEST_P(MapAllocationFailures, WriteNothingReleaseEverythingAndRecover) {
  MapStates states(GetParam());
  ASSERT_NE(states.mapB, nullptr);
  const std::uint64_t points = sweepAllocationFailures<MapScenario>("tavrelGetFarField", &states);
  EXPECT_GE(points, 1u);
  // A failure can leave the new sources only once the reconstruction has run,
  // so the failure points that do form a tail, which includes the last
  // allocation (the far-field arrays come last).
  const std::vector<int> &after = states.stateAfterFailure;
  ASSERT_EQ(after.size(), points);
  for (std::size_t k = 1; k < after.size(); ++k)
    EXPECT_LE(after[k - 1], after[k]) << "at failure point " << k + 1;
  std::size_t newSources = 0;
  for (int s : after)
    newSources += s == 1;
  if (states.distinguishable()) {
    EXPECT_EQ(after.back(), 1);
    std::printf("[ failures ] tavrelGetFarField: the last %zu leave the new sources\n", newSources);
  }
}

INSTANTIATE_TEST_SUITE_P(Sessions, MapAllocationFailures, ::testing::Bool(), [](const auto &info) {
  return std::string(info.param ? "AfterAnEarlierMap" : "FirstMap");
});

struct CutScenario {
  explicit CutScenario(CutResult *expected) : expected(expected), handle(prepareMapSession(false)) {
    EXPECT_EQ(mapOf(handle).status, 0);
    before = std::make_unique<SessionSnapshot>(sessionOf(handle));
  }
  std::int32_t call() {
    return outputs.compute(linkedApi(), handle, kPointCount, kPhi, kInputPower);
  }
  void checkFailure(const AllocationFailure &failure) {
    EXPECT_TRUE(untouched(outputs));
    EXPECT_EQ(failure.liveAfter, failure.liveBefore) << "work arrays not released";
    EXPECT_TRUE(SessionSnapshot(sessionOf(handle)).same(*before));
  }
  void recover() {
    CutResult cut = cutOf(handle);
    EXPECT_TRUE(sameResult(cut, *expected));
  }
  ~CutScenario() { tavrelClose(handle); }

  CutResult *expected;
  SessionHandle handle;
  std::unique_ptr<SessionSnapshot> before;
  CutOutputs outputs{kPointCount};
};

TEST(CutAllocationFailures, WriteNothingReleaseEverythingAndRecover) {
  SessionHandle handle = prepareMapSession(false);
  ASSERT_EQ(mapOf(handle).status, 0);
  CutResult expected = cutOf(handle);
  tavrelClose(handle);
  ASSERT_EQ(expected.status, 0);
  EXPECT_GE(sweepAllocationFailures<CutScenario>("tavrelGetFarFieldLinearPolarizationBiSection",
                                                 &expected),
            1u);
}

struct ParametersScenario {
  explicit ParametersScenario(const MapResult *map) : map(map) {}
  std::int32_t call() {
    return outputs.compute(linkedApi(), 0, kThetaCount, kPhiCount, kInputPower, -10.0f,
                           map->outputs.radiatedPower[0], map->outputs.directivity.data());
  }
  void checkFailure(const AllocationFailure &failure) {
    EXPECT_EQ(failure.liveAfter, failure.liveBefore);
  }
  void recover() {}
  const MapResult *map;
  ParameterOutputs outputs;
};

TEST(ParametersAllocationFailures, AllocateNothingOrFailCleanly) {
  MapResult map = referenceMap(kBaseGrid, fieldA());
  ASSERT_EQ(map.status, 0);
  sweepAllocationFailures<ParametersScenario>("tavrelGetFarFieldParameters", &map);
}

} // namespace
} // namespace robustness
