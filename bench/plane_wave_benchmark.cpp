// The plane-wave library's aperture integration against the literal one:
// the full map (161 x 181 directions) on 51 x 51, 101 x 101 and 201 x 201
// scans, and a cut of 1601 points on a 101 x 101 scan (the integration alone
// and the whole call); the library's route (the samples' spectrum on these
// grids) beside the plan's sums. Every variant runs with the parallel
// runtime's default thread count (OMP_NUM_THREADS), as the library does.
#include "pw/aperture_integration.h"
#include "pw/aperture_samples.h"
#include "dipole_array_field.h"
#include "pw/direction_grid.h"
#include "literal_aperture_integration.h"
#include "kernels/planar_sum_plan.h"
#include "peak_memory.h"
#include "maps/session.h"
#include "tavrel.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace {

using tavrel::Complex;

constexpr double kFrequency = 10e9; // 30 mm wavelength
constexpr float kStep = 10.0f;      // mm
constexpr float kDistance = 50.0f;  // mm

// A session holding the field of a dipole array, and the integration's
// inputs as the map builds them.
struct Scan {
  explicit Scan(int count) : count(count) {
    const oracles::ScanField field = oracles::dipoleArrayField(count, count, kStep, kDistance,
                                                               static_cast<float>(kFrequency), 8);
    tavrelOpen(&handle);
    tavrelSetSessionInfo(handle, count, count, kStep, kStep, kDistance);
    tavrelSetNearField(handle, field.amplitude1.data(), field.phase1.data(),
                       field.amplitude2.data(), field.phase2.data(),
                       static_cast<float>(kFrequency));
    session = tavrel::sessionFromHandle(handle);
    samples = std::make_unique<tavrel::pw::ApertureSamples>(*session);
    samples->fill(*session);
  }
  ~Scan() { tavrelClose(handle); }

  int count;
  SessionHandle handle = 0;
  tavrel::Session *session = nullptr;
  std::unique_ptr<tavrel::pw::ApertureSamples> samples;
};

Scan &scanOf(int count) {
  static std::map<int, std::unique_ptr<Scan>> scans;
  std::unique_ptr<Scan> &scan = scans[count];
  if (!scan)
    scan = std::make_unique<Scan>(count);
  return *scan;
}

struct Directions {
  std::vector<float> theta, phi;
  Directions(int thetaCount, int phiCount) : theta(thetaCount), phi(phiCount) {
    tavrel::pw::thetaSampleAngles(thetaCount, theta.data());
    if (phiCount == 1)
      phi[0] = 0.5f;
    else
      tavrel::pw::phiSampleAngles(phiCount, phi.data());
  }
};

struct FarField {
  std::vector<Complex> component1, component2;
};

// The literal results, kept for the agreement figure of the fast run.
std::map<std::pair<int, int>, FarField> &LiteralResults() {
  static std::map<std::pair<int, int>, FarField> results;
  return results;
}

void integrateAperture(
    benchmark::State &state, bool literal, int thetaCount, int phiCount,
    tavrel::pw::ApertureSums sums = tavrel::pw::ApertureSums::kSpectrumWhereSuited) {
  Scan &scan = scanOf(static_cast<int>(state.range(0)));
  const Directions directions(thetaCount, phiCount);
  const std::size_t count = static_cast<std::size_t>(thetaCount) * phiCount;
  FarField out{std::vector<Complex>(count), std::vector<Complex>(count)};
  const tavrel::pw::ApertureSamples &s = *scan.samples;
  const double z = kDistance / 1000.0;
  const bench::PeakMemory memory;
  bool spectral = false;
  for (auto _ : state) {
    if (literal) {
      tavrel::pw::LiteralApertureIntegration(
          s.nearField1.get(), s.nearField2.get(), s.apertureX.get(), scan.count, s.apertureY.get(),
          scan.count, directions.theta.data(), directions.phi.data(), thetaCount, phiCount,
          out.component1.data(), out.component2.data(), kFrequency, z);
    } else {
      tavrel::pw::ApertureWork work(scan.count, scan.count, thetaCount, phiCount,
                                    tavrel::pw::apertureHalfWidth(scan.count, kStep), kFrequency,
                                    s.apertureX.get(), s.apertureY.get(), sums);
      spectral = work.spectralSums();
      tavrel::pw::ApertureIntegration(
          s.nearField1.get(), s.nearField2.get(), s.apertureX.get(), scan.count, s.apertureY.get(),
          scan.count, directions.theta.data(), directions.phi.data(), thetaCount, phiCount,
          out.component1.data(), out.component2.data(), kFrequency, z, work);
    }
    benchmark::DoNotOptimize(out.component1.data());
  }
  memory.report(state);
  state.counters["threads"] = omp_get_max_threads();
  state.counters["directions"] = static_cast<double>(count);
  state.counters["spectral"] = spectral;

  const std::pair<int, int> key(scan.count, thetaCount * 100000 + phiCount);
  if (literal) {
    LiteralResults()[key] = out;
  } else if (LiteralResults().count(key) != 0) {
    // Largest difference of either component relative to the largest
    // component of the literal map.
    const FarField &reference = LiteralResults()[key];
    double largest = 0.0, worst = 0.0;
    for (std::size_t d = 0; d < count; ++d) {
      largest = std::fmax(
          largest, std::fmax(std::abs(reference.component1[d]), std::abs(reference.component2[d])));
      worst = std::fmax(worst, std::abs(reference.component1[d] - out.component1[d]));
      worst = std::fmax(worst, std::abs(reference.component2[d] - out.component2[d]));
    }
    state.counters["agreement"] = worst / largest;
  }
}

void BM_PlaneWaveMapLiteral(benchmark::State &state) { integrateAperture(state, true, 161, 181); }
void BM_PlaneWaveMapFast(benchmark::State &state) { integrateAperture(state, false, 161, 181); }
// The plan's sums (the route before the spectrum), for the same grids.
void BM_PlaneWaveMapPlan(benchmark::State &state) {
  integrateAperture(state, false, 161, 181, tavrel::pw::ApertureSums::kPlan);
}
void BM_PlaneWaveCutLiteral(benchmark::State &state) { integrateAperture(state, true, 1601, 1); }
void BM_PlaneWaveCutFast(benchmark::State &state) { integrateAperture(state, false, 1601, 1); }

// The whole map through the C interface: samples, angles, integration and
// every output.
void BM_PlaneWaveMapCall(benchmark::State &state) {
  Scan &scan = scanOf(static_cast<int>(state.range(0)));
  constexpr std::uint16_t kTheta = 161, kPhi = 181;
  const std::size_t count = std::size_t(kTheta) * kPhi;
  std::vector<float> maps[7];
  for (std::vector<float> &m : maps)
    m.resize(count);
  std::vector<std::uint8_t> sense(count);
  std::vector<float> theta(kTheta), phi(kPhi);
  float power = 0.0f;
  const bench::PeakMemory memory;
  for (auto _ : state) {
    const int32_t status =
        tavrelGetFarField(scan.handle, kTheta, kPhi, maps[0].data(), maps[1].data(), maps[2].data(),
                          maps[3].data(), maps[4].data(), maps[5].data(), maps[6].data(),
                          sense.data(), theta.data(), phi.data(), &power);
    benchmark::DoNotOptimize(status);
  }
  memory.report(state);
  state.counters["threads"] = omp_get_max_threads();
}

// One cut of 1601 points through the C interface: samples, integration and
// every output.
void BM_PlaneWaveCutCall(benchmark::State &state) {
  Scan &scan = scanOf(static_cast<int>(state.range(0)));
  constexpr std::uint16_t kPoints = 1601;
  std::vector<float> maps[8];
  for (std::vector<float> &m : maps)
    m.resize(kPoints);
  std::vector<std::uint8_t> sense(kPoints);
  const bench::PeakMemory memory;
  for (auto _ : state) {
    const int32_t status = tavrelGetFarFieldLinearPolarizationBiSection(
        scan.handle, kPoints, 0.5f, 10.0f, maps[0].data(), maps[1].data(), maps[2].data(),
        maps[3].data(), maps[4].data(), maps[5].data(), maps[6].data(), sense.data(),
        maps[7].data());
    benchmark::DoNotOptimize(status);
  }
  memory.report(state);
  state.counters["threads"] = omp_get_max_threads();
}

// The shared sum plan at a list of 10^6 wave components spread over the
// visible circle, on a count x count grid of the same samples: building the
// plan (node row sums) and evaluating both sums at every component, on the
// default thread count.
void BM_SumPlanDirectionList(benchmark::State &state) {
  Scan &scan = scanOf(static_cast<int>(state.range(0)));
  const std::size_t count = 1000000;
  const double k = kFrequency * 6.283185307179586 / 3e8;
  std::vector<double> kx(count), ky(count);
  for (std::size_t d = 0; d < count; ++d) {
    // A spiral through the circle: every radius and angle, no order.
    const double r = k * std::sqrt((d + 0.5) / count);
    const double a = 2.399963229728653 * static_cast<double>(d);
    kx[d] = r * std::cos(a);
    ky[d] = r * std::sin(a);
  }
  std::vector<Complex> sum1(count), sum2(count);
  const tavrel::pw::ApertureSamples &s = *scan.samples;
  std::vector<double> x(scan.count), y(scan.count);
  for (int i = 0; i < scan.count; ++i) {
    x[i] = s.apertureX[i];
    y[i] = s.apertureY[i];
  }
  namespace planar = tavrel::planar;
  const int threads = omp_get_max_threads();
  const bench::PeakMemory memory;
  bool interpolated = false;
  for (auto _ : state) {
    planar::SumPlan plan(scan.count, scan.count,
                         planar::interpolationNodes(k * 1.01, 0.5 * (x.back() - x.front())));
    planar::SumWorkspace workspace(plan, threads);
    planar::SumGrid grid;
    grid.x = tavrel::GridAxis{0.0, 0.0, scan.count, x.data()};
    grid.y = tavrel::GridAxis{0.0, 0.0, scan.count, y.data()};
    grid.component1 = s.nearField1.get();
    grid.component2 = s.nearField2.get();
    planar::SumPlanOptions options;
    options.wavenumber = k;
    options.directionCount = static_cast<double>(count);
    options.threads = threads;
    plan.build(grid, options, workspace);
    interpolated = plan.interpolated();
    planar::evaluateSums(plan, workspace, kx.data(), ky.data(), count, sum1.data(), sum2.data(),
                         threads);
    benchmark::DoNotOptimize(sum1.data());
  }
  memory.report(state);
  state.counters["threads"] = threads;
  state.counters["directions"] = static_cast<double>(count);
  state.counters["interpolated"] = interpolated;
}

// Literal first, so that the fast run can report its agreement.
BENCHMARK(BM_PlaneWaveMapLiteral)
    ->Arg(51)
    ->Arg(101)
    ->Arg(201)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PlaneWaveMapFast)
    ->Arg(51)
    ->Arg(101)
    ->Arg(201)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PlaneWaveMapPlan)
    ->Arg(51)
    ->Arg(101)
    ->Arg(201)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PlaneWaveMapCall)->Arg(101)->Arg(201)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlaneWaveCutLiteral)->Arg(101)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlaneWaveCutFast)->Arg(101)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlaneWaveCutCall)->Arg(101)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SumPlanDirectionList)->Arg(201)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
