// env.cc - which Env the library uses, and what every platform shares.
#include "platform/env.h"

#include <algorithm>

namespace VFS::platform {

namespace {
Env* g_env = nullptr;
}  // namespace

Env* CurrentEnv() { return g_env != nullptr ? g_env : DefaultEnv(); }

void SetEnv(Env* env) { g_env = env; }

std::string ToLocalPath(const std::string& path) {
#if defined(_WIN32)
  // Windows takes both separators: the path goes to the system as given.
  return path;
#else
  std::string local = path;
  std::replace(local.begin(), local.end(), '\\', '/');
  return local;
#endif
}

}  // namespace VFS::platform
