// Thread counts by work and machine load: the reading of the runnable-task
// count and the teams it leads to.
#include "common/thread_budget.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/resource.h>
#include <limits>

namespace {

using tavrel::callThreads;
using tavrel::loadShowsContention;
using tavrel::teamForWork;
using tavrel::threadsForWork;

TEST(ThreadBudget, ReadsTheRunnableTaskCount) {
  struct Case {
    const char *text;
    long cores;
    bool contended;
  } const cases[] = {
      {"0.52 0.61 0.70 3/412 12345\n", 15, false},
      {"15.90 15.20 9.01 19/440 22222\n", 15, true},
      {"15.00 15.00 15.00 15/440 1\n", 15, false}, // one per core is not contention
      {"15.00 15.00 15.00 16/440 1\n", 15, true},
      {"  1.00   2.00  3.00   9/10 1", 8, true}, // runs of spaces
      {"2.00 2.00 2.00 3/10", 2, true},          // no last pid
      // Text it cannot read is a quiet machine.
      {"", 15, false},
      {"0.52 0.61 0.70", 1, false},
      {"0.52 0.61 0.70 x/412 1", 1, false},
      {"0.52 0.61 0.70 30 1", 1, false},
      {"0.52 0.61 0.70 99999999999999999999/1 1", 1, false},
      {nullptr, 1, false},
      {"0.52 0.61 0.70 30/412 1", 0, false}, // no core count
  };
  for (const Case &c : cases)
    EXPECT_EQ(loadShowsContention(c.text, c.cores), c.contended)
        << (c.text != nullptr ? c.text : "(null)") << " on " << c.cores << " cores";
}

// OMP_STACKSIZE as the OpenMP runtime reads it, so that the probe threads
// of startableThreads get the runtime's stack size.
TEST(ThreadBudget, ReadsTheRuntimesStackSize) {
  struct Case {
    const char *text;
    unsigned long long bytes;
  } const cases[] = {
      {"512", 512ull << 10},
      {"4M", 4ull << 20},
      {" 16 k ", 16ull << 10},
      {"2g", 2ull << 30},
      {"100B", 100},
      {"1b", 1},
      {"", 0},
      {"M", 0},
      {"4X", 0},
      {"4M2", 0},
      {"-4M", 0},
      {nullptr, 0},
      {"99999999999999999999", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(tavrel::parseStackSize(c.text), c.bytes) << (c.text != nullptr ? c.text : "(null)");
}

// Without an address-space limit or a small process limit (the test's own
// process), every thread asked for can start, and no probe is made.
TEST(ThreadBudget, UnlimitedProcessesStartEveryThread) {
  rlimit space{};
  if (getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur != RLIM_INFINITY)
    GTEST_SKIP() << "the test runs under an address-space limit";
  for (const int most : {-1, 0, 1, 4, 64})
    EXPECT_EQ(tavrel::startableThreads(most), most < 1 ? 1 : most);
}

// Both rules give one grain or less (or work that is not a number) to the
// calling thread and never more than the call's threads; in between,
// threadsForWork takes a thread per grain begun and teamForWork the whole
// team.
TEST(ThreadBudget, ThreadsPerGrainOrTheWholeTeam) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double work, grain;
    int most, perGrain, team;
  } const cases[] = {
      {0.0, 1e6, 4, 1, 1},   {1e6, 1e6, 4, 1, 1}, {1.1e6, 1e6, 4, 2, 4},
      {2.5e6, 1e6, 4, 3, 4}, {1e9, 1e6, 4, 4, 4}, {1e9, 1e6, 15, 15, 15},
      {1e9, 1e6, 1, 1, 1},   {1e9, 1e6, 0, 1, 1}, {nan, 1e6, 4, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.work << " units, grain " << c.grain << ", at most " << c.most);
    EXPECT_EQ(threadsForWork(c.work, c.grain, c.most), c.perGrain);
    EXPECT_EQ(teamForWork(c.work, c.grain, c.most), c.team);
  }
}

TEST(ThreadBudget, CallsKeepTheirThreadsUnlessSmallOnABusyMachine) {
  // Calls of long regions and one-thread calls never look at the machine;
  // a call of short regions does, and gets its threads or one.
  EXPECT_EQ(callThreads(4, 1e9), 4);
  EXPECT_EQ(callThreads(4, std::numeric_limits<double>::quiet_NaN()), 4);
  EXPECT_EQ(callThreads(1, 1.0), 1);
  EXPECT_EQ(callThreads(-3, 1.0), 1);
  errno = 1234;
  const int small = callThreads(4, 1.0);
  EXPECT_TRUE(small == 4 || small == 1) << small;
  EXPECT_EQ(errno, 1234); // the caller's errno stays as it was
}

} // namespace
