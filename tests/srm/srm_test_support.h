// Fixtures shared by the tests of the source-reconstruction library: sessions
// with a scan and a measured field, and caller-side output buffers filled
// with a sentinel so that untouched elements can be recognised.
#ifndef TAVREL_SRM_TEST_SUPPORT_H
#define TAVREL_SRM_TEST_SUPPORT_H

#include "srm/far_field_driver.h"
#include "pattern_buffers.h"
#include "srm/pattern_outputs.h"
#include "maps/session.h"
#include "tavrel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <vector>

namespace srmtest {

using tavrel::Complex;

using testsupport::kSenseSentinel;
using testsupport::kSentinel;

// Describes a planar scan. Lengths are in millimetres as the C interface takes them, while the
// field computation below works in metres.
struct Scan {
  std::uint16_t countX, countY;
  float stepX, stepY, scanDistance; // mm
  float frequency;                  // Hz
};

// Magnitudes and phases in radians of the x component (1) and the y component (2), one entry per
// scan point with x running fastest.
struct NearField {
  std::vector<float> amplitude1, phase1, amplitude2, phase2;
};

// The x and y field of two small current elements 10 mm below the source
// plane, in the xy plane and at different angles and phases, so that both
// components carry structure.
inline NearField dipoleField(const Scan &scan) {
  const std::size_t n = static_cast<std::size_t>(scan.countX) * scan.countY;
  NearField f{std::vector<float>(n), std::vector<float>(n), std::vector<float>(n),
              std::vector<float>(n)};
  const double k = 2.0 * M_PI * scan.frequency / 3e8;
  struct Element {
    double x, y, z, angle;
    Complex amplitude;
  };
  const Element elements[2] = {{0.004, -0.003, -0.01, 0.3, Complex(1.0, 0.0)},
                               {-0.006, 0.005, -0.01, 1.9, Complex(0.2, 0.5)}};
  for (std::size_t iy = 0, j = 0; iy < scan.countY; ++iy) {
    for (std::size_t ix = 0; ix < scan.countX; ++ix, ++j) {
      const double x = (ix - (scan.countX - 1) * 0.5) * scan.stepX / 1000.0;
      const double y = (iy - (scan.countY - 1) * 0.5) * scan.stepY / 1000.0;
      const double z = scan.scanDistance / 1000.0;
      Complex ex(0.0, 0.0), ey(0.0, 0.0);
      for (const Element &e : elements) {
        const double dx = x - e.x, dy = y - e.y, dz = z - e.z;
        const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
        const Complex g =
            e.amplitude * std::exp(Complex(0.0, -k * r)) * Complex(1.0, k * r) / (r * r * r) * 1e-4;
        const double tx = std::cos(e.angle), ty = std::sin(e.angle);
        ex += g * (ty * dz);
        ey += g * (-tx * dz);
      }
      f.amplitude1[j] = static_cast<float>(std::abs(ex));
      f.phase1[j] = static_cast<float>(std::arg(ex));
      f.amplitude2[j] = static_cast<float>(std::abs(ey));
      f.phase2[j] = static_cast<float>(std::arg(ey));
    }
  }
  return f;
}

// A session that closes itself.
class OpenSession {
public:
  // A failure to open is recorded without ending the test; handle_ is initialised to 0 beforehand.
  OpenSession() { EXPECT_EQ(tavrelOpen(&handle_), 0); }
  ~OpenSession() {
    if (handle_ != 0)
      tavrelClose(handle_);
  }
  // Copying is disabled because each copy's destructor would close the same handle.
  OpenSession(const OpenSession &) = delete;
  OpenSession &operator=(const OpenSession &) = delete;

  SessionHandle handle() const { return handle_; }
  // Gives direct access to the library's own session object, so that tests can inspect or fill its
  // arrays; the reference must not be used after this object is destroyed.
  tavrel::Session &session() const { return *tavrel::sessionFromHandle(handle_); }

  // Describes the grid and loads the field; true when both calls succeed.
  bool load(const Scan &scan, const NearField &field) const {
    return tavrelSetSessionInfo(handle_, scan.countX, scan.countY, scan.stepX, scan.stepY,
                                scan.scanDistance) == 0 &&
           tavrelSetNearField(handle_, field.amplitude1.data(), field.phase1.data(),
                              field.amplitude2.data(), field.phase2.data(), scan.frequency) == 0;
  }
  bool load(const Scan &scan) const { return load(scan, dipoleField(scan)); }

private:
  SessionHandle handle_ = 0;
};

// Output arrays of one set of directions, pre-filled with sentinels, and
// their view as the library's output record.
struct PatternBuffers : testsupport::PatternBuffers {
  using testsupport::PatternBuffers::PatternBuffers;
  tavrel::DirectionOutputs outputs() {
    return {directivity.data(),   directivity1.data(), directivity2.data(), circularPlus.data(),
            circularMinus.data(), axialRatio.data(),   tiltAngle.data(),    rotationSense.data()};
  }
};

// The outputs of a full map.
struct MapBuffers {
  MapBuffers(std::uint16_t thetaCount, std::uint16_t phiCount)
      : thetaCount(thetaCount), phiCount(phiCount),
        maps(static_cast<std::size_t>(thetaCount) * phiCount), thetaAngles(thetaCount, kSentinel),
        phiAngles(phiCount, kSentinel) {}

  tavrel::MapOutputs outputs() {
    return {maps.outputs(), thetaAngles.data(), phiAngles.data(), &radiatedPower};
  }

  std::int32_t getFarField(SessionHandle handle) {
    return tavrelGetFarField(
        handle, thetaCount, phiCount, maps.directivity.data(), maps.directivity1.data(),
        maps.directivity2.data(), maps.circularPlus.data(), maps.circularMinus.data(),
        maps.axialRatio.data(), maps.tiltAngle.data(), maps.rotationSense.data(),
        thetaAngles.data(), phiAngles.data(), &radiatedPower);
  }

  // True while each output, including the radiated power, still equals its sentinel. A NaN counts
  // as a write, since it compares unequal.
  bool untouched() const {
    for (float v : thetaAngles)
      if (!(v == kSentinel))
        return false;
    for (float v : phiAngles)
      if (!(v == kSentinel))
        return false;
    return maps.untouched() && radiatedPower == kSentinel;
  }

  std::uint16_t thetaCount, phiCount;
  PatternBuffers maps;
  std::vector<float> thetaAngles, phiAngles;
  float radiatedPower = kSentinel;
};

// The outputs of one cut.
struct CutBuffers {
  explicit CutBuffers(std::uint16_t pointCount)
      : pointCount(pointCount), maps(pointCount), thetaAngles(pointCount, kSentinel) {}

  std::int32_t getCut(SessionHandle handle, float phi, float inputPower) {
    return tavrelGetFarFieldLinearPolarizationBiSection(
        handle, pointCount, phi, inputPower, maps.directivity.data(), maps.directivity1.data(),
        maps.directivity2.data(), maps.circularPlus.data(), maps.circularMinus.data(),
        maps.axialRatio.data(), maps.tiltAngle.data(), maps.rotationSense.data(),
        thetaAngles.data());
  }

  bool untouched() const {
    for (float v : thetaAngles)
      if (!(v == kSentinel))
        return false;
    return maps.untouched();
  }

  std::uint16_t pointCount;
  PatternBuffers maps;
  std::vector<float> thetaAngles;
};

template <class T> bool sameBits(const std::vector<T> &a, const std::vector<T> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// Both pointers must refer to at least count elements; no size is available to check.
inline bool sameBits(const Complex *a, const Complex *b, std::size_t count) {
  return std::memcmp(a, b, count * sizeof(Complex)) == 0;
}

} // namespace srmtest

#endif

namespace srmtest {

// A session that holds hand-made sources on a countX x countY grid of cells
// spaced `step` metres, as if a full map had stored them.
inline void storeSources(const OpenSession &s, std::uint16_t countX, std::uint16_t countY,
                         double step, float frequency, unsigned seed) {
  ASSERT_EQ(tavrelSetSessionInfo(s.handle(), countX, countY, 10.0f, 10.0f, 30.0f), 0);
  tavrel::Session &session = s.session();
  session.frequency = frequency;
  unsigned state = seed;
  auto next = [&state]() {
    state = state * 1103515245u + 12345u;
    return static_cast<double>((state >> 8) & 0xffff) / 32768.0 - 1.0;
  };
  for (std::size_t iy = 0, j = 0; iy < countY; ++iy) {
    for (std::size_t ix = 0; ix < countX; ++ix, ++j) {
      session.cellX[j] = static_cast<float>((ix - (countX - 1) * 0.5) * step);
      session.cellY[j] = static_cast<float>((iy - (countY - 1) * 0.5) * step);
      session.cellZ[j] = 0.0f;
      session.cellArea[j] = static_cast<float>(step * step);
      session.sourceX[j] = Complex(next(), next());
      session.sourceY[j] = Complex(next(), next());
    }
  }
  session.sourcesValid = true;
}

} // namespace srmtest
