// libFuzzer harness: drives the C interface of one library (chosen at build
// time) with any sequence of calls and arguments that the input encodes.
// Besides crashes, reads past arrays, undefined behaviour and leaks (which
// the sanitizers report), it checks that every call refuses what it must
// refuse, that a refused or failed far-field call writes nothing, and that a
// call that must work does, and that a closed or made-up handle is refused.
//
// Input format, read front to back (missing bytes read as zero): a sequence
// of operations, each one byte (low nibble: the call, high nibble modulo 3:
// session slot 0 or 1, or 2 for the zero handle) followed by its arguments.
// Counts and floats are one byte each, an index into a table of values that
// matter (zero, one, 65535, not-a-number, infinities, denormals, huge), or
// the byte 0xFF followed by the raw little-endian value.
#include "fuzz_input.h"
#include "tavrel.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#if defined(TAVREL_FUZZ_SRM)
constexpr bool kSourceReconstruction = true;
#else
constexpr bool kSourceReconstruction = false;
#endif
// Grids up to which a near field is loaded (so that maps compute): small,
// since every reconstruction iteration costs a few FFTs of twice the grid.
constexpr std::size_t kMaxFieldSamples = 64;

namespace {

constexpr int kMaxOperations = 24;
// Directions up to which the map outputs are allocated in full, and the
// work (directions or points times samples) up to which a call that must
// compute is made at all.
constexpr std::size_t kMaxOutputDirections = 1u << 14;
constexpr std::size_t kMaxWork = 1u << 18;
// Work maps of more directions than this cannot be allocated (16 bytes per
// direction against the 1 GiB cap), so the call must refuse them.
constexpr std::size_t kUnallocatableDirections = (1u << 26) + 1;
using fuzzinput::kSentinel;

[[noreturn]] void fail(const char *what, int status) {
  std::fprintf(stderr, "harness check failed: %s (status %d)\n", what, status);
  std::abort();
}

// The values of this harness's counts and floats.
class Reader : public fuzzinput::Reader {
public:
  using fuzzinput::Reader::Reader;
  std::uint16_t count() {
    static const std::uint16_t table[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 33, 65535};
    return pick(table);
  }
  float real() {
    static const float table[] = {0.0f,
                                  -0.0f,
                                  1.0f,
                                  -1.0f,
                                  0.5f,
                                  5.0f,
                                  10.0f,
                                  15.0f,
                                  40.0f,
                                  100.0f,
                                  1e9f,
                                  1e10f,
                                  -1e10f,
                                  3e10f,
                                  3.14159265f,
                                  3.1415925f,
                                  std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  std::numeric_limits<float>::denorm_min(),
                                  std::numeric_limits<float>::min(),
                                  std::numeric_limits<float>::max(),
                                  -std::numeric_limits<float>::max(),
                                  1e30f,
                                  1e-30f,
                                  -1.5f,
                                  30.0f};
    return pick(table);
  }
};

// What the harness knows about one session, enough to tell which calls the
// library must refuse.
struct Slot {
  SessionHandle handle = 0;
  std::uint16_t countX = 0, countY = 0;
  float stepX = 0, stepY = 0, scanDistance = 0, frequency = 0;
  bool cellArrays = false;     // the last tavrelSetSessionInfo allocated all
  bool fieldFits = false;      // a near field is loaded for the current counts
  bool sourcesValid = false;   // a full map has stored sources since then
  bool sourcesUnknown = false; // a map failed after an allocation failure
  std::size_t samples() const { return std::size_t{countX} * countY; }
};

// A caller-owned output of exactly the given length (zero included, so that
// the sanitizer reports any access), filled with a sentinel byte.
template <class T> class Buffer {
public:
  explicit Buffer(std::size_t size) : data_(new T[size]), size_(size) {
    std::memset(data_, kSentinel, size * sizeof(T));
  }
  Buffer(const Buffer &) = delete;
  Buffer &operator=(const Buffer &) = delete;
  ~Buffer() { delete[] data_; }
  T *data() { return data_; }
  T &operator[](std::size_t i) { return data_[i]; }
  std::size_t size() const { return size_; }
  bool sameBytes(const Buffer &other) const {
    return size_ == other.size_ && std::memcmp(data_, other.data_, size_ * sizeof(T)) == 0;
  }
  bool untouched() const {
    const auto *b = reinterpret_cast<const unsigned char *>(data_);
    for (std::size_t i = 0; i < size_ * sizeof(T); ++i)
      if (b[i] != kSentinel)
        return false;
    return true;
  }

private:
  T *data_;
  std::size_t size_;
};

// The eleven outputs of a map, with one of them left out (null) on request.
struct MapOutputs {
  MapOutputs(std::size_t mapElements, std::uint16_t thetaCount, std::uint16_t phiCount)
      : maps{Buffer<float>(mapElements), Buffer<float>(mapElements), Buffer<float>(mapElements),
             Buffer<float>(mapElements), Buffer<float>(mapElements), Buffer<float>(mapElements),
             Buffer<float>(mapElements)},
        sense(mapElements), theta(thetaCount), phi(phiCount), power(1) {}

  int compute(SessionHandle handle, std::uint16_t thetaCount, std::uint16_t phiCount,
              int nullOutput) {
    float *f[10] = {maps[0].data(), maps[1].data(), maps[2].data(), maps[3].data(), maps[4].data(),
                    maps[5].data(), maps[6].data(), theta.data(),   phi.data(),     power.data()};
    std::uint8_t *senseOutput = sense.data();
    if (nullOutput == 10)
      senseOutput = nullptr;
    else if (nullOutput >= 0)
      f[nullOutput] = nullptr;
    return tavrelGetFarField(handle, thetaCount, phiCount, f[0], f[1], f[2], f[3], f[4], f[5], f[6],
                             senseOutput, f[7], f[8], f[9]);
  }
  bool untouched() const {
    for (const Buffer<float> &m : maps)
      if (!m.untouched())
        return false;
    return sense.untouched() && theta.untouched() && phi.untouched() && power.untouched();
  }
  bool sameBytes(const MapOutputs &o) const {
    for (int k = 0; k < 7; ++k)
      if (!maps[k].sameBytes(o.maps[k]))
        return false;
    return sense.sameBytes(o.sense) && theta.sameBytes(o.theta) && phi.sameBytes(o.phi) &&
           power.sameBytes(o.power);
  }

  Buffer<float> maps[7];
  Buffer<std::uint8_t> sense;
  Buffer<float> theta, phi, power;
};

// The nine outputs of a cut.
struct CutOutputs {
  explicit CutOutputs(std::uint16_t pointCount)
      : arrays{Buffer<float>(pointCount), Buffer<float>(pointCount), Buffer<float>(pointCount),
               Buffer<float>(pointCount), Buffer<float>(pointCount), Buffer<float>(pointCount),
               Buffer<float>(pointCount), Buffer<float>(pointCount)},
        sense(pointCount) {}

  int compute(SessionHandle handle, std::uint16_t pointCount, float phi, float inputPower,
              int nullOutput) {
    float *f[8];
    for (int k = 0; k < 8; ++k)
      f[k] = arrays[k].data();
    std::uint8_t *senseOutput = sense.data();
    if (nullOutput == 8)
      senseOutput = nullptr;
    else if (nullOutput >= 0)
      f[nullOutput] = nullptr;
    return tavrelGetFarFieldLinearPolarizationBiSection(handle, pointCount, phi, inputPower, f[0],
                                                        f[1], f[2], f[3], f[4], f[5], f[6],
                                                        senseOutput, f[7]);
  }
  bool untouched() const {
    for (const Buffer<float> &a : arrays)
      if (!a.untouched())
        return false;
    return sense.untouched();
  }
  bool sameBytes(const CutOutputs &o) const {
    for (int k = 0; k < 8; ++k)
      if (!arrays[k].sameBytes(o.arrays[k]))
        return false;
    return sense.sameBytes(o.sense);
  }

  Buffer<float> arrays[8];
  Buffer<std::uint8_t> sense;
};

// Where a call's result is known: -1, 0, or either (-2).
constexpr int kEither = -2;

void expectStatus(const char *call, int status, int expected) {
  if (expected != kEither && status != expected)
    fail(call, status);
  if (status != 0 && status != -1)
    fail(call, status);
}

class Harness {
public:
  void run(Reader &in) {
    for (int op = 0; op < kMaxOperations && !in.empty(); ++op) {
      const std::uint8_t code = in.byte();
      const int slotIndex = (code >> 4) % 3;
      Slot *slot = slotIndex < 2 ? &slots_[slotIndex] : nullptr;
      switch (code & 0x0F) {
      case 0:
        open(slot);
        break;
      case 1:
        close(slot);
        break;
      case 2:
      case 3:
        setSessionInfo(slot, in);
        break;
      case 4:
      case 5:
        setNearField(slot, in);
        break;
      case 6:
      case 7:
      case 8:
        map(slot, in);
        break;
      case 9:
      case 10:
        cut(slot, in);
        break;
      case 11:
        parameters(in);
        break;
      case 12:
        deadHandle(in);
        break;
      default:
        break;
      }
    }
    for (Slot &slot : slots_)
      if (slot.handle != 0)
        close(&slot);
  }

private:
  static SessionHandle handleOf(const Slot *slot) { return slot == nullptr ? 0 : slot->handle; }

  void open(Slot *slot) {
    if (slot == nullptr) {
      expectStatus("tavrelOpen(null)", tavrelOpen(nullptr), -1);
      return;
    }
    if (slot->handle != 0)
      close(slot); // reopen: a closed session must not haunt the new one
    SessionHandle handle = 1;
    expectStatus("tavrelOpen", tavrelOpen(&handle), 0);
    *slot = Slot();
    slot->handle = handle;
  }

  void close(Slot *slot) {
    const SessionHandle handle = handleOf(slot);
    expectStatus("tavrelClose", tavrelClose(handle), handle == 0 ? -1 : 0);
    if (handle != 0)
      closed_ = handle;
    if (slot != nullptr)
      *slot = Slot();
  }

  // A call on the last closed handle, or on a made-up one: -1, nothing
  // written (AddressSanitizer reports any use of the freed session).
  void deadHandle(Reader &in) {
    const std::uint8_t which = in.byte();
    const SessionHandle handle = (which & 1) || closed_ == 0 ? SessionHandle{12345} : closed_;
    float values[4] = {1.0f, 0.0f, 1.0f, 0.0f};
    int status = 0;
    switch ((which >> 1) % 4) {
    case 0:
      status = tavrelClose(handle);
      break;
    case 1:
      status = tavrelSetSessionInfo(handle, 2, 2, 5.0f, 5.0f, 40.0f);
      break;
    case 2:
      status = tavrelSetNearField(handle, values, values, values, values, 1e10f);
      break;
    default: {
      MapOutputs outputs(4, 2, 2);
      status = outputs.compute(handle, 2, 2, -1);
      if (!outputs.untouched())
        fail("a map on a dead handle wrote an output", status);
    }
    }
    expectStatus("a dead handle", status, -1);
  }

  void setSessionInfo(Slot *slot, Reader &in) {
    const std::uint16_t countX = in.count(), countY = in.count();
    const float stepX = in.real(), stepY = in.real(), scanDistance = in.real();
    const SessionHandle handle = handleOf(slot);
    const int status = tavrelSetSessionInfo(handle, countX, countY, stepX, stepY, scanDistance);
    // Large grids may fail to allocate; small ones must not.
    const bool small = std::size_t{countX} * countY <= kMaxOutputDirections;
    expectStatus("tavrelSetSessionInfo", status, handle == 0 ? -1 : (small ? 0 : kEither));
    if (handle == 0)
      return;
    if (countX != slot->countX || countY != slot->countY)
      slot->fieldFits = false;
    slot->countX = countX;
    slot->countY = countY;
    slot->stepX = stepX;
    slot->stepY = stepY;
    slot->scanDistance = scanDistance;
    slot->cellArrays = status == 0;
    slot->sourcesValid = false;
    slot->sourcesUnknown = false;
  }

  void setNearField(Slot *slot, Reader &in) {
    const std::uint8_t mode = in.byte();
    const float frequency = in.real();
    const float value = in.real();
    const SessionHandle handle = handleOf(slot);
    const std::size_t n = slot == nullptr ? 0 : slot->samples();
    // The caller's arrays must hold N floats; larger grids cannot be fed.
    if (n > kMaxFieldSamples)
      return;
    // One element at least, so that an empty grid still passes real arrays.
    std::vector<float> arrays[4];
    for (std::vector<float> &a : arrays)
      a.assign(n == 0 ? 1 : n, 0.0f);
    for (std::size_t s = 0; s < n; ++s) {
      const std::size_t ix = slot->countX == 0 ? 0 : s % slot->countX;
      switch (mode % 4) {
      case 0: // a smooth field with a phase ramp, scaled
        arrays[0][s] = value;
        arrays[1][s] = 0.3f * static_cast<float>(ix);
        arrays[2][s] = 0.2f * value;
        arrays[3][s] = 0.7f - 0.1f * static_cast<float>(s);
        break;
      case 1: // everything one value
        for (std::vector<float> &a : arrays)
          a[s] = value;
        break;
      case 2: // raw values from the input
        for (std::vector<float> &a : arrays)
          a[s] = in.raw<float>();
        break;
      default: // a unit field with one odd sample
        arrays[0][s] = 1.0f;
        arrays[2][s] = 0.5f;
        break;
      }
    }
    if (mode % 4 == 3 && n > 0)
      arrays[(mode >> 2) % 4][(mode >> 4) % n] = value;
    // Some calls leave one array out.
    const float *pointers[4] = {arrays[0].data(), arrays[1].data(), arrays[2].data(),
                                arrays[3].data()};
    const bool withNull = (mode & 0xC0) == 0xC0;
    if (withNull)
      pointers[(mode >> 2) % 4] = nullptr;
    const int status =
        tavrelSetNearField(handle, pointers[0], pointers[1], pointers[2], pointers[3], frequency);
    const bool refused = handle == 0 || withNull || n == 0;
    expectStatus("tavrelSetNearField", status, refused ? -1 : 0);
    if (refused)
      return;
    slot->frequency = frequency;
    slot->fieldFits = true;
  }

  // The map must be refused: the session or an argument is unusable.
  static bool mapRefused(const Slot *slot, std::uint16_t thetaCount, std::uint16_t phiCount) {
    if (slot == nullptr || slot->handle == 0)
      return true;
    const Slot &s = *slot;
    if (s.countX < 2 || s.countY < 2 || s.stepX == 0.0f || s.stepY == 0.0f || !s.fieldFits ||
        s.frequency == 0.0f)
      return true;
    if (kSourceReconstruction)
      return !s.cellArrays || s.scanDistance == 0.0f;
    return thetaCount < 2 || phiCount < 2;
  }

  void map(Slot *slot, Reader &in) {
    const std::uint16_t thetaCount = in.count(), phiCount = in.count();
    const std::uint8_t flags = in.byte();
    const std::size_t directions = std::size_t{thetaCount} * phiCount;
    const bool refused = mapRefused(slot, thetaCount, phiCount);
    const bool fullOutputs = directions <= kMaxOutputDirections;
    const std::size_t samples = slot == nullptr ? 0 : slot->samples();
    if (!refused && directions < kUnallocatableDirections &&
        (!fullOutputs || directions * samples > kMaxWork))
      return; // would compute for too long
    // A call that has to fail gets empty map outputs: the sanitizer reports
    // any write to them.
    const std::size_t mapElements = fullOutputs ? directions : 0;
    const int nullOutput = (flags & 0xF0) == 0xF0 ? flags % 11 : -1;
    const bool withNull = nullOutput >= 0;
    MapOutputs outputs(mapElements, thetaCount, phiCount);
    const int status = outputs.compute(handleOf(slot), thetaCount, phiCount, nullOutput);
    int expected = kEither;
    if (refused || !fullOutputs || (withNull && directions > 0))
      expected = -1;
    else if (!withNull)
      expected = 0;
    expectStatus("tavrelGetFarField", status, expected);
    if (status != 0) {
      if (!outputs.untouched())
        fail("tavrelGetFarField wrote an output and failed", status);
    } else {
      for (std::size_t d = 0; d < outputs.sense.size(); ++d)
        if (outputs.sense[d] != 0 && outputs.sense[d] != 1 && outputs.sense[d] != kSentinel)
          fail("rotationSense is neither 0 nor 1", status);
      if (flags & 1) {
        // The same call on the same session gives the same bits.
        MapOutputs again(mapElements, thetaCount, phiCount);
        const int repeated = again.compute(handleOf(slot), thetaCount, phiCount, nullOutput);
        if (repeated != 0 || !again.sameBytes(outputs))
          fail("a repeated map differs", repeated);
      }
    }
    if (kSourceReconstruction && slot != nullptr && !refused) {
      // A failure after the reconstruction leaves its sources valid.
      slot->sourcesValid = status == 0;
      slot->sourcesUnknown = status != 0;
    }
  }

  void cut(Slot *slot, Reader &in) {
    const std::uint16_t pointCount = in.count();
    const float phi = in.real(), inputPower = in.real();
    const std::uint8_t flags = in.byte();
    const std::size_t samples = slot == nullptr ? 0 : slot->samples();
    bool refused = slot == nullptr || slot->handle == 0;
    bool known = true;
    if (!refused && kSourceReconstruction) {
      refused = !slot->sourcesValid && !slot->sourcesUnknown;
      known = !slot->sourcesUnknown;
      const bool phiOutside = static_cast<double>(phi) > 3.14159265358979 || phi < 0.0f;
      refused = refused || phiOutside;
      known = known || phiOutside;
    } else if (!refused) {
      refused = !slot->fieldFits || slot->countX < 2 || slot->countY < 2;
    }
    if (!(refused && known) && std::size_t{pointCount} * samples > kMaxWork)
      return;
    const int nullOutput = (flags & 0xF0) == 0xF0 ? flags % 9 : -1;
    const bool withNull = nullOutput >= 0;
    CutOutputs outputs(pointCount);
    const SessionHandle handle = handleOf(slot);
    const int status = outputs.compute(handle, pointCount, phi, inputPower, nullOutput);
    int expected = kEither;
    if (refused && known)
      expected = -1;
    else if (withNull)
      expected = pointCount > 0 ? -1 : kEither;
    else if (known)
      expected = 0;
    expectStatus("tavrelGetFarFieldLinearPolarizationBiSection", status, expected);
    if (status != 0 && !outputs.untouched())
      fail("the cut wrote an output and failed", status);
    if (status == 0 && (flags & 1)) {
      CutOutputs again(pointCount);
      const int repeated = again.compute(handle, pointCount, phi, inputPower, nullOutput);
      if (repeated != 0 || !again.sameBytes(outputs))
        fail("a repeated cut differs", repeated);
    }
  }

  void parameters(Reader &in) {
    const std::uint16_t thetaCount = in.count(), phiCount = in.count();
    const float inputPower = in.real(), reflection = in.real(), radiatedPower = in.real(),
                level = in.real();
    const std::size_t directions = std::size_t{thetaCount} * phiCount;
    if (directions > kMaxOutputDirections)
      return; // the caller's map could not be passed
    Buffer<float> directivity(directions);
    for (std::size_t d = 0; d < directions; ++d)
      directivity[d] = d % 3 == 1 ? level : -0.01f * static_cast<float>(d);
    float figures[5];
    const int status = tavrelGetFarFieldParameters(
        0, thetaCount, phiCount, inputPower, reflection, radiatedPower, directivity.data(),
        &figures[0], &figures[1], &figures[2], &figures[3], &figures[4]);
    expectStatus("tavrelGetFarFieldParameters", status, 0);
  }

  Slot slots_[2];
  SessionHandle closed_ = 0; // the last handle closed, never to be used again
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Reader in(data, size);
  Harness harness;
  harness.run(in);
  return 0;
}
