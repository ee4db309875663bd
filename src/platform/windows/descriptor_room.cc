// descriptor_room.cc - the host's room below the C runtime's limit of streams: every file of the
// library is a stream over a C runtime descriptor, and the host's fopen needs a stream too.
#include "platform/descriptor_room.h"

#include <io.h>
#include <stdio.h>

namespace VFS::platform {

bool LeavesHostRoom(int fd) {
  const int most = _getmaxstdio();
  return most <= 0 || fd < most - HostRoom(most);
}

void CloseDescriptor(int fd) { _close(fd); }

}  // namespace VFS::platform
