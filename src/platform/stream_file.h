// stream_file.h - the host-stream layer: a File made of a stdio stream and a PositionalFile of the
// same open file, that keeps its position in memory and reads through a window of its own.
//
// A package's file is shared by every handle on its stored files, and most of what they do needs
// the position only to be right when something looks at it. So the file keeps its position in
// memory when a seek is asked for ("pending"), and reads at absolute offsets, past the stream,
// into a window of bytes of its own; stdio's position is moved only when a call needs it (a
// buffered read, a write). Once handed to the host (HostStream) the file is "exposed": from then
// on every call acts on the stream at once, as plain stdio would.
#ifndef VFS_PLATFORM_STREAM_FILE_H_
#define VFS_PLATFORM_STREAM_FILE_H_

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/compiler.h"
#include "platform/env.h"
#include "platform/mapped_file.h"
#include "platform/positional_file.h"
#include "platform/stdio_calls.h"

namespace VFS::platform {

class StreamFile final : public File {
 public:
  // Takes `stream` and `raw`, two ways into the same open file, over; both are closed with the
  // File.
  StreamFile(FILE* stream, std::unique_ptr<PositionalFile> raw);
  ~StreamFile() override;
  StreamFile(const StreamFile&) = delete;
  StreamFile& operator=(const StreamFile&) = delete;

  bool ReadAt(uint64_t offset, void* buffer, size_t size, size_t* got) override;
  bool Write(const void* data, size_t size) override;
  bool Flush() override;
  bool Sync() override { return Flush() && raw_->SyncData(); }
  uint64_t Size() override { return raw_->Size(); }
  bool Seek(uint32_t offset) override;
  bool SeekToEnd() override;
  bool SeekLater(uint32_t offset) override;
  bool SeekForRead(uint32_t offset) override;
  void Rewind() override;
  int64_t Tell64() override;
  bool AtEnd() override;
  size_t Read(void* buffer, size_t size, size_t count) override;
  char* ReadLine(char* buffer, int capacity) override;
  int ReadByte() override;
  int ReadByteAt(uint32_t* position) override;
  void ExpectReads(uint64_t offset, size_t size) override {
    expectedAt_ = offset;
    expectedEnd_ = offset + size;
  }
  FILE* HostStream() override;
  FILE* OpenRangeStream(uint64_t start, uint64_t size, const RangeSource& source,
                        std::shared_ptr<void> pin) override {
    return raw_->OpenRangeStream(start, size, source, std::move(pin));
  }
  std::optional<FileId> Id() override { return raw_->Id(); }
  void ObserveWrites(WriteObserver* observer) override { observer_ = observer; }
  size_t ReadPositional(uint64_t offset, void* buffer, size_t size) override;
  LockResult SetLock(LockMode mode) override { return raw_->SetLock(mode); }
  bool MapReads(bool on) override;
  std::shared_ptr<const Mapping> MapCovering(uint64_t end) override;

 private:
  // The platform's stdio calls (stdio_calls.h), with what the stream was told since it last
  // handed its output to the file.
  bool SeekStream(int64_t offset, int whence) {
    if (!stdio::Seek(stream_, offset, whence)) return false;
    unflushed_ = false;  // a successful seek writes out what waited in the buffer
    return true;
  }
  int64_t TellStream() const { return stdio::Tell(stream_); }
  bool OutputSettled() const { return stdio::OutputSettled(stream_, unflushed_); }
  size_t ReadRaw(uint64_t offset, uint8_t* buffer, size_t size) {
    return readsFrom_.load(std::memory_order_acquire)->ReadAt(offset, buffer, size);
  }
  // The mapping of raw_, made at its first need and kept until the File goes.
  MappedFile* Mapped();
  // Positional writes, where the file has them (PositionalFile::WritesAtOffsets). While the file
  // is not exposed, its writes go to the file at absolute offsets past the stream, and its seeks
  // (to an offset or to the end) only place the position in memory: a write then costs one system
  // call instead of stdio's seek, read-ahead and write. Where the stream stands, its indicators
  // and the file's bytes come out as the stdio calls would leave them.
  bool WritesAtOffsets() const { return writesAtOffsets_; }

  // Whether the stream stands at `offset` with its end-of-file indicator clear.
  bool StandsAt(uint64_t offset) const;
  // Places the stream at `offset` in memory.
  void PlaceAt(uint64_t offset) {
    pending_ = true;
    pendingAt_ = offset;
  }
  // Moves stdio's position to the pending one, if any.
  void Settle();
  bool WindowHolds(uint64_t offset) const {
    return offset >= windowStart_ && offset - windowStart_ < windowSize_;
  }
  // Copies up to `size` bytes of the file from `offset` into `buffer`, from the window and from
  // ReadRaw, refilling the window for requests shorter than a window read. Returns the bytes
  // copied: fewer than `size` when the file ends (or cannot be read) inside the request, and 0 when
  // output written through the stream is still waiting in its buffer.
  size_t CopyAt(uint64_t offset, void* buffer, size_t size);
  // The window's bytes from `offset` on, refilled from the file when it does not hold `offset`
  // (one page, or through the end of the reads expected there); `*available` is their count, 0
  // when the file holds nothing there (or output is waiting).
  const uint8_t* WindowAt(uint64_t offset, size_t* available);
  VFS_OUT_OF_LINE int ReadByteAtSlowly(uint32_t* position);
  // Whether seeks and writes may stay past the stream (see WritesAtOffsets): not once exposed,
  // nor while output written through the stream waits in its buffer.
  bool Positional() const { return !exposed_ && WritesAtOffsets() && OutputSettled(); }

  FILE* stream_;
  std::unique_ptr<PositionalFile> raw_;
  const bool writesAtOffsets_;
  // Bytes were written through the stream since it last flushed or sought: stdio may hold them
  // in its buffer still (for a runtime that cannot be asked how many it holds).
  bool unflushed_ = false;
  // The stream stands at `pendingAt_` with its end-of-file indicator clear; stdio's own position
  // has not been moved there yet.
  bool pending_ = false;
  uint64_t pendingAt_ = 0;
  // Handed out to code that calls stdio on the stream directly.
  bool exposed_ = false;
  // Bytes [windowStart_, windowStart_ + windowSize_) of the file as they were when read. Dropped
  // by every write through the stream; the library never changes bytes of a package through
  // another stream while this one is open (appends lie past every byte a window holds).
  std::unique_ptr<uint8_t[]> window_;
  size_t windowCapacity_ = 0;  // bytes window_ has room for
  uint64_t windowStart_ = 0;
  size_t windowSize_ = 0;
  // The reads announced last (ExpectReads): [expectedAt_, expectedEnd_).
  uint64_t expectedAt_ = 0;
  uint64_t expectedEnd_ = 0;
  WriteObserver* observer_ = nullptr;
  // What ReadRaw reads through: raw_, or mapped_ while reads are mapped (MapReads).
  std::atomic<PositionalFile*> readsFrom_;
  std::mutex mappedMutex_;
  std::unique_ptr<MappedFile> mapped_;  // guarded by mappedMutex_; never replaced once made
};

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_STREAM_FILE_H_
