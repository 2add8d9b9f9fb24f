#include "field_options.h"

#include "tavrel_field.h"

#include <omp.h>

#include <cmath>

namespace tavrel {
namespace field {
namespace {

constexpr double kMostThreads = 4096;
constexpr double kMostIterations = 1e9;
// Work per thread below which fewer threads are used: some tens of
// microseconds.
constexpr double kThreadGrain = 65536.0;

bool isWhole(double value) { return std::isfinite(value) && std::floor(value) == value; }

} // namespace

std::int32_t setOption(FieldOptions &options, std::int32_t option, double value,
                       bool *solverChanged, bool *weightsChanged) {
  *solverChanged = false;
  *weightsChanged = false;
  switch (option) {
  case TAVREL_FIELD_OPTION_THREAD_COUNT:
    if (!isWhole(value) || value < 0 || value > kMostThreads)
      return TAVREL_FIELD_ERROR_OPTION;
    options.threadCount = static_cast<int>(value);
    return TAVREL_FIELD_SUCCESS;
  case TAVREL_FIELD_OPTION_MAXIMUM_ITERATIONS:
    if (!isWhole(value) || value < 1 || value > kMostIterations)
      return TAVREL_FIELD_ERROR_OPTION;
    *solverChanged = options.maximumIterations != static_cast<std::int64_t>(value);
    options.maximumIterations = static_cast<std::int64_t>(value);
    return TAVREL_FIELD_SUCCESS;
  case TAVREL_FIELD_OPTION_RESIDUAL_TARGET:
    if (!std::isfinite(value) || value < 0)
      return TAVREL_FIELD_ERROR_OPTION;
    *solverChanged = options.residualTarget != value;
    options.residualTarget = value;
    return TAVREL_FIELD_SUCCESS;
  case TAVREL_FIELD_OPTION_STAGNATION_LIMIT:
    // A negative limit switches the stagnation test off.
    if (std::isnan(value) || value == INFINITY)
      return TAVREL_FIELD_ERROR_OPTION;
    *solverChanged = options.stagnationLimit != value;
    options.stagnationLimit = value;
    return TAVREL_FIELD_SUCCESS;
  case TAVREL_FIELD_OPTION_STOPPING_RULE:
    if (value != TAVREL_FIELD_RULE_SPECIFIED && value != TAVREL_FIELD_RULE_DISCREPANCY &&
        value != TAVREL_FIELD_RULE_NO_LONGER_FALLS)
      return TAVREL_FIELD_ERROR_OPTION;
    *solverChanged = options.stoppingRule != static_cast<int>(value);
    options.stoppingRule = static_cast<int>(value);
    return TAVREL_FIELD_SUCCESS;
  case TAVREL_FIELD_OPTION_NOISE_LEVEL:
    if (!std::isfinite(value) || value < 0)
      return TAVREL_FIELD_ERROR_OPTION;
    *solverChanged = options.noiseLevel != value;
    options.noiseLevel = value;
    return TAVREL_FIELD_SUCCESS;
  case TAVREL_FIELD_OPTION_SOURCE_DIVISOR:
    if (!isWhole(value) || value < 0 || value > TAVREL_FIELD_MOST_SOURCE_DIVISOR)
      return TAVREL_FIELD_ERROR_OPTION;
    *solverChanged = options.sourceDivisor != static_cast<int>(value);
    options.sourceDivisor = static_cast<int>(value);
    return TAVREL_FIELD_SUCCESS;
  case TAVREL_FIELD_OPTION_INITIAL_SOURCES:
    if (value != TAVREL_FIELD_START_ZERO && value != TAVREL_FIELD_START_APERTURE_FIELD)
      return TAVREL_FIELD_ERROR_OPTION;
    *solverChanged = options.initialSources != static_cast<int>(value);
    options.initialSources = static_cast<int>(value);
    return TAVREL_FIELD_SUCCESS;
  case TAVREL_FIELD_OPTION_SAMPLE_WEIGHTS:
    if (value != TAVREL_FIELD_WEIGHTS_TRAPEZOID && value != TAVREL_FIELD_WEIGHTS_RECTANGLE &&
        value != TAVREL_FIELD_WEIGHTS_TAPER)
      return TAVREL_FIELD_ERROR_OPTION;
    *weightsChanged = options.sampleWeights != static_cast<int>(value);
    options.sampleWeights = static_cast<int>(value);
    return TAVREL_FIELD_SUCCESS;
  default:
    return TAVREL_FIELD_ERROR_OPTION;
  }
}

std::int32_t getOption(const FieldOptions &options, std::int32_t option,
                       double *value) {
  switch (option) {
  case TAVREL_FIELD_OPTION_THREAD_COUNT:
    *value = options.threadCount;
    return TAVREL_FIELD_SUCCESS;
  case TAVREL_FIELD_OPTION_MAXIMUM_ITERATIONS:
    *value = static_cast<double>(options.maximumIterations);
    return TAVREL_FIELD_SUCCESS;
  case TAVREL_FIELD_OPTION_RESIDUAL_TARGET:
    *value = options.residualTarget;
    return TAVREL_FIELD_SUCCESS;
  case TAVREL_FIELD_OPTION_STAGNATION_LIMIT:
    *value = options.stagnationLimit;
    return TAVREL_FIELD_SUCCESS;
  case TAVREL_FIELD_OPTION_STOPPING_RULE:
    *value = options.stoppingRule;
    return TAVREL_FIELD_SUCCESS;
  case TAVREL_FIELD_OPTION_NOISE_LEVEL:
    *value = options.noiseLevel;
    return TAVREL_FIELD_SUCCESS;
  case TAVREL_FIELD_OPTION_SOURCE_DIVISOR:
    *value = options.sourceDivisor;
    return TAVREL_FIELD_SUCCESS;
  case TAVREL_FIELD_OPTION_INITIAL_SOURCES:
    *value = options.initialSources;
    return TAVREL_FIELD_SUCCESS;
  case TAVREL_FIELD_OPTION_SAMPLE_WEIGHTS:
    *value = options.sampleWeights;
    return TAVREL_FIELD_SUCCESS;
  default:
    return TAVREL_FIELD_ERROR_OPTION;
  }
}

int threadsFor(const FieldOptions &options) {
  // Read, never set: the calling thread's OpenMP setting stays its own.
  return options.threadCount > 0 ? options.threadCount : omp_get_max_threads();
}

int threadsForWork(const FieldOptions &options, double work) {
  const int most = threadsFor(options);
  if (!(work > kThreadGrain) || most <= 1)
    return 1;
  const double wanted = std::ceil(work / kThreadGrain);
  return wanted < most ? static_cast<int>(wanted) : most;
}

} // namespace field
} // namespace tavrel
