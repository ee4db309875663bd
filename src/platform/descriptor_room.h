// descriptor_room.h - the room the library leaves the host among the process's file descriptors.
//
// A process may hold only so many descriptors (RLIMIT_NOFILE's soft limit on POSIX, the C
// runtime's limit of streams on Windows), and the library holds some for as long as a package
// is open. So that the host's own opens never fail because of them, the library keeps none of its
// descriptors among the last HostRoom(limit) below the limit: descriptors are handed out lowest
// number first, so one numbered n tells that n others are in use below it, and an open that got a
// number that far up is undone and fails with EMFILE, as an open at the limit does. The room
// counts every descriptor of the process below the number, the host's own included.
#ifndef VFS_PLATFORM_DESCRIPTOR_ROOM_H_
#define VFS_PLATFORM_DESCRIPTOR_ROOM_H_

#include <cerrno>

namespace VFS::platform {

// An eighth of the limit, at least 16 and at most 256 descriptors (all of them below 16).
constexpr int HostRoom(int limit) {
  const int room = limit / 8 < 16 ? 16 : limit / 8 > 256 ? 256 : limit / 8;
  return room < limit ? room : limit;
}

// Whether the library may keep the descriptor numbered `fd`: it lies below the limit less
// HostRoom. Asks the system for the limit, which the host may change at any time.
bool LeavesHostRoom(int fd);

// close(2), or the C runtime's _close.
void CloseDescriptor(int fd);

// Closes `fd` and sets errno to EMFILE unless LeavesHostRoom(fd); whether it is kept.
inline bool KeepOrGiveBack(int fd) {
  if (LeavesHostRoom(fd)) return true;
  CloseDescriptor(fd);
  errno = EMFILE;
  return false;
}

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_DESCRIPTOR_ROOM_H_
