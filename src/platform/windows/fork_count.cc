// fork_count.cc - ForkCount on Windows, which has no fork().
#include "platform/fork_count.h"

namespace VFS::platform {

uint64_t ForkCount() { return 0; }

}  // namespace VFS::platform
