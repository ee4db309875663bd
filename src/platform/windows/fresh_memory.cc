// fresh_memory.cc - Windows maps committed pages as they are touched; nothing is asked ahead.
#include "platform/fresh_memory.h"

namespace VFS::platform {

void MapForWriting(void* data, size_t size) {
  (void)data;
  (void)size;
}

}  // namespace VFS::platform
