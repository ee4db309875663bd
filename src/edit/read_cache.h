// read_cache.h - copies of the small spans of a package that this process itself read or wrote,
// so that the checks of an add or a delete need not read them again.
//
// While the package's reader holds its lock between processes (open_lock.h), no other process
// writes the package: what this process read there, or wrote itself, stays what the file holds,
// as long as every later write it makes is applied to the copies too (NoteWrite). The editor's
// memory of the package (edit_state.h) keeps the copies only while that is so: it forgets them
// when the lock is lost, when the stream is replaced or handed to the host, and after an add or a
// delete that failed (whose writes may not all have reached the file).
#ifndef VFS_EDIT_READ_CACHE_H_
#define VFS_EDIT_READ_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/env.h"

namespace VFS {

class ReadCache {
 public:
  // Copies `size` bytes at `offset` into `buffer` when one kept span starts there and holds them.
  bool Find(uint64_t offset, void* buffer, size_t size);
  // Keeps the `size` bytes at `offset`, known to be what the file holds (short spans only).
  void Keep(uint64_t offset, const void* data, size_t size);
  // A write of `size` bytes at `offset`: every kept span it overlaps takes its bytes, and a short
  // one is kept itself.
  void NoteWrite(uint64_t offset, const void* data, size_t size);
  void Forget() {
    spans_.clear();
    order_.clear();
  }

 private:
  // Records and headers are a few hundred bytes; file data is not kept. 512 spans (some 150 KiB)
  // hold the nodes and first records of a few dozen directories that adds take turns at.
  static constexpr size_t kMaxSpan = 512;
  static constexpr size_t kMaxSpans = 512;
  struct Span {
    std::vector<uint8_t> bytes;
  };
  std::map<uint64_t, Span> spans_;
  std::deque<uint64_t> order_;  // the offsets of spans_ in the order they were first kept
};

// A File over another that serves ReadAt from a ReadCache while `usable` says the copies hold,
// and keeps what it read whole. Everything else goes to the file underneath.
class CachedReads final : public platform::File {
 public:
  CachedReads(std::function<platform::File*()> file, std::function<bool()> usable, ReadCache* cache)
      : file_(std::move(file)), usable_(std::move(usable)), cache_(cache) {}

  bool ReadAt(uint64_t offset, void* buffer, size_t size, size_t* got) override;
  bool Write(const void* data, size_t size) override { return file_()->Write(data, size); }
  bool Flush() override { return file_()->Flush(); }
  bool Sync() override { return file_()->Sync(); }
  uint64_t Size() override { return file_()->Size(); }
  bool Seek(uint32_t offset) override { return file_()->Seek(offset); }
  bool SeekToEnd() override { return file_()->SeekToEnd(); }
  bool SeekLater(uint32_t offset) override { return file_()->SeekLater(offset); }
  bool SeekForRead(uint32_t offset) override { return file_()->SeekForRead(offset); }
  void Rewind() override { file_()->Rewind(); }
  int64_t Tell64() override { return file_()->Tell64(); }
  bool AtEnd() override { return file_()->AtEnd(); }
  size_t Read(void* buffer, size_t size, size_t count) override {
    return file_()->Read(buffer, size, count);
  }
  char* ReadLine(char* buffer, int capacity) override {
    return file_()->ReadLine(buffer, capacity);
  }
  int ReadByte() override { return file_()->ReadByte(); }
  int ReadByteAt(uint32_t* position) override { return file_()->ReadByteAt(position); }
  void ExpectReads(uint64_t offset, size_t size) override { file_()->ExpectReads(offset, size); }
  FILE* HostStream() override { return file_()->HostStream(); }
  FILE* OpenRangeStream(uint64_t start, uint64_t size, const RangeSource& source,
                        std::shared_ptr<void> pin) override {
    return file_()->OpenRangeStream(start, size, source, std::move(pin));
  }
  std::optional<platform::FileId> Id() override { return file_()->Id(); }
  void ObserveWrites(platform::WriteObserver* observer) override {
    file_()->ObserveWrites(observer);
  }
  size_t ReadPositional(uint64_t offset, void* buffer, size_t size) override {
    return file_()->ReadPositional(offset, buffer, size);
  }
  LockResult SetLock(LockMode mode) override { return file_()->SetLock(mode); }
  bool MapReads(bool on) override { return file_()->MapReads(on); }
  std::shared_ptr<const platform::Mapping> MapCovering(uint64_t end) override {
    return file_()->MapCovering(end);
  }

 private:
  std::function<platform::File*()> file_;
  std::function<bool()> usable_;
  ReadCache* cache_;
};

}  // namespace VFS

#endif  // VFS_EDIT_READ_CACHE_H_
