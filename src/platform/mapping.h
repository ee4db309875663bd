// mapping.h - a read-only mapping of the first bytes of a file into memory.
//
// The bytes stay readable at data() for as long as the Mapping lives, also after the file that
// made it is closed; they are the file's own pages, so a later write to the file (through any
// open of it) shows in them. A read of them can fault where a read through the system would
// return an error: where the file was made shorter than the mapping (a process that ignores the
// package's locks truncated it) and where the storage device fails. On POSIX that is SIGBUS, on
// Windows an in-page error; the library never truncates a package it has open.
#ifndef VFS_PLATFORM_MAPPING_H_
#define VFS_PLATFORM_MAPPING_H_

#include <cstddef>
#include <cstdint>

namespace VFS::platform {

class Mapping {
 public:
  Mapping(const uint8_t* data, uint64_t size) : data_(data), size_(size) {}
  virtual ~Mapping() = default;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

  // The file's bytes [0, size()); never null, also when size() is 0.
  const uint8_t* data() const { return data_; }
  uint64_t size() const { return size_; }

 private:
  const uint8_t* data_;
  uint64_t size_;
};

// A mapping of no bytes, for a file of 0 bytes (a system maps nothing there).
class EmptyMapping final : public Mapping {
 public:
  EmptyMapping() : Mapping(&byte_, 0) {}

 private:
  static constexpr uint8_t byte_ = 0;
};

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_MAPPING_H_
