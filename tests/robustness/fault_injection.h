// Makes each allocation of one call fail in turn. A sweep first runs the call
// once to count its allocations, so it follows the code when that count
// changes, then repeats the whole scenario once per allocation with that one
// failing and checks the call's promises after the failure.
#ifndef TAVREL_TESTS_ROBUSTNESS_FAULT_INJECTION_H
#define TAVREL_TESTS_ROBUSTNESS_FAULT_INJECTION_H

#include "common/allocation.h"
#include "maps/session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace robustness {

namespace faultInjection = tavrel::faultInjection;

// What the sweep knows about one failing run.
struct AllocationFailure {
  std::uint64_t k = 0;         // the allocation that failed, from 1
  std::int64_t liveBefore = 0; // blocks held just before the call
  std::int64_t liveAfter = 0;  // blocks held right after it returned
};

// A scenario is a class whose constructor prepares the state before the
// call, with `std::int32_t call()`, `void checkFailure(const
// AllocationFailure &)` (the state the failure left) and `void recover()`
// (later calls on the same state behave), and whose destructor closes its
// sessions. The constructor arguments are passed on. Returns the number of
// allocation failure points, and checks that nothing leaks on any path.
template <class Scenario, class... Arguments>
std::uint64_t sweepAllocationFailures(const char *callName, const Arguments &...arguments) {
  std::uint64_t count = 0;
  {
    faultInjection::resetCounters();
    {
      Scenario scenario(arguments...);
      faultInjection::failAllocation(0);
      EXPECT_EQ(scenario.call(), 0) << callName << " without a failure";
      count = faultInjection::allocationsAttempted();
    }
    EXPECT_EQ(faultInjection::blocksLive(), 0) << callName << " leaks";
  }
  // One past the count never fails: the count is exact.
  for (std::uint64_t k = 1; k <= count + 1; ++k) {
    SCOPED_TRACE(::testing::Message()
                 << callName << ": allocation " << k << " of " << count << " fails");
    faultInjection::resetCounters();
    {
      Scenario scenario(arguments...);
      if (::testing::Test::HasFatalFailure())
        return count;
      AllocationFailure failure;
      failure.k = k;
      failure.liveBefore = faultInjection::blocksLive();
      faultInjection::failAllocation(k);
      const std::int32_t status = scenario.call();
      faultInjection::failAllocation(0);
      failure.liveAfter = faultInjection::blocksLive();
      if (k <= count) {
        EXPECT_EQ(status, -1);
        scenario.checkFailure(failure);
      } else {
        EXPECT_EQ(status, 0);
      }
      scenario.recover();
    }
    EXPECT_EQ(faultInjection::blocksLive(), 0) << "blocks leaked";
  }
  std::printf("[ failures ] %s: %llu allocation failure points\n", callName,
              static_cast<unsigned long long>(count));
  ::testing::Test::RecordProperty(callName, static_cast<int>(count));
  return count;
}

// The session's scalars, array references and array contents, to show that
// a call left the session as it found it (or as another run left it).
struct SessionSnapshot {
  explicit SessionSnapshot(const tavrel::Session &session) : fields(session) {
    const std::size_t n = session.sampleCount();
    if (tavrel::hasNearFieldForGrid(session))
      for (const float *a :
           {session.amplitude1, session.amplitude2, session.phase1, session.phase2})
        append(nearField, a, n * sizeof(float));
    if (tavrel::hasSourceArrays(session)) {
      for (const float *a : {session.cellX, session.cellY, session.cellZ, session.cellArea})
        append(cells, a, n * sizeof(float));
      for (const tavrel::Complex *a : {session.sourceX, session.sourceY})
        append(cells, a, n * sizeof(tavrel::Complex));
    }
  }

  // Everything but the six per-cell arrays, which the source-reconstruction
  // map rewrites.
  ::testing::AssertionResult sameExceptCells(const SessionSnapshot &o) const {
    const tavrel::Session &a = fields;
    const tavrel::Session &b = o.fields;
    if (std::memcmp(&a.scanDistance, &b.scanDistance, sizeof(float)) != 0 ||
        std::memcmp(&a.frequency, &b.frequency, sizeof(float)) != 0 ||
        std::memcmp(&a.stepX, &b.stepX, sizeof(float)) != 0 ||
        std::memcmp(&a.stepY, &b.stepY, sizeof(float)) != 0 || a.countX != b.countX ||
        a.countY != b.countY)
      return ::testing::AssertionFailure() << "session scalars changed";
    if (a.amplitude1 != b.amplitude1 || a.amplitude2 != b.amplitude2 || a.phase1 != b.phase1 ||
        a.phase2 != b.phase2 || a.nearFieldMatchesGrid != b.nearFieldMatchesGrid ||
        nearField != o.nearField)
      return ::testing::AssertionFailure() << "near field changed";
    if (a.cellX != b.cellX || a.cellY != b.cellY || a.cellZ != b.cellZ ||
        a.cellArea != b.cellArea || a.sourceX != b.sourceX || a.sourceY != b.sourceY)
      return ::testing::AssertionFailure() << "per-cell arrays replaced";
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult same(const SessionSnapshot &o) const {
    ::testing::AssertionResult result = sameExceptCells(o);
    if (!result)
      return result;
    if (cells != o.cells || fields.sourcesValid != o.fields.sourcesValid)
      return ::testing::AssertionFailure() << "per-cell contents changed";
    return ::testing::AssertionSuccess();
  }

  tavrel::Session fields;
  std::vector<unsigned char> nearField;
  std::vector<unsigned char> cells;

private:
  static void append(std::vector<unsigned char> &to, const void *from, std::size_t bytes) {
    const auto *p = static_cast<const unsigned char *>(from);
    to.insert(to.end(), p, p + bytes);
  }
};

} // namespace robustness

#endif
