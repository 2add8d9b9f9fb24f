// A host under an address-space limit (what `ulimit -v` sets): limits its
// own address space to the given number of megabytes first, then loads a
// library by path and computes one result big enough for parallel regions
// of several threads. The parallel runtime cannot create its threads under
// such a limit; the library must run on fewer threads (or return its
// allocation status), never end the process. Prints the statuses and exits
// with 0 whenever every call returned.
//
// Usage: memory_limit_host pw|srm|field <library path> <megabytes>
// Exits with 77 (skipped) under AddressSanitizer, whose shadow memory no
// address-space limit admits.
#include "tavrel.h"
#include "tavrel_field.h"

#include <dlfcn.h>
#include <sys/resource.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

template <class F> F resolve(void *library, const char *name) {
  void *symbol = dlsym(library, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "memory_limit_host: missing %s\n", name);
    std::exit(3);
  }
  return reinterpret_cast<F>(symbol);
}

// A smooth field on countX x countY samples (a beam leaving the middle).
void beam(int countX, int countY, double step, std::vector<std::complex<double>> &field) {
  field.resize(static_cast<std::size_t>(countX) * countY);
  for (int iy = 0; iy < countY; ++iy)
    for (int ix = 0; ix < countX; ++ix) {
      const double x = (ix - 0.5 * (countX - 1)) * step, y = (iy - 0.5 * (countY - 1)) * step;
      const double r = std::sqrt(x * x + y * y + 0.0016);
      field[static_cast<std::size_t>(iy) * countX + ix] = std::polar(0.04 / r, -209.4 * r);
    }
}

int mapLibrary(void *library) {
  const auto open = resolve<decltype(&tavrelOpen)>(library, "tavrelOpen");
  const auto close = resolve<decltype(&tavrelClose)>(library, "tavrelClose");
  const auto setInfo = resolve<decltype(&tavrelSetSessionInfo)>(library, "tavrelSetSessionInfo");
  const auto setField = resolve<decltype(&tavrelSetNearField)>(library, "tavrelSetNearField");
  const auto getMap = resolve<decltype(&tavrelGetFarField)>(library, "tavrelGetFarField");
  constexpr int kCount = 128, kTheta = 361, kPhi = 181;
  std::vector<std::complex<double>> field;
  beam(kCount, kCount, 0.012, field);
  std::vector<float> amplitude(field.size()), phase(field.size());
  for (std::size_t s = 0; s < field.size(); ++s) {
    amplitude[s] = static_cast<float>(std::abs(field[s]));
    phase[s] = static_cast<float>(std::arg(field[s]));
  }
  SessionHandle handle = 0;
  const int opened = open(&handle);
  std::printf("open %d\n", opened);
  if (opened != 0)
    return 0;
  std::printf("grid %d\n", setInfo(handle, kCount, kCount, 12.0f, 12.0f, 40.0f));
  std::printf("near field %d\n", setField(handle, amplitude.data(), phase.data(), amplitude.data(),
                                          phase.data(), 10e9f));
  const std::size_t n = std::size_t{kTheta} * kPhi;
  std::vector<float> maps(7 * n), theta(kTheta), phi(kPhi);
  std::vector<std::uint8_t> sense(n, 255);
  float power = 0.0f;
  float *m = maps.data();
  std::printf("map %d\n",
              getMap(handle, kTheta, kPhi, m, m + n, m + 2 * n, m + 3 * n, m + 4 * n, m + 5 * n,
                     m + 6 * n, sense.data(), theta.data(), phi.data(), &power));
  std::printf("close %d\n", close(handle));
  return 0;
}

int fieldLibrary(void *library) {
  const auto create = resolve<decltype(&tavrelFieldCreate)>(library, "tavrelFieldCreate");
  const auto destroy = resolve<decltype(&tavrelFieldDestroy)>(library, "tavrelFieldDestroy");
  const auto setGrid = resolve<decltype(&tavrelFieldSetGrid)>(library, "tavrelFieldSetGrid");
  const auto setField =
      resolve<decltype(&tavrelFieldSetNearField)>(library, "tavrelFieldSetNearField");
  const auto execute = resolve<decltype(&tavrelFieldExecute)>(library, "tavrelFieldExecute");
  const auto farField =
      resolve<decltype(&tavrelFieldFarFieldThetaPhi)>(library, "tavrelFieldFarFieldThetaPhi");
  constexpr int kCount = 64, kTheta = 181, kPhi = 91;
  std::vector<std::complex<double>> field;
  beam(kCount, kCount, 0.012, field);
  for (const int method : {TAVREL_FIELD_PLANE_WAVE, TAVREL_FIELD_SOURCE_RECONSTRUCTION}) {
    tavrelFieldTransform t = nullptr;
    const int created = create(method, &t);
    std::printf("create %d\n", created);
    if (created != TAVREL_FIELD_SUCCESS)
      continue;
    const double origin = -0.5 * (kCount - 1) * 0.012;
    std::printf("grid %d\n", setGrid(t, kCount, kCount, origin, origin, 0.012, 0.012, 0.04));
    std::printf("near field %d\n", setField(t, 10e9, reinterpret_cast<const double *>(field.data()),
                                            reinterpret_cast<const double *>(field.data())));
    std::printf("execute %d\n", execute(t));
    std::vector<std::complex<double>> eTheta(std::size_t{kTheta} * kPhi), ePhi(eTheta.size());
    std::printf("far field %d\n",
                farField(t, kTheta, -1.4, 2.8 / (kTheta - 1), kPhi, 0.0, M_PI / (kPhi - 1),
                         reinterpret_cast<double *>(eTheta.data()),
                         reinterpret_cast<double *>(ePhi.data())));
    std::printf("destroy %d\n", destroy(t));
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
#if defined(__SANITIZE_ADDRESS__)
  (void)argc;
  (void)argv;
  return 77;
#else
  if (argc != 4)
    return 2;
  const std::string kind = argv[1];
  const rlim_t bytes = static_cast<rlim_t>(std::atof(argv[3]) * 1024.0 * 1024.0);
  const rlimit limit{bytes, bytes};
  if (setrlimit(RLIMIT_AS, &limit) != 0) {
    std::perror("setrlimit");
    return 4;
  }
  void *library = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "memory_limit_host: %s\n", dlerror());
    return 5;
  }
  const int status = kind == "field" ? fieldLibrary(library) : mapLibrary(library);
  std::fflush(stdout);
  return status;
#endif
}
