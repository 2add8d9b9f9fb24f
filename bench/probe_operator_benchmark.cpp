// The source reconstruction's probe operator (KernelMatrixConvolution with
// the mounted probe's exact kernel, field/probe_kernel.h), the operator of
// every probe-corrected or fine-grid reconstruction: the kernel evaluation
// (setKernels, once per execution) and one CGLS iteration's products (a
// forward and an adjoint pass), on N x N scans at half a wavelength, 10
// GHz, 3 wavelengths away, with the source grid at the scan step (divisor
// 1) and at half of it (divisor 2), for the ideal probe and a three-element
// probe (an x-dipole pair 0.4 wavelengths apart and a cross-polar dipole).
// Beside it, for comparison, libtavrel_srm's fixed-kernel operator
// (ConvolutionFieldOperator) on the same scans. Threads: the argument, at
// most four as the library passes (each FFT on one thread).
#include "kernels/convolution_field_operator.h"
#include "kernels/kernel_matrix_convolution.h"
#include "field/probe_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

using tavrel::Complex;
using tavrel::field::ProbeElement;
constexpr double kWavenumber = 2 * M_PI * 10e9 / 3e8;
constexpr double kStep = 0.015, kDistance = 0.09;

std::vector<ProbeElement> probeOf(int elements) {
  if (elements == 1)
    return {{{0, 0, 0}, {1.0, 0, 0}, {0, 0, 0}}};
  return {{{-0.006, 0, 0}, {0.5, 0, 0}, {0, 0, 0}},
          {{0.006, 0, 0}, {0.5, 0, 0}, {0, 0, 0}},
          {{0, 0, 0.003}, {0, Complex(0.0, 0.2), 0}, {0, 0, 0}}};
}

struct ProbeOperator {
  ProbeOperator(int count, int divisor, int elements, int threads)
      : probe(probeOf(elements)), mountedX(probe.size()), mountedY(probe.size()),
        convolution(count, count, divisor, divisor, std::min(2, threads)) {
    tavrel::field::mountProbe({probe.data(), probe.size()}, tavrel::field::ProbeChannel::X,
                              mountedX.data());
    tavrel::field::mountProbe({probe.data(), probe.size()}, tavrel::field::ProbeChannel::Y,
                              mountedY.data());
    context.mounted[0] = mountedX.data();
    context.mounted[1] = mountedY.data();
    context.count[0] = context.count[1] = probe.size();
    context.wavenumber = kWavenumber;
    context.height = kDistance;
    context.cellArea = (kStep / divisor) * (kStep / divisor);
    step = kStep / divisor;
  }
  void setKernels() { convolution.setKernels(step, step, tavrel::field::probeKernel, &context); }
  std::vector<ProbeElement> probe, mountedX, mountedY;
  tavrel::field::ProbeKernelContext context;
  tavrel::KernelMatrixConvolution convolution;
  double step = 0.0;
};

void counters(benchmark::State &state, std::size_t cells) {
  state.counters["cells"] = static_cast<double>(cells);
}

void ProbeKernels(benchmark::State &state) {
  ProbeOperator op(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                   static_cast<int>(state.range(2)), static_cast<int>(state.range(3)));
  if (!op.convolution.allocated()) {
    state.SkipWithError("allocation failed");
    return;
  }
  for (auto _ : state)
    op.setKernels();
  counters(state, op.convolution.sourceCount());
}

void ProbeIteration(benchmark::State &state) {
  const int count = static_cast<int>(state.range(0));
  ProbeOperator op(count, static_cast<int>(state.range(1)), static_cast<int>(state.range(2)),
                   static_cast<int>(state.range(3)));
  if (!op.convolution.allocated()) {
    state.SkipWithError("allocation failed");
    return;
  }
  op.setKernels();
  const std::size_t cells = op.convolution.sourceCount(), n = std::size_t(count) * count;
  std::vector<Complex> sx(cells, Complex(1.0, 0.5)), sy(cells, Complex(-0.3, 0.2));
  std::vector<Complex> fx(n), fy(n), ax(cells), ay(cells);
  for (auto _ : state) {
    op.convolution.applyForward({sx.data(), sy.data()}, {fx.data(), fy.data()});
    op.convolution.applyAdjoint({fx.data(), fy.data()}, {ax.data(), ay.data()});
    benchmark::DoNotOptimize(ax.data());
  }
  counters(state, cells);
}

void FixedKernelIteration(benchmark::State &state) {
  const int count = static_cast<int>(state.range(0));
  tavrel::ConvolutionFieldOperator op(count, count, false, static_cast<int>(state.range(1)));
  tavrel::ConvolutionGrid grid;
  grid.x.origin = grid.y.origin = 0.0;
  grid.x.step = grid.y.step = kStep;
  grid.x.count = grid.y.count = count;
  grid.height = kDistance;
  grid.wavenumber = kWavenumber;
  grid.cellArea = kStep * kStep;
  if (!op.allocated() || !op.setGrid(grid)) {
    state.SkipWithError("operator not built");
    return;
  }
  const std::size_t n = std::size_t(count) * count;
  std::vector<Complex> sx(n, Complex(1.0, 0.5)), sy(n, Complex(-0.3, 0.2));
  std::vector<Complex> fx(n), fy(n), ax(n), ay(n);
  for (auto _ : state) {
    op.applyForward({sx.data(), sy.data()}, {fx.data(), fy.data()});
    op.applyAdjoint({fx.data(), fy.data()}, {ax.data(), ay.data()});
    benchmark::DoNotOptimize(ax.data());
  }
  counters(state, n);
}

} // namespace

BENCHMARK(ProbeKernels)
    ->ArgNames({"scan", "divisor", "elements", "threads"})
    ->ArgsProduct({{101, 201}, {1, 2}, {1, 3}, {4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(ProbeIteration)
    ->ArgNames({"scan", "divisor", "elements", "threads"})
    ->ArgsProduct({{101, 201}, {1, 2}, {3}, {1, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(FixedKernelIteration)
    ->ArgNames({"scan", "threads"})
    ->ArgsProduct({{101, 201}, {1, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
