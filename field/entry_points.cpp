// The C entry points of tavrel_field.h: each checks its arguments, calls the
// driver and has the one exception boundary of the call.
#include "tavrel_field.h"

#include "common/allocation.h"
#include "field/directions.h"
#include "field/field_driver.h"
#include "common/handle_registry.h"
#include "field/field_transform.h"
#include "field/noise_estimate.h"
#include "field/normalisation.h"
#include "field/numeric_range.h"
#include "field/propagation.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace tavrel {
namespace field {
namespace {

// An exception must not leave a C entry point, so the body runs here and a throw becomes a status.
// bad_alloc has to be caught first, because the catch-all would otherwise report it as an internal
// error.
template <class Body> std::int32_t guarded(Body body) {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    return TAVREL_FIELD_ERROR_ALLOCATION;
  } catch (...) {
    return TAVREL_FIELD_ERROR_INTERNAL;
  }
}

bool isFinite(double value) { return std::isfinite(value); }

// The handle is an integer in a pointer's type. It is converted back to the token and looked up,
// and must not be dereferenced.
std::uint64_t tokenOf(tavrelFieldTransform handle) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
}

// A call that changes what an execution depends on leaves no results.
void discardResults(tavrelFieldTransformRecord &t) {
  // Clearing executed makes the result calls answer TAVREL_FIELD_ERROR_ORDER, so a caller cannot
  // read a field that belongs to earlier settings.
  t.executed = false;
  t.results = ExecutionResults();
}

// The count of a grid of directions, or false if it overflows.
bool directionCount(std::int64_t a, std::int64_t b, std::size_t *count) {
  // The built-in returns true on overflow, hence the negation. Both factors must already be known
  // to be non-negative: the cast would turn -1 into the largest size_t. As an example, 2^33 by
  // 2^33 does not fit in 64 bits and gives false.
  return !__builtin_mul_overflow(static_cast<std::size_t>(a), static_cast<std::size_t>(b), count);
}

// Checks common to the four far-field calls, then the computation.
std::int32_t farFieldCall(tavrelFieldTransformRecord *t, const DirectionSet &set,
                          std::int64_t slowCount, std::int64_t fastCount, double *eTheta,
                          double *ePhi) {
  // The callers have already answered an unknown handle with TAVREL_FIELD_ERROR_HANDLE, so a null
  // record here means that the handle itself was null.
  if (t == nullptr)
    return TAVREL_FIELD_ERROR_NULL_ARGUMENT;
  if (!t->executed)
    return TAVREL_FIELD_ERROR_ORDER;
  // Tested on the signed counts before directionCount casts them. A list arrives as its count by
  // 1, so the same product serves all four calls.
  if (slowCount < 0 || fastCount < 0)
    return TAVREL_FIELD_ERROR_COUNT;
  std::size_t count = 0;
  // Outputs beyond the address space cannot exist.
  if (!directionCount(slowCount, fastCount, &count) ||
      tavrel::arrayBytes(count, sizeof(Complex), 1) == SIZE_MAX)
    return TAVREL_FIELD_ERROR_ALLOCATION;
  // An empty request succeeds before the pointers are looked at, so its arrays may be null. It
  // also ends here before DirectionSet::at could divide by a fastCount of zero.
  if (count == 0)
    return TAVREL_FIELD_SUCCESS;
  if (eTheta == nullptr || ePhi == nullptr)
    return TAVREL_FIELD_ERROR_NULL_ARGUMENT;
  // Has to precede checkDirections, which reads both arrays of a list.
  if (set.kind == DirectionSet::Kind::List && (set.theta == nullptr || set.phi == nullptr))
    return TAVREL_FIELD_ERROR_NULL_ARGUMENT;
  const std::int32_t status = checkDirections(set);
  if (status != TAVREL_FIELD_SUCCESS)
    return status;
  // A named object, so that it lives until farField has returned; an unnamed temporary would be
  // gone before the computation started.
  const CallThreadLimit threads(t->options);
  return farField(*t, set, eTheta, ePhi);
}

// Copies count elements of the interface's layout (tavrel_field.h) into
// out; false if a value is not finite.
bool readProbeElements(const double *values, std::size_t count, ProbeElement *out) {
  // Elements are checked one at a time, so a bad value in a later element leaves the earlier ones
  // already written to out. The caller therefore reads into temporary arrays and drops them on
  // failure. With count 0 neither pointer is touched.
  for (std::size_t e = 0; e < count; ++e) {
    const double *v = values + TAVREL_FIELD_PROBE_ELEMENT_DOUBLES * e;
    for (int i = 0; i < TAVREL_FIELD_PROBE_ELEMENT_DOUBLES; ++i)
      if (!std::isfinite(v[i]))
        return false;
    ProbeElement &element = out[e];
    // An element is three position coordinates, then three complex electric and three complex
    // magnetic components, each as real and imaginary part. For axis 1 that is v[1], then v[5] and
    // v[6], then v[11] and v[12]; the last index read is v[14].
    for (int axis = 0; axis < 3; ++axis) {
      element.position[axis] = v[axis];
      element.electric[axis] = Complex(v[3 + 2 * axis], v[4 + 2 * axis]);
      element.magnetic[axis] = Complex(v[9 + 2 * axis], v[10 + 2 * axis]);
    }
  }
  return true;
}

} // namespace

// Null stands for a null handle as well as for one that names no record. The entry points tell the
// two apart by testing the handle again, which is why they need both checks.
tavrelFieldTransformRecord *recordOf(tavrelFieldTransform handle) {
  return static_cast<tavrelFieldTransformRecord *>(tavrel::findHandle(tokenOf(handle)));
}

} // namespace field
} // namespace tavrel

using namespace tavrel::field;
using tavrel::Complex;
using tavrel::WorkArray;

extern "C" {

TAVREL_FIELD_API int32_t tavrelFieldCreate(int32_t method, tavrelFieldTransform *transform) {
  return guarded([&]() -> std::int32_t {
    if (transform == nullptr)
      return TAVREL_FIELD_ERROR_NULL_ARGUMENT;
    *transform = nullptr;
    // *transform is null from here until the last step, so every failure below leaves the caller a
    // null handle, which tavrelFieldDestroy accepts.
    if (method != TAVREL_FIELD_PLANE_WAVE && method != TAVREL_FIELD_SOURCE_RECONSTRUCTION)
      return TAVREL_FIELD_ERROR_METHOD;
    void *block = tavrel::allocateBytes(sizeof(tavrelFieldTransformRecord));
    if (block == nullptr)
      return TAVREL_FIELD_ERROR_ALLOCATION;
    // Built in place in storage from allocateBytes, so the record must not be deleted: its
    // destructor is called by hand and the block goes back through releaseBytes, both below and in
    // tavrelFieldDestroy.
    tavrelFieldTransformRecord *t = new (block) tavrelFieldTransformRecord();
    t->method = method;
    const std::uint64_t token = tavrel::issueHandle(t);
    // Token 0 means that the record could not be registered. Nothing else refers to it then, so it
    // is taken apart here and the call reports an allocation failure.
    if (token == 0) {
      t->~tavrelFieldTransformRecord();
      tavrel::releaseBytes(t);
      return TAVREL_FIELD_ERROR_ALLOCATION;
    }
    // The handle is the token, not the record's address.
    *transform = reinterpret_cast<tavrelFieldTransform>(static_cast<std::uintptr_t>(token));
    return TAVREL_FIELD_SUCCESS;
  });
}

TAVREL_FIELD_API int32_t tavrelFieldDestroy(tavrelFieldTransform transform) {
  // Destroying null succeeds and does nothing, as free() does. A handle that is not null but names
  // no record is an error instead.
  if (transform == nullptr)
    return TAVREL_FIELD_SUCCESS;
  // Unregistered first: a second destroy, or any call on the handle from
  // now on, finds no record.
  tavrelFieldTransformRecord *t =
      static_cast<tavrelFieldTransformRecord *>(tavrel::retireHandle(tokenOf(transform)));
  if (t == nullptr)
    return TAVREL_FIELD_ERROR_HANDLE;
  // The destructor must run before the block is released, since it still works on the members
  // stored there.
  t->~tavrelFieldTransformRecord();
  tavrel::releaseBytes(t);
  return TAVREL_FIELD_SUCCESS;
}

TAVREL_FIELD_API int32_t tavrelFieldSetOption(tavrelFieldTransform handle, int32_t option,
                                              double value) {
  return guarded([&]() -> std::int32_t {
    // The handle is resolved afresh on each call. A handle that is not null but finds no record
    // gives TAVREL_FIELD_ERROR_HANDLE, while a null one is treated as a missing argument; the
    // other calls that take a handle make the same distinction.
    tavrelFieldTransformRecord *const t = recordOf(handle);
    if (handle != nullptr && t == nullptr)
      return TAVREL_FIELD_ERROR_HANDLE;
    if (t == nullptr)
      return TAVREL_FIELD_ERROR_NULL_ARGUMENT;
    bool solverChanged = false, weightsChanged = false;
    const std::int32_t status =
        setOption(t->options, option, value, &solverChanged, &weightsChanged);
    // Only a change that bears on this transform's method costs it its results: solver settings
    // for source reconstruction, weights for the plane-wave method. Changing the weights of an
    // executed source reconstruction, for example, leaves its results readable.
    const bool discards =
        t->method == TAVREL_FIELD_SOURCE_RECONSTRUCTION ? solverChanged : weightsChanged;
    // A refused option keeps the results.
    if (status == TAVREL_FIELD_SUCCESS && discards) {
      discardResults(*t);
    }
    return status;
  });
}

TAVREL_FIELD_API int32_t tavrelFieldGetOption(tavrelFieldTransform handle, int32_t option,
                                              double *value) {
  return guarded([&]() -> std::int32_t {
    tavrelFieldTransformRecord *const t = recordOf(handle);
    if (handle != nullptr && t == nullptr)
      return TAVREL_FIELD_ERROR_HANDLE;
    if (t == nullptr || value == nullptr)
      return TAVREL_FIELD_ERROR_NULL_ARGUMENT;
    // Reading an option leaves the results as they are.
    return getOption(t->options, option, value);
  });
}

TAVREL_FIELD_API int32_t tavrelFieldSetGrid(tavrelFieldTransform handle, int64_t countX,
                                            int64_t countY, double originX, double originY,
                                            double stepX, double stepY, double scanDistance) {
  return guarded([&]() -> std::int32_t {
    tavrelFieldTransformRecord *const t = recordOf(handle);
    if (handle != nullptr && t == nullptr)
      return TAVREL_FIELD_ERROR_HANDLE;
    if (t == nullptr)
      return TAVREL_FIELD_ERROR_NULL_ARGUMENT;
    // Two samples are the least that span an axis. The test also removes negative counts before
    // directionCount casts them.
    if (countX < 2 || countY < 2)
      return TAVREL_FIELD_ERROR_GRID;
    std::size_t samples = 0;
    // The size is that of both field components together. Refusing what cannot be addressed here
    // lets tavrelFieldSetNearField form 2 * n and its byte counts without checking for overflow.
    if (!directionCount(countX, countY, &samples) ||
        tavrel::arrayBytes(samples, 2 * sizeof(Complex), 1) == SIZE_MAX)
      return TAVREL_FIELD_ERROR_GRID;
    // Writing !(step > 0.0) rejects NaN together with zero and negative steps. An infinite step
    // passes that comparison, so it needs the finiteness test as well.
    if (!isFinite(originX) || !isFinite(originY) || !(stepX > 0.0) || !(stepY > 0.0) ||
        !isFinite(stepX) || !isFinite(stepY))
      return TAVREL_FIELD_ERROR_GRID;
    ScanGrid grid;
    grid.countX = countX;
    grid.countY = countY;
    grid.originX = originX;
    grid.originY = originY;
    grid.stepX = stepX;
    grid.stepY = stepY;
    grid.scanDistance = scanDistance;
    // A finite origin and step do not guarantee a finite far edge, so the last coordinate on each
    // axis is formed and tested too.
    if (!isFinite(grid.x(countX - 1)) || !isFinite(grid.y(countY - 1)))
      return TAVREL_FIELD_ERROR_GRID;
    // Zero is a valid distance here, although tavrelFieldEstimateNoise later asks for a positive
    // one.
    if (!isFinite(scanDistance) || scanDistance < 0.0)
      return TAVREL_FIELD_ERROR_SCAN_DISTANCE;
    // The record changes only after all checks, so a refused grid leaves the earlier grid, field
    // and results in place. An accepted one drops the near field, whose samples belong to the old
    // grid's points, and the caller has to set it again. Probe and source region are kept.
    t->grid = grid;
    t->hasGrid = true;
    t->hasNearField = false;
    t->ex = WorkArray<Complex>();
    t->ey = WorkArray<Complex>();
    discardResults(*t);
    return TAVREL_FIELD_SUCCESS;
  });
}

TAVREL_FIELD_API int32_t tavrelFieldSetNearField(tavrelFieldTransform handle, double frequency,
                                                 const double *ex, const double *ey) {
  return guarded([&]() -> std::int32_t {
    tavrelFieldTransformRecord *const t = recordOf(handle);
    if (handle != nullptr && t == nullptr)
      return TAVREL_FIELD_ERROR_HANDLE;
    if (t == nullptr || ex == nullptr || ey == nullptr)
      return TAVREL_FIELD_ERROR_NULL_ARGUMENT;
    // The grid has to come first, because its sample count is what tells how many values to read
    // from ex and ey.
    if (!t->hasGrid)
      return TAVREL_FIELD_ERROR_ORDER;
    if (!isFinite(frequency) || !(frequency > 0.0))
      return TAVREL_FIELD_ERROR_FREQUENCY;
    const std::size_t n = t->grid.sampleCount();
    // Each array holds n complex samples as 2 n doubles, real and imaginary part in turn, so the
    // loop runs over doubles and not over samples.
    for (std::size_t j = 0; j < 2 * n; ++j)
      if (!isFinite(ex[j]) || !isFinite(ey[j]))
        return TAVREL_FIELD_ERROR_NEAR_FIELD;
    // The copies are made in local arrays and moved into the record only when both exist, so a
    // failed allocation leaves the earlier field whole. The record then owns its samples, and the
    // caller may reuse or free the arrays passed in.
    WorkArray<Complex> copyX(n), copyY(n);
    if (!copyX || !copyY)
      return TAVREL_FIELD_ERROR_ALLOCATION;
    // Relies on Complex being laid out as two adjacent doubles, the same layout that the interface
    // uses.
    std::memcpy(static_cast<void *>(copyX.get()), ex, n * sizeof(Complex));
    std::memcpy(static_cast<void *>(copyY.get()), ey, n * sizeof(Complex));
    t->ex = std::move(copyX);
    t->ey = std::move(copyY);
    t->frequency = frequency;
    t->hasNearField = true;
    discardResults(*t);
    return TAVREL_FIELD_SUCCESS;
  });
}

TAVREL_FIELD_API int32_t tavrelFieldSetProbe(tavrelFieldTransform handle, int64_t countX,
                                             const double *elementsX, int64_t countY,
                                             const double *elementsY) {
  return guarded([&]() -> std::int32_t {
    tavrelFieldTransformRecord *const t = recordOf(handle);
    if (handle != nullptr && t == nullptr)
      return TAVREL_FIELD_ERROR_HANDLE;
    // A pointer is required only where its count is positive, so a channel without elements may
    // pass null.
    if (t == nullptr || (countX > 0 && elementsX == nullptr) ||
        (countY > 0 && elementsY == nullptr))
      return TAVREL_FIELD_ERROR_NULL_ARGUMENT;
    // Elements for the y channel alone are refused. Accepted are both channels, x alone, or 0 and
    // 0, which replaces an earlier probe with none.
    if (countX < 0 || countY < 0 || (countX == 0 && countY > 0))
      return TAVREL_FIELD_ERROR_COUNT;
    const std::size_t nx = static_cast<std::size_t>(countX);
    const std::size_t ny = static_cast<std::size_t>(countY);
    WorkArray<ProbeElement> probeX(nx), probeY(ny);
    // An array of no elements may hold no storage, so a null one counts as a failed allocation
    // only when elements were asked for.
    if ((nx > 0 && !probeX) || (ny > 0 && !probeY))
      return TAVREL_FIELD_ERROR_ALLOCATION;
    if (!readProbeElements(elementsX, nx, probeX.get()) ||
        !readProbeElements(elementsY, ny, probeY.get()))
      return TAVREL_FIELD_ERROR_PROBE;
    // Reached only when both channels have been read in full; until then the record keeps its
    // earlier probe. Arrays and counts are replaced together, since the counts are the record's
    // note of how long the arrays are.
    t->probeX = std::move(probeX);
    t->probeY = std::move(probeY);
    t->probeCountX = nx;
    t->probeCountY = ny;
    discardResults(*t);
    return TAVREL_FIELD_SUCCESS;
  });
}

TAVREL_FIELD_API int32_t tavrelFieldSetSourceRegion(tavrelFieldTransform handle, double xMin,
                                                    double xMax, double yMin, double yMax) {
  return guarded([&]() -> std::int32_t {
    tavrelFieldTransformRecord *const t = recordOf(handle);
    if (handle != nullptr && t == nullptr)
      return TAVREL_FIELD_ERROR_HANDLE;
    if (t == nullptr)
      return TAVREL_FIELD_ERROR_NULL_ARGUMENT;
    // A region has a meaning for source reconstruction only, so a plane-wave transform refuses it
    // instead of ignoring it.
    if (t->method != TAVREL_FIELD_SOURCE_RECONSTRUCTION)
      return TAVREL_FIELD_ERROR_METHOD;
    // NaN needs its own tests because xMin > xMax is false when either is NaN. Infinite limits
    // pass, which leaves a side unbounded, and so does a region of zero width with xMin equal to
    // xMax.
    if (std::isnan(xMin) || std::isnan(xMax) || std::isnan(yMin) || std::isnan(yMax) ||
        xMin > xMax || yMin > yMax)
      return TAVREL_FIELD_ERROR_REGION;
    t->sourceRegion = SourceRegion{xMin, xMax, yMin, yMax};
    discardResults(*t);
    return TAVREL_FIELD_SUCCESS;
  });
}

TAVREL_FIELD_API int32_t tavrelFieldEstimateNoise(tavrelFieldTransform handle, double *rms,
                                                  int64_t *bins) {
  return guarded([&]() -> std::int32_t {
    tavrelFieldTransformRecord *const t = recordOf(handle);
    if (handle != nullptr && t == nullptr)
      return TAVREL_FIELD_ERROR_HANDLE;
    if (t == nullptr || rms == nullptr || bins == nullptr)
      return TAVREL_FIELD_ERROR_NULL_ARGUMENT;
    // Works on the measured field itself, so it needs a near field but no execution, and it may be
    // called before tavrelFieldExecute.
    if (!t->hasNearField)
      return TAVREL_FIELD_ERROR_ORDER;
    if (!(t->grid.scanDistance > 0.0))
      return TAVREL_FIELD_ERROR_SCAN_DISTANCE;
    double level = 0.0;
    std::int64_t count = 0;
    const std::int32_t status = estimateNoise(t->grid, wavenumberOf(t->frequency), t->ex.get(),
                                              t->ey.get(), &level, &count);
    // The bin count is reported with TAVREL_FIELD_ERROR_NOISE too, so the caller can see how many
    // bins there were. rms is written on success only; on other failures both outputs keep their
    // values.
    if (status == TAVREL_FIELD_SUCCESS || status == TAVREL_FIELD_ERROR_NOISE)
      *bins = count;
    if (status == TAVREL_FIELD_SUCCESS)
      *rms = level;
    return status;
  });
}

TAVREL_FIELD_API int32_t tavrelFieldExecute(tavrelFieldTransform handle) {
  return guarded([&]() -> std::int32_t {
    tavrelFieldTransformRecord *const t = recordOf(handle);
    if (handle != nullptr && t == nullptr)
      return TAVREL_FIELD_ERROR_HANDLE;
    if (t == nullptr)
      return TAVREL_FIELD_ERROR_NULL_ARGUMENT;
    // Declared before the call and named, so that it stays in force until execute returns.
    const CallThreadLimit threads(t->options);
    return execute(*t);
  });
}

TAVREL_FIELD_API int32_t tavrelFieldFarField(tavrelFieldTransform handle, int64_t count,
                                             const double *theta, const double *phi, double *eTheta,
                                             double *ePhi) {
  return guarded([&]() -> std::int32_t {
    tavrelFieldTransformRecord *const t = recordOf(handle);
    if (handle != nullptr && t == nullptr)
      return TAVREL_FIELD_ERROR_HANDLE;
    // A negative count becomes 0 here only to keep the cast from producing a huge list length. The
    // original count is still passed on, and farFieldCall answers it with
    // TAVREL_FIELD_ERROR_COUNT.
    const std::size_t n = count < 0 ? 0 : static_cast<std::size_t>(count);
    return farFieldCall(t, directionList(n, theta, phi), count, 1, eTheta, ePhi);
  });
}

TAVREL_FIELD_API int32_t tavrelFieldFarFieldThetaPhi(tavrelFieldTransform handle,
                                                     int64_t thetaCount, double thetaStart,
                                                     double thetaStep, int64_t phiCount,
                                                     double phiStart, double phiStep,
                                                     double *eTheta, double *ePhi) {
  return guarded([&]() -> std::int32_t {
    tavrelFieldTransformRecord *const t = recordOf(handle);
    if (handle != nullptr && t == nullptr)
      return TAVREL_FIELD_ERROR_HANDLE;
    // Theta is the slow axis and phi the fast one, so the outputs hold element thetaIndex *
    // phiCount + phiIndex. The counts are passed beside the set so that farFieldCall can test them
    // while they are still signed.
    return farFieldCall(
        t, thetaPhiGrid(thetaCount, thetaStart, thetaStep, phiCount, phiStart, phiStep), thetaCount,
        phiCount, eTheta, ePhi);
  });
}

TAVREL_FIELD_API int32_t tavrelFieldFarFieldUV(tavrelFieldTransform handle, int64_t uCount,
                                               double uStart, double uStep, int64_t vCount,
                                               double vStart, double vStep, double *eTheta,
                                               double *ePhi) {
  return guarded([&]() -> std::int32_t {
    tavrelFieldTransformRecord *const t = recordOf(handle);
    if (handle != nullptr && t == nullptr)
      return TAVREL_FIELD_ERROR_HANDLE;
    // v is slow and u fast: with uCount 3 and vCount 2 there are 6 elements, and element 4 is u
    // index 1, v index 1. Points outside the unit circle still take up their elements, so the
    // arrays need the full product.
    return farFieldCall(t, uvGrid(uCount, uStart, uStep, vCount, vStart, vStep), vCount, uCount,
                        eTheta, ePhi);
  });
}

TAVREL_FIELD_API int32_t tavrelFieldFarFieldAzEl(tavrelFieldTransform handle, int64_t azimuthCount,
                                                 double azimuthStart, double azimuthStep,
                                                 int64_t elevationCount, double elevationStart,
                                                 double elevationStep, double *eTheta,
                                                 double *ePhi) {
  return guarded([&]() -> std::int32_t {
    tavrelFieldTransformRecord *const t = recordOf(handle);
    if (handle != nullptr && t == nullptr)
      return TAVREL_FIELD_ERROR_HANDLE;
    // Elevation is slow and azimuth fast, the order in which the set itself was built; swapping
    // the last two counts would not change the size check but would misstate the layout.
    return farFieldCall(t,
                        azimuthElevationGrid(azimuthCount, azimuthStart, azimuthStep,
                                             elevationCount, elevationStart, elevationStep),
                        elevationCount, azimuthCount, eTheta, ePhi);
  });
}

TAVREL_FIELD_API int32_t tavrelFieldRadiatedPower(tavrelFieldTransform handle, double *watts) {
  return guarded([&]() -> std::int32_t {
    tavrelFieldTransformRecord *const t = recordOf(handle);
    if (handle != nullptr && t == nullptr)
      return TAVREL_FIELD_ERROR_HANDLE;
    if (t == nullptr || watts == nullptr)
      return TAVREL_FIELD_ERROR_NULL_ARGUMENT;
    // The power is kept with the results of the execution, so this call copies a number and
    // computes nothing. On an error watts keeps its value.
    if (!t->executed)
      return TAVREL_FIELD_ERROR_ORDER;
    *watts = t->results.radiatedPower;
    return TAVREL_FIELD_SUCCESS;
  });
}

TAVREL_FIELD_API int32_t tavrelFieldSectorPower(int32_t rule, int64_t thetaCount, double thetaStart,
                                                double thetaStep, int64_t phiCount, double phiStep,
                                                const double *eTheta, const double *ePhi,
                                                double *watts) {
  return guarded([&]() -> std::int32_t {
    // Takes no handle: the caller supplies the field values. Negative counts are reported as a
    // count error before the sector test below, which would otherwise take them along with 0 and
    // 1.
    if (thetaCount < 0 || phiCount < 0)
      return TAVREL_FIELD_ERROR_COUNT;
    if (rule != TAVREL_FIELD_SECTOR_PLANE_WAVE && rule != TAVREL_FIELD_SECTOR_SOURCE_RECONSTRUCTION)
      return TAVREL_FIELD_ERROR_SECTOR;
    if (thetaCount < 2 || phiCount < 2 || !isFinite(thetaStart) || !isFinite(thetaStep) ||
        !isFinite(phiStep))
      return TAVREL_FIELD_ERROR_SECTOR;
    // Only the overflow check matters here; the product itself is not used further. It comes after
    // the sign test because directionCount casts its arguments.
    std::size_t count = 0;
    if (!directionCount(thetaCount, phiCount, &count))
      return TAVREL_FIELD_ERROR_SECTOR;
    if (eTheta == nullptr || ePhi == nullptr || watts == nullptr)
      return TAVREL_FIELD_ERROR_NULL_ARGUMENT;
    *watts = sectorPower(rule == TAVREL_FIELD_SECTOR_SOURCE_RECONSTRUCTION, thetaCount, thetaStart,
                         thetaStep, phiCount, phiStep, reinterpret_cast<const Complex *>(eTheta),
                         reinterpret_cast<const Complex *>(ePhi));
    return TAVREL_FIELD_SUCCESS;
  });
}

TAVREL_FIELD_API int32_t tavrelFieldDirectivity(double watts, int64_t count, const double *eTheta,
                                                const double *ePhi, double *directivity,
                                                double *directivityTheta, double *directivityPhi) {
  return guarded([&]() -> std::int32_t {
    if (count < 0)
      return TAVREL_FIELD_ERROR_COUNT;
    // With count 0 the field arrays may be null, but the power is still checked, so an empty call
    // with a bad power fails.
    if (count > 0 && (eTheta == nullptr || ePhi == nullptr))
      return TAVREL_FIELD_ERROR_NULL_ARGUMENT;
    // Written so that NaN fails along with zero and negative power; the finiteness test removes
    // infinity. Directivity is a ratio to this power, so it must be a positive finite number.
    if (!isFinite(watts) || !(watts > 0.0))
      return TAVREL_FIELD_ERROR_POWER;
    directivityOf(watts, static_cast<std::size_t>(count), reinterpret_cast<const Complex *>(eTheta),
                  reinterpret_cast<const Complex *>(ePhi), directivity, directivityTheta,
                  directivityPhi);
    return TAVREL_FIELD_SUCCESS;
  });
}

TAVREL_FIELD_API int32_t tavrelFieldPropagate(tavrelFieldTransform handle, double z,
                                              double spectrumLimit, double *ex, double *ey,
                                              double *ez) {
  return guarded([&]() -> std::int32_t {
    tavrelFieldTransformRecord *const t = recordOf(handle);
    if (handle != nullptr && t == nullptr)
      return TAVREL_FIELD_ERROR_HANDLE;
    // ex and ey are required, while ez is passed on as it is and not tested here.
    if (t == nullptr || ex == nullptr || ey == nullptr)
      return TAVREL_FIELD_ERROR_NULL_ARGUMENT;
    if (!t->executed)
      return TAVREL_FIELD_ERROR_ORDER;
    // spectrumLimit may be infinite but not NaN, zero or negative. The plane may lie at z = 0 but
    // not behind it, and z is also tested together with the wave number, since it is their product
    // that sets the phase.
    if (!isFinite(z) || z < 0.0 || !(spectrumLimit > 0.0) ||
        !phaseInRange(wavenumberOf(t->frequency), z))
      return TAVREL_FIELD_ERROR_PLANE;
    const CallThreadLimit threads(t->options);
    return propagate(*t, z, spectrumLimit, reinterpret_cast<Complex *>(ex),
                     reinterpret_cast<Complex *>(ey), reinterpret_cast<Complex *>(ez));
  });
}

TAVREL_FIELD_API int32_t tavrelFieldSources(tavrelFieldTransform handle, double *sourceX,
                                            double *sourceY) {
  return guarded([&]() -> std::int32_t {
    tavrelFieldTransformRecord *const t = recordOf(handle);
    if (handle != nullptr && t == nullptr)
      return TAVREL_FIELD_ERROR_HANDLE;
    if (t == nullptr || sourceX == nullptr || sourceY == nullptr)
      return TAVREL_FIELD_ERROR_NULL_ARGUMENT;
    // The method is tested before the execution state, so a plane-wave transform gets
    // TAVREL_FIELD_ERROR_METHOD whether or not it has been executed.
    if (t->method != TAVREL_FIELD_SOURCE_RECONSTRUCTION)
      return TAVREL_FIELD_ERROR_METHOD;
    if (!t->executed)
      return TAVREL_FIELD_ERROR_ORDER;
    // The size is that of the source sheet, which has a grid of its own and need not match the
    // scan grid. Callers should take the counts from tavrelFieldSourceGrid and provide 2 * countX
    // * countY doubles for each array.
    const std::size_t n = t->results.sheetGrid.sampleCount();
    std::memcpy(sourceX, static_cast<const void *>(t->results.sourceX.get()), n * sizeof(Complex));
    std::memcpy(sourceY, static_cast<const void *>(t->results.sourceY.get()), n * sizeof(Complex));
    return TAVREL_FIELD_SUCCESS;
  });
}

TAVREL_FIELD_API int32_t tavrelFieldSourceGrid(tavrelFieldTransform handle, int64_t *countX,
                                               int64_t *countY, double *stepX, double *stepY) {
  return guarded([&]() -> std::int32_t {
    tavrelFieldTransformRecord *const t = recordOf(handle);
    if (handle != nullptr && t == nullptr)
      return TAVREL_FIELD_ERROR_HANDLE;
    if (t == nullptr || countX == nullptr || countY == nullptr || stepX == nullptr ||
        stepY == nullptr)
      return TAVREL_FIELD_ERROR_NULL_ARGUMENT;
    if (t->method != TAVREL_FIELD_SOURCE_RECONSTRUCTION)
      return TAVREL_FIELD_ERROR_METHOD;
    if (!t->executed)
      return TAVREL_FIELD_ERROR_ORDER;
    // Valid until the next call that discards the results, so the caller gets copies of the
    // values. All four outputs are written together, after the last check.
    const ScanGrid &sheet = t->results.sheetGrid;
    *countX = sheet.countX;
    *countY = sheet.countY;
    *stepX = sheet.stepX;
    *stepY = sheet.stepY;
    return TAVREL_FIELD_SUCCESS;
  });
}

TAVREL_FIELD_API int32_t tavrelFieldIterationCount(tavrelFieldTransform handle, int64_t *count) {
  return guarded([&]() -> std::int32_t {
    tavrelFieldTransformRecord *const t = recordOf(handle);
    if (handle != nullptr && t == nullptr)
      return TAVREL_FIELD_ERROR_HANDLE;
    if (t == nullptr || count == nullptr)
      return TAVREL_FIELD_ERROR_NULL_ARGUMENT;
    if (t->method != TAVREL_FIELD_SOURCE_RECONSTRUCTION)
      return TAVREL_FIELD_ERROR_METHOD;
    // A setter that discards the results also takes the count away until the transform has been
    // executed again.
    if (!t->executed)
      return TAVREL_FIELD_ERROR_ORDER;
    *count = t->results.iterationCount;
    return TAVREL_FIELD_SUCCESS;
  });
}

TAVREL_FIELD_API int32_t tavrelFieldStopReason(tavrelFieldTransform handle, int32_t *reason) {
  return guarded([&]() -> std::int32_t {
    tavrelFieldTransformRecord *const t = recordOf(handle);
    if (handle != nullptr && t == nullptr)
      return TAVREL_FIELD_ERROR_HANDLE;
    if (t == nullptr || reason == nullptr)
      return TAVREL_FIELD_ERROR_NULL_ARGUMENT;
    if (t->method != TAVREL_FIELD_SOURCE_RECONSTRUCTION)
      return TAVREL_FIELD_ERROR_METHOD;
    // The reason belongs to the last execution, so without one there is nothing to report, and
    // reason is left untouched.
    if (!t->executed)
      return TAVREL_FIELD_ERROR_ORDER;
    *reason = t->results.stopReason;
    return TAVREL_FIELD_SUCCESS;
  });
}

TAVREL_FIELD_API int32_t tavrelFieldResiduals(tavrelFieldTransform handle, int64_t capacity,
                                              double *residuals) {
  return guarded([&]() -> std::int32_t {
    tavrelFieldTransformRecord *const t = recordOf(handle);
    if (handle != nullptr && t == nullptr)
      return TAVREL_FIELD_ERROR_HANDLE;
    if (t == nullptr)
      return TAVREL_FIELD_ERROR_NULL_ARGUMENT;
    if (t->method != TAVREL_FIELD_SOURCE_RECONSTRUCTION)
      return TAVREL_FIELD_ERROR_METHOD;
    if (!t->executed)
      return TAVREL_FIELD_ERROR_ORDER;
    if (capacity < 0)
      return TAVREL_FIELD_ERROR_COUNT;
    const std::int64_t stored = static_cast<std::int64_t>(t->results.residualCount);
    // Writes the smaller of the two lengths from the start of the history: capacity 5 with 3
    // stored writes 3 and leaves the last two elements alone, capacity 2 writes the first 2. The
    // call does not return how many were written.
    const std::int64_t written = capacity < stored ? capacity : stored;
    // Null is accepted when nothing is to be written, whether because capacity is 0 or because no
    // residuals are stored.
    if (written > 0 && residuals == nullptr)
      return TAVREL_FIELD_ERROR_NULL_ARGUMENT;
    for (std::int64_t i = 0; i < written; ++i)
      residuals[i] = t->results.residuals[static_cast<std::size_t>(i)];
    return TAVREL_FIELD_SUCCESS;
  });
}

} // extern "C"
