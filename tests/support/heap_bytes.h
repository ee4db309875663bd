// heap_bytes.h - the bytes the process holds allocated on its heap, for tests that bound what a
// call keeps.
#ifndef VFS_TESTS_SUPPORT_HEAP_BYTES_H_
#define VFS_TESTS_SUPPORT_HEAP_BYTES_H_

#include <cstddef>
#include <optional>

namespace vfs_test {

// The heap's bytes in use now, from the sanitizer's allocator or the C library's; nullopt where
// neither tells (a test then skips).
std::optional<size_t> HeapBytesInUse();

}  // namespace vfs_test

#endif  // VFS_TESTS_SUPPORT_HEAP_BYTES_H_
