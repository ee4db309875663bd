// standard_output.cc - text to the process's standard output through stdio, so that it keeps its
// place among what the host itself prints there.
#include "platform/standard_output.h"

#include <cstdio>

namespace VFS::platform {

namespace {
bool g_enabled = true;
}

void StandardOutput(const char* text) {
  if (g_enabled) std::fputs(text, stdout);
}

void SetStandardOutputEnabled(bool on) { g_enabled = on; }

}  // namespace VFS::platform
