// stream_file.cc - the deferred position, the read window and the exposed state of a File over a
// stdio stream; the raw reads and writes are the positional file's, the seeks the runtime's.
#include "platform/stream_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace VFS::platform {

namespace {

// Bytes that one read into a window asks for: one page, as a stdio buffer holds. A request of
// at least this many bytes never refills the window: what the window does not hold of it goes
// straight into the caller's buffer, so that a host reading in pages or more pays one copy, the
// kernel's, for each byte. A larger window for every read saves no time, since copying the bytes
// costs as much as the system call saved.
constexpr size_t kWindowBytes = 4096;
// The most that one window read takes for reads announced ahead (ExpectReads): opening a stored
// file reads its record through the window, and with the slot's data announced, a small file's
// data comes with it in the same system call.
constexpr size_t kMostWindowBytes = 64 * 1024;

}  // namespace

StreamFile::StreamFile(FILE* stream, std::unique_ptr<PositionalFile> raw)
    : stream_(stream),
      raw_(std::move(raw)),
      writesAtOffsets_(raw_->WritesAtOffsets()),
      readsFrom_(raw_.get()) {}

StreamFile::~StreamFile() {
  // The positional side lets go of what it holds (a place among the locked files) while the
  // descriptor is still open.
  mapped_.reset();
  raw_.reset();
  std::fclose(stream_);
}

bool StreamFile::StandsAt(uint64_t offset) const {
  if (pending_) return pendingAt_ == offset;
  return !std::feof(stream_) && TellStream() == static_cast<int64_t>(offset);
}

void StreamFile::Settle() {
  if (!pending_) return;
  pending_ = false;
  SeekStream(static_cast<int64_t>(pendingAt_), SEEK_SET);
}

const uint8_t* StreamFile::WindowAt(uint64_t offset, size_t* available) {
  if (WindowHolds(offset)) {
    *available = windowSize_ - static_cast<size_t>(offset - windowStart_);
    return window_.get() + (offset - windowStart_);
  }
  *available = 0;
  if (!OutputSettled()) return nullptr;
  size_t want = kWindowBytes;
  if (offset >= expectedAt_ && offset < expectedEnd_) {
    want = std::max(
        want, static_cast<size_t>(std::min<uint64_t>(expectedEnd_ - offset, kMostWindowBytes)));
  }
  if (windowCapacity_ < want) {
    window_.reset(new uint8_t[want]);
    windowCapacity_ = want;
  }
  windowStart_ = offset;
  windowSize_ = ReadRaw(offset, window_.get(), want);
  *available = windowSize_;
  return window_.get();
}

size_t StreamFile::CopyAt(uint64_t offset, void* buffer, size_t size) {
  if (!OutputSettled()) return 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < size) {
    const size_t rest = size - done;
    const uint64_t at = offset + done;
    if (!WindowHolds(at) && size >= kWindowBytes) {
      // Long requests go straight into the caller's buffer.
      return done + ReadRaw(at, out + done, rest);
    }
    size_t available = 0;
    const uint8_t* bytes = WindowAt(at, &available);
    if (available == 0) break;
    const size_t n = std::min(available, rest);
    std::memcpy(out + done, bytes, n);
    done += n;
  }
  return done;
}

size_t StreamFile::ReadPositional(uint64_t offset, void* buffer, size_t size) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < size) {
    const size_t n = ReadRaw(offset + done, out + done, size - done);
    if (n == 0) break;
    done += n;
  }
  return done;
}

bool StreamFile::Seek(uint32_t offset) {
  if (Positional()) {
    // A seek to an offset of 32 bits within a regular file does not fail.
    PlaceAt(offset);
    return true;
  }
  if (!SeekStream(offset, SEEK_SET)) return false;
  pending_ = false;
  return true;
}

bool StreamFile::SeekToEnd() {
  if (Positional()) {
    // stdio finds the end through the same fstat, without its read-ahead of the last block. Size
    // gives 0 also when the system cannot tell: an empty file then goes through stdio as well.
    const uint64_t size = Size();
    if (size != 0) {
      PlaceAt(size);
      return true;
    }
  }
  if (!SeekStream(0, SEEK_END)) return false;
  pending_ = false;
  return true;
}

bool StreamFile::SeekLater(uint32_t offset) {
  if (exposed_) return Seek(offset);
  PlaceAt(offset);
  return true;
}

bool StreamFile::SeekForRead(uint32_t offset) {
  if (StandsAt(offset)) return true;
  return SeekLater(offset);
}

FILE* StreamFile::HostStream() {
  Settle();
  exposed_ = true;
  window_.reset();
  windowCapacity_ = 0;
  windowSize_ = 0;
  return stream_;
}

int64_t StreamFile::Tell64() {
  if (pending_) return static_cast<int64_t>(pendingAt_);
  return TellStream();
}

size_t StreamFile::Read(void* buffer, size_t size, size_t count) {
  if (pending_ && Positional() && size != 0 && count <= SIZE_MAX / size) {
    // Read whole from the window or the file, the position stays in memory; otherwise stdio
    // reads the request again, so that a short read sets the indicators as fread does.
    const size_t bytes = size * count;
    if (CopyAt(pendingAt_, buffer, bytes) == bytes) {
      pendingAt_ += bytes;
      return count;
    }
  }
  Settle();
  return std::fread(buffer, size, count, stream_);
}

bool StreamFile::ReadAt(uint64_t offset, void* buffer, size_t size, size_t* got) {
  *got = 0;
  const bool standing = StandsAt(offset);
  if (exposed_) {
    // Nothing is pending once exposed: the stream itself is moved.
    if (!standing && !SeekStream(static_cast<int64_t>(offset), SEEK_SET)) return false;
    *got = Read(buffer, 1, size);
    return true;
  }
  PlaceAt(offset);
  if (size == 0) return true;
  if (CopyAt(offset, buffer, size) == size) {
    pendingAt_ = offset + size;
    *got = size;
    return true;
  }
  // The file ends (or cannot be read) inside the request: stdio reads it again, so that the
  // stream's end-of-file and error indicators come out as a plain read leaves them.
  Settle();
  *got = std::fread(buffer, 1, size, stream_);
  return true;
}

char* StreamFile::ReadLine(char* buffer, int capacity) {
  if (!exposed_ && pending_ && capacity > 1) {
    // fgets from the window: up to capacity - 1 bytes, through the first newline.
    const size_t limit = static_cast<size_t>(capacity) - 1;
    size_t length = 0;
    bool ended = false;
    while (length < limit) {
      size_t available = 0;
      const uint8_t* bytes = WindowAt(pendingAt_ + length, &available);
      if (available == 0) break;
      size_t n = std::min(available, limit - length);
      if (const void* newline = std::memchr(bytes, '\n', n)) {
        n = static_cast<size_t>(static_cast<const uint8_t*>(newline) - bytes) + 1;
        ended = true;
      }
      std::memcpy(buffer + length, bytes, n);
      length += n;
      if (ended) break;
    }
    if (ended || length == limit) {
      buffer[length] = '\0';
      pendingAt_ += length;
      return buffer;
    }
    // The file ends before the line does: stdio reads the line again and sets the end-of-file
    // indicator as fgets does.
  }
  Settle();
  // fgets of the C library: room for the terminator alone gives an empty string without reading,
  // whatever runtime the process has.
  if (capacity == 1) {
    buffer[0] = '\0';
    return buffer;
  }
  return std::fgets(buffer, capacity, stream_);
}

int StreamFile::ReadByteAtSlowly(uint32_t* position) {
  if (!SeekForRead(*position)) return kSeekFailed;
  const int c = ReadByte();
  *position = Tell();
  return c;
}

int StreamFile::ReadByteAt(uint32_t* position) {
  // Called once per byte by hosts that read text a byte at a time: the common case, the next byte
  // of the window, stays short.
  if (pending_ && pendingAt_ == *position && WindowHolds(*position) && !exposed_) {
    const int c = window_[*position - windowStart_];
    *position = static_cast<uint32_t>(++pendingAt_);
    return c;
  }
  return ReadByteAtSlowly(position);
}

int StreamFile::ReadByte() {
  if (!exposed_ && pending_) {
    size_t available = 0;
    const uint8_t* byte = WindowAt(pendingAt_, &available);
    if (available != 0) {
      ++pendingAt_;
      return *byte;
    }
  }
  Settle();
  return std::fgetc(stream_);
}

bool StreamFile::Write(const void* data, size_t size) {
  if (size == 0) return true;
  // A raw write leaves the stream standing after it with its end-of-file indicator clear, as
  // fwrite does after a seek: so it is taken where a seek is pending, or where no indicator is set.
  if (Positional() && (pending_ || !std::feof(stream_))) {
    const int64_t at = pending_ ? static_cast<int64_t>(pendingAt_) : TellStream();
    if (at >= 0) {
      windowSize_ = 0;  // the bytes may change
      stdio::DropReadAhead(stream_);
      const size_t written = raw_->WriteAt(static_cast<uint64_t>(at), data, size);
      if (observer_ != nullptr) observer_->OnWrite(static_cast<uint64_t>(at), data, size);
      PlaceAt(static_cast<uint64_t>(at) + written);
      return written == size;
    }
  }
  const bool sought = pending_;
  Settle();
  windowSize_ = 0;  // the bytes may change
  const int64_t at = TellStream();
  // Between a read and a write stdio wants a positioning call; one to where the stream stands
  // changes nothing else (without it, some C runtimes write at the end of what they read ahead).
  // Not when the end-of-file indicator is set, which a seek would clear.
  if (!sought && at >= 0 && OutputSettled() && !std::feof(stream_)) SeekStream(at, SEEK_SET);
  unflushed_ = true;
  const bool written = std::fwrite(data, size, 1, stream_) == 1;
  if (observer_ != nullptr && at >= 0) observer_->OnWrite(static_cast<uint64_t>(at), data, size);
  return written;
}

bool StreamFile::Flush() {
  if (std::fflush(stream_) != 0) return false;
  unflushed_ = false;
  return true;
}

bool StreamFile::AtEnd() {
  if (pending_) return false;  // a seek clears the indicator
  return std::feof(stream_) != 0;
}

void StreamFile::Rewind() {
  pending_ = false;
  std::rewind(stream_);
  unflushed_ = false;
}

MappedFile* StreamFile::Mapped() {
  std::lock_guard<std::mutex> lock(mappedMutex_);
  if (mapped_ == nullptr) mapped_ = std::make_unique<MappedFile>(raw_.get());
  return mapped_.get();
}

bool StreamFile::MapReads(bool on) {
  if (!on) {
    readsFrom_.store(raw_.get(), std::memory_order_release);
    return true;
  }
  MappedFile* mapped = Mapped();
  // A file that cannot be mapped keeps reading through the system.
  if (mapped->Map(0) == nullptr) return false;
  readsFrom_.store(mapped, std::memory_order_release);
  return true;
}

std::shared_ptr<const Mapping> StreamFile::MapCovering(uint64_t end) { return Mapped()->Map(end); }

}  // namespace VFS::platform
