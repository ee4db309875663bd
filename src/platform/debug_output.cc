// debug_output.cc - trace texts to standard error when VFS_DEBUG is set.
#include "platform/debug_output.h"

#include <cstdio>
#include <cstdlib>

namespace VFS::platform {

namespace {
std::function<void(const std::string&)>* g_sink = nullptr;
}

void DebugOutput(const char* text) {
  if (g_sink != nullptr) (*g_sink)(text);
  const char* flag = std::getenv("VFS_DEBUG");
  if (flag != nullptr && *flag != '\0') std::fputs(text, stderr);
}

void SetDebugSink(std::function<void(const std::string&)> sink) {
  delete g_sink;
  g_sink = sink ? new std::function<void(const std::string&)>(std::move(sink)) : nullptr;
}

}  // namespace VFS::platform
