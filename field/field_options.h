// The options of a transform and their ranges.
#ifndef TAVREL_FIELD_FIELD_OPTIONS_H
#define TAVREL_FIELD_FIELD_OPTIONS_H

#include <cstdint>

namespace tavrel {
namespace field {

struct FieldOptions {
  int threadCount = 0; // 0: the OpenMP default of the calling thread
  std::int64_t maximumIterations = 10000;
  double residualTarget = 0.1;   // percent
  double stagnationLimit = 0.01; // percentage points
  int sampleWeights = 0;         // TAVREL_FIELD_WEIGHTS_*
  int stoppingRule = 0;          // TAVREL_FIELD_RULE_*
  double noiseLevel = 0.0;       // field unit; 0: not known
  int sourceDivisor = 1;         // 0: the smallest to half a wavelength
  int initialSources = 0;        // TAVREL_FIELD_START_*
  // Not an option: the threads the call in progress can start
  // (startableThreads, thread_budget.h), set by the entry point for the
  // length of one call; 0 outside calls.
  int startableThreads = 0;
};

// For the length of one call on options: the threads that its parallel
// regions can start, so that none asks the OpenMP runtime for threads it
// cannot create (which would end the process).
class CallThreadLimit {
public:
  explicit CallThreadLimit(FieldOptions &options);
  ~CallThreadLimit() { options_.startableThreads = 0; }
  CallThreadLimit(const CallThreadLimit &) = delete;
  CallThreadLimit &operator=(const CallThreadLimit &) = delete;

private:
  FieldOptions &options_;
};

// Stores value into the option, or returns a TAVREL_FIELD_ERROR_OPTION
// status and leaves options as they were. *solverChanged tells whether a
// value the reconstruction depends on changed, *weightsChanged whether the
// plane-wave method's sample weights did.
std::int32_t setOption(FieldOptions &options, std::int32_t option, double value,
                       bool *solverChanged, bool *weightsChanged);
std::int32_t getOption(const FieldOptions &options, std::int32_t option, double *value);

// The thread count of the parallel regions of a call with these options
// (at most the call's startable threads).
int threadsFor(const FieldOptions &options);

// At most threadsFor(options), and fewer for small work (in elements of
// about a nanosecond each), so that a small call on a busy machine does not
// wait at the barriers of many threads.
int threadsForWork(const FieldOptions &options, double work);

} // namespace field
} // namespace tavrel

#endif
