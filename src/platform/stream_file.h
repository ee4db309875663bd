// stream_file.h - a File over a stdio stream that keeps its position in memory and reads through a
// window of its own; the platforms add how the bytes are read and how the stream seeks.
//
// A package's file is shared by every handle on its stored files, and most of what they do needs
// the position only to be right when something looks at it. So the file keeps its position in
// memory when a seek is asked for ("pending"), and reads at absolute offsets, past the stream,
// into a window of bytes of its own; stdio's position is moved only when a call needs it (a
// buffered read, a write). Once handed to the host (HostStream) the file is "exposed": from then
// on every call acts on the stream at once, as plain stdio would.
#ifndef VFS_PLATFORM_STREAM_FILE_H_
#define VFS_PLATFORM_STREAM_FILE_H_

#include <cstdio>
#include <memory>

#include "platform/compiler.h"
#include "platform/env.h"

namespace VFS::platform {

class StreamFile : public File {
 public:
  ~StreamFile() override;
  StreamFile(const StreamFile&) = delete;
  StreamFile& operator=(const StreamFile&) = delete;

  bool ReadAt(uint64_t offset, void* buffer, size_t size, size_t* got) override;
  bool Write(const void* data, size_t size) override;
  bool Flush() override;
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
  size_t ReadPositional(uint64_t offset, void* buffer, size_t size) override;
  LockResult SetLock(LockMode /*mode*/) override { return LockResult::kUnsupported; }
  void ObserveWrites(WriteObserver* observer) override { observer_ = observer; }

 protected:
  // Takes `stream` over; it is closed with the File.
  explicit StreamFile(FILE* stream) : stream_(stream) {}

  FILE* stream() const { return stream_; }

  // What each platform supplies.
  //
  // Reads at `offset` up to `size` bytes, past the stream: its position, buffer and indicators
  // stay as they were. Returns the bytes read: fewer where the file ends or on an error, and a
  // platform may also return fewer when the system read fewer (the window and the reads at the
  // position take a short count as they take the end; ReadPositional asks again).
  virtual size_t ReadRaw(uint64_t offset, uint8_t* buffer, size_t size) = 0;
  // fseek of the stream to `offset` from `whence` with 64-bit offsets; whether it succeeded.
  virtual bool SeekStream(int64_t offset, int whence) = 0;
  // ftell of the stream with 64-bit offsets; -1 on failure.
  virtual int64_t TellStream() const = 0;
  // Whether the file holds everything written through the stream.
  virtual bool OutputSettled() const = 0;
  // Called as bytes are about to be written through the stream, after it has been settled.
  virtual void BeforeWrite() {}

  // Positional writes, for a platform that has them. While the file is not exposed, such a
  // platform's writes go to the file at absolute offsets past the stream, and its seeks (to an
  // offset or to the end) only place the position in memory: a write then costs one system call
  // instead of stdio's seek, read-ahead and write. Where the stream stands, its indicators and
  // the file's bytes come out as the stdio calls would leave them.
  //
  // Whether WriteRaw and DropReadAhead may be used.
  virtual bool WritesAtOffsets() const { return false; }
  // Writes `size` bytes at `offset` past the stream; the bytes written (fewer on an error).
  virtual size_t WriteRaw(uint64_t /*offset*/, const uint8_t* /*data*/, size_t /*size*/) {
    return 0;
  }
  // Makes stdio forget the bytes it read ahead into its buffer, which a raw write may have
  // changed, so that its next read or seek goes to the file.
  virtual void DropReadAhead() {}

 private:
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
};

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_STREAM_FILE_H_
