/*
 * Exercises the session calls of the C interface and looks at the Session behind the handle to see
 * what they stored. The fixture opens a session before each of its tests and closes it afterwards.
 * The calls depend on order: the grid must be set before a near field is accepted, and a change of
 * its counts makes the loaded field unusable until it is loaded again. Handle 0 stands for no
 * session and is refused.
 */
#include "maps/session.h"
#include "tavrel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class SessionTest : public ::testing::Test {
protected:
  // A fatal failure here makes GoogleTest skip the test body but still run TearDown, which is why
  // TearDown checks for a zero handle.
  void SetUp() override { ASSERT_EQ(tavrelOpen(&handle), 0); }
  void TearDown() override {
    if (handle != 0) {
      EXPECT_EQ(tavrelClose(handle), 0);
    }
  }
  tavrel::Session &session() { return *tavrel::sessionFromHandle(handle); }

  // No length reaches the library, so each vector must hold at least countX * countY samples
  // whenever a grid is set.
  int32_t loadField(const std::vector<float> &a1, const std::vector<float> &p1,
                    const std::vector<float> &a2, const std::vector<float> &p2, float frequency) {
    return tavrelSetNearField(handle, a1.data(), p1.data(), a2.data(), p2.data(), frequency);
  }

  SessionHandle handle = 0;
};

TEST_F(SessionTest, FreshSessionHoldsNoArrays) {
  EXPECT_EQ(session().countX, 0);
  EXPECT_EQ(session().countY, 0);
  EXPECT_EQ(session().amplitude1, nullptr);
  EXPECT_EQ(session().sourceX, nullptr);
  EXPECT_FALSE(tavrel::hasNearFieldForGrid(session()));
}

TEST_F(SessionTest, NearFieldNeedsAGrid) {
  std::vector<float> v(4, 1.0f);
  EXPECT_EQ(loadField(v, v, v, v, 1e9f), -1);
  // A grid with a zero count is itself accepted, but it has no samples, so the near field is still
  // refused and nothing is stored.
  EXPECT_EQ(tavrelSetSessionInfo(handle, 0, 2, 5.0f, 5.0f, 50.0f), 0);
  EXPECT_EQ(loadField(v, v, v, v, 1e9f), -1);
  EXPECT_EQ(session().amplitude1, nullptr);
}

TEST_F(SessionTest, ArraysGoToTheFieldsOfTheirNames) {
  ASSERT_EQ(tavrelSetSessionInfo(handle, 2, 1, 5.0f, 6.0f, 50.0f), 0);
  // Arguments come as amplitude1, phase1, amplitude2, phase2.
  ASSERT_EQ(loadField({1, 2}, {3, 4}, {5, 6}, {7, 8}, 0.0f), 0);
  // The vectors passed above were temporaries and are gone by now, so these reads also show that
  // the session keeps its own copy of the samples.
  const tavrel::Session &s = session();
  EXPECT_EQ(s.amplitude1[1], 2.0f);
  EXPECT_EQ(s.phase1[0], 3.0f);
  EXPECT_EQ(s.amplitude2[0], 5.0f);
  EXPECT_EQ(s.phase2[1], 8.0f);
  EXPECT_EQ(s.frequency, 0.0f); // stored unchanged, even zero
  EXPECT_EQ(s.stepX, 5.0f);
  EXPECT_EQ(s.stepY, 6.0f);
  EXPECT_EQ(s.scanDistance, 50.0f);
  EXPECT_TRUE(tavrel::hasNearFieldForGrid(s));
}

TEST_F(SessionTest, RepeatedCallsReplaceTheArrays) {
  ASSERT_EQ(tavrelSetSessionInfo(handle, 3, 2, 5.0f, 5.0f, 50.0f), 0);
  std::vector<float> v(6, 0.5f), w(6, 0.25f);
  ASSERT_EQ(loadField(v, v, v, v, 1e9f), 0);
  ASSERT_EQ(loadField(w, w, w, w, 2e9f), 0);
  EXPECT_EQ(session().amplitude2[5], 0.25f);
  EXPECT_EQ(session().frequency, 2e9f);
  // Set by hand because no sources are computed here. The next call changes only the scan
  // distance, from 50 to 60, and that alone must clear the flag while the source arrays stay
  // allocated.
  session().sourcesValid = true;
  ASSERT_EQ(tavrelSetSessionInfo(handle, 3, 2, 5.0f, 5.0f, 60.0f), 0);
  EXPECT_TRUE(tavrel::hasSourceArrays(session()));
  EXPECT_FALSE(session().sourcesValid);
  // Same counts: the loaded field still fits the grid.
  EXPECT_TRUE(tavrel::hasNearFieldForGrid(session()));
}

TEST_F(SessionTest, ChangingTheCountsRetiresTheNearField) {
  ASSERT_EQ(tavrelSetSessionInfo(handle, 3, 2, 5.0f, 5.0f, 50.0f), 0);
  std::vector<float> v(6, 1.0f);
  ASSERT_EQ(loadField(v, v, v, v, 1e9f), 0);
  // Same sample count, other shape: still another grid.
  ASSERT_EQ(tavrelSetSessionInfo(handle, 2, 3, 5.0f, 5.0f, 50.0f), 0);
  EXPECT_FALSE(tavrel::hasNearFieldForGrid(session()));
  // Going back to 3 x 2 does not revive the old field: once the counts have changed, only a new
  // load makes it usable.
  ASSERT_EQ(tavrelSetSessionInfo(handle, 3, 2, 5.0f, 5.0f, 50.0f), 0);
  EXPECT_FALSE(tavrel::hasNearFieldForGrid(session()));
  ASSERT_EQ(loadField(v, v, v, v, 1e9f), 0);
  EXPECT_TRUE(tavrel::hasNearFieldForGrid(session()));
}

TEST_F(SessionTest, NullNearFieldArrayChangesNothing) {
  ASSERT_EQ(tavrelSetSessionInfo(handle, 1, 1, 5.0f, 5.0f, 50.0f), 0);
  std::vector<float> v(1, 1.0f);
  ASSERT_EQ(loadField(v, v, v, v, 1e9f), 0);
  const float *before = session().amplitude1;
  // The call also carries a new frequency, 2e9. Finding 1e9 and the same array pointer afterwards
  // shows that the arguments are checked before anything is stored.
  EXPECT_EQ(tavrelSetNearField(handle, v.data(), nullptr, v.data(), v.data(), 2e9f), -1);
  EXPECT_EQ(session().amplitude1, before);
  EXPECT_EQ(session().frequency, 1e9f);
  EXPECT_TRUE(tavrel::hasNearFieldForGrid(session()));
}

// Zero samples count as a successful allocation, so an empty grid is not mistaken for running out
// of memory.
TEST_F(SessionTest, EmptyGridAllocatesEmptySourceArrays) {
  EXPECT_EQ(tavrelSetSessionInfo(handle, 0, 0, 0.0f, 0.0f, 0.0f), 0);
  EXPECT_TRUE(tavrel::hasSourceArrays(session()));
}

TEST(SessionHandles, ZeroHandleIsRefused) {
  // The data pointers are valid, so the zero handle is the only reason for the last call to return
  // -1.
  float v = 1.0f;
  EXPECT_EQ(tavrelOpen(nullptr), -1);
  EXPECT_EQ(tavrelClose(0), -1);
  EXPECT_EQ(tavrelSetSessionInfo(0, 2, 2, 1.0f, 1.0f, 1.0f), -1);
  EXPECT_EQ(tavrelSetNearField(0, &v, &v, &v, &v, 1.0f), -1);
}

} // namespace
