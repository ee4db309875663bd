// fresh_memory.h - making the pages of a block that is about to be written whole present at once.
//
// Memory that the allocator takes fresh from the system is mapped page by page as it is first
// touched, and every first touch is a fault that costs about as much as writing the page a few
// times over (more on a virtual machine). A large table filled right after it is allocated is
// better mapped in one call, which the system does without a fault per page.
#ifndef VFS_PLATFORM_FRESH_MEMORY_H_
#define VFS_PLATFORM_FRESH_MEMORY_H_

#include <cstddef>

namespace VFS::platform {

// Asks the system to map the whole pages of [data, data + size) for writing now (with large pages
// for a block of several MiB, where the system gives them on request). Only a hint: a system that
// cannot do it leaves the pages to be mapped as they are touched, and nothing in the block
// changes either way.
void MapForWriting(void* data, size_t size);

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_FRESH_MEMORY_H_
