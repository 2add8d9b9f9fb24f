#include "allocation.h"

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

TEST(WorkArray, ReleasesOnScopeExitAndMoves) {
  tavrel::WorkArray<double> a(4, 2);
  ASSERT_TRUE(a);
  a[7] = 1.5;
  tavrel::WorkArray<double> b(std::move(a));
  EXPECT_FALSE(a);
  EXPECT_EQ(b[7], 1.5);
}

} // namespace
