// Caller-side output buffers of one set of directions (a map, or a cut),
// filled with a sentinel so that any write shows: one helper for the tests
// of both libraries.
#ifndef TAVREL_TESTS_SUPPORT_PATTERN_BUFFERS_H
#define TAVREL_TESTS_SUPPORT_PATTERN_BUFFERS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

constexpr float kSentinel = -12345.5f;
constexpr std::uint8_t kSenseSentinel = 0xA5;

inline bool allEqual(const std::vector<float> &values, float value) {
  for (float v : values)
    if (!(v == value))
      return false;
  return true;
}

inline bool allEqual(const std::vector<std::uint8_t> &values, std::uint8_t value) {
  for (std::uint8_t v : values)
    if (v != value)
      return false;
  return true;
}

struct PatternBuffers {
  explicit PatternBuffers(std::size_t count)
      : directivity(count, kSentinel), directivity1(count, kSentinel),
        directivity2(count, kSentinel), circularPlus(count, kSentinel),
        circularMinus(count, kSentinel), axialRatio(count, kSentinel), tiltAngle(count, kSentinel),
        rotationSense(count, kSenseSentinel) {}

  // Every float output, in argument order.
  std::vector<const std::vector<float> *> floatMaps() const {
    return {&directivity,   &directivity1, &directivity2, &circularPlus,
            &circularMinus, &axialRatio,   &tiltAngle};
  }
  std::vector<float *> floatPointers() {
    return {directivity.data(),   directivity1.data(), directivity2.data(), circularPlus.data(),
            circularMinus.data(), axialRatio.data(),   tiltAngle.data()};
  }
  // The five directivity maps.
  std::vector<const std::vector<float> *> patternMaps() const {
    return {&directivity, &directivity1, &directivity2, &circularPlus, &circularMinus};
  }
  bool untouched() const {
    for (const std::vector<float> *m : floatMaps())
      if (!allEqual(*m, kSentinel))
        return false;
    return allEqual(rotationSense, kSenseSentinel);
  }

  std::vector<float> directivity, directivity1, directivity2, circularPlus, circularMinus,
      axialRatio, tiltAngle;
  std::vector<std::uint8_t> rotationSense;
};

} // namespace testsupport

#endif
