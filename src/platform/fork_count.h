// fork_count.h - tells a child made by fork() from the process it was made from.
//
// A child made by fork() has only the thread that called fork: threads that the library started
// in the parent (the pool of LoadBatch) are not there, and locks they held stay locked. What keeps
// such threads compares ForkCount with the count it was made at, and makes itself anew.
#ifndef VFS_PLATFORM_FORK_COUNT_H_
#define VFS_PLATFORM_FORK_COUNT_H_

#include <cstdint>

namespace VFS::platform {

// How many fork() calls lie between this process and the one that first asked: 0 there, one more
// in each child made by fork since. Always 0 where the system has no fork.
uint64_t ForkCount();

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_FORK_COUNT_H_
