// The source-reconstruction library against its literal evaluation: the
// products of one solver iteration (A v and A^H w) on 16 x 16 to 128 x 128
// scans, and the full map (161 x 181
// directions) of a dipole array's field on 32 x 32 to 201 x 201 scans. Both
// variants run with the library's four threads.
#include "kernels/convolution_field_operator.h"
#include "dipole_array_field.h"
#include "srm/far_field_driver.h"
#include "literal_field_operator.h"
#include "literal_source_reconstruction_map.h"
#include "srm/map_radiation.h"
#include "srm/map_reconstruction.h"
#include "peak_memory.h"
#include "srm/single_cut.h"
#include "scan_fixture.h"
#include "srm/srm_constants.h"
#include "tavrel.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <map>
#include <vector>

namespace {

using fasttest::Pair;
using fasttest::ScanFixture;
using tavrel::Complex;

constexpr float kFrequency = 10e9f; // 30 mm wavelength
constexpr float kStep = 10.0f;      // mm
constexpr float kDistance = 50.0f;  // mm
constexpr int kThreads = 4;         // as tavrelGetFarField sets it

void operatorPass(benchmark::State &state, bool literal) {
  // The second argument is the thread count: one thread shows the work of a
  // pass apart from how the threads meet.
  const int threads = static_cast<int>(state.range(1));
  omp_set_num_threads(threads);
  const int count = static_cast<int>(state.range(0));
  ScanFixture fixture(count, count, kStep, kStep, kDistance, kFrequency);
  const std::size_t n = fixture.n;
  Pair v = fasttest::randomPair(n, 1), w = fasttest::randomPair(n, 2);
  Pair forward(n), adjoint(n);
  const bench::PeakMemory memory;
  auto run = [&](tavrel::FieldOperator &op) {
    for (auto _ : state) {
      op.applyForwardAndAdjoint(v.source(), w.field(), forward.field(), adjoint.source());
      benchmark::DoNotOptimize(forward.first.data());
    }
  };
  if (literal) {
    tavrel::srm::LiteralFieldOperator op(fixture.geometry);
    run(op);
  } else {
    // The kernel spectra are computed once per map, outside the passes.
    tavrel::ConvolutionFieldOperator op(fixture.geometry.countX, fixture.geometry.countY, true,
                                        threads);
    if (!op.allocated() || !op.setGrid(fixture.grid())) {
      state.SkipWithError("no convolution operator");
      return;
    }
    run(op);
  }
  memory.report(state);
  state.counters["threads"] = threads;
}

// What a map spends on its operator before the first product: the
// allocation, the transform plans and the kernel spectra.
void BM_OperatorSetUp(benchmark::State &state) {
  omp_set_num_threads(kThreads);
  const int count = static_cast<int>(state.range(0));
  ScanFixture fixture(count, count, kStep, kStep, kDistance, kFrequency);
  for (auto _ : state) {
    tavrel::ConvolutionFieldOperator op(fixture.geometry.countX, fixture.geometry.countY, true,
                                        kThreads);
    if (!op.allocated() || !op.setGrid(fixture.grid())) {
      state.SkipWithError("no convolution operator");
      return;
    }
    benchmark::ClobberMemory();
  }
  state.counters["threads"] = kThreads;
}

void BM_OperatorPassLiteral(benchmark::State &state) { operatorPass(state, true); }
void BM_OperatorPassFast(benchmark::State &state) { operatorPass(state, false); }

// A session with the field of an 8 x 8 dipole array on a count x count scan
// of step millimetres.
struct Scan {
  explicit Scan(int count, float step = kStep) {
    const oracles::ScanField field =
        oracles::dipoleArrayField(count, count, step, kDistance, kFrequency, 8);
    tavrelOpen(&handle);
    tavrelSetSessionInfo(handle, count, count, step, step, kDistance);
    tavrelSetNearField(handle, field.amplitude1.data(), field.phase1.data(),
                       field.amplitude2.data(), field.phase2.data(), kFrequency);
  }
  ~Scan() { tavrelClose(handle); }
  tavrel::Session &session() const { return *tavrel::sessionFromHandle(handle); }
  SessionHandle handle = 0;
};

struct MapOutputs {
  static constexpr std::uint16_t kTheta = 161, kPhi = 181;
  static constexpr std::size_t kCount = std::size_t(kTheta) * kPhi;
  std::vector<float> maps[7];
  std::vector<std::uint8_t> sense = std::vector<std::uint8_t>(kCount);
  std::vector<float> theta = std::vector<float>(kTheta);
  std::vector<float> phi = std::vector<float>(kPhi);
  float power = 0.0f;
  MapOutputs() {
    for (std::vector<float> &m : maps)
      m.resize(kCount);
  }
  tavrel::MapOutputs outputs() {
    return {{maps[0].data(), maps[1].data(), maps[2].data(), maps[3].data(), maps[4].data(),
             maps[5].data(), maps[6].data(), sense.data()},
            theta.data(),
            phi.data(),
            &power};
  }
};

// The literal run's sources and iteration count, for the fast run's
// agreement figures.
struct Reference {
  int iterations;
  std::vector<Complex> sourceX, sourceY;
};
std::map<int, Reference> &References() {
  static std::map<int, Reference> references;
  return references;
}

void sourceReconstructionMap(benchmark::State &state, bool literal) {
  const int count = static_cast<int>(state.range(0));
  Scan scan(count);
  MapOutputs out;
  int iterations = 0;
  const bench::PeakMemory memory;
  for (auto _ : state) {
    if (literal) {
      iterations = tavrel::srm::literalFarFieldMap(scan.session(), MapOutputs::kTheta,
                                                   MapOutputs::kPhi, out.outputs());
    } else {
      tavrel::srm::computeFarFieldMap(&scan.session(), MapOutputs::kTheta, MapOutputs::kPhi,
                                      out.outputs(), &iterations);
    }
    benchmark::DoNotOptimize(out.power);
  }
  memory.report(state);
  state.counters["iterations"] = iterations;
  state.counters["threads"] = kThreads;

  const tavrel::Session &s = scan.session();
  const std::size_t n = s.sampleCount();
  if (literal) {
    References()[count] =
        Reference{iterations, {s.sourceX, s.sourceX + n}, {s.sourceY, s.sourceY + n}};
  } else if (References().count(count) != 0) {
    const Reference &r = References()[count];
    double difference = 0.0, norm = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      difference += std::norm(s.sourceX[j] - r.sourceX[j]) + std::norm(s.sourceY[j] - r.sourceY[j]);
      norm += std::norm(r.sourceX[j]) + std::norm(r.sourceY[j]);
    }
    state.counters["sourceAgreement"] = std::sqrt(difference / norm);
    state.counters["literalIterations"] = r.iterations;
  }
}

void BM_SourceReconstructionMapLiteral(benchmark::State &state) {
  sourceReconstructionMap(state, true);
}
void BM_SourceReconstructionMapFast(benchmark::State &state) {
  sourceReconstructionMap(state, false);
}

// The map's two stages on their own: the reconstruction (the solver and its
// operator) and the radiation of the stored sources to the map's directions
// with the pattern outputs.
void BM_MapReconstructionStage(benchmark::State &state) {
  const int count = static_cast<int>(state.range(0));
  Scan scan(count);
  const double wavenumber = tavrel::srm::wavenumberOf(kFrequency);
  int iterations = 0;
  // The second argument is the thread count.
  const int threads = static_cast<int>(state.range(1));
  omp_set_num_threads(threads);
  for (auto _ : state) {
    tavrel::srm::reconstructMapSources(scan.session(), wavenumber, threads, &iterations);
    benchmark::DoNotOptimize(scan.session().sourceX);
  }
  state.counters["iterations"] = iterations;
  state.counters["threads"] = threads;
}

// The radiation stage on range(1) threads (the library's four by default;
// one thread gives a figure that a busy machine disturbs less).
void BM_MapRadiationStage(benchmark::State &state) {
  const int count = static_cast<int>(state.range(0));
  const int threads = state.range(1) > 0 ? static_cast<int>(state.range(1)) : kThreads;
  Scan scan(count);
  MapOutputs out;
  const double wavenumber = tavrel::srm::wavenumberOf(kFrequency);
  int iterations = 0;
  omp_set_num_threads(kThreads);
  tavrel::srm::reconstructMapSources(scan.session(), wavenumber, kThreads, &iterations);
  omp_set_num_threads(threads);
  for (auto _ : state) {
    tavrel::srm::radiateStoredSources(scan.session(), wavenumber, MapOutputs::kTheta,
                                      MapOutputs::kPhi, out.outputs(), threads);
    benchmark::DoNotOptimize(out.power);
  }
  omp_set_num_threads(kThreads);
  state.counters["threads"] = threads;
}

// A 1601-point cut of the sources that a map stored (the radiation of one
// phi column and its gains).
void BM_SingleCut(benchmark::State &state) {
  const int count = static_cast<int>(state.range(0));
  Scan scan(count);
  MapOutputs map;
  int iterations = 0;
  tavrel::srm::computeFarFieldMap(&scan.session(), MapOutputs::kTheta, MapOutputs::kPhi,
                                  map.outputs(), &iterations);
  constexpr std::uint16_t kPoints = 1601;
  std::vector<float> gains[7], theta(kPoints);
  for (std::vector<float> &g : gains)
    g.resize(kPoints);
  std::vector<std::uint8_t> sense(kPoints);
  const tavrel::DirectionOutputs outputs{gains[0].data(), gains[1].data(), gains[2].data(),
                                         gains[3].data(), gains[4].data(), gains[5].data(),
                                         gains[6].data(), sense.data()};
  omp_set_num_threads(kThreads);
  for (auto _ : state) {
    tavrel::srm::computeSingleCut(&scan.session(), kPoints, 0.5f, 30.0f, outputs, theta.data());
    benchmark::DoNotOptimize(gains[0].data());
  }
  state.counters["threads"] = kThreads;
}

// A whole map call (161 x 181 directions) and a whole 1601-point cut call
// on a coarse scan: 15 mm steps, half a wavelength, where the radiation
// takes the interpolated planar sums instead of the spectral evaluation.
constexpr float kCoarseStep = 15.0f; // mm
void BM_CoarseGridMapCall(benchmark::State &state) {
  Scan scan(static_cast<int>(state.range(0)), kCoarseStep);
  MapOutputs out;
  for (auto _ : state) {
    tavrelGetFarField(scan.handle, MapOutputs::kTheta, MapOutputs::kPhi, out.maps[0].data(),
                      out.maps[1].data(), out.maps[2].data(), out.maps[3].data(),
                      out.maps[4].data(), out.maps[5].data(), out.maps[6].data(), out.sense.data(),
                      out.theta.data(), out.phi.data(), &out.power);
    benchmark::DoNotOptimize(out.power);
  }
  state.counters["threads"] = kThreads;
}

void BM_CoarseGridCutCall(benchmark::State &state) {
  Scan scan(static_cast<int>(state.range(0)), kCoarseStep);
  MapOutputs map;
  tavrelGetFarField(scan.handle, MapOutputs::kTheta, MapOutputs::kPhi, map.maps[0].data(),
                    map.maps[1].data(), map.maps[2].data(), map.maps[3].data(), map.maps[4].data(),
                    map.maps[5].data(), map.maps[6].data(), map.sense.data(), map.theta.data(),
                    map.phi.data(), &map.power);
  constexpr std::uint16_t kPoints = 1601;
  std::vector<float> gains[8];
  for (std::vector<float> &g : gains)
    g.resize(kPoints);
  std::vector<std::uint8_t> sense(kPoints);
  for (auto _ : state) {
    tavrelGetFarFieldLinearPolarizationBiSection(scan.handle, kPoints, 0.5f, 30.0f, gains[0].data(),
                                                 gains[1].data(), gains[2].data(), gains[3].data(),
                                                 gains[4].data(), gains[5].data(), gains[6].data(),
                                                 sense.data(), gains[7].data());
    benchmark::DoNotOptimize(gains[0].data());
  }
  state.counters["threads"] = kThreads;
}

// A whole map call of few directions (3 x 3) on a long scan of two rows,
// countX x 2 at 12 mm: the radiation sums its few directions directly
// instead of forming interpolation nodes over tens of thousands of columns.
void BM_LongGridMapCall(benchmark::State &state) {
  const int columns = static_cast<int>(state.range(0));
  const oracles::ScanField field =
      oracles::dipoleArrayField(columns, 2, 12.0f, kDistance, kFrequency, 8);
  SessionHandle handle = 0;
  tavrelOpen(&handle);
  tavrelSetSessionInfo(handle, columns, 2, 12.0f, 12.0f, kDistance);
  tavrelSetNearField(handle, field.amplitude1.data(), field.phase1.data(), field.amplitude2.data(),
                     field.phase2.data(), kFrequency);
  std::vector<float> maps(7 * 9), theta(3), phi(3);
  std::vector<std::uint8_t> sense(9);
  float power = 0.0f;
  for (auto _ : state) {
    float *m = maps.data();
    tavrelGetFarField(handle, 3, 3, m, m + 9, m + 18, m + 27, m + 36, m + 45, m + 54, sense.data(),
                      theta.data(), phi.data(), &power);
    benchmark::DoNotOptimize(power);
  }
  tavrelClose(handle);
  state.counters["threads"] = kThreads;
}

BENCHMARK(BM_OperatorPassLiteral)
    ->Args({16, kThreads})
    ->Args({32, kThreads})
    ->Args({64, kThreads})
    ->Args({128, kThreads})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_OperatorPassFast)
    ->Args({16, kThreads})
    ->Args({32, kThreads})
    ->Args({64, kThreads})
    ->Args({101, kThreads})
    ->Args({128, kThreads})
    ->Args({101, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_OperatorSetUp)->Arg(101)->Unit(benchmark::kMillisecond)->UseRealTime();
// Literal first, so that the fast run can report its agreement; the literal
// map grows with the square of the sample count, so the 201 x 201 scan is
// left out of it (docs/kernel_notes.md).
BENCHMARK(BM_SourceReconstructionMapLiteral)
    ->Arg(32)
    ->Arg(64)
    ->Arg(101)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SourceReconstructionMapFast)
    ->Arg(32)
    ->Arg(64)
    ->Arg(101)
    ->Arg(201)
    ->Arg(401)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MapReconstructionStage)
    ->Args({101, kThreads})
    ->Args({101, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SingleCut)->Arg(101)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MapRadiationStage)
    ->Args({101, 4})
    ->Args({101, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CoarseGridMapCall)->Arg(64)->Arg(101)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CoarseGridCutCall)->Arg(64)->Arg(101)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK(BM_LongGridMapCall)
    ->Arg(4096)
    ->Arg(16384)
    ->Arg(65535)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
