// Failed allocations in the four session calls: each returns -1, leaves the
// state its contract names, leaks nothing, and the session recovers.
#include "fault_injection.h"
#include "robustness_case.h"

#include <gtest/gtest.h>

namespace robustness {
namespace {

// The pointer is dereferenced unchecked, so the handle must belong to an open session; the
// scenarios use it only between tavrelOpen and tavrelClose.
tavrel::Session &sessionOf(SessionHandle handle) { return *tavrel::sessionFromHandle(handle); }

// Counts the null pointers among the six arrays that tavrelSetSessionInfo allocates. The casts to
// const void * let pointers of different element types share one initializer list.
int missingSourceArrays(const tavrel::Session &s) {
  int missing = 0;
  for (const void *a : {static_cast<const void *>(s.cellX), static_cast<const void *>(s.cellY),
                        static_cast<const void *>(s.cellZ), static_cast<const void *>(s.cellArea),
                        static_cast<const void *>(s.sourceX), static_cast<const void *>(s.sourceY)})
    missing += a == nullptr;
  return missing;
}

int missingNearFieldArrays(const tavrel::Session &s) {
  int missing = 0;
  for (const float *a : {s.amplitude1, s.amplitude2, s.phase1, s.phase2})
    missing += a == nullptr;
  return missing;
}

// The sweep is handed a scenario type: call() makes the call under test, checkFailure() inspects
// the state after a failed allocation, and recover() shows that the same handle still works.
struct OpenScenario {
  std::int32_t call() { return tavrelOpen(&handle); }
  void checkFailure(const AllocationFailure &failure) {
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(failure.liveAfter, failure.liveBefore);
  }
  void recover() {
    // Opens again only after a failed open left zero here. Opening over a live handle would lose
    // the only reference to its session.
    if (handle == 0) {
      EXPECT_EQ(tavrelOpen(&handle), 0);
    }
  }
  // Relies on call() having run: until then the handle holds the fill pattern, which is not zero
  // and would be passed to tavrelClose.
  ~OpenScenario() {
    if (handle != 0)
      tavrelClose(handle);
  }
  // Starts as a nonzero pattern, so that the zero expected in checkFailure proves the failing call
  // wrote it.
  SessionHandle handle = 0x5A5A5A5A;
};

TEST(SessionAllocationFailures, Open) {
  EXPECT_EQ(sweepAllocationFailures<OpenScenario>("tavrelOpen"), 1u);
}

// Has no destructor, because call() itself closes the session that the constructor opened. The two
// hooks are empty because the test expects a count of zero, so there is no failure to inspect.
struct CloseScenario {
  CloseScenario() {
    field = sourceField(kBaseGrid, kFrequency);
    handle = openScan(linkedApi(), kBaseGrid, field);
  }
  std::int32_t call() {
    const std::int32_t status = tavrelClose(handle);
    handle = 0;
    return status;
  }
  void checkFailure(const AllocationFailure &) {}
  void recover() {}
  NearField field;
  SessionHandle handle = 0;
};

TEST(SessionAllocationFailures, CloseAllocatesNothing) {
  EXPECT_EQ(sweepAllocationFailures<CloseScenario>("tavrelClose"), 0u);
}

// The grid that tavrelSetSessionInfo installs: the same counts as the base
// grid (the loaded field stays usable) or other counts (it does not).
struct SessionInfoCase {
  const char *name;
  Grid grid;
  bool fieldBefore;
};

// The constructor installs the base grid first, so the call under test has six old arrays to
// release as well as six new ones to allocate.
struct SetSessionInfoScenario {
  explicit SetSessionInfoScenario(const SessionInfoCase &c) : testCase(c) {
    field = sourceField(kBaseGrid, kFrequency);
    EXPECT_EQ(tavrelOpen(&handle), 0);
    EXPECT_EQ(tavrelSetSessionInfo(handle, kBaseGrid.countX, kBaseGrid.countY, kBaseGrid.stepX,
                                   kBaseGrid.stepY, kBaseGrid.scanDistance),
              0);
    if (c.fieldBefore) {
      EXPECT_EQ(tavrelSetNearField(handle, field.amplitude1.data(), field.phase1.data(),
                                   field.amplitude2.data(), field.phase2.data(), field.frequency),
                0);
    }
    // Null when no field was loaded. Comparing the address later shows that the failing call
    // neither released nor replaced the near field.
    nearFieldBefore = sessionOf(handle).amplitude1;
  }
  // Only the counts decide whether a loaded field still fits; the steps and the distance may
  // differ.
  bool sameCounts() const {
    return testCase.grid.countX == kBaseGrid.countX && testCase.grid.countY == kBaseGrid.countY;
  }
  std::int32_t call() {
    const Grid &g = testCase.grid;
    return tavrelSetSessionInfo(handle, g.countX, g.countY, g.stepX, g.stepY, g.scanDistance);
  }
  void checkFailure(const AllocationFailure &failure) {
    const tavrel::Session &s = sessionOf(handle);
    const Grid &g = testCase.grid;
    // The five values are stored anyway.
    EXPECT_EQ(s.countX, g.countX);
    EXPECT_EQ(s.countY, g.countY);
    EXPECT_EQ(s.stepX, g.stepX);
    EXPECT_EQ(s.stepY, g.stepY);
    EXPECT_EQ(s.scanDistance, g.scanDistance);
    // The failed array is empty, the others stay allocated.
    EXPECT_EQ(missingSourceArrays(s), 1);
    EXPECT_FALSE(s.sourcesValid);
    // All six old arrays go and five of the six new ones succeed, so 20 live blocks before would
    // be 19 after. One failure must not stop the remaining allocations.
    EXPECT_EQ(failure.liveAfter, failure.liveBefore - 6 + 5);
    // The near field is not touched, and is usable only on the same counts.
    EXPECT_EQ(s.amplitude1, nearFieldBefore);
    // Of the three cases only SameCountsWithField expects true here: FreshSession has no field and
    // OtherCountsWithField has one for other counts.
    EXPECT_EQ(tavrel::hasNearFieldForGrid(s), testCase.fieldBefore && sameCounts());
    // A map now either refuses (the source-reconstruction library needs all
    // six arrays; no field for the new counts) or is the map of a clean
    // session.
    MapResult map = mapOf(handle);
    if (map.status == 0) {
      MapResult expected = referenceMap(g, field);
      EXPECT_TRUE(sameResult(map, expected));
    } else {
      EXPECT_EQ(map.status, -1);
      EXPECT_TRUE(untouched(map.outputs));
    }
  }
  void recover() {
    const Grid &g = testCase.grid;
    ASSERT_EQ(tavrelSetSessionInfo(handle, g.countX, g.countY, g.stepX, g.stepY, g.scanDistance),
              0);
    // Picks the field that the session should hold after recovery: the loaded one if it still
    // fits, otherwise one made for the new grid.
    NearField newField =
        testCase.fieldBefore && sameCounts() ? field : sourceField(g, kFrequency, 1);
    // A field that is still usable is deliberately not loaded again, so the final comparison also
    // proves that it survived the failure intact.
    if (!tavrel::hasNearFieldForGrid(sessionOf(handle))) {
      ASSERT_EQ(tavrelSetNearField(handle, newField.amplitude1.data(), newField.phase1.data(),
                                   newField.amplitude2.data(), newField.phase2.data(),
                                   newField.frequency),
                0);
    }
    MapResult map = mapOf(handle);
    MapResult expected = referenceMap(g, newField);
    // Without this check, a reference that failed in the same way as the map could pass as a
    // match.
    EXPECT_EQ(expected.status, 0);
    EXPECT_TRUE(sameResult(map, expected));
  }
  ~SetSessionInfoScenario() { tavrelClose(handle); }

  SessionInfoCase testCase;
  NearField field;
  SessionHandle handle = 0;
  const float *nearFieldBefore = nullptr;
};

class SetSessionInfoFailures : public ::testing::TestWithParam<SessionInfoCase> {};

// Six is one failure for each of the six per-cell arrays.
TEST_P(SetSessionInfoFailures, StoresTheScalarsAndKeepsWhatWasAllocated) {
  EXPECT_EQ(sweepAllocationFailures<SetSessionInfoScenario>("tavrelSetSessionInfo", GetParam()),
            6u);
}

// The third case turns the base counts of 4 by 3 into 3 by 5, so 12 samples become 15 and the
// loaded field no longer fits.
INSTANTIATE_TEST_SUITE_P(
    Grids, SetSessionInfoFailures,
    ::testing::Values(SessionInfoCase{"FreshSession", {5, 3, 10.0f, 11.0f, 45.0f}, false},
                      SessionInfoCase{"SameCountsWithField", {4, 3, 14.0f, 13.0f, 45.0f}, true},
                      SessionInfoCase{"OtherCountsWithField", {3, 5, 14.0f, 13.0f, 45.0f}, true}),
    [](const auto &info) { return std::string(info.param.name); });

// Runs with and without a field loaded beforehand. The second field is a member because both
// call() and recover() pass its arrays.
struct SetNearFieldScenario {
  explicit SetNearFieldScenario(bool fieldBefore) : fieldBefore(fieldBefore) {
    const NearField first = sourceField(kBaseGrid, kFrequency);
    second = sourceField(kBaseGrid, 12e9f, 2);
    EXPECT_EQ(tavrelOpen(&handle), 0);
    EXPECT_EQ(tavrelSetSessionInfo(handle, kBaseGrid.countX, kBaseGrid.countY, kBaseGrid.stepX,
                                   kBaseGrid.stepY, kBaseGrid.scanDistance),
              0);
    if (fieldBefore) {
      EXPECT_EQ(tavrelSetNearField(handle, first.amplitude1.data(), first.phase1.data(),
                                   first.amplitude2.data(), first.phase2.data(), first.frequency),
                0);
    }
  }
  std::int32_t call() {
    return tavrelSetNearField(handle, second.amplitude1.data(), second.phase1.data(),
                              second.amplitude2.data(), second.phase2.data(), second.frequency);
  }
  void checkFailure(const AllocationFailure &failure) {
    const tavrel::Session &s = sessionOf(handle);
    // The old field is released, the frequency stored, nothing usable left.
    EXPECT_EQ(s.frequency, second.frequency);
    EXPECT_EQ(missingNearFieldArrays(s), 1);
    EXPECT_FALSE(tavrel::hasNearFieldForGrid(s));
    // With a field loaded, four arrays are released and three allocated, one fewer in total; on a
    // first field nothing is released and the total rises by three.
    EXPECT_EQ(failure.liveAfter, failure.liveBefore - (fieldBefore ? 4 : 0) + 3);
    // The far-field calls refuse the session and write nothing.
    MapResult map = mapOf(handle);
    EXPECT_EQ(map.status, -1);
    EXPECT_TRUE(untouched(map.outputs));
    // No map has stored sources either, so the cut of both libraries
    // refuses too.
    CutResult cut = cutOf(handle);
    EXPECT_EQ(cut.status, -1);
    EXPECT_TRUE(untouched(cut.outputs));
  }
  // Repeating call() is enough, since the grid set in the constructor is unaffected by a failed
  // field.
  void recover() {
    ASSERT_EQ(call(), 0);
    MapResult map = mapOf(handle);
    MapResult expected = referenceMap(kBaseGrid, second);
    EXPECT_EQ(expected.status, 0);
    EXPECT_TRUE(sameResult(map, expected));
  }
  ~SetNearFieldScenario() { tavrelClose(handle); }

  bool fieldBefore;
  NearField second;
  SessionHandle handle = 0;
};

// Four failures are expected in each run, one for each amplitude and phase array.
TEST(SessionAllocationFailures, SetNearFieldReleasesTheOldFieldAndStoresTheFrequency) {
  for (bool fieldBefore : {false, true}) {
    SCOPED_TRACE(fieldBefore ? "field loaded before" : "first field");
    EXPECT_EQ(sweepAllocationFailures<SetNearFieldScenario>("tavrelSetNearField", fieldBefore), 4u);
  }
}

} // namespace
} // namespace robustness
