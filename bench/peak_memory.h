// Peak heap of a benchmarked stretch: the most bytes held at once by all
// allocations since construction, above what was held at construction
// (heap_peak.cpp counts every allocation of the process).
#ifndef TAVREL_BENCH_PEAK_MEMORY_H
#define TAVREL_BENCH_PEAK_MEMORY_H

#include <benchmark/benchmark.h>

namespace bench {

class PeakMemory {
public:
  PeakMemory();
  double megabytes() const;
  void report(benchmark::State &state) const { state.counters["peakMB"] = megabytes(); }

private:
  long long baseline_;
};

} // namespace bench

#endif
