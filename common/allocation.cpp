#include "common/allocation.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace tavrel {
namespace {

#ifdef __linux__
constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
// Blocks from this size on are offered huge pages (where the system gives
// them on request): a spectrum of hundreds of megabytes, read a column at a
// time, otherwise costs a page fault per 4 KiB on first touch and a TLB
// miss on nearly every read. The C library maps blocks this large on their
// own (its threshold never rises above 32 MiB unless the host sets one) and
// unmaps them when they are freed, so the hint ends with the block.
constexpr std::size_t kHugePageBlock = std::size_t(32) << 20;

// A hint on the whole 2 MiB pages inside the block; nothing changes where
// the system declines it.
void offerHugePages(void *block, std::size_t bytes) {
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (start + bytes) & ~(kHugePage - 1);
  if (end > first) {
    const int callerErrno = errno;
    madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
    errno = callerErrno;
  }
}
#endif

} // namespace

#ifdef TAVREL_FAULT_INJECTION
namespace faultInjection {
namespace {
thread_local std::uint64_t failAt = 0;
thread_local std::uint64_t attempted = 0;
// Signed because releasing a block obtained before resetCounters can take it below zero.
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
#ifdef __linux__
  if (block != nullptr && bytes >= kHugePageBlock)
    offerHugePages(block, bytes);
#endif
#ifdef TAVREL_FAULT_INJECTION
  if (block != nullptr)
    ++faultInjection::live;
#endif
  return block;
}

void releaseBytes(void *block) {
#ifdef TAVREL_FAULT_INJECTION
  // Null was never counted as live, so destroying an empty or moved-from WorkArray leaves the
  // count unchanged.
  if (block != nullptr)
    --faultInjection::live;
#endif
  std::free(block);
}

} // namespace tavrel
