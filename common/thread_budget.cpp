#include "common/thread_budget.h"

#include <cerrno>
#include <cmath>

#include <cctype>
#include <cstdlib>
#include <new>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tavrel {
namespace {

// A process limit below this many tasks counts as one that a call's threads
// may reach; larger ones are the system's defaults, sized by its memory.
constexpr rlim_t kFewTasks = 4096;

// Whether a limit of the process may keep the runtime from creating
// threads: a finite address space, or a small limit on tasks.
bool threadCreationLimited() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    return true;
  return getrlimit(RLIMIT_NPROC, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
         limit.rlim_cur < kFewTasks;
}

// The stack size of the runtime's threads: the largest that one of the
// runtimes' variables asks for, or 0 for the default of pthread_create.
std::size_t runtimeStackSize() {
  unsigned long long largest = 0;
  for (const char *name : {"OMP_STACKSIZE", "GOMP_STACKSIZE", "KMP_STACKSIZE"}) {
    const char *text = std::getenv(name);
    if (text != nullptr) {
      const unsigned long long bytes = parseStackSize(text);
      if (bytes > largest)
        largest = bytes;
    }
  }
  return static_cast<std::size_t>(largest);
}

// Room added to each probe thread's stack. The C library keeps the stacks
// of ended threads for reuse, and they still count against an address-space
// limit; it reuses one only for a thread that asks for at most its size.
// LLVM's runtime asks for its stack size plus a few hundred bytes per thread
// (KMP_STACKOFFSET), so stacks of exactly that size would stay unused, and
// its team would then not fit where the probe's did (it ends the process).
constexpr std::size_t kProbeStackPadding = 256 * 1024;

// Probe threads wait at the gate, so that all of them exist at once.
void *waitAtGate(void *gate) {
  pthread_mutex_t *mutex = static_cast<pthread_mutex_t *>(gate);
  pthread_mutex_lock(mutex);
  pthread_mutex_unlock(mutex);
  return nullptr;
}

// Starts up to `count` threads of the runtime's stack size, all alive at
// once, then ends them; returns how many could be started.
int probeThreads(int count) {
  std::vector<pthread_t> threads;
  try {
    threads.resize(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc &) {
    return 0;
  }
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0)
    return 0;
  std::size_t stack = runtimeStackSize();
  if (stack == 0 && pthread_attr_getstacksize(&attributes, &stack) != 0)
    stack = 0;
  if (stack == 0 || pthread_attr_setstacksize(&attributes, stack + kProbeStackPadding) != 0) {
    pthread_attr_destroy(&attributes);
    return 0;
  }
  pthread_mutex_t gate = PTHREAD_MUTEX_INITIALIZER;
  pthread_mutex_lock(&gate);
  int started = 0;
  while (started < count && pthread_create(&threads[static_cast<std::size_t>(started)], &attributes,
                                           waitAtGate, &gate) == 0)
    ++started;
  pthread_mutex_unlock(&gate);
  for (int t = 0; t < started; ++t)
    pthread_join(threads[static_cast<std::size_t>(t)], nullptr);
  pthread_attr_destroy(&attributes);
  pthread_mutex_destroy(&gate);
  return started;
}

bool machineContended() {
  const int callerErrno = errno;
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  bool contended = false;
  const int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char text[128];
    ssize_t length;
    do {
      length = read(fd, text, sizeof text - 1);
    } while (length < 0 && errno == EINTR);
    close(fd);
    if (length > 0) {
      text[length] = '\0';
      contended = loadShowsContention(text, cores);
    }
  }
  errno = callerErrno;
  return contended;
}

} // namespace

bool loadShowsContention(const char *text, long cores) {
  if (text == nullptr || cores < 1)
    return false;
  // Three load averages, then "runnable/total".
  const char *p = text;
  for (int field = 0; field < 3; ++field) {
    while (*p == ' ')
      ++p;
    if (*p == '\0')
      return false;
    while (*p != ' ' && *p != '\0')
      ++p;
  }
  while (*p == ' ')
    ++p;
  if (*p < '0' || *p > '9')
    return false;
  long runnable = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (runnable > 100000000)
      return false;
    runnable = 10 * runnable + (*p - '0');
  }
  return *p == '/' && runnable > cores;
}

unsigned long long parseStackSize(const char *text) {
  if (text == nullptr)
    return 0;
  const char *p = text;
  while (std::isspace(static_cast<unsigned char>(*p)))
    ++p;
  if (!std::isdigit(static_cast<unsigned char>(*p)))
    return 0;
  unsigned long long value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    if (value > (1ull << 40))
      return 0;
    value = 10 * value + static_cast<unsigned long long>(*p - '0');
  }
  while (std::isspace(static_cast<unsigned char>(*p)))
    ++p;
  unsigned shift = 10;
  switch (std::tolower(static_cast<unsigned char>(*p))) {
  case '\0':
    break;
  case 'b':
    shift = 0, ++p;
    break;
  case 'k':
    ++p;
    break;
  case 'm':
    shift = 20, ++p;
    break;
  case 'g':
    shift = 30, ++p;
    break;
  default:
    return 0;
  }
  while (std::isspace(static_cast<unsigned char>(*p)))
    ++p;
  if (*p != '\0' || value > (1ull << 40) >> shift)
    return 0;
  return value << shift;
}

int startableThreads(int most) {
  if (most <= 1)
    return 1;
  if (!threadCreationLimited())
    return most;
  const int team = probeThreads(most - 1) + 1;
  if (team > 1) {
    // The runtime's threads for this team, made now while their stacks
    // still fit; the call's allocations come after them. The region counts
    // its threads: an empty one is compiled away, and its threads were then
    // first made inside the call, past its allocations.
    int joined = 0;
#pragma omp parallel num_threads(team) reduction(+ : joined)
    joined += 1;
    if (joined < team)
      return joined;
  }
  return team;
}

int callThreads(int most, double workPerRegion) {
  if (most <= 1)
    return 1;
  if (workPerRegion < kContendedSmallRegion && machineContended())
    return 1;
  return startableThreads(most);
}

int threadsForWork(double work, double grain, int most) {
  if (most <= 1 || !(work > grain))
    return 1;
  const double wanted = std::ceil(work / grain);
  return wanted < most ? static_cast<int>(wanted) : most;
}

int teamForWork(double work, double grain, int most) {
  if (most <= 1 || !(work > grain))
    return 1;
  return most;
}

} // namespace tavrel
