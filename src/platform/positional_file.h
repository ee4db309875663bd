// positional_file.h - one open file read and written at absolute offsets: no position, no buffer,
// no end-of-file indicator. Each platform gives one (a descriptor, a handle); the host-stream
// layer (stream_file.h) composes a File of it and a stdio stream over the same file.
#ifndef VFS_PLATFORM_POSITIONAL_FILE_H_
#define VFS_PLATFORM_POSITIONAL_FILE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/env.h"
#include "platform/file_id.h"
#include "platform/mapping.h"

namespace VFS::platform {

class PositionalFile {
 public:
  using LockMode = File::LockMode;
  using LockResult = File::LockResult;
  using RangeSource = File::RangeSource;

  virtual ~PositionalFile() = default;

  // Reads up to `size` bytes at `offset`. Returns the bytes read: fewer where the file ends or on
  // an error, and an implementation may also return fewer when the system read fewer (callers
  // take a short count as they take the end, or ask again). Safe from any number of threads at
  // once, also while another thread uses the rest of the file.
  virtual size_t ReadAt(uint64_t offset, void* buffer, size_t size) = 0;
  // Whether WriteAt may be used: not where every write goes to the end whatever the offset (a
  // file opened for appending), nor where the platform has no positional writes.
  virtual bool WritesAtOffsets() const = 0;
  // Writes `size` bytes at `offset`; the bytes written (fewer on an error).
  virtual size_t WriteAt(uint64_t offset, const void* data, size_t size) = 0;
  // The size of the file in bytes as the system reports it; 0 on failure.
  virtual uint64_t Size() = 0;
  // Waits until what the file holds, and its size, are on the storage device (the bytes of a
  // stream's buffer are the stream's to hand over first).
  virtual bool SyncData() = 0;
  // See File::SetLock.
  virtual LockResult SetLock(LockMode mode) = 0;
  // Which file this is; nullopt when it cannot be asked.
  virtual std::optional<FileId> Id() = 0;
  // See File::OpenRangeStream.
  virtual FILE* OpenRangeStream(uint64_t start, uint64_t size, const RangeSource& source,
                                std::shared_ptr<void> pin) = 0;
  // A read-only mapping of the file's first `size` bytes (mapping.h), which the file must hold;
  // null where it cannot be made (the platform or the file has no mappings, the system refused).
  virtual std::shared_ptr<const Mapping> Map(uint64_t /*size*/) { return nullptr; }
};

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_POSITIONAL_FILE_H_
