// page_buffer.h - a destination buffer that starts on a page boundary.
//
// The kernel's copy to user memory runs several times slower when the destination sits a few bytes
// off the source's 64-byte alignment, which a plain std::vector's storage often does; every backend
// reads into buffers of this kind so that none of them pays for where the allocator put its memory.
#ifndef VFS_BENCH_PAGE_BUFFER_H_
#define VFS_BENCH_PAGE_BUFFER_H_

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace bench {

class PageBuffer {
 public:
  explicit PageBuffer(size_t bytes) : size_(bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<uint8_t*>(p);
  }
  ~PageBuffer() { munmap(data_, size_); }
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* data_;
  size_t size_;
};

}  // namespace bench

#endif  // VFS_BENCH_PAGE_BUFFER_H_
