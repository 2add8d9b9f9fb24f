// Both shared libraries, loaded into this process by path the way a host
// loads them. The build passes the paths of the libraries that exist.
#ifndef TAVREL_TESTS_ROBUSTNESS_LOADED_LIBRARIES_H
#define TAVREL_TESTS_ROBUSTNESS_LOADED_LIBRARIES_H

#include "tavrel_api.h"

#include <vector>

namespace robustness {

inline const std::vector<TavrelApi> &loadedLibraries() {
  static const std::vector<TavrelApi> libraries = [] {
    std::vector<TavrelApi> list;
#ifdef TAVREL_PW_LIBRARY
    list.push_back(loadTavrelApi("pw", TAVREL_PW_LIBRARY));
#endif
#ifdef TAVREL_SRM_LIBRARY
    list.push_back(loadTavrelApi("srm", TAVREL_SRM_LIBRARY));
#endif
    return list;
  }();
  return libraries;
}

inline const TavrelApi *loadedLibrary(const std::string &name) {
  for (const TavrelApi &api : loadedLibraries())
    if (api.name == name)
      return &api;
  return nullptr;
}

} // namespace robustness

#endif
