/*
 * Stores and reads a transform's numeric options through one table, and works out how many threads
 * a call may use. A set looks up the option's row, checks the value against the row's range,
 * writes it and then reports which kind of stored result the change affects. The thread functions
 * share the startableThreads field: CallThreadLimit fills it for one call, and threadsFor caps its
 * answer by it until the destructor puts it back to 0.
 */
#include "field/field_options.h"

#include "tavrel_field.h"
#include "common/thread_budget.h"

#include <omp.h>

#include <cmath>

namespace tavrel {
namespace field {
namespace {

constexpr double kMostThreads = 4096;
constexpr double kMostIterations = 1e9;
// Work units per thread below which fewer threads are used: enough that a
// thread's share outweighs waking it (docs/kernel_notes.md).
constexpr double kThreadGrain = 65536.0;

// The finite test is needed because floor(infinity) equals infinity and would pass as whole.
bool isWhole(double value) { return std::isfinite(value) && std::floor(value) == value; }

// What values an option takes.
enum class Range {
  kWhole,      // whole numbers in [low, high] (the choices of a list too)
  kFinite,     // finite and >= low
  kStagnation, // any number but NaN and +infinity (negative: off)
};

// Which results a change of the option discards.
enum class Effect { kNone, kSolver, kWeights };

struct OptionEntry {
  std::int32_t option;
  Range range;
  // kWhole reads both bounds and kFinite only low, so the high of 0 in a kFinite row is no limit;
  // kStagnation reads neither.
  double low, high;
  Effect effect;
  double (*get)(const FieldOptions &);
  void (*set)(FieldOptions &, double);
};

// The setters cast without checking, so a value must pass inRange first: converting a double that
// the integer type cannot hold is undefined. Every bound of the whole-number rows is small enough
// for a double to carry the value exactly both ways.
const OptionEntry kOptions[] = {
    {TAVREL_FIELD_OPTION_THREAD_COUNT, Range::kWhole, 0, kMostThreads, Effect::kNone,
     [](const FieldOptions &o) { return double(o.threadCount); },
     [](FieldOptions &o, double v) { o.threadCount = static_cast<int>(v); }},
    {TAVREL_FIELD_OPTION_MAXIMUM_ITERATIONS, Range::kWhole, 1, kMostIterations, Effect::kSolver,
     [](const FieldOptions &o) { return double(o.maximumIterations); },
     [](FieldOptions &o, double v) { o.maximumIterations = static_cast<std::int64_t>(v); }},
    {TAVREL_FIELD_OPTION_RESIDUAL_TARGET, Range::kFinite, 0, 0, Effect::kSolver,
     [](const FieldOptions &o) { return o.residualTarget; },
     [](FieldOptions &o, double v) { o.residualTarget = v; }},
    {TAVREL_FIELD_OPTION_STAGNATION_LIMIT, Range::kStagnation, 0, 0, Effect::kSolver,
     [](const FieldOptions &o) { return o.stagnationLimit; },
     [](FieldOptions &o, double v) { o.stagnationLimit = v; }},
    {TAVREL_FIELD_OPTION_SAMPLE_WEIGHTS, Range::kWhole, TAVREL_FIELD_WEIGHTS_TRAPEZOID,
     TAVREL_FIELD_WEIGHTS_TAPER, Effect::kWeights,
     [](const FieldOptions &o) { return double(o.sampleWeights); },
     [](FieldOptions &o, double v) { o.sampleWeights = static_cast<int>(v); }},
    {TAVREL_FIELD_OPTION_STOPPING_RULE, Range::kWhole, TAVREL_FIELD_RULE_SPECIFIED,
     TAVREL_FIELD_RULE_NO_LONGER_FALLS, Effect::kSolver,
     [](const FieldOptions &o) { return double(o.stoppingRule); },
     [](FieldOptions &o, double v) { o.stoppingRule = static_cast<int>(v); }},
    {TAVREL_FIELD_OPTION_NOISE_LEVEL, Range::kFinite, 0, 0, Effect::kSolver,
     [](const FieldOptions &o) { return o.noiseLevel; },
     [](FieldOptions &o, double v) { o.noiseLevel = v; }},
    {TAVREL_FIELD_OPTION_SOURCE_DIVISOR, Range::kWhole, 0, TAVREL_FIELD_MOST_SOURCE_DIVISOR,
     Effect::kSolver, [](const FieldOptions &o) { return double(o.sourceDivisor); },
     [](FieldOptions &o, double v) { o.sourceDivisor = static_cast<int>(v); }},
    {TAVREL_FIELD_OPTION_INITIAL_SOURCES, Range::kWhole, TAVREL_FIELD_START_ZERO,
     TAVREL_FIELD_START_APERTURE_FIELD, Effect::kSolver,
     [](const FieldOptions &o) { return double(o.initialSources); },
     [](FieldOptions &o, double v) { o.initialSources = static_cast<int>(v); }},
};

const OptionEntry *entryOf(std::int32_t option) {
  for (const OptionEntry &entry : kOptions)
    if (entry.option == option)
      return &entry;
  return nullptr;
}

bool inRange(const OptionEntry &entry, double value) {
  switch (entry.range) {
  case Range::kWhole:
    return isWhole(value) && value >= entry.low && value <= entry.high;
  case Range::kFinite:
    return std::isfinite(value) && value >= entry.low;
  case Range::kStagnation:
    // Negative infinity passes, as one more negative value.
    return !std::isnan(value) && value != INFINITY;
  }
  return false;
}

} // namespace

// Both flags are cleared before the lookup, so they read false after a refused value too.
std::int32_t setOption(FieldOptions &options, std::int32_t option, double value,
                       bool *solverChanged, bool *weightsChanged) {
  *solverChanged = false;
  *weightsChanged = false;
  const OptionEntry *entry = entryOf(option);
  if (entry == nullptr || !inRange(*entry, value))
    return TAVREL_FIELD_ERROR_OPTION;
  const double before = entry->get(options);
  entry->set(options, value);
  // Compared as stored, so setting a source divisor of 1 to 1 again raises no flag. A changed
  // thread count raises none either, its effect being kNone.
  const bool changed = entry->get(options) != before;
  *solverChanged = changed && entry->effect == Effect::kSolver;
  *weightsChanged = changed && entry->effect == Effect::kWeights;
  return TAVREL_FIELD_SUCCESS;
}

// For an unknown option *value is left unwritten.
std::int32_t getOption(const FieldOptions &options, std::int32_t option, double *value) {
  const OptionEntry *entry = entryOf(option);
  if (entry == nullptr)
    return TAVREL_FIELD_ERROR_OPTION;
  *value = entry->get(options);
  return TAVREL_FIELD_SUCCESS;
}

int threadsFor(const FieldOptions &options) {
  // Read, never set: the calling thread's OpenMP setting stays its own.
  const int wanted = options.threadCount > 0 ? options.threadCount : omp_get_max_threads();
  // With 8 threads wanted and 3 startable the result is 3; with startableThreads at 0, no cap
  // applies and it is 8.
  return options.startableThreads > 0 && options.startableThreads < wanted
             ? options.startableThreads
             : wanted;
}

CallThreadLimit::CallThreadLimit(FieldOptions &options) : options_(options) {
  // Cleared first because threadsFor reads this field: a leftover 2 would cut a request for 8 to 2
  // before the startable count is taken.
  options_.startableThreads = 0;
  options_.startableThreads = startableThreads(threadsFor(options_));
}

int threadsForWork(const FieldOptions &options, double work) {
  // The qualifier is required: inside this namespace the plain name finds only the two-argument
  // function being defined here.
  return tavrel::threadsForWork(work, kThreadGrain, threadsFor(options));
}

} // namespace field
} // namespace tavrel
