// libFuzzer harness of the field library: any sequence of calls on one
// transform, with arguments from tables of values that matter or raw bits.
// Besides what the sanitizers report (crashes, reads past arrays, undefined
// behaviour, leaks), it checks that every status is a documented one, that
// a failed call writes none of its outputs, that no result comes from a
// transform that has not been executed since its last change, that an
// execution's power is a finite number, that a destroyed or made-up handle
// is refused, and that a repeated result call gives the same bits.
//
// Input format, read front to back (missing bytes read as zero): operations
// of one byte (the call, modulo the number of calls) followed by their
// arguments. Counts and reals are one byte each, an index into a table, or
// 0xFF followed by the raw little-endian int64 or double.
#include "fuzz_input.h"
#include "tavrel_field.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr int kMaxOperations = 24;
// Samples up to which a near field is loaded, and directions or samples up
// to which a result is asked for: every reconstruction iteration costs FFTs
// of twice the grid.
constexpr std::int64_t kMaxFieldSamples = 64;
constexpr std::int64_t kMaxDirections = 1 << 12;
constexpr std::int64_t kMaxProbeElements = 8;
using fuzzinput::kSentinel;

[[noreturn]] void fail(const char *what, int status) {
  std::fprintf(stderr, "harness check failed: %s (status %d: %s)\n", what, status,
               tavrelFieldStatusMessage(status));
  std::abort();
}

void expectKnown(const char *call, int status) {
  if (status > 0 || status < TAVREL_FIELD_ERROR_NOT_FINITE)
    fail(call, status);
  if (std::strcmp(tavrelFieldStatusMessage(status), "unknown status") == 0)
    fail(call, status);
}

// The values of this harness's counts and reals.
class Reader : public fuzzinput::Reader {
public:
  using fuzzinput::Reader::Reader;
  std::int64_t count() {
    static const std::int64_t table[] = {
        0,         1,        2, 3, 4, 5, 6, 7, 8, 9, 16, 33, -1, INT64_C(1) << 31, INT64_C(1) << 40,
        INT64_MAX, INT64_MIN};
    return pick(table);
  }
  double real() {
    static const double table[] = {0.0,
                                   -0.0,
                                   1.0,
                                   -1.0,
                                   0.5,
                                   0.005,
                                   0.01,
                                   0.015,
                                   0.05,
                                   0.1,
                                   1e9,
                                   1e10,
                                   3e10,
                                   1.5707963267948966,
                                   -1.5707963267948966,
                                   1.5707963267948968,
                                   3.141592653589793,
                                   std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::denorm_min(),
                                   std::numeric_limits<double>::max(),
                                   -std::numeric_limits<double>::max(),
                                   1e300,
                                   1e-300,
                                   -0.3,
                                   0.2,
                                   2.0};
    return pick(table);
  }
};

// A caller-owned array of doubles of exactly the given length, filled with a
// sentinel byte.
class Buffer {
public:
  explicit Buffer(std::size_t size) : data_(size) {
    if (size > 0)
      std::memset(data_.data(), kSentinel, size * sizeof(double));
  }
  double *data() { return data_.empty() ? nullptr : data_.data(); }
  bool untouched() const {
    const auto *b = reinterpret_cast<const unsigned char *>(data_.data());
    for (std::size_t i = 0; i < data_.size() * sizeof(double); ++i)
      if (b[i] != kSentinel)
        return false;
    return true;
  }
  bool same(const Buffer &o) const {
    return data_.size() == o.data_.size() &&
           (data_.empty() ||
            std::memcmp(data_.data(), o.data_.data(), data_.size() * sizeof(double)) == 0);
  }

private:
  std::vector<double> data_;
};

class Harness {
public:
  ~Harness() { tavrelFieldDestroy(t_); }

  void run(Reader &in) {
    for (int n = 0; n < kMaxOperations && !in.empty(); ++n) {
      switch (in.byte() % 14) {
      case 0:
        create(in);
        break;
      case 1:
        option(in);
        break;
      case 2:
        grid(in);
        break;
      case 3:
        nearField(in);
        break;
      case 4:
        execute();
        break;
      case 5:
        farField(in);
        break;
      case 6:
        propagate(in);
        break;
      case 7:
        reconstruction(in);
        break;
      case 8:
        normalisation(in);
        break;
      case 9:
        destroy();
        break;
      case 10:
        probe(in);
        break;
      case 11:
        region(in);
        break;
      case 12:
        noise();
        break;
      case 13:
        deadHandle(in);
        break;
      }
    }
  }

private:
  void create(Reader &in) {
    const std::int32_t method = in.byte() % 3;
    tavrelFieldDestroy(t_);
    t_ = nullptr;
    const int status = tavrelFieldCreate(method, &t_);
    expectKnown("tavrelFieldCreate", status);
    if ((status == 0) != (method < 2 || status == TAVREL_FIELD_ERROR_ALLOCATION))
      fail("create", status);
    if (status != 0 && t_ != nullptr)
      fail("a failed create left a transform", status);
    method_ = method;
    countX_ = countY_ = 0;
    executed_ = false;
  }
  void destroy() {
    expectKnown("tavrelFieldDestroy", tavrelFieldDestroy(t_));
    if (t_ != nullptr)
      dead_ = t_;
    t_ = nullptr;
    executed_ = false;
  }
  // A call on the last destroyed handle, or on a made-up one: refused with
  // HANDLE, nothing written (AddressSanitizer reports any use of the freed
  // record).
  void deadHandle(Reader &in) {
    const std::uint8_t which = in.byte();
    tavrelFieldTransform handle =
        (which & 1) || dead_ == nullptr
            ? reinterpret_cast<tavrelFieldTransform>(static_cast<std::uintptr_t>(12345))
            : dead_;
    Buffer e(2), f(2);
    double theta = 0.1, phi = 0.2;
    int status = 0;
    switch ((which >> 1) % 5) {
    case 0:
      status = tavrelFieldDestroy(handle);
      break;
    case 1:
      status = tavrelFieldSetGrid(handle, 4, 3, 0, 0, 0.01, 0.01, 0.05);
      break;
    case 2:
      status = tavrelFieldExecute(handle);
      break;
    case 3:
      status = tavrelFieldFarField(handle, 1, &theta, &phi, e.data(), f.data());
      break;
    default:
      status = tavrelFieldRadiatedPower(handle, e.data());
      break;
    }
    if (status != TAVREL_FIELD_ERROR_HANDLE || !e.untouched() || !f.untouched())
      fail("a dead handle was used", status);
  }
  void option(Reader &in) {
    const std::int32_t option = in.byte() % 10;
    const double value = in.real();
    const int status = tavrelFieldSetOption(t_, option, value);
    expectKnown("tavrelFieldSetOption", status);
    double read = 0.0;
    const int readStatus = tavrelFieldGetOption(t_, option, &read);
    expectKnown("tavrelFieldGetOption", readStatus);
    if (status == 0 && (readStatus != 0 || read != value))
      fail("an option set does not read back", readStatus);
    // A solver option of a reconstruction may discard the results.
    syncExecuted();
  }
  // Probes of up to kMaxProbeElements elements per channel, every value from
  // the input; a negative count with a small array.
  void probe(Reader &in) {
    const std::int64_t countX = in.count(), countY = in.count();
    if (countX > kMaxProbeElements || countY > kMaxProbeElements)
      return;
    const std::uint8_t mode = in.byte();
    auto values = [&in](std::int64_t count) {
      std::vector<double> v(TAVREL_FIELD_PROBE_ELEMENT_DOUBLES * (count > 0 ? count : 1));
      for (double &value : v)
        value = in.real();
      return v;
    };
    std::vector<double> x = values(countX), y = values(countY);
    const int status = tavrelFieldSetProbe(t_, countX, (mode & 1) ? nullptr : x.data(), countY,
                                           (mode & 2) ? nullptr : y.data());
    expectKnown("tavrelFieldSetProbe", status);
    if (status == 0) {
      if (countX < 0 || countY < 0 || (countX == 0 && countY > 0))
        fail("an unusable probe was accepted", status);
      executed_ = false;
    }
    syncExecuted();
  }
  // A source region from the input's reals: NaN, infinite and reversed
  // edges among them.
  void region(Reader &in) {
    const double xMin = in.real(), xMax = in.real(), yMin = in.real(), yMax = in.real();
    const int status = tavrelFieldSetSourceRegion(t_, xMin, xMax, yMin, yMax);
    expectKnown("tavrelFieldSetSourceRegion", status);
    if (status == 0) {
      if (std::isnan(xMin) || std::isnan(xMax) || std::isnan(yMin) || std::isnan(yMax) ||
          xMin > xMax || yMin > yMax)
        fail("an unusable source region was accepted", status);
      executed_ = false;
    }
    syncExecuted();
  }
  void noise() {
    double rms = -1.0;
    std::int64_t bins = -1;
    const int status = tavrelFieldEstimateNoise(t_, &rms, &bins);
    expectKnown("tavrelFieldEstimateNoise", status);
    if (status == 0 && !(std::isfinite(rms) && rms >= 0.0 && bins > 0))
      fail("a noise estimate out of range", status);
    syncExecuted();
  }
  void grid(Reader &in) {
    const std::int64_t countX = in.count(), countY = in.count();
    const double originX = in.real(), originY = in.real(), stepX = in.real(), stepY = in.real(),
                 distance = in.real();
    const int status =
        tavrelFieldSetGrid(t_, countX, countY, originX, originY, stepX, stepY, distance);
    expectKnown("tavrelFieldSetGrid", status);
    if (status == 0) {
      if (countX < 2 || countY < 2 || !(stepX > 0) || !(stepY > 0) || !std::isfinite(originX) ||
          !std::isfinite(originY) || !(distance >= 0) || !std::isfinite(distance))
        fail("an unusable grid was accepted", status);
      countX_ = countX;
      countY_ = countY;
      executed_ = false;
    }
    syncExecuted();
  }
  void nearField(Reader &in) {
    const double frequency = in.real();
    const std::uint8_t mode = in.byte();
    const double odd = in.real();
    if (countX_ == 0 || countX_ * countY_ > kMaxFieldSamples) {
      // Without a grid the call must refuse before it reads.
      if (countX_ == 0) {
        double one[2] = {1.0, 0.0};
        const int status = tavrelFieldSetNearField(t_, frequency, one, one);
        expectKnown("tavrelFieldSetNearField", status);
        if (status == 0)
          fail("a near field without a grid was accepted", status);
      }
      return;
    }
    const std::size_t n = static_cast<std::size_t>(countX_ * countY_);
    std::vector<double> ex(2 * n), ey(2 * n);
    for (std::size_t j = 0; j < 2 * n; ++j) {
      ex[j] = std::cos(0.7 * j + mode);
      ey[j] = (mode & 1) ? 0.0 : std::sin(0.3 * j);
    }
    if (mode & 2)
      ex[(mode >> 2) % (2 * n)] = odd;
    const int status =
        tavrelFieldSetNearField(t_, frequency, (mode & 8) ? nullptr : ex.data(), ey.data());
    expectKnown("tavrelFieldSetNearField", status);
    if (status == 0)
      executed_ = false;
    syncExecuted();
  }
  void execute() {
    const int status = tavrelFieldExecute(t_);
    expectKnown("tavrelFieldExecute", status);
    executed_ = status == 0;
    syncExecuted();
    if ((status == 0) != executed_)
      fail("execute and the results disagree", status);
    if (status == 0) {
      // Success means a result: a power that is a number, not below zero.
      double watts = -1.0;
      if (tavrelFieldRadiatedPower(t_, &watts) != 0 || !(watts >= 0.0) || !std::isfinite(watts))
        fail("an executed transform has no power", 0);
    }
  }
  // Any of the four far-field calls; a refused call writes nothing, and a
  // repeated one gives the same bits.
  void farField(Reader &in) {
    const int kind = in.byte() % 4;
    const std::int64_t a = in.count(), b = kind == 0 ? 1 : in.count();
    const double s1 = in.real(), d1 = in.real(), s2 = in.real(), d2 = in.real();
    // A negative count, or outputs larger than the address space, must be
    // refused (nothing is read or written); other large requests are not
    // made.
    unsigned long long bytes = 0;
    const bool impossible = a < 0 || b < 0 ||
                            __builtin_mul_overflow(static_cast<unsigned long long>(a),
                                                   static_cast<unsigned long long>(b), &bytes) ||
                            __builtin_mul_overflow(bytes, 16ull, &bytes);
    if (impossible) {
      Buffer e(2), f(2);
      const int status = call(kind, a, b, s1, d1, s2, d2, nullptr, nullptr, e, f);
      expectKnown("far field", status);
      if (status == 0 || !(e.untouched() && f.untouched()))
        fail("an impossible direction count was accepted", status);
      return;
    }
    if (a > 0 && b > kMaxDirections / a)
      return;
    const std::size_t n = static_cast<std::size_t>(a * b);
    std::vector<double> theta(n), phi(n);
    for (std::size_t i = 0; i < n; ++i) {
      theta[i] = s1 + static_cast<double>(i) * d1;
      phi[i] = s2 + static_cast<double>(i) * d2;
    }
    Buffer e(2 * n), f(2 * n);
    const int status = call(kind, a, b, s1, d1, s2, d2, theta.data(), phi.data(), e, f);
    expectKnown("far field", status);
    if (status != 0 && !(e.untouched() && f.untouched()))
      fail("a refused far field wrote an output", status);
    if (status == 0 && n > 0 && !executed_)
      fail("a far field without execution", status);
    if (status == 0) {
      Buffer e2(2 * n), f2(2 * n);
      if (call(kind, a, b, s1, d1, s2, d2, theta.data(), phi.data(), e2, f2) != 0 || !e.same(e2) ||
          !f.same(f2))
        fail("a repeated far field differs", status);
    }
  }
  int call(int kind, std::int64_t a, std::int64_t b, double s1, double d1, double s2, double d2,
           const double *theta, const double *phi, Buffer &e, Buffer &f) {
    switch (kind) {
    case 0:
      return tavrelFieldFarField(t_, a, theta, phi, e.data(), f.data());
    case 1:
      return tavrelFieldFarFieldThetaPhi(t_, a, s1, d1, b, s2, d2, e.data(), f.data());
    case 2:
      return tavrelFieldFarFieldUV(t_, a, s1, d1, b, s2, d2, e.data(), f.data());
    default:
      return tavrelFieldFarFieldAzEl(t_, a, s1, d1, b, s2, d2, e.data(), f.data());
    }
  }
  void propagate(Reader &in) {
    const double z = in.real(), limit = in.real();
    const bool withZ = in.byte() & 1;
    if (countX_ * countY_ > kMaxFieldSamples)
      return;
    const std::size_t n = static_cast<std::size_t>(countX_ * countY_);
    Buffer ex(2 * n), ey(2 * n), ez(2 * n);
    const int status =
        tavrelFieldPropagate(t_, z, limit, ex.data(), ey.data(), withZ ? ez.data() : nullptr);
    expectKnown("tavrelFieldPropagate", status);
    if (status != 0 && !(ex.untouched() && ey.untouched() && ez.untouched()))
      fail("a refused propagation wrote an output", status);
    if (status == 0 && (!executed_ || z < 0 || !(limit > 0)))
      fail("a propagation that must be refused ran", status);
  }
  void reconstruction(Reader &in) {
    const std::int64_t capacity = in.count();
    std::int64_t cellsX = -1, cellsY = -1;
    double cellStepX = 0.0, cellStepY = 0.0;
    const int gridStatus = tavrelFieldSourceGrid(t_, &cellsX, &cellsY, &cellStepX, &cellStepY);
    expectKnown("tavrelFieldSourceGrid", gridStatus);
    if (gridStatus == 0 && (method_ != 1 || !executed_))
      fail("a source grid without a reconstruction", gridStatus);
    if (gridStatus == 0 &&
        (cellsX < countX_ || cellsY < countY_ || !(cellStepX > 0) || !(cellStepY > 0)))
      fail("a source grid coarser than the scan", gridStatus);
    // The scan's count when refused (the sources are then refused too).
    if (gridStatus != 0)
      cellsX = countX_, cellsY = countY_;
    const std::size_t n =
        cellsX * cellsY <= 16 * kMaxFieldSamples ? static_cast<std::size_t>(cellsX * cellsY) : 0;
    Buffer sx(2 * n), sy(2 * n);
    if (n > 0) {
      const int status = tavrelFieldSources(t_, sx.data(), sy.data());
      expectKnown("tavrelFieldSources", status);
      if (status == 0 && (method_ != 1 || !executed_))
        fail("sources without a reconstruction", status);
      if (status != 0 && !(sx.untouched() && sy.untouched()))
        fail("refused sources were written", status);
    }
    std::int64_t iterations = -1;
    const int status = tavrelFieldIterationCount(t_, &iterations);
    expectKnown("tavrelFieldIterationCount", status);
    if (status == 0 && iterations < 0)
      fail("a negative iteration count", status);
    std::int32_t reason = -1;
    const int reasonStatus = tavrelFieldStopReason(t_, &reason);
    expectKnown("tavrelFieldStopReason", reasonStatus);
    if ((reasonStatus == 0) != (status == 0))
      fail("a stop reason without an iteration count, or the reverse", reasonStatus);
    if (reasonStatus == 0 &&
        (reason < TAVREL_FIELD_STOP_RESIDUAL_TARGET || reason > TAVREL_FIELD_STOP_NO_LONGER_FALLS))
      fail("an undocumented stop reason", reason);
    if (capacity >= 0 && capacity <= 1 << 16) {
      Buffer r(static_cast<std::size_t>(capacity));
      const int rs = tavrelFieldResiduals(t_, capacity, r.data());
      expectKnown("tavrelFieldResiduals", rs);
    }
  }
  void normalisation(Reader &in) {
    const std::int32_t rule = in.byte() % 3;
    const std::int64_t thetaCount = in.count(), phiCount = in.count();
    const double watts = in.real(), start = in.real(), step = in.real();
    if (thetaCount < 0 || phiCount < 0 || thetaCount > 64 || phiCount > 64)
      return;
    const std::size_t n = static_cast<std::size_t>(thetaCount * phiCount);
    std::vector<double> e(2 * n + 2, 0.25), f(2 * n + 2, -0.5);
    double power = -1.0;
    int status = tavrelFieldSectorPower(rule, thetaCount, start, step, phiCount, step, e.data(),
                                        f.data(), &power);
    expectKnown("tavrelFieldSectorPower", status);
    Buffer d(n), dt(n), dp(n);
    status = tavrelFieldDirectivity(watts, static_cast<std::int64_t>(n), e.data(), f.data(),
                                    d.data(), dt.data(), dp.data());
    expectKnown("tavrelFieldDirectivity", status);
    if (status != 0 && !(d.untouched() && dt.untouched() && dp.untouched()))
      fail("a refused directivity wrote an output", status);
  }
  // Whether the transform holds results, as its power call tells: only an
  // execution makes them, anything else may only discard them.
  void syncExecuted() {
    double watts = 0.0;
    const int status = tavrelFieldRadiatedPower(t_, &watts);
    expectKnown("tavrelFieldRadiatedPower", status);
    if (status == 0 && !executed_)
      fail("results without an execution", status);
    executed_ = status == 0;
  }

  tavrelFieldTransform t_ = nullptr;
  tavrelFieldTransform dead_ = nullptr; // destroyed; never to be used again
  std::int32_t method_ = 0;
  std::int64_t countX_ = 0, countY_ = 0;
  bool executed_ = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Reader in(data, size);
  Harness harness;
  harness.run(in);
  return 0;
}
