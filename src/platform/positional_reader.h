// positional_reader.h - a File that only reads, made of a PositionalFile alone: the position and
// the end-of-file indicator are kept in memory, as stdio keeps them, and there is no stdio stream
// to hand to the host. The File of a package held in memory.
#ifndef VFS_PLATFORM_POSITIONAL_READER_H_
#define VFS_PLATFORM_POSITIONAL_READER_H_

#include <memory>
#include <utility>

#include "platform/env.h"
#include "platform/positional_file.h"

namespace VFS::platform {

class PositionalReader final : public File {
 public:
  explicit PositionalReader(std::unique_ptr<PositionalFile> raw) : raw_(std::move(raw)) {}

  bool ReadAt(uint64_t offset, void* buffer, size_t size, size_t* got) override;
  // Every write is refused (errno EROFS): the file was opened for reading only.
  bool Write(const void* data, size_t size) override;
  bool Flush() override { return true; }
  bool Sync() override { return raw_->SyncData(); }
  uint64_t Size() override { return raw_->Size(); }
  bool Seek(uint32_t offset) override;
  bool SeekToEnd() override;
  bool SeekLater(uint32_t offset) override { return Seek(offset); }
  bool SeekForRead(uint32_t offset) override;
  void Rewind() override { Seek(0); }
  int64_t Tell64() override { return static_cast<int64_t>(position_); }
  bool AtEnd() override { return atEnd_; }
  size_t Read(void* buffer, size_t size, size_t count) override;
  char* ReadLine(char* buffer, int capacity) override;
  int ReadByte() override;
  int ReadByteAt(uint32_t* position) override;
  FILE* HostStream() override { return nullptr; }
  FILE* OpenRangeStream(uint64_t start, uint64_t size, const RangeSource& source,
                        std::shared_ptr<void> pin) override {
    return raw_->OpenRangeStream(start, size, source, std::move(pin));
  }
  std::optional<FileId> Id() override { return raw_->Id(); }
  void ObserveWrites(WriteObserver* /*observer: nothing is ever written*/) override {}
  size_t ReadPositional(uint64_t offset, void* buffer, size_t size) override;
  LockResult SetLock(LockMode mode) override { return raw_->SetLock(mode); }

 private:
  // Reads up to `size` bytes at `offset`, asking again after a short count until the end.
  size_t ReadFully(uint64_t offset, void* buffer, size_t size);

  std::unique_ptr<PositionalFile> raw_;
  uint64_t position_ = 0;
  bool atEnd_ = false;
};

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_POSITIONAL_READER_H_
