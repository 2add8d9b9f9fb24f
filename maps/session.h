// The session record shared by both libraries: scan geometry, frequency,
// measured near field, and the equivalent-source arrays that the
// source-reconstruction library keeps between a full map and later cuts.
#ifndef TAVREL_SESSION_H
#define TAVREL_SESSION_H

#include "common/complex.h"
#include "common/handle_registry.h"
#include "tavrel.h"

#include <cstddef>
#include <cstdint>

namespace tavrel {

struct Session {
  float scanDistance = 0.0f; // mm
  float frequency = 0.0f;    // Hz
  std::uint16_t countX = 0;  // columns, along x
  std::uint16_t countY = 0;  // rows, along y
  float stepX = 0.0f;        // mm
  float stepY = 0.0f;        // mm
  float *amplitude1 = nullptr;
  float *amplitude2 = nullptr;
  float *phase1 = nullptr;
  float *phase2 = nullptr;
  Complex *sourceX = nullptr;
  Complex *sourceY = nullptr;
  float *cellX = nullptr;
  float *cellY = nullptr;
  float *cellZ = nullptr;
  float *cellArea = nullptr;

  // The four near-field arrays were all loaded for the grid now in force.
  // Cleared when the grid's counts change, so that no far-field call reads a
  // field sized for another grid.
  bool nearFieldMatchesGrid = false;
  // A full map of the source-reconstruction library has stored its final
  // sources in the six per-cell arrays since they were last allocated.
  bool sourcesValid = false;

  std::size_t sampleCount() const { return static_cast<std::size_t>(countX) * countY; }
};

// The live session of a handle this library issued (handle_registry.h),
// or nullptr for any other handle: zero, closed, another library's, made
// up.
inline Session *sessionFromHandle(SessionHandle handle) {
  return static_cast<Session *>(findHandle(static_cast<std::uint64_t>(handle)));
}

// The grid counts are non-zero and a complete near field for that grid is
// loaded: what every far-field call needs before it reads the field.
inline bool hasNearFieldForGrid(const Session &session) {
  return session.countX != 0 && session.countY != 0 && session.amplitude1 != nullptr &&
         session.amplitude2 != nullptr && session.phase1 != nullptr && session.phase2 != nullptr &&
         session.nearFieldMatchesGrid;
}

// What a full map of either library needs from the session: a grid of at
// least two samples along each axis (the spacings come from the first two),
// non-zero spacings, a near field loaded for that grid and a non-zero
// frequency. A spacing or frequency that is not a number passes.
inline bool hasMapInputs(const Session &session) {
  return session.countX >= 2 && session.countY >= 2 && session.stepX != 0.0f &&
         session.stepY != 0.0f && hasNearFieldForGrid(session) && session.frequency != 0.0f;
}

// All six per-cell arrays exist.
inline bool hasSourceArrays(const Session &session) {
  return session.cellX != nullptr && session.cellY != nullptr && session.cellZ != nullptr &&
         session.cellArea != nullptr && session.sourceX != nullptr && session.sourceY != nullptr;
}

} // namespace tavrel

#endif
