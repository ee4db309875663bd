// fresh_memory.cc - mapping a block's pages at once with madvise, where the system has it.
#include "platform/fresh_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace VFS::platform {

namespace {

constexpr size_t kLargeBlock = size_t{4} << 20;

}  // namespace

void MapForWriting(void* data, size_t size) {
#if defined(MADV_POPULATE_WRITE)
  static const uintptr_t page = [] {
    const long got = sysconf(_SC_PAGESIZE);
    return got > 0 ? static_cast<uintptr_t>(got) : uintptr_t{4096};
  }();
  // Only the pages that lie wholly inside the block: the ones at its ends may hold other data.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
  if (end <= begin) return;
  // Memory the allocator hands back again is mapped already, and the advice walks every page of
  // it all the same (as long as a fault per page would take for a third of them): it is asked
  // only when a page is not mapped, which one look at the block's pages tells.
  std::vector<unsigned char> mapped((end - begin) / page);
  if (mincore(reinterpret_cast<void*>(begin), end - begin, mapped.data()) == 0 &&
      std::all_of(mapped.begin(), mapped.end(), [](unsigned char m) { return (m & 1) != 0; }))
    return;
#if defined(MADV_HUGEPAGE)
  // A block of several MiB (the index table of a million entries) is filled at random places, one
  // miss of the translation cache per insert with small pages; where the system offers large pages
  // on request, they serve it (the block's size and contents stay the same).
  if (end - begin >= kLargeBlock)
    (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
  // A kernel without the advice refuses it (EINVAL); the pages are then mapped as touched.
  (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace VFS::platform
