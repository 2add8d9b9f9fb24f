#include "common/allocation.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(ArrayBytes, MultipliesCountsAndElementSize) {
  EXPECT_EQ(tavrel::arrayBytes(3, 4, 5), 60u);
  EXPECT_EQ(tavrel::arrayBytes(0, 16, 7), 0u);
  EXPECT_EQ(tavrel::arrayBytes(65535, 16, 65535), 65535ull * 16 * 65535);
}

TEST(ArrayBytes, OverflowAsksForAnImpossibleSize) {
  EXPECT_EQ(tavrel::arrayBytes(SIZE_MAX / 2, 4, 1), SIZE_MAX);
  EXPECT_EQ(tavrel::arrayBytes(SIZE_MAX / 8, 4, 4), SIZE_MAX);
  EXPECT_EQ(tavrel::allocateBytes(SIZE_MAX), nullptr);
}

TEST(AllocateBytes, ZeroBytesIsASuccess) {
  void *block = tavrel::allocateBytes(0);
  EXPECT_NE(block, nullptr);
  tavrel::releaseBytes(block);
}

TEST(WorkArray, MovesOwnership) {
  tavrel::WorkArray<double> a(4, 2);
  ASSERT_TRUE(a);
  a[7] = 1.5;
  double *block = a.get();
  tavrel::WorkArray<double> b(std::move(a));
  EXPECT_FALSE(a);
  EXPECT_EQ(b.get(), block);
  EXPECT_EQ(b[7], 1.5);
  tavrel::WorkArray<double> c;
  c = std::move(b);
  EXPECT_FALSE(b);
  EXPECT_EQ(c.get(), block);
}

#ifdef TAVREL_FAULT_INJECTION
// The release itself, seen through the allocation counters: a block lives
// exactly as long as the one array that owns it, through moves, and a
// move-assignment releases what its target held.
TEST(WorkArray, ReleasesOnScopeExit) {
  namespace faults = tavrel::faultInjection;
  faults::resetCounters();
  {
    tavrel::WorkArray<double> a(4, 2);
    ASSERT_TRUE(a);
    EXPECT_EQ(faults::blocksLive(), 1);
    tavrel::WorkArray<double> b(std::move(a));
    EXPECT_EQ(faults::blocksLive(), 1);
    tavrel::WorkArray<double> c(3);
    EXPECT_EQ(faults::blocksLive(), 2);
    c = std::move(b);
    EXPECT_EQ(faults::blocksLive(), 1);
  }
  EXPECT_EQ(faults::blocksLive(), 0);
  {
    // A failed allocation owns nothing and releases nothing.
    faults::failAllocation(1);
    tavrel::WorkArray<double> failed(8);
    EXPECT_FALSE(failed);
    EXPECT_EQ(faults::blocksLive(), 0);
  }
  EXPECT_EQ(faults::blocksLive(), 0);
  faults::resetCounters();
}
#endif

} // namespace
