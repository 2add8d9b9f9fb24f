// Failed allocations in every call of the field library that allocates:
// the documented status, nothing written, nothing leaked, the transform left
// as documented, and the next call gives what an undisturbed one gives.
#include "dipole_sources.h"
#include "fault_injection.h"
#include "tavrel_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

namespace robustness {
namespace {

using Complex = std::complex<double>;

// The standard lets an array of std::complex<double> be read as doubles, real part then imaginary
// part, so n values give 2n doubles. The pointer holds only until the vector is resized or
// destroyed. The parameter is not const, so callers with const data copy it first.
double *raw(std::vector<Complex> &v) { return reinterpret_cast<double *>(v.data()); }

// The sweep counts failures as -1.
std::int32_t asSweepStatus(std::int32_t status) {
  if (status == TAVREL_FIELD_SUCCESS)
    return 0;
  // A status other than success still maps to -1, so a wrong error code is reported here with its
  // message and the sweep goes on to check the state the failure left.
  EXPECT_EQ(status, TAVREL_FIELD_ERROR_ALLOCATION) << tavrelFieldStatusMessage(status);
  return -1;
}

// 16 samples along each axis: results from the samples' spectrum.
constexpr int kCount = 16;
constexpr double kStep = 0.012, kDistance = 0.05, kFrequency = 10e9;

struct Scan {
  std::vector<Complex> ex, ey;
  explicit Scan(double polarisationAngle) {
    const Complex p[3] = {std::cos(polarisationAngle), std::sin(polarisationAngle), 0.0};
    const oracles::DipoleSources s = oracles::planarDipoleArray(kFrequency, 3, 3, 0.015, p, true);
    for (int iy = 0; iy < kCount; ++iy)
      for (int ix = 0; ix < kCount; ++ix) {
        Complex e[3];
        s.field((ix - 0.5 * (kCount - 1)) * kStep, (iy - 0.5 * (kCount - 1)) * kStep, kDistance, e);
        ex.push_back(e[0]);
        ey.push_back(e[1]);
      }
  }
};

const Scan &scanA() {
  static const Scan scan(0.3);
  return scan;
}
// The polarisation angle differs from that of scan A, so the two scans hold different fields and
// results of one can be told from results of the other.
const Scan &scanB() {
  static const Scan scan(1.1);
  return scan;
}

// An executed transform of scan A (or only its grid, when not loaded).
tavrelFieldTransform prepared(std::int32_t method, bool executed) {
  tavrelFieldTransform t = nullptr;
  EXPECT_EQ(tavrelFieldCreate(method, &t), TAVREL_FIELD_SUCCESS);
  const double origin = -0.5 * (kCount - 1) * kStep;
  EXPECT_EQ(tavrelFieldSetGrid(t, kCount, kCount, origin, origin, kStep, kStep, kDistance),
            TAVREL_FIELD_SUCCESS);
  std::vector<Complex> ex = scanA().ex, ey = scanA().ey;
  EXPECT_EQ(tavrelFieldSetNearField(t, kFrequency, raw(ex), raw(ey)), TAVREL_FIELD_SUCCESS);
  if (executed) {
    EXPECT_EQ(tavrelFieldExecute(t), TAVREL_FIELD_SUCCESS);
  }
  return t;
}

constexpr int kThetaCount = 7, kPhiCount = 9;

// The far field of a transform on a small grid, or empty if refused.
std::vector<Complex> farFieldOf(tavrelFieldTransform t) {
  std::vector<Complex> eTheta(kThetaCount * kPhiCount), ePhi(eTheta.size());
  if (tavrelFieldFarFieldThetaPhi(t, kThetaCount, -1.2, 0.4, kPhiCount, 0.0, 0.39, raw(eTheta),
                                  raw(ePhi)) != TAVREL_FIELD_SUCCESS)
    return {};
  eTheta.insert(eTheta.end(), ePhi.begin(), ePhi.end());
  return eTheta;
}

const Complex kSentinel(-12345.0, 678.0);
// One overwritten value is enough to return false. An empty vector counts as untouched, so the
// outputs must be filled with the sentinel before the call under test.
bool untouched(const std::vector<Complex> &v) {
  for (const Complex &c : v)
    if (c != kSentinel)
      return false;
  return true;
}

// Creating a transform from nothing: a failure must hand back a null transform and hold no more
// blocks than before.
struct CreateScenario {
  explicit CreateScenario(std::int32_t method) : method(method) {}
  std::int32_t call() {
    // The scenario's own address is a non-null marker that is not a transform. Had created started
    // as null, the check after a failure could not tell a null the library wrote from one it never
    // touched.
    created = reinterpret_cast<tavrelFieldTransform>(this);
    return asSweepStatus(tavrelFieldCreate(method, &created));
  }
  void checkFailure(const AllocationFailure &failure) {
    EXPECT_EQ(created, nullptr);
    EXPECT_EQ(failure.liveAfter, failure.liveBefore);
  }
  // A failed create leaves no transform to use again, so there is nothing to repeat.
  void recover() {}
  ~CreateScenario() {
    // If the marker is still there, the library stored nothing, and passing the address to destroy
    // would treat this object as a transform.
    if (created != reinterpret_cast<tavrelFieldTransform>(this))
      tavrelFieldDestroy(created);
  }
  std::int32_t method;
  tavrelFieldTransform created = nullptr;
};

// Loading scan B into a transform that holds the results of scan A: a
// failure leaves scan A and its results in place.
struct NearFieldScenario {
  explicit NearFieldScenario(std::int32_t method)
      : t(prepared(method, true)), before(farFieldOf(t)) {}
  std::int32_t call() {
    std::vector<Complex> ex = scanB().ex, ey = scanB().ey;
    return asSweepStatus(tavrelFieldSetNearField(t, kFrequency, raw(ex), raw(ey)));
  }
  void checkFailure(const AllocationFailure &failure) {
    // An equal block count shows that no part of the refused scan was kept and that no block of
    // the old one was given up.
    EXPECT_EQ(failure.liveAfter, failure.liveBefore);
    EXPECT_EQ(farFieldOf(t), before) << "the results of scan A were changed";
  }
  // Runs after the failing calls and also after the sweep's last call, which succeeded, so scan B
  // must load both over scan A and over itself.
  void recover() {
    std::vector<Complex> ex = scanB().ex, ey = scanB().ey;
    EXPECT_EQ(tavrelFieldSetNearField(t, kFrequency, raw(ex), raw(ey)), TAVREL_FIELD_SUCCESS);
  }
  ~NearFieldScenario() { tavrelFieldDestroy(t); }
  // Must stay declared before the far field below: members are initialised in declaration order,
  // and before is computed from t.
  tavrelFieldTransform t;
  std::vector<Complex> before;
};

// Executing: a failure leaves no results; executing again gives the
// undisturbed results.
struct ExecuteScenario {
  // The transform is loaded but not executed, so results seen after a failed call could not be
  // left over from an earlier execute.
  ExecuteScenario(std::int32_t method, const std::vector<Complex> *reference)
      : t(prepared(method, false)), reference(reference) {}
  std::int32_t call() { return asSweepStatus(tavrelFieldExecute(t)); }
  void checkFailure(const AllocationFailure &failure) {
    EXPECT_EQ(failure.liveAfter, failure.liveBefore) << "work memory kept";
    double watts = 0.0;
    // The order error, not an allocation error, is the sign that the transform regards itself as
    // not executed. The far field is refused for the same state.
    EXPECT_EQ(tavrelFieldRadiatedPower(t, &watts), TAVREL_FIELD_ERROR_ORDER);
    EXPECT_TRUE(farFieldOf(t).empty());
  }
  // In the sweep's last run the call has already succeeded, so this executes a second time and
  // must still give the reference exactly.
  void recover() {
    EXPECT_EQ(tavrelFieldExecute(t), TAVREL_FIELD_SUCCESS);
    EXPECT_EQ(farFieldOf(t), *reference);
  }
  ~ExecuteScenario() { tavrelFieldDestroy(t); }
  tavrelFieldTransform t;
  // Owned by the test, which must keep it alive for the whole sweep; each run builds a new
  // scenario around the same pointer.
  const std::vector<Complex> *reference;
};

// A result call that allocates work memory: far field or propagation.
struct ResultScenario {
  ResultScenario(std::int32_t method, bool propagate, const std::vector<Complex> *reference)
      : t(prepared(method, true)), propagate(propagate), reference(reference) {}
  std::int32_t compute(std::vector<Complex> &out) {
    out.assign(2 * kCount * kCount, kSentinel);
    if (propagate)
      return tavrelFieldPropagate(t, 0.02, 1.0, raw(out), raw(out) + 2 * kCount * kCount, nullptr);
    return tavrelFieldFarFieldThetaPhi(t, 2 * kCount, -1.2, 2.3 / (2 * kCount), kCount / 2, 0.0,
                                       0.5, raw(out), raw(out) + 2 * kCount * kCount);
  }
  std::int32_t call() { return asSweepStatus(compute(out)); }
  void checkFailure(const AllocationFailure &failure) {
    EXPECT_EQ(failure.liveAfter, failure.liveBefore) << "work memory kept";
    EXPECT_TRUE(untouched(out)) << "an output was written";
  }
  void recover() {
    std::vector<Complex> again;
    EXPECT_EQ(compute(again), TAVREL_FIELD_SUCCESS);
    EXPECT_EQ(again, *reference);
  }
  ~ResultScenario() { tavrelFieldDestroy(t); }
  tavrelFieldTransform t;
  bool propagate;
  const std::vector<Complex> *reference;
  std::vector<Complex> out;
};

// Two probes, x channel and y channel: a dipole pair and a single dipole
// (position, electric and magnetic moments; tavrel_field.h).
const std::vector<double> &probeElements() {
  static const std::vector<double> elements = {
      -0.006, 0, 0, 0.5, 0, 0, 0, 0, 0, 0, 0,   0, 0, 0,   0, 0.006, 0, 0, 0.5, 0, 0, 0, 0,
      0,      0, 0, 0,   0, 0, 0, 0, 0, 0, 1.0, 0, 0, 0.1, 0, 0,     0, 0, 0,   0, 0, 0};
  return elements;
}

// Giving a transform that holds results its probes: a failure
// leaves the transform as it was; after the call, executing gives the
// undisturbed probe-corrected results.
struct ProbeScenario {
  ProbeScenario(std::int32_t method, const std::vector<Complex> *reference)
      : t(prepared(method, true)), before(farFieldOf(t)), reference(reference) {}
  std::int32_t call() {
    return asSweepStatus(
        tavrelFieldSetProbe(t, 2, probeElements().data(), 1, probeElements().data() + 30));
  }
  void checkFailure(const AllocationFailure &failure) {
    EXPECT_EQ(failure.liveAfter, failure.liveBefore);
    EXPECT_EQ(farFieldOf(t), before) << "the results were changed";
  }
  void recover() {
    // Repeats the same request, now with no allocation set to fail. Setting probes does not
    // refresh the results by itself here, so the execute below comes before the comparison with
    // the probe-corrected reference.
    EXPECT_EQ(call(), 0);
    EXPECT_EQ(tavrelFieldExecute(t), TAVREL_FIELD_SUCCESS);
    EXPECT_EQ(farFieldOf(t), *reference);
  }
  ~ProbeScenario() { tavrelFieldDestroy(t); }
  tavrelFieldTransform t;
  std::vector<Complex> before;
  const std::vector<Complex> *reference;
};

// Executing a transform given probes (for source reconstruction the probe
// kernel and its operator allocate).
struct ProbedExecuteScenario : ExecuteScenario {
  ProbedExecuteScenario(std::int32_t method, const std::vector<Complex> *reference)
      : ExecuteScenario(method, reference) {
    EXPECT_EQ(tavrelFieldSetProbe(t, 2, probeElements().data(), 1, probeElements().data() + 30),
              TAVREL_FIELD_SUCCESS);
  }
};

// Executing a source reconstruction confined to a region and started from
// the aperture field (the confined operator, the start's transforms and
// the remainder allocate), on sources finer than the samples.
void confine(tavrelFieldTransform t) {
  // Shared by the reference run and the swept scenario, because the exact comparison needs
  // identical settings. The region's bounds all lie inside the scan, which reaches 0.066 either
  // way.
  EXPECT_EQ(tavrelFieldSetOption(t, TAVREL_FIELD_OPTION_SOURCE_DIVISOR, 2), TAVREL_FIELD_SUCCESS);
  EXPECT_EQ(tavrelFieldSetOption(t, TAVREL_FIELD_OPTION_INITIAL_SOURCES,
                                 TAVREL_FIELD_START_APERTURE_FIELD),
            TAVREL_FIELD_SUCCESS);
  EXPECT_EQ(tavrelFieldSetSourceRegion(t, -0.03, 0.03, -0.04, 0.03), TAVREL_FIELD_SUCCESS);
}

struct ConfinedExecuteScenario : ExecuteScenario {
  ConfinedExecuteScenario(std::int32_t method, const std::vector<Complex> *reference)
      : ExecuteScenario(method, reference) {
    confine(t);
  }
};

class FieldAllocationFailures : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(FieldAllocationFailures, Create) {
  sweepAllocationFailures<CreateScenario>("tavrelFieldCreate", GetParam());
}

TEST_P(FieldAllocationFailures, SetNearField) {
  sweepAllocationFailures<NearFieldScenario>("tavrelFieldSetNearField", GetParam());
}

TEST_P(FieldAllocationFailures, Execute) {
  tavrelFieldTransform t = prepared(GetParam(), true);
  const std::vector<Complex> reference = farFieldOf(t);
  // Destroyed before the sweep, so that the live-block counts concern only the scenario's own
  // transform.
  tavrelFieldDestroy(t);
  // A refused far field is an empty vector, and two empty vectors compare equal, so an empty
  // reference could let a broken recovery pass.
  ASSERT_FALSE(reference.empty());
  sweepAllocationFailures<ExecuteScenario>("tavrelFieldExecute", GetParam(), &reference);
}

TEST_P(FieldAllocationFailures, SetProbeAndExecuteWithProbe) {
  tavrelFieldTransform t = prepared(GetParam(), true);
  ASSERT_EQ(tavrelFieldSetProbe(t, 2, probeElements().data(), 1, probeElements().data() + 30),
            TAVREL_FIELD_SUCCESS);
  ASSERT_EQ(tavrelFieldExecute(t), TAVREL_FIELD_SUCCESS);
  const std::vector<Complex> reference = farFieldOf(t);
  tavrelFieldDestroy(t);
  ASSERT_FALSE(reference.empty());
  // Both sweeps share one reference though they reach it differently: the first sets probes on a
  // transform that already has results, the second on one never executed. An earlier execute
  // without probes must leave no trace.
  sweepAllocationFailures<ProbeScenario>("tavrelFieldSetProbe", GetParam(), &reference);
  sweepAllocationFailures<ProbedExecuteScenario>("tavrelFieldExecute with probes", GetParam(),
                                                 &reference);
}

TEST_P(FieldAllocationFailures, ExecuteConfinedFromTheApertureField) {
  if (GetParam() != TAVREL_FIELD_SOURCE_RECONSTRUCTION)
    return; // a source region belongs to the source reconstruction
  tavrelFieldTransform t = prepared(GetParam(), false);
  confine(t);
  ASSERT_EQ(tavrelFieldExecute(t), TAVREL_FIELD_SUCCESS);
  const std::vector<Complex> reference = farFieldOf(t);
  tavrelFieldDestroy(t);
  ASSERT_FALSE(reference.empty());
  sweepAllocationFailures<ConfinedExecuteScenario>("tavrelFieldExecute, confined", GetParam(),
                                                   &reference);
}

TEST_P(FieldAllocationFailures, FarFieldAndPropagation) {
  for (bool propagate : {false, true}) {
    std::vector<Complex> reference;
    {
      ResultScenario undisturbed(GetParam(), propagate, &reference);
      ASSERT_EQ(undisturbed.compute(reference), TAVREL_FIELD_SUCCESS);
    }
    sweepAllocationFailures<ResultScenario>(propagate ? "tavrelFieldPropagate"
                                                      : "tavrelFieldFarFieldThetaPhi",
                                            GetParam(), propagate, &reference);
  }
}

INSTANTIATE_TEST_SUITE_P(BothMethods, FieldAllocationFailures,
                         ::testing::Values(TAVREL_FIELD_PLANE_WAVE,
                                           TAVREL_FIELD_SOURCE_RECONSTRUCTION),
                         [](const ::testing::TestParamInfo<std::int32_t> &info) {
                           return std::string(info.param == TAVREL_FIELD_PLANE_WAVE
                                                  ? "PlaneWave"
                                                  : "SourceReconstruction");
                         });

} // namespace
} // namespace robustness
