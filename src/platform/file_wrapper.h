// file_wrapper.h - a File that passes every call on to another File, for wrappers that change a
// few calls (a fault hook, a cache in front of the reads) and leave the rest as they are.
#ifndef VFS_PLATFORM_FILE_WRAPPER_H_
#define VFS_PLATFORM_FILE_WRAPPER_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "platform/env.h"

namespace VFS::platform {

// Every virtual of File goes to `target()`. A subclass overrides only what it changes; the
// default helpers of File (WriteAt, ReadExact, Tell) reach the overrides as on any File.
class FileWrapper : public File {
 public:
  // `target` is not owned and must outlive the wrapper.
  explicit FileWrapper(File* target) : target_(target) {}

  bool ReadAt(uint64_t offset, void* buffer, size_t size, size_t* got) override {
    return target_->ReadAt(offset, buffer, size, got);
  }
  bool Write(const void* data, size_t size) override { return target_->Write(data, size); }
  bool Flush() override { return target_->Flush(); }
  bool Sync() override { return target_->Sync(); }
  uint64_t Size() override { return target_->Size(); }
  bool Seek(uint32_t offset) override { return target_->Seek(offset); }
  bool SeekToEnd() override { return target_->SeekToEnd(); }
  bool SeekLater(uint32_t offset) override { return target_->SeekLater(offset); }
  bool SeekForRead(uint32_t offset) override { return target_->SeekForRead(offset); }
  void Rewind() override { target_->Rewind(); }
  int64_t Tell64() override { return target_->Tell64(); }
  bool AtEnd() override { return target_->AtEnd(); }
  size_t Read(void* buffer, size_t size, size_t count) override {
    return target_->Read(buffer, size, count);
  }
  char* ReadLine(char* buffer, int capacity) override {
    return target_->ReadLine(buffer, capacity);
  }
  int ReadByte() override { return target_->ReadByte(); }
  int ReadByteAt(uint32_t* position) override { return target_->ReadByteAt(position); }
  void ExpectReads(uint64_t offset, size_t size) override { target_->ExpectReads(offset, size); }
  FILE* HostStream() override { return target_->HostStream(); }
  FILE* OpenRangeStream(uint64_t start, uint64_t size, const RangeSource& source,
                        std::shared_ptr<void> pin) override {
    return target_->OpenRangeStream(start, size, source, std::move(pin));
  }
  std::optional<FileId> Id() override { return target_->Id(); }
  void ObserveWrites(WriteObserver* observer) override { target_->ObserveWrites(observer); }
  size_t ReadPositional(uint64_t offset, void* buffer, size_t size) override {
    return target_->ReadPositional(offset, buffer, size);
  }
  LockResult SetLock(LockMode mode) override { return target_->SetLock(mode); }
  bool MapReads(bool on) override { return target_->MapReads(on); }
  std::shared_ptr<const Mapping> MapCovering(uint64_t end) override {
    return target_->MapCovering(end);
  }

 protected:
  File* target() const { return target_; }

 private:
  File* target_;
};

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_FILE_WRAPPER_H_
