// posix_mapping.cc - PosixFile::Map: a shared read-only mmap of the descriptor, which stays valid
// after the descriptor is closed.
#include <sys/mman.h>

#include <cstdint>
#include <memory>
#include <new>

#include "platform/posix/posix_file.h"

namespace VFS::platform {

namespace {

// Owns one mapped region, which is unmapped when the last shared_ptr to it goes.
class PosixMapping final : public Mapping {
 public:
  PosixMapping(void* address, uint64_t size)
      : Mapping(static_cast<const uint8_t*>(address), size), address_(address) {}
  ~PosixMapping() override { munmap(address_, static_cast<size_t>(size())); }

 private:
  void* address_;
};

}  // namespace

std::shared_ptr<const Mapping> PosixFile::Map(uint64_t size) {
  // mmap refuses a length of zero, so an empty range gets an object without a region.
  if (size == 0) return std::make_shared<EmptyMapping>();
  // With a 32-bit size_t, 2^32 + 4096 would be cut to 4096 by the cast below.
  if (size > SIZE_MAX) return nullptr;
  void* address = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd_, 0);
  if (address == MAP_FAILED) return nullptr;
  auto* mapping = new (std::nothrow) PosixMapping(address, size);
  // Nothing owns the region yet, so it is unmapped by hand.
  if (mapping == nullptr) {
    munmap(address, static_cast<size_t>(size));
    return nullptr;
  }
  return std::shared_ptr<const Mapping>(mapping);
}

}  // namespace VFS::platform
