#include "maps/direction_outputs.h"

#include "common/thread_budget.h"

namespace tavrel {

int directionThreads(std::size_t count, int threads) {
  // Logarithms and arctangents for every direction: one thread up to the
  // work worth waking a thread for (thread_budget.h), so that small calls
  // do not wait for many threads on a busy machine, and all of them beyond.
  constexpr double kDirectionsPerThread = 2048.0;
  return teamForWork(static_cast<double>(count), kDirectionsPerThread, threads);
}

} // namespace tavrel
