#include "common/handle_registry.h"

#include <mutex>
#include <new>
#include <unordered_map>

namespace tavrel {
namespace {

// Odd, so that multiplying by it permutes the integers modulo 2^63.
constexpr std::uint64_t kTokenFactor = 0x1E3779B97F4A7C15ull;
constexpr std::uint64_t kTokenMask = (std::uint64_t{1} << 63) - 1;

struct Registry {
  std::mutex lock;
  std::unordered_map<std::uint64_t, void *> live;
  std::uint64_t issued = 0;
};

// The library's one registry (handle_registry.h says why it exists). Made
// on first use and deliberately never destroyed: a destructor run at exit
// could pull it from under a host thread that is still calling.
Registry &registry() {
  static Registry *const instance = new Registry();
  return *instance;
}

} // namespace

std::uint64_t issueHandle(void *object) {
  try {
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    const std::uint64_t token = ((r.issued + 1) * kTokenFactor) & kTokenMask;
    r.live.emplace(token, object);
    ++r.issued;
    return token;
  } catch (...) {
    // No memory for the registry (or for its first use).
    return 0;
  }
}

void *findHandle(std::uint64_t token) {
  if (token == 0)
    return nullptr;
  try {
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    const auto entry = r.live.find(token);
    return entry == r.live.end() ? nullptr : entry->second;
  } catch (...) {
    // A registry that could not be made holds no handle.
    return nullptr;
  }
}

void *retireHandle(std::uint64_t token) {
  if (token == 0)
    return nullptr;
  try {
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    const auto entry = r.live.find(token);
    if (entry == r.live.end())
      return nullptr;
    void *object = entry->second;
    r.live.erase(entry);
    return object;
  } catch (...) {
    return nullptr;
  }
}

} // namespace tavrel
