// Failed work allocations of the map and the cut: -1, no output written,
// nothing left allocated. Built only with TAVREL_FAULT_INJECTION=ON.
#include "common/allocation.h"
#include "pw_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

namespace faults = tavrel::faultInjection;

class AllocationFailureTest : public ::testing::Test {
protected:
  AllocationFailureTest() : session(pwtest::randomNearField(5, 4, 9), 5.0f, 5.0f, 50.0f, 10e9f) {}
  ~AllocationFailureTest() override { faults::resetCounters(); }
  pwtest::ScanSession session;
};

TEST_F(AllocationFailureTest, EveryMapAllocationFailsCleanly) {
  faults::resetCounters();
  pwtest::MapOutputs complete(5, 3);
  ASSERT_EQ(complete.compute(session.handle(), 5, 3), 0);
  // The samples and coordinates, the far fields, the angle tables and the
  // work of the integration and the outputs: every one of them may fail.
  const std::uint64_t attempted = faults::allocationsAttempted();
  EXPECT_GE(attempted, 7u);
  EXPECT_EQ(faults::blocksLive(), 0);

  for (std::uint64_t k = 1; k <= attempted; ++k) {
    faults::resetCounters();
    faults::failAllocation(k);
    pwtest::MapOutputs outputs(5, 3);
    EXPECT_EQ(outputs.compute(session.handle(), 5, 3), -1) << k;
    EXPECT_TRUE(outputs.untouched()) << k;
    EXPECT_EQ(faults::blocksLive(), 0) << k;
  }
  faults::resetCounters();
  pwtest::MapOutputs again(5, 3);
  ASSERT_EQ(again.compute(session.handle(), 5, 3), 0);
  EXPECT_EQ(again.directivity, complete.directivity);
}

TEST_F(AllocationFailureTest, EveryCutAllocationFailsCleanly) {
  faults::resetCounters();
  pwtest::CutOutputs complete(7);
  ASSERT_EQ(complete.compute(session.handle(), 7, 0.2f, 10.0f), 0);
  const std::uint64_t attempted = faults::allocationsAttempted();
  EXPECT_GE(attempted, 7u);
  EXPECT_EQ(faults::blocksLive(), 0);

  for (std::uint64_t k = 1; k <= attempted; ++k) {
    faults::resetCounters();
    faults::failAllocation(k);
    pwtest::CutOutputs outputs(7);
    EXPECT_EQ(outputs.compute(session.handle(), 7, 0.2f, 10.0f), -1) << k;
    EXPECT_TRUE(outputs.untouched()) << k;
    EXPECT_EQ(faults::blocksLive(), 0) << k;
  }
}

} // namespace
