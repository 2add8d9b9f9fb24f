#include "common/thread_budget.h"

#include <cerrno>
#include <cmath>

#include <fcntl.h>
#include <unistd.h>

namespace tavrel {
namespace {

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

int callThreads(int most, double workPerRegion) {
  if (most <= 1)
    return 1;
  if (workPerRegion < kContendedSmallRegion && machineContended())
    return 1;
  return most;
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
