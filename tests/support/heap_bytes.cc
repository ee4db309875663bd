// heap_bytes.cc - the heap's bytes in use: a sanitizer's allocator replaces the C library's and
// answers for it; glibc answers through mallinfo2.
#include "support/heap_bytes.h"

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VFS_TEST_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VFS_TEST_SANITIZER_HEAP 1
#endif
#endif

#if defined(VFS_TEST_SANITIZER_HEAP)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vfs_test {

std::optional<size_t> HeapBytesInUse() {
#if defined(VFS_TEST_SANITIZER_HEAP)
  return __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
  return static_cast<size_t>(mallinfo2().uordblks);
#else
  return std::nullopt;
#endif
}

}  // namespace vfs_test
