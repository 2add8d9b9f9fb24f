// Each library in a host process whose address space is limited as
// `ulimit -v` limits it (memory_limit_host): the OpenMP runtime cannot
// create a full team of threads there, and used to end the process with
// "Thread creation failed" inside the call. Every call must return (a
// result, or the library's allocation status) and the host must exit
// normally.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct LimitCase {
  std::string name;
  std::string library; // pw, srm or field
  std::string path;
  const char *megabytes;
  const char *lastCall; // printed once every call before it has returned
  friend void PrintTo(const LimitCase &c, std::ostream *os) { *os << c.name; }
};

std::vector<LimitCase> limitCases() {
  std::vector<LimitCase> cases;
#ifdef TAVREL_PW_LIBRARY
  cases.push_back({"pw", "pw", TAVREL_PW_LIBRARY, "50", "close"});
#endif
#ifdef TAVREL_SRM_LIBRARY
  cases.push_back({"srm", "srm", TAVREL_SRM_LIBRARY, "50", "close"});
#endif
#ifdef TAVREL_FIELD_LIBRARY
  cases.push_back({"field30MB", "field", TAVREL_FIELD_LIBRARY, "30", "destroy"});
  cases.push_back({"field50MB", "field", TAVREL_FIELD_LIBRARY, "50", "destroy"});
#endif
  return cases;
}

// Runs the host and returns its exit status (as waitpid gives it) and what
// it printed.
int runHost(const LimitCase &c, std::string *output) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0)
    return -1;
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    dup2(pipeEnds[1], STDERR_FILENO);
    close(pipeEnds[0]);
    execl(TAVREL_MEMORY_LIMIT_HOST, TAVREL_MEMORY_LIMIT_HOST, c.library.c_str(), c.path.c_str(),
          c.megabytes, static_cast<char *>(nullptr));
    _exit(127);
  }
  close(pipeEnds[1]);
  char buffer[512];
  ssize_t length;
  while ((length = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
    output->append(buffer, static_cast<std::size_t>(length));
  close(pipeEnds[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child)
    return -1;
  return status;
}

class MemoryLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(MemoryLimit, EveryCallReturnsAndTheHostExitsNormally) {
  std::string output;
  const int status = runHost(GetParam(), &output);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  if (WEXITSTATUS(status) == 77)
    GTEST_SKIP() << "no address-space limit under AddressSanitizer";
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_EQ(output.find("libgomp"), std::string::npos) << output;
  EXPECT_NE(output.find(GetParam().lastCall), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Libraries, MemoryLimit, ::testing::ValuesIn(limitCases()),
                         [](const auto &info) { return info.param.name; });

} // namespace
