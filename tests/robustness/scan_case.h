// Scans, near fields and caller-side output buffers shared by the
// robustness tests. Every output buffer starts filled with a sentinel byte,
// so a test sees exactly what a call wrote, and results are compared bit for
// bit (not-a-number outputs included).
#ifndef TAVREL_TESTS_ROBUSTNESS_SCAN_CASE_H
#define TAVREL_TESTS_ROBUSTNESS_SCAN_CASE_H

#include "tavrel_api.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace robustness {

// Four of these bytes read as a float give about -2.87e-16, a finite nonzero value, so writing
// zeros or not-a-number is noticed as well.
constexpr unsigned char kSentinelByte = 0xA5;

struct Grid {
  std::uint16_t countX = 0;
  std::uint16_t countY = 0;
  // Steps and scan distance are in millimetres; sourceField divides them by 1000 to work in
  // metres.
  float stepX = 0.0f;
  float stepY = 0.0f;
  float scanDistance = 0.0f;
  // One factor is widened before the multiplication, since two 16-bit counts would otherwise be
  // multiplied as int, and 65535 x 65535 = 4294836225 does not fit in one.
  std::size_t samples() const { return std::size_t{countX} * countY; }
};

struct NearField {
  // Each array holds one value per grid sample, with the phases in radians. The C interface
  // receives bare pointers, so these lengths must agree with the grid set on the session.
  std::vector<float> amplitude1, phase1, amplitude2, phase2;
  float frequency = 0.0f;
};

// The field of a small x-directed source under the middle of the grid, with
// a weaker y component: smooth, so the reconstruction converges in a few
// iterations. `variant` changes amplitude and phase so that two fields of
// one grid differ everywhere.
inline NearField sourceField(const Grid &grid, float frequency, int variant = 0) {
  NearField field;
  const std::size_t n = grid.samples();
  field.amplitude1.resize(n);
  field.phase1.resize(n);
  field.amplitude2.resize(n);
  field.phase2.resize(n);
  field.frequency = frequency;
  // Wave number in radians per metre: 10 GHz gives about 209.4, a wavelength of 30 mm.
  const double k = 2.0 * M_PI * frequency / 3e8;
  const double z = grid.scanDistance / 1000.0;
  for (std::size_t iy = 0; iy < grid.countY; ++iy) {
    for (std::size_t ix = 0; ix < grid.countX; ++ix) {
      // Positions are centred on the grid: four columns 15 mm apart lie at -22.5, -7.5, 7.5 and
      // 22.5 mm. The factor 0.5 makes the subtraction a double one, so the unsigned index cannot
      // wrap below zero.
      const double x = (ix - 0.5 * (grid.countX - 1)) * grid.stepX / 1000.0;
      const double y = (iy - 0.5 * (grid.countY - 1)) * grid.stepY / 1000.0;
      // The scan distance must be above zero: at zero, a grid with odd counts both ways has r = 0
      // at its middle sample, and z / r becomes not-a-number.
      const double r = std::sqrt(x * x + y * y + z * z);
      // The x index runs fastest: on a grid of 4 x 3, column 1 of row 2 is sample 9.
      const std::size_t s = iy * grid.countX + ix;
      // The variant scales every sample, 1.25 times for variant 1. This is what makes two fields
      // differ everywhere, since the variant's phase term below vanishes at x = 0.
      field.amplitude1[s] = static_cast<float>((1.0 + 0.25 * variant) * z / r);
      // The phase is not wrapped: 40 mm straight above the source it is about -8.4 radians. The
      // added 1e-3 keeps the divisor above zero for a zero distance.
      field.phase1[s] = static_cast<float>(-k * r + 0.3 * variant * x / (z + 1e-3));
      // Both amplitudes grow by the same factor, so the second component stays at a fifth of the
      // first for any variant.
      field.amplitude2[s] = static_cast<float>((0.2 + 0.05 * variant) * z / r);
      field.phase2[s] = static_cast<float>(-k * r + 0.7);
    }
  }
  return field;
}

// A named caller-owned array seen as bytes.
struct OutputArray {
  const char *name;
  // Borrowed from the vector, so it is valid only until that vector is resized or destroyed.
  unsigned char *bytes;
  std::size_t size;
};

template <class T> OutputArray outputArray(const char *name, std::vector<T> &v) {
  // The size counts bytes, not elements: a 5 x 4 map gives 80 for a float array and 20 for
  // rotationSense.
  return {name, reinterpret_cast<unsigned char *>(v.data()), v.size() * sizeof(T)};
}

template <class Outputs> void fillSentinel(Outputs &outputs) {
  for (const OutputArray &a : outputs.arrays())
    std::memset(a.bytes, kSentinelByte, a.size);
}

// Reports the first changed byte. It sees only the arrays' own elements, and a written byte that
// happens to equal the sentinel goes unnoticed.
template <class Outputs>::testing::AssertionResult untouched(Outputs &outputs) {
  for (const OutputArray &a : outputs.arrays())
    for (std::size_t i = 0; i < a.size; ++i)
      if (a.bytes[i] != kSentinelByte)
        return ::testing::AssertionFailure() << a.name << " byte " << i << " was written";
  return ::testing::AssertionSuccess();
}

// Comparing bytes lets identical not-a-number values match, which == on floats would not, and
// tells -0 from +0.
template <class Outputs>::testing::AssertionResult sameBits(Outputs &actual, Outputs &expected) {
  std::vector<OutputArray> a = actual.arrays();
  std::vector<OutputArray> e = expected.arrays();
  for (std::size_t k = 0; k < a.size(); ++k) {
    // Checked before the bytes, so the loop below cannot read past the shorter array.
    if (a[k].size != e[k].size)
      return ::testing::AssertionFailure() << a[k].name << " differs in size";
    for (std::size_t i = 0; i < a[k].size; ++i)
      if (a[k].bytes[i] != e[k].bytes[i])
        return ::testing::AssertionFailure() << a[k].name << " differs at byte " << i;
  }
  return ::testing::AssertionSuccess();
}

// The eleven outputs of tavrelGetFarField. The map arrays may be given fewer
// elements than thetaCount * phiCount for calls that must fail before
// writing anything.
struct MapOutputs {
  MapOutputs(std::size_t mapElements, std::size_t thetaElements, std::size_t phiElements)
      : directivity(mapElements), directivity1(mapElements), directivity2(mapElements),
        directivityCircularPlus(mapElements), directivityCircularMinus(mapElements),
        axialRatio(mapElements), tiltAngle(mapElements), rotationSense(mapElements),
        thetaAngles(thetaElements), phiAngles(phiElements), radiatedPower(1) {
    // Must run in the body, after the vectors have their sizes, because arrays() takes their
    // addresses and lengths.
    fillSentinel(*this);
  }
  // The usual form, with full-size maps: 5 x 4 gives 20 elements per map array, 5 theta angles and
  // 4 phi angles.
  MapOutputs(std::uint16_t thetaCount, std::uint16_t phiCount)
      : MapOutputs(std::size_t{thetaCount} * phiCount, thetaCount, phiCount) {}

  // The counts go to the library as given and are not compared with the array sizes. The buffers
  // are not refilled either, so a second call on one object starts from the results of the first.
  std::int32_t compute(const TavrelApi &api, SessionHandle handle, std::uint16_t thetaCount,
                       std::uint16_t phiCount) {
    return api.getFarField(handle, thetaCount, phiCount, directivity.data(), directivity1.data(),
                           directivity2.data(), directivityCircularPlus.data(),
                           directivityCircularMinus.data(), axialRatio.data(), tiltAngle.data(),
                           rotationSense.data(), thetaAngles.data(), phiAngles.data(),
                           radiatedPower.data());
  }

  // Built afresh on each call rather than stored, so a copied object describes its own vectors.
  // The fixed order lets sameBits pair the arrays of two objects by index.
  std::vector<OutputArray> arrays() {
    return {outputArray("directivity", directivity),
            outputArray("directivity1", directivity1),
            outputArray("directivity2", directivity2),
            outputArray("directivityCircularPlus", directivityCircularPlus),
            outputArray("directivityCircularMinus", directivityCircularMinus),
            outputArray("axialRatio", axialRatio),
            outputArray("tiltAngle", tiltAngle),
            outputArray("rotationSense", rotationSense),
            outputArray("thetaAngles", thetaAngles),
            outputArray("phiAngles", phiAngles),
            outputArray("radiatedPower", radiatedPower)};
  }

  std::vector<float> directivity, directivity1, directivity2, directivityCircularPlus,
      directivityCircularMinus, axialRatio, tiltAngle;
  std::vector<std::uint8_t> rotationSense;
  // The single power value is kept as a vector of one element so that it goes through the same
  // byte checks as the maps.
  std::vector<float> thetaAngles, phiAngles, radiatedPower;
};

// The nine outputs of one cut.
struct CutOutputs {
  explicit CutOutputs(std::size_t pointElements)
      : directivity(pointElements), directivity1(pointElements), directivity2(pointElements),
        directivityCircularPlus(pointElements), directivityCircularMinus(pointElements),
        axialRatio(pointElements), tiltAngle(pointElements), rotationSense(pointElements),
        thetaAngles(pointElements) {
    fillSentinel(*this);
  }

  std::int32_t compute(const TavrelApi &api, SessionHandle handle, std::uint16_t pointCount,
                       float phi, float inputPower) {
    return api.getCut(handle, pointCount, phi, inputPower, directivity.data(), directivity1.data(),
                      directivity2.data(), directivityCircularPlus.data(),
                      directivityCircularMinus.data(), axialRatio.data(), tiltAngle.data(),
                      rotationSense.data(), thetaAngles.data());
  }

  std::vector<OutputArray> arrays() {
    return {outputArray("directivity", directivity),
            outputArray("directivity1", directivity1),
            outputArray("directivity2", directivity2),
            outputArray("directivityCircularPlus", directivityCircularPlus),
            outputArray("directivityCircularMinus", directivityCircularMinus),
            outputArray("axialRatio", axialRatio),
            outputArray("tiltAngle", tiltAngle),
            outputArray("rotationSense", rotationSense),
            outputArray("thetaAngles", thetaAngles)};
  }

  std::vector<float> directivity, directivity1, directivity2, directivityCircularPlus,
      directivityCircularMinus, axialRatio, tiltAngle;
  std::vector<std::uint8_t> rotationSense;
  std::vector<float> thetaAngles;
};

// The five figures of tavrelGetFarFieldParameters.
struct ParameterOutputs {
  ParameterOutputs() : figures(5) { fillSentinel(*this); }

  std::int32_t compute(const TavrelApi &api, SessionHandle handle, std::uint16_t thetaCount,
                       std::uint16_t phiCount, float inputPower, float reflection,
                       float radiatedPower, const float *directivity) {
    // The directivity map and radiated power are inputs from an earlier map call, so they are not
    // listed in arrays().
    return api.getParameters(handle, thetaCount, phiCount, inputPower, reflection, radiatedPower,
                             directivity, &figures[0], &figures[1], &figures[2], &figures[3],
                             &figures[4]);
  }

  std::vector<OutputArray> arrays() { return {outputArray("figures", figures)}; }

  std::vector<float> figures; // gain, realizedGain, eirp, two efficiencies
};

// Opens a session, describes the grid and loads the field.
inline SessionHandle openScan(const TavrelApi &api, const Grid &grid, const NearField &field) {
  SessionHandle handle = 0;
  // Zero stands for failure in the return value, and callers test for it; nothing has been opened
  // at this point, so there is nothing to close.
  if (api.open(&handle) != 0)
    return 0;
  // The grid goes first because it determines how many samples the field arrays hold; if it is
  // refused, the || skips loading the field.
  if (api.setSessionInfo(handle, grid.countX, grid.countY, grid.stepX, grid.stepY,
                         grid.scanDistance) != 0 ||
      api.setNearField(handle, field.amplitude1.data(), field.phase1.data(),
                       field.amplitude2.data(), field.phase2.data(), field.frequency) != 0) {
    // Closed here because the caller gets 0 and no longer has a handle to close. On success the
    // caller owns the session and must close it.
    api.close(handle);
    return 0;
  }
  return handle;
}

} // namespace robustness

#endif
