// The scan that the fault-injection tests of both libraries share: small
// enough that the source reconstruction stops within a few iterations.
#ifndef TAVREL_TESTS_ROBUSTNESS_ROBUSTNESS_CASE_H
#define TAVREL_TESTS_ROBUSTNESS_ROBUSTNESS_CASE_H

#include "scan_case.h"

namespace robustness {

inline const Grid kBaseGrid{4, 3, 15.0f, 12.0f, 40.0f};
constexpr float kFrequency = 10e9f;
constexpr std::uint16_t kThetaCount = 7;
constexpr std::uint16_t kPhiCount = 5;
constexpr std::uint16_t kPointCount = 9;
constexpr float kPhi = 0.5f;
constexpr float kInputPower = 10.0f;

// The library linked into this executable.
inline const TavrelApi &linkedApi() {
  static const TavrelApi api = TAVREL_LINKED_API(TAVREL_TEST_LIBRARY);
  return api;
}

// The map of a session, computed with fresh sentinel-filled outputs.
struct MapResult {
  MapResult() : outputs(kThetaCount, kPhiCount) {}
  std::int32_t status = 0;
  MapOutputs outputs;
};

inline MapResult mapOf(SessionHandle handle) {
  MapResult result;
  result.status = result.outputs.compute(linkedApi(), handle, kThetaCount, kPhiCount);
  return result;
}

struct CutResult {
  CutResult() : outputs(kPointCount) {}
  std::int32_t status = 0;
  CutOutputs outputs;
};

inline CutResult cutOf(SessionHandle handle) {
  CutResult result;
  result.status = result.outputs.compute(linkedApi(), handle, kPointCount, kPhi, kInputPower);
  return result;
}

template <class Result>::testing::AssertionResult sameResult(Result &actual, Result &expected) {
  if (actual.status != expected.status)
    return ::testing::AssertionFailure()
           << "status " << actual.status << ", expected " << expected.status;
  return sameBits(actual.outputs, expected.outputs);
}

// The map that a clean session with this grid and field gives.
inline MapResult referenceMap(const Grid &grid, const NearField &field) {
  SessionHandle handle = openScan(linkedApi(), grid, field);
  MapResult result = mapOf(handle);
  linkedApi().close(handle);
  return result;
}

} // namespace robustness

#endif
