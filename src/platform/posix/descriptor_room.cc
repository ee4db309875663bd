// descriptor_room.cc - the host's room below RLIMIT_NOFILE.
#include "platform/descriptor_room.h"

#include <sys/resource.h>
#include <unistd.h>

#include <climits>

namespace VFS::platform {

bool LeavesHostRoom(int fd) {
  struct rlimit limit;
  // With no limit known, none set, or one beyond int, every descriptor passes.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > static_cast<rlim_t>(INT_MAX)) {
    return true;
  }
  const int most = static_cast<int>(limit.rlim_cur);
  // Were HostRoom(1024) 64, descriptor 959 would pass and 960 would not.
  return fd < most - HostRoom(most);
}

void CloseDescriptor(int fd) { close(fd); }

}  // namespace VFS::platform
