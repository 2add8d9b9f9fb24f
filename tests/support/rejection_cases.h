// What both libraries accept and reject, as one table: a way of preparing a
// session, then the status of a map on it and of a cut after that map, for
// each library. Where the rules agree a row has one status for both; where
// they differ (the plane-wave cut needs no spacing, frequency or map first;
// the source reconstruction needs a scan distance, takes any direction
// counts and cuts only at phi in [0, pi)) the row says so per library.
// Read by the C-interface test of both libraries (tests/robustness) and by
// the source-reconstruction driver test, which checks its session arrays
// besides.
#ifndef TAVREL_TESTS_SUPPORT_REJECTION_CASES_H
#define TAVREL_TESTS_SUPPORT_REJECTION_CASES_H

#include "tavrel.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace testsupport {

// The status each library returns.
struct LibraryStatus {
  std::int32_t pw;
  std::int32_t srm;
  std::int32_t of(const std::string &library) const { return library == "srm" ? srm : pw; }
};
constexpr LibraryStatus kBothAccept{0, 0};
constexpr LibraryStatus kBothReject{-1, -1};

struct RejectionCase {
  std::string name;
  bool zeroHandle = false;
  bool describeGrid = true;
  std::uint16_t countX = 4;
  std::uint16_t countY = 3;
  float stepX = 5.0f;
  float stepY = 5.0f;
  float scanDistance = 50.0f;
  float frequency = 10e9f;
  bool loadField = true;
  std::uint16_t countXAfterLoad = 0; // non-zero: the grid changes after the field
  std::uint16_t thetaCount = 5;
  std::uint16_t phiCount = 3;
  float cutPhi = 0.3f;
  LibraryStatus map = kBothReject;
  LibraryStatus cutAfterMap = kBothReject;
};

inline void PrintTo(const RejectionCase &c, std::ostream *os) { *os << c.name; }

// Describes the grid and loads a smooth field as the case says, through the
// given entry points (linked or loaded); returns the handle to pass.
inline SessionHandle prepareSession(const RejectionCase &c, SessionHandle handle,
                                    decltype(&tavrelSetSessionInfo) setSessionInfo,
                                    decltype(&tavrelSetNearField) setNearField) {
  if (c.describeGrid) {
    setSessionInfo(handle, c.countX, c.countY, c.stepX, c.stepY, c.scanDistance);
    if (c.loadField) {
      const std::size_t n = static_cast<std::size_t>(c.countX) * c.countY;
      std::vector<float> amplitude1(n), phase1(n), amplitude2(n), phase2(n);
      for (std::size_t k = 0; k < n; ++k) {
        amplitude1[k] = 1.0f - 0.01f * static_cast<float>(k % 7);
        phase1[k] = 0.1f * static_cast<float>(k);
        amplitude2[k] = 0.5f * amplitude1[k];
        phase2[k] = phase1[k] + 0.4f;
      }
      // A grid without samples makes this fail, which is part of the case.
      setNearField(handle, amplitude1.data(), phase1.data(), amplitude2.data(), phase2.data(),
                   c.frequency);
    }
    if (c.countXAfterLoad != 0)
      setSessionInfo(handle, c.countXAfterLoad, c.countY, c.stepX, c.stepY, c.scanDistance);
  }
  return c.zeroHandle ? 0 : handle;
}

inline std::vector<RejectionCase> allRejectionCases() {
  std::vector<RejectionCase> cases;
  auto add = [&](RejectionCase c) { cases.push_back(std::move(c)); };
  auto named = [](std::string name) {
    RejectionCase c;
    c.name = std::move(name);
    return c;
  };
  const float notANumber = std::numeric_limits<float>::quiet_NaN();
  RejectionCase c;
  // Both rules agree.
  c = named("Usable"), c.map = kBothAccept, c.cutAfterMap = kBothAccept, add(c);
  c = named("NegativeSpacings"), c.stepX = -5.0f, c.stepY = -4.0f, c.map = kBothAccept,
  c.cutAfterMap = kBothAccept, add(c);
  c = named("NegativeScanDistance"), c.scanDistance = -50.0f, c.map = kBothAccept,
  c.cutAfterMap = kBothAccept, add(c);
  // Not checked, carried through the arithmetic.
  c = named("NotANumberStep"), c.stepX = notANumber, c.map = kBothAccept,
  c.cutAfterMap = kBothAccept, add(c);
  c = named("NotANumberFrequency"), c.frequency = notANumber, c.map = kBothAccept,
  c.cutAfterMap = kBothAccept, add(c);
  // The longest legal grid of two rows: as cheap as its transpose (no
  // interpolation nodes formed over 65535 columns for a few directions).
  c = named("LongGridOfTwoRows"), c.countX = 65535, c.countY = 2, c.stepX = 12.0f, c.stepY = 12.0f,
  c.map = kBothAccept, c.cutAfterMap = kBothAccept, add(c);
  c = named("ZeroHandle"), c.zeroHandle = true, add(c);
  c = named("FreshSession"), c.describeGrid = false, add(c);
  c = named("NoNearField"), c.loadField = false, add(c);
  c = named("NoColumns"), c.countX = 0, add(c);
  c = named("NoRows"), c.countY = 0, add(c);
  c = named("OneColumn"), c.countX = 1, add(c);
  c = named("OneRow"), c.countY = 1, add(c);
  c = named("GridChangedAfterField"), c.countXAfterLoad = 6, add(c);
  // The plane-wave cut tests neither spacings nor frequency; the source
  // reconstruction cuts only the sources of a map.
  c = named("ZeroStepX"), c.stepX = 0.0f, c.cutAfterMap = {0, -1}, add(c);
  c = named("NegativeZeroStepY"), c.stepY = -0.0f, c.cutAfterMap = {0, -1}, add(c);
  c = named("ZeroFrequency"), c.frequency = 0.0f, c.cutAfterMap = {0, -1}, add(c);
  // Only the source reconstruction needs the scan plane away from z = 0.
  c = named("ZeroScanDistance"), c.scanDistance = 0.0f, c.map = {0, -1}, c.cutAfterMap = {0, -1},
  add(c);
  c = named("NegativeZeroScanDistance"), c.scanDistance = -0.0f, c.map = {0, -1},
  c.cutAfterMap = {0, -1}, add(c);
  // The plane-wave output stage needs two angles of each kind; the source
  // reconstruction takes any counts.
  c = named("NoTheta"), c.thetaCount = 0, c.map = {-1, 0}, c.cutAfterMap = kBothAccept, add(c);
  c = named("OneTheta"), c.thetaCount = 1, c.map = {-1, 0}, c.cutAfterMap = kBothAccept, add(c);
  c = named("NoPhi"), c.phiCount = 0, c.map = {-1, 0}, c.cutAfterMap = kBothAccept, add(c);
  c = named("OnePhi"), c.phiCount = 1, c.map = {-1, 0}, c.cutAfterMap = kBothAccept, add(c);
  // The source reconstruction cuts at phi in [0, pi) only.
  c = named("CutAtNegativePhi"), c.cutPhi = -0.5f, c.map = kBothAccept, c.cutAfterMap = {0, -1},
  add(c);
  c = named("CutAtPi"), c.cutPhi = 3.1415927f, c.map = kBothAccept, c.cutAfterMap = {0, -1}, add(c);
  return cases;
}

} // namespace testsupport

#endif
