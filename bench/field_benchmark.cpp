// The field library through its C interface: execution of both methods
// (for the plane-wave method the sum plan and the power quadrature, for
// source reconstruction also the CGLS reconstruction), far fields at 10^6
// directions of a list and on a 161 x 181 map, and the propagation to the
// aperture, on 101 x 101 and 201 x 201 scans of an 8 x 8 dipole array at
// 10 GHz (45 degrees slant, beam steered to theta = 20 degrees;
// half-wavelength steps, 3 wavelengths away). Four threads, the
// count the map library of source reconstruction uses.
#include "dipole_sources.h"
#include "tavrel_field.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <map>
#include <memory>
#include <vector>

namespace {

using Complex = std::complex<double>;
constexpr double kFrequency = 10e9;
constexpr double kStep = 0.015, kDistance = 0.09;
constexpr int kThreads = 4;

struct Scan {
  explicit Scan(int count) : count(count) {
    const Complex slant[3] = {M_SQRT1_2, M_SQRT1_2, 0.0};
    const oracles::DipoleSources array =
        oracles::planarDipoleArray(kFrequency, 8, 8, 0.015, slant, true, 20.0 * M_PI / 180.0, 0.0);
    for (int iy = 0; iy < count; ++iy)
      for (int ix = 0; ix < count; ++ix) {
        Complex e[3];
        array.field((ix - 0.5 * (count - 1)) * kStep, (iy - 0.5 * (count - 1)) * kStep, kDistance,
                    e);
        ex.push_back(e[0]);
        ey.push_back(e[1]);
      }
  }
  // A transform of the method with this scan loaded, executed if asked.
  tavrelFieldTransform transform(int32_t method, bool executed) const {
    tavrelFieldTransform t = nullptr;
    tavrelFieldCreate(method, &t);
    tavrelFieldSetOption(t, TAVREL_FIELD_OPTION_THREAD_COUNT, kThreads);
    const double origin = -0.5 * (count - 1) * kStep;
    tavrelFieldSetGrid(t, count, count, origin, origin, kStep, kStep, kDistance);
    tavrelFieldSetNearField(t, kFrequency, reinterpret_cast<const double *>(ex.data()),
                            reinterpret_cast<const double *>(ey.data()));
    if (executed)
      tavrelFieldExecute(t);
    return t;
  }
  int count;
  std::vector<Complex> ex, ey;
};

const Scan &scanOf(int count) {
  static std::map<int, std::unique_ptr<Scan>> scans;
  std::unique_ptr<Scan> &scan = scans[count];
  if (!scan)
    scan = std::make_unique<Scan>(count);
  return *scan;
}

void Execute(benchmark::State &state) {
  const Scan &scan = scanOf(static_cast<int>(state.range(0)));
  tavrelFieldTransform t = scan.transform(static_cast<int32_t>(state.range(1)), false);
  for (auto _ : state)
    if (tavrelFieldExecute(t) != TAVREL_FIELD_SUCCESS)
      state.SkipWithError("execution failed");
  int64_t iterations = 0;
  if (tavrelFieldIterationCount(t, &iterations) == TAVREL_FIELD_SUCCESS)
    state.counters["iterations"] = static_cast<double>(iterations);
  tavrelFieldDestroy(t);
}
BENCHMARK(Execute)
    ->ArgNames({"scan", "method"})
    ->ArgsProduct({{101, 201}, {TAVREL_FIELD_PLANE_WAVE, TAVREL_FIELD_SOURCE_RECONSTRUCTION}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Execution of the plane-wave method and one 161 x 181 map, the whole cost
// of a pattern from a loaded scan: 201^2 to 801^2 show how it grows with the
// aperture (the power quadrature's directions grow with it too).
void ExecuteAndMap(benchmark::State &state) {
  const Scan &scan = scanOf(static_cast<int>(state.range(0)));
  tavrelFieldTransform t = scan.transform(TAVREL_FIELD_PLANE_WAVE, false);
  std::vector<double> eTheta(2 * 161 * 181), ePhi(2 * 161 * 181);
  const double degree = 3.141592653589793 / 180.0;
  for (auto _ : state)
    if (tavrelFieldExecute(t) != TAVREL_FIELD_SUCCESS ||
        tavrelFieldFarFieldThetaPhi(t, 161, -80 * degree, degree, 181, 0.0, degree, eTheta.data(),
                                    ePhi.data()) != TAVREL_FIELD_SUCCESS)
      state.SkipWithError("execution or map failed");
  state.counters["threads"] = kThreads;
  tavrelFieldDestroy(t);
}
BENCHMARK(ExecuteAndMap)
    ->ArgName("scan")
    ->Arg(201)
    ->Arg(401)
    ->Arg(801)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 10^6 directions spread over the forward half-space, in no order.
void DirectionList(benchmark::State &state) {
  const Scan &scan = scanOf(static_cast<int>(state.range(0)));
  tavrelFieldTransform t = scan.transform(TAVREL_FIELD_PLANE_WAVE, true);
  const int64_t count = 1000000;
  std::vector<double> theta(count), phi(count), eTheta(2 * count), ePhi(2 * count);
  for (int64_t i = 0; i < count; ++i) {
    theta[i] = 1.5 * std::fmod(0.6180339887 * i, 1.0) - 0.75;
    phi[i] = 0.001 * i;
  }
  for (auto _ : state)
    if (tavrelFieldFarField(t, count, theta.data(), phi.data(), eTheta.data(), ePhi.data()) !=
        TAVREL_FIELD_SUCCESS)
      state.SkipWithError("far field failed");
  tavrelFieldDestroy(t);
}
BENCHMARK(DirectionList)
    ->ArgName("scan")
    ->Arg(101)
    ->Arg(201)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void ThetaPhiMap(benchmark::State &state) {
  const Scan &scan = scanOf(static_cast<int>(state.range(0)));
  tavrelFieldTransform t = scan.transform(TAVREL_FIELD_PLANE_WAVE, true);
  std::vector<double> eTheta(2 * 161 * 181), ePhi(2 * 161 * 181);
  const double degree = 3.141592653589793 / 180.0;
  for (auto _ : state)
    if (tavrelFieldFarFieldThetaPhi(t, 161, -80 * degree, degree, 181, 0.0, degree, eTheta.data(),
                                    ePhi.data()) != TAVREL_FIELD_SUCCESS)
      state.SkipWithError("far field failed");
  tavrelFieldDestroy(t);
}
BENCHMARK(ThetaPhiMap)
    ->ArgName("scan")
    ->Arg(101)
    ->Arg(201)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void PropagateToAperture(benchmark::State &state) {
  const Scan &scan = scanOf(static_cast<int>(state.range(0)));
  tavrelFieldTransform t = scan.transform(TAVREL_FIELD_PLANE_WAVE, true);
  const std::size_t n = static_cast<std::size_t>(scan.count) * scan.count;
  std::vector<double> ex(2 * n), ey(2 * n);
  for (auto _ : state)
    if (tavrelFieldPropagate(t, 0.0, 1.0, ex.data(), ey.data(), nullptr) != TAVREL_FIELD_SUCCESS)
      state.SkipWithError("propagation failed");
  tavrelFieldDestroy(t);
}
BENCHMARK(PropagateToAperture)
    ->ArgName("scan")
    ->Arg(101)
    ->Arg(201)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
