// standard_output.cc - text to the process's standard output through stdio, so that it keeps its
// place among what the host itself prints there.
#include "platform/standard_output.h"

#include <cstdio>

namespace VFS::platform {

void StandardOutput(const char* text) { std::fputs(text, stdout); }

}  // namespace VFS::platform
