// The one allocation path of both libraries. Every array a library owns or
// uses as work storage is obtained here and released with releaseBytes, so
// that an overflowing size always fails and tests can make any single
// allocation fail.
#ifndef TAVREL_ALLOCATION_H
#define TAVREL_ALLOCATION_H

#include <cstddef>
#include <cstdint>

namespace tavrel {

// (count1 * elementSize) * count2, or SIZE_MAX when the product overflows:
// an overflowing size then asks for an impossible allocation instead of a
// short array.
std::size_t arrayBytes(std::size_t count1, std::size_t elementSize, std::size_t count2);

// Returns nullptr on failure. A request of zero bytes succeeds.
void *allocateBytes(std::size_t bytes);
void releaseBytes(void *block);

template <class T> T *allocateArray(std::size_t count1, std::size_t count2 = 1) {
  return static_cast<T *>(allocateBytes(arrayBytes(count1, sizeof(T), count2)));
}

// Owns one array from allocateArray for the length of a scope.
template <class T> class WorkArray {
public:
  WorkArray() = default;
  explicit WorkArray(std::size_t count1, std::size_t count2 = 1)
      : data_(allocateArray<T>(count1, count2)) {}
  WorkArray(const WorkArray &) = delete;
  WorkArray &operator=(const WorkArray &) = delete;
  WorkArray(WorkArray &&other) noexcept : data_(other.data_) { other.data_ = nullptr; }
  WorkArray &operator=(WorkArray &&other) noexcept {
    if (this != &other) {
      releaseBytes(data_);
      data_ = other.data_;
      other.data_ = nullptr;
    }
    return *this;
  }
  ~WorkArray() { releaseBytes(data_); }

  explicit operator bool() const { return data_ != nullptr; }
  T *get() const { return data_; }
  T &operator[](std::size_t i) const { return data_[i]; }

private:
  T *data_ = nullptr;
};

#ifdef TAVREL_FAULT_INJECTION
// Test builds only. Counted per calling thread (the libraries allocate only
// on the thread that made the call).
namespace faultInjection {
// Make the k-th allocation from now fail (k counted from 1); 0 disables.
void failAllocation(std::uint64_t k);
// Allocations attempted since the last failAllocation or resetCounters.
std::uint64_t allocationsAttempted();
// Blocks obtained and not yet released since resetCounters.
std::int64_t blocksLive();
void resetCounters();
} // namespace faultInjection
#endif

} // namespace tavrel

#endif
