#include "common/allocation.h"

#include <cstdint>
#include <cstdlib>

namespace tavrel {

#ifdef TAVREL_FAULT_INJECTION
namespace faultInjection {
namespace {
thread_local std::uint64_t failAt = 0;
thread_local std::uint64_t attempted = 0;
thread_local std::int64_t live = 0;
} // namespace
void failAllocation(std::uint64_t k) {
  failAt = k;
  attempted = 0;
}
std::uint64_t allocationsAttempted() { return attempted; }
std::int64_t blocksLive() { return live; }
void resetCounters() {
  failAt = 0;
  attempted = 0;
  live = 0;
}
} // namespace faultInjection
#endif

std::size_t arrayBytes(std::size_t count1, std::size_t elementSize, std::size_t count2) {
  std::size_t first = 0;
  std::size_t total = 0;
  if (__builtin_mul_overflow(count1, elementSize, &first) ||
      __builtin_mul_overflow(first, count2, &total))
    return SIZE_MAX;
  return total;
}

void *allocateBytes(std::size_t bytes) {
#ifdef TAVREL_FAULT_INJECTION
  ++faultInjection::attempted;
  if (faultInjection::failAt != 0 && faultInjection::attempted == faultInjection::failAt)
    return nullptr;
#endif
  if (bytes == SIZE_MAX)
    return nullptr;
  // A zero-length array is a valid, distinct block.
  void *block = std::malloc(bytes == 0 ? 1 : bytes);
#ifdef TAVREL_FAULT_INJECTION
  if (block != nullptr)
    ++faultInjection::live;
#endif
  return block;
}

void releaseBytes(void *block) {
#ifdef TAVREL_FAULT_INJECTION
  if (block != nullptr)
    --faultInjection::live;
#endif
  std::free(block);
}

} // namespace tavrel
