// What every harness here shares: the sanitizer options of a fuzzing run,
// the sentinel byte of caller-owned outputs, and the reader that decodes an
// input front to back (missing bytes read as zero; a value is one byte
// indexing a table of values that matter, or 0xFF followed by its raw
// little-endian bytes). Each harness keeps its own tables. Included by one
// source file per harness executable.
#ifndef TAVREL_FUZZ_FUZZ_INPUT_H
#define TAVREL_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" __attribute__((visibility("default"))) const char *__asan_default_options() {
  // Requests beyond 1 GiB fail (as on a machine with little memory) rather
  // than end the run, so refusing a huge size is the same on every machine.
  return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}

namespace fuzzinput {

// Fills every caller-owned output before a call, so that any write shows.
constexpr unsigned char kSentinel = 0xA5;

class Reader {
public:
  Reader(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return position_ >= size_; }
  std::uint8_t byte() { return empty() ? 0 : data_[position_++]; }
  template <class T> T raw() {
    unsigned char bytes[sizeof(T)] = {};
    for (unsigned char &b : bytes)
      b = byte();
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
  }
  // One value: table[byte modulo its length], or the raw value after 0xFF.
  template <class T, std::size_t N> T pick(const T (&table)[N]) {
    const std::uint8_t c = byte();
    if (c == 0xFF)
      return raw<T>();
    return table[c % N];
  }

private:
  const std::uint8_t *data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

} // namespace fuzzinput

#endif
