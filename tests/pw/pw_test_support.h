// Sessions, synthetic near fields and sentinel-filled output buffers for the
// plane-wave tests.
#ifndef TAVREL_TESTS_PW_TEST_SUPPORT_H
#define TAVREL_TESTS_PW_TEST_SUPPORT_H

#include "pattern_buffers.h"
#include "tavrel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace pwtest {

// Amplitude and phase of both components, element iy * countX + ix.
struct NearField {
  // Row length and stride: sample (ix, iy) sits at iy * countX + ix, so ix varies fastest. Both
  // counts have to agree with the lengths of the four arrays, because the C interface receives
  // bare pointers.
  int countX = 0;
  int countY = 0;
  std::vector<float> amplitude1, phase1, amplitude2, phase2;

  NearField(int x, int y)
      : countX(x), countY(y), amplitude1(x * y, 0.0f), phase1(x * y, 0.0f), amplitude2(x * y, 0.0f),
        phase2(x * y, 0.0f) {}
};

// A smooth, elliptically polarised aperture: a cosine taper in amplitude, a
// gentle phase tilt, component 2 weaker and in quadrature-ish phase.
inline NearField taperedNearField(int countX, int countY) {
  NearField field(countX, countY);
  for (int iy = 0; iy < countY; ++iy)
    for (int ix = 0; ix < countX; ++ix) {
      // Cell centres rather than edges, so u stays strictly inside -0.5 to 0.5. For countX = 4 the
      // values are -0.375, -0.125, 0.125 and 0.375.
      const double u = (ix + 0.5) / countX - 0.5;
      const double v = (iy + 0.5) / countY - 0.5;
      const int k = iy * countX + ix;
      // The cosine argument stays below 2.5 * 0.5 = 1.25, short of pi/2, so the amplitude is
      // positive at every sample and never needs a sign flip in the phase.
      field.amplitude1[k] = static_cast<float>(std::cos(2.5 * u) * std::cos(2.5 * v));
      field.phase1[k] = static_cast<float>(0.7 * u - 0.4 * v);
      field.amplitude2[k] = 0.4f * field.amplitude1[k];
      // A constant offset, together with the constant 0.4 amplitude ratio, gives every sample the
      // same polarisation state.
      field.phase2[k] = field.phase1[k] + 1.1f;
    }
  return field;
}

// Repeatable for a given seed within one standard library. The engine's sequence is standardised
// but the distributions' algorithms are not, so tests should not hard-code values derived from
// this field.
inline NearField randomNearField(int countX, int countY, unsigned seed) {
  NearField field(countX, countY);
  std::mt19937 engine(seed);
  std::uniform_real_distribution<float> amplitude(0.1f, 1.0f);
  std::uniform_real_distribution<float> phase(-3.0f, 3.0f);
  // Each sample takes four draws in a fixed order; reordering or adding a draw changes the whole
  // field for a given seed.
  for (int k = 0; k < countX * countY; ++k) {
    field.amplitude1[k] = amplitude(engine);
    field.phase1[k] = phase(engine);
    field.amplitude2[k] = amplitude(engine);
    field.phase2[k] = phase(engine);
  }
  return field;
}

// An open session, closed at the end of the scope.
class ScanSession {
public:
  // EXPECT rather than ASSERT, because a fatal assertion returns from the function and cannot be
  // used in a constructor. A failed open is recorded and construction carries on.
  ScanSession() { EXPECT_EQ(tavrelOpen(&handle_), 0); }
  ScanSession(const NearField &field, float stepX, float stepY, float scanDistance, float frequency)
      : ScanSession() {
    // The grid is set before the field is loaded, since the load call passes no element counts of
    // its own.
    EXPECT_EQ(tavrelSetSessionInfo(handle_, field.countX, field.countY, stepX, stepY, scanDistance),
              0);
    EXPECT_EQ(load(field, frequency), 0);
  }
  ~ScanSession() { EXPECT_EQ(tavrelClose(handle_), 0); }
  // A copy would hold the same handle and close it a second time.
  ScanSession(const ScanSession &) = delete;
  ScanSession &operator=(const ScanSession &) = delete;

  // Hands back the status instead of checking it, so a test can also expect a refusal. The field's
  // dimensions should match the grid already set on the session.
  int32_t load(const NearField &field, float frequency) {
    return tavrelSetNearField(handle_, field.amplitude1.data(), field.phase1.data(),
                              field.amplitude2.data(), field.phase2.data(), frequency);
  }
  SessionHandle handle() const { return handle_; }

private:
  SessionHandle handle_ = 0;
};

using testsupport::allEqual;
using testsupport::kSenseSentinel;
using testsupport::kSentinel;
using testsupport::PatternBuffers;

// Every output of tavrelGetFarField. nullOutput >= 0 passes a null pointer
// in place of that output (0..10, in argument order).
struct MapOutputs : PatternBuffers {
  // Pattern arrays hold thetaCount * phiCount elements, while the axes hold one element per row or
  // column. The cast comes before the product, so the multiplication is done in size_t.
  MapOutputs(int thetaCount, int phiCount)
      : PatternBuffers(static_cast<std::size_t>(thetaCount) * phiCount),
        thetaAngles(thetaCount, kSentinel), phiAngles(phiCount, kSentinel) {}

  // The counts are separate from the constructor's, so a test may request fewer points than the
  // buffers hold. Requesting more would let the call write past their ends.
  int32_t compute(SessionHandle handle, std::uint16_t thetaCount, std::uint16_t phiCount,
                  int nullOutput = -1) {
    // Untyped pointers let one index select any output, although rotationSense holds bytes and the
    // others floats. The order here must follow the argument list, as the casts below restore each
    // type by position: index 7 is rotationSense and 10 is radiatedPower.
    void *pointers[11] = {directivity.data(),  directivity1.data(),  directivity2.data(),
                          circularPlus.data(), circularMinus.data(), axialRatio.data(),
                          tiltAngle.data(),    rotationSense.data(), thetaAngles.data(),
                          phiAngles.data(),    &radiatedPower};
    if (nullOutput >= 0)
      pointers[nullOutput] = nullptr;
    return tavrelGetFarField(handle, thetaCount, phiCount, static_cast<float *>(pointers[0]),
                             static_cast<float *>(pointers[1]), static_cast<float *>(pointers[2]),
                             static_cast<float *>(pointers[3]), static_cast<float *>(pointers[4]),
                             static_cast<float *>(pointers[5]), static_cast<float *>(pointers[6]),
                             static_cast<std::uint8_t *>(pointers[7]),
                             static_cast<float *>(pointers[8]), static_cast<float *>(pointers[9]),
                             static_cast<float *>(pointers[10]));
  }
  bool untouched() const {
    // The qualified call reaches the base class check; without the qualifier this function would
    // call itself.
    return PatternBuffers::untouched() && allEqual(thetaAngles, kSentinel) &&
           allEqual(phiAngles, kSentinel) && radiatedPower == kSentinel;
  }

  std::vector<float> thetaAngles, phiAngles;
  float radiatedPower = kSentinel;
};

// Every output of tavrelGetFarFieldLinearPolarizationBiSection; nullOutput
// as for MapOutputs (0..8).
struct CutOutputs : PatternBuffers {
  explicit CutOutputs(int pointCount)
      : PatternBuffers(pointCount), thetaAngles(pointCount, kSentinel) {}

  int32_t compute(SessionHandle handle, std::uint16_t pointCount, float phi, float inputPower,
                  int nullOutput = -1) {
    // Same scheme as in MapOutputs, without the azimuth axis and the radiated power, which leaves
    // thetaAngles as index 8.
    void *pointers[9] = {directivity.data(),  directivity1.data(),  directivity2.data(),
                         circularPlus.data(), circularMinus.data(), axialRatio.data(),
                         tiltAngle.data(),    rotationSense.data(), thetaAngles.data()};
    if (nullOutput >= 0)
      pointers[nullOutput] = nullptr;
    return tavrelGetFarFieldLinearPolarizationBiSection(
        handle, pointCount, phi, inputPower, static_cast<float *>(pointers[0]),
        static_cast<float *>(pointers[1]), static_cast<float *>(pointers[2]),
        static_cast<float *>(pointers[3]), static_cast<float *>(pointers[4]),
        static_cast<float *>(pointers[5]), static_cast<float *>(pointers[6]),
        static_cast<std::uint8_t *>(pointers[7]), static_cast<float *>(pointers[8]));
  }
  bool untouched() const { return PatternBuffers::untouched() && allEqual(thetaAngles, kSentinel); }

  // One angle per cut point, in the same order as the pattern arrays.
  std::vector<float> thetaAngles;
};

} // namespace pwtest

#endif
