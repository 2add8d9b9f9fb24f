// Counts the bytes every allocation of the process holds, by standing in
// for the C library's allocation functions (the libraries under test, FFTW
// and the C++ runtime all allocate through them), so that a benchmark can
// report the peak heap of the calls it times.
#include "peak_memory.h"

#include <malloc.h>

#include <atomic>
#include <cstddef>

extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *block, std::size_t size);
void *__libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void *block);
}

namespace {

std::atomic<long long> heldBytes{0};
std::atomic<long long> peakBytes{0};

void held(void *block) {
  if (block == nullptr)
    return;
  const long long now = heldBytes.fetch_add(static_cast<long long>(malloc_usable_size(block))) +
                        static_cast<long long>(malloc_usable_size(block));
  long long peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
}

void released(void *block) {
  if (block != nullptr)
    heldBytes.fetch_sub(static_cast<long long>(malloc_usable_size(block)));
}

} // namespace

extern "C" {

void *malloc(std::size_t size) {
  void *block = __libc_malloc(size);
  held(block);
  return block;
}

void *calloc(std::size_t count, std::size_t size) {
  void *block = __libc_calloc(count, size);
  held(block);
  return block;
}

void *realloc(void *block, std::size_t size) {
  released(block);
  void *moved = __libc_realloc(block, size);
  // A failed realloc keeps the old block.
  held(moved != nullptr || size == 0 ? moved : block);
  return moved;
}

void *memalign(std::size_t alignment, std::size_t size) {
  void *block = __libc_memalign(alignment, size);
  held(block);
  return block;
}

void *aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void **result, std::size_t alignment, std::size_t size) {
  void *block = memalign(alignment, size);
  if (block == nullptr)
    return 12; // ENOMEM
  *result = block;
  return 0;
}

void free(void *block) {
  released(block);
  __libc_free(block);
}

} // extern "C"

namespace bench {

PeakMemory::PeakMemory() : baseline_(heldBytes.load()) { peakBytes.store(baseline_); }

double PeakMemory::megabytes() const {
  return static_cast<double>(peakBytes.load() - baseline_) / (1024.0 * 1024.0);
}

} // namespace bench
