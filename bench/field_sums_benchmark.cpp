// The field library's plane-wave results from their two sources of sums, in
// one run: the samples' oversampled spectrum (the library's route) against
// the planar sum plan with interpolated row sums (its route before): the
// sums built on the weighted samples, the radiated power by the library's
// quadrature and a 161 x 181 map, on half-wavelength scans of 201^2 to 801^2
// samples of an 8 x 8 dipole array at 10 GHz, 3 wavelengths away, four threads.
#include "dipole_sources.h"
#include "field/aperture_spectrum.h"
#include "field/directions.h"
#include "field/power_quadrature.h"
#include "tavrel_field.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <map>
#include <memory>
#include <vector>

namespace {

using tavrel::Complex;
namespace field = tavrel::field;
constexpr double kFrequency = 10e9;
constexpr double kStep = 0.015, kDistance = 0.09;
constexpr int kThreads = 4;

struct Scan {
  explicit Scan(int count) {
    const Complex slant[3] = {M_SQRT1_2, M_SQRT1_2, 0.0};
    const oracles::DipoleSources array =
        oracles::planarDipoleArray(kFrequency, 8, 8, 0.015, slant, true, 20.0 * M_PI / 180.0, 0.0);
    grid.countX = grid.countY = count;
    grid.originX = grid.originY = -0.5 * (count - 1) * kStep;
    grid.stepX = grid.stepY = kStep;
    grid.scanDistance = kDistance;
    std::vector<Complex> ex, ey;
    for (int iy = 0; iy < count; ++iy)
      for (int ix = 0; ix < count; ++ix) {
        Complex e[3];
        array.field(grid.x(ix), grid.y(iy), kDistance, e);
        ex.push_back(e[0]);
        ey.push_back(e[1]);
      }
    samples1.resize(ex.size());
    samples2.resize(ey.size());
    field::weightScanSamples(grid, TAVREL_FIELD_WEIGHTS_TRAPEZOID, ex.data(), ey.data(),
                             samples1.data(), samples2.data());
  }
  field::ScanGrid grid;
  std::vector<Complex> samples1, samples2;
};

const Scan &scanOf(int count) {
  static std::map<int, std::unique_ptr<Scan>> scans;
  std::unique_ptr<Scan> &scan = scans[count];
  if (!scan)
    scan = std::make_unique<Scan>(count);
  return *scan;
}

// range(0): scan size; range(1): 1 for the spectrum, 0 for the plan.
void SumsPowerAndMap(benchmark::State &state) {
  const Scan &scan = scanOf(static_cast<int>(state.range(0)));
  const bool spectral = state.range(1) != 0;
  field::ApertureSpectrum spectrum;
  spectrum.grid = scan.grid;
  spectrum.wavenumber = field::wavenumberOf(kFrequency);
  spectrum.distance = kDistance;
  spectrum.samples1 = scan.samples1.data();
  spectrum.samples2 = scan.samples2.data();
  const double degree = M_PI / 180.0;
  const field::DirectionSet map = field::thetaPhiGrid(161, -80 * degree, degree, 181, 0.0, degree);
  std::vector<Complex> eTheta(map.count()), ePhi(map.count());
  double watts = 0.0;
  for (auto _ : state) {
    std::unique_ptr<tavrel::srm::NonuniformFftSum> sums;
    tavrel::planar::SumPlan plan;
    std::int32_t status = TAVREL_FIELD_SUCCESS;
    if (spectral) {
      sums = field::buildSpectralSums(spectrum, kThreads, &status);
      if (!sums)
        status = TAVREL_FIELD_ERROR_ALLOCATION;
    } else {
      plan = field::reserveSumPlan(scan.grid, spectrum.wavenumber);
      status = field::buildSumPlan(spectrum, kThreads, plan);
    }
    spectrum.spectral = sums.get();
    spectrum.plan = &plan;
    if (status == TAVREL_FIELD_SUCCESS)
      status = field::radiatedPower(spectrum, kThreads, 1.0, &watts);
    if (status == TAVREL_FIELD_SUCCESS)
      status = field::farFieldOf(spectrum, map, kThreads, eTheta.data(), ePhi.data());
    if (status != TAVREL_FIELD_SUCCESS)
      state.SkipWithError("sums, power or map failed");
    benchmark::DoNotOptimize(eTheta.data());
  }
  const field::QuadratureSize rule = field::quadratureSize(spectrum, 1.0);
  state.counters["powerNodes"] = static_cast<double>(rule.uNodes * rule.tNodes);
  state.counters["threads"] = kThreads;
}
BENCHMARK(SumsPowerAndMap)
    ->ArgNames({"scan", "spectral"})
    ->ArgsProduct({{201, 401, 801}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
