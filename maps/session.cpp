// The four session calls, identical in both libraries.
#include "maps/session.h"

#include "common/allocation.h"

#include <cstring>
#include <new>

namespace tavrel {
namespace {

// Creates, fills and frees the session record that far-field calls reach through its handle. After
// tavrelOpen, tavrelSetSessionInfo has to set the counts that size the arrays, and only then can
// tavrelSetNearField copy the caller's samples in. The session owns its ten arrays, and two flags
// say whether their contents may be used; each flag drops when its arrays are released.
template <class T> void release(T *&array) {
  releaseBytes(array);
  array = nullptr;
}

// Also runs on a fresh or partly filled session, so releaseBytes is handed null pointers too.
void releaseNearField(Session &session) {
  release(session.amplitude1);
  release(session.amplitude2);
  release(session.phase1);
  release(session.phase2);
  session.nearFieldMatchesGrid = false;
}

void releaseSourceArrays(Session &session) {
  release(session.cellX);
  release(session.cellY);
  release(session.cellZ);
  release(session.cellArea);
  release(session.sourceX);
  release(session.sourceY);
  session.sourcesValid = false;
}

} // namespace
} // namespace tavrel

using tavrel::Complex;
using tavrel::Session;

extern "C" {

TAVREL_API int32_t tavrelOpen(SessionHandle *handle) {
  if (handle == nullptr)
    return -1;
  // Raw storage plus placement new, so teardown is an explicit destructor call followed by
  // releaseBytes, not delete.
  void *block = tavrel::allocateBytes(sizeof(Session));
  if (block == nullptr) {
    *handle = 0;
    return -1;
  }
  Session *session = new (block) Session();
  // Registered only after construction, since from here on a lookup can return the session.
  const std::uint64_t token = tavrel::issueHandle(session);
  if (token == 0) {
    session->~Session();
    tavrel::releaseBytes(session);
    *handle = 0;
    return -1;
  }
  *handle = static_cast<SessionHandle>(token);
  return 0;
}

TAVREL_API int32_t tavrelClose(SessionHandle handle) {
  // Unregistered first: a second close of the handle, or a call on it from
  // now on, finds no session.
  Session *session =
      static_cast<Session *>(tavrel::retireHandle(static_cast<std::uint64_t>(handle)));
  if (session == nullptr)
    return -1;
  // Session has no destructor that frees its arrays, so they must go before the record does.
  tavrel::releaseSourceArrays(*session);
  tavrel::releaseNearField(*session);
  session->~Session();
  tavrel::releaseBytes(session);
  return 0;
}

TAVREL_API int32_t tavrelSetSessionInfo(SessionHandle handle, uint16_t countX, uint16_t countY,
                                        float stepX, float stepY, float scanDistance) {
  Session *session = tavrel::sessionFromHandle(handle);
  if (session == nullptr)
    return -1;
  // Compared before the counts are overwritten. Going from 64 x 32 to 32 x 64 keeps 2048 samples
  // but changes the row length, so the loaded field no longer counts; new steps alone leave it
  // usable.
  if (countX != session->countX || countY != session->countY)
    session->nearFieldMatchesGrid = false;
  session->countX = countX;
  session->countY = countY;
  session->stepX = stepX;
  session->stepY = stepY;
  session->scanDistance = scanDistance;

  // Done even for an unchanged grid, which discards sources stored under the previous geometry.
  tavrel::releaseSourceArrays(*session);
  session->cellX = tavrel::allocateArray<float>(countX, countY);
  session->cellY = tavrel::allocateArray<float>(countX, countY);
  session->cellZ = tavrel::allocateArray<float>(countX, countY);
  session->cellArea = tavrel::allocateArray<float>(countX, countY);
  session->sourceX = tavrel::allocateArray<Complex>(countX, countY);
  session->sourceY = tavrel::allocateArray<Complex>(countX, countY);
  // On failure the new geometry stays set, and arrays already obtained remain until the next call
  // or tavrelClose releases them.
  return tavrel::hasSourceArrays(*session) ? 0 : -1;
}

TAVREL_API int32_t tavrelSetNearField(SessionHandle handle, const float *amplitude1,
                                      const float *phase1, const float *amplitude2,
                                      const float *phase2, float frequency) {
  Session *session = tavrel::sessionFromHandle(handle);
  if (session == nullptr || amplitude1 == nullptr || phase1 == nullptr || amplitude2 == nullptr ||
      phase2 == nullptr)
    return -1;
  if (session->countX == 0 || session->countY == 0)
    return -1;

  // The old field goes first, so a failed allocation leaves no usable field.
  tavrel::releaseNearField(*session);
  const std::size_t countX = session->countX;
  const std::size_t countY = session->countY;
  session->amplitude1 = tavrel::allocateArray<float>(countX, countY);
  session->amplitude2 = tavrel::allocateArray<float>(countX, countY);
  session->phase1 = tavrel::allocateArray<float>(countX, countY);
  session->phase2 = tavrel::allocateArray<float>(countX, countY);
  const bool allocated = session->amplitude1 != nullptr && session->amplitude2 != nullptr &&
                         session->phase1 != nullptr && session->phase2 != nullptr;
  if (allocated) {
    // Each caller array must hold this many bytes: 100 x 50 samples take 20000 with four-byte
    // floats.
    const std::size_t bytes = countX * countY * sizeof(float);
    std::memcpy(session->amplitude1, amplitude1, bytes);
    std::memcpy(session->phase1, phase1, bytes);
    std::memcpy(session->amplitude2, amplitude2, bytes);
    std::memcpy(session->phase2, phase2, bytes);
  }
  session->frequency = frequency;
  session->nearFieldMatchesGrid = allocated;
  return allocated ? 0 : -1;
}

} // extern "C"
