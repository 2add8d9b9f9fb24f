// The seven entry points of one library as a table, so that one test body
// can drive either library: linked directly (the fault-injection tests, which
// also need the hidden counters) or loaded with dlopen (two libraries in one
// process, as a host would load them).
#ifndef TAVREL_TESTS_ROBUSTNESS_TAVREL_API_H
#define TAVREL_TESTS_ROBUSTNESS_TAVREL_API_H

#include "tavrel.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace robustness {

struct TavrelApi {
  std::string name;
  decltype(&tavrelOpen) open = nullptr;
  decltype(&tavrelClose) close = nullptr;
  decltype(&tavrelSetSessionInfo) setSessionInfo = nullptr;
  decltype(&tavrelSetNearField) setNearField = nullptr;
  decltype(&tavrelGetFarField) getFarField = nullptr;
  decltype(&tavrelGetFarFieldLinearPolarizationBiSection) getCut = nullptr;
  decltype(&tavrelGetFarFieldParameters) getParameters = nullptr;
};

// The library linked into this executable.
#define TAVREL_LINKED_API(libraryName)                                                             \
  ::robustness::TavrelApi {                                                                        \
    libraryName, &tavrelOpen, &tavrelClose, &tavrelSetSessionInfo, &tavrelSetNearField,            \
        &tavrelGetFarField, &tavrelGetFarFieldLinearPolarizationBiSection,                         \
        &tavrelGetFarFieldParameters                                                               \
  }

// Loads a shared library by path with its own symbol scope (RTLD_LOCAL), so
// that two libraries exporting the same names can live in one process. The
// library stays loaded until the process ends.
inline TavrelApi loadTavrelApi(const std::string &name, const std::string &path) {
  void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr)
    throw std::runtime_error("cannot load " + path + ": " + dlerror());
  TavrelApi api;
  api.name = name;
  auto resolve = [&](auto &entry, const char *symbol) {
    void *address = dlsym(library, symbol);
    if (address == nullptr)
      throw std::runtime_error(std::string("missing ") + symbol + " in " + path);
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(address);
  };
  resolve(api.open, "tavrelOpen");
  resolve(api.close, "tavrelClose");
  resolve(api.setSessionInfo, "tavrelSetSessionInfo");
  resolve(api.setNearField, "tavrelSetNearField");
  resolve(api.getFarField, "tavrelGetFarField");
  resolve(api.getCut, "tavrelGetFarFieldLinearPolarizationBiSection");
  resolve(api.getParameters, "tavrelGetFarFieldParameters");
  return api;
}

} // namespace robustness

#endif
