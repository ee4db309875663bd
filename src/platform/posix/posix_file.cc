// posix_file.cc - stdio streams with 64-bit seeks, and reads at absolute offsets through the
// descriptor while the position is kept in memory.
#include "platform/posix/posix_file.h"

#include <stdio_ext.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace VFS::platform {

namespace {

// Bytes that one read into a window asks for: one page, as a stdio buffer holds. A request that
// the window does not hold and that is at least this long goes straight into the caller's buffer.
// Opening a stored file reads its record through the window, so a small file's data usually comes
// with it; a larger window saves no time, since copying the bytes costs as much as the system call
// saved.
constexpr size_t kWindowBytes = 4096;

// pread until `size` bytes, the end of the file or an error; the bytes read.
size_t ReadFully(int fd, uint8_t* buffer, size_t size, uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// Whether the descriptor holds everything written through the stream.
bool OutputSettled(FILE* stream) { return __fpending(stream) == 0; }

}  // namespace

PosixFile::~PosixFile() { std::fclose(stream_); }

bool PosixFile::StandsAt(uint64_t offset) const {
  if (pending_) return pendingAt_ == offset;
  return !std::feof(stream_) && ftello(stream_) == static_cast<off_t>(offset);
}

void PosixFile::Settle() {
  if (!pending_) return;
  pending_ = false;
  fseeko(stream_, static_cast<off_t>(pendingAt_), SEEK_SET);
}

const uint8_t* PosixFile::WindowAt(uint64_t offset, size_t* available) {
  if (WindowHolds(offset)) {
    *available = windowSize_ - static_cast<size_t>(offset - windowStart_);
    return window_.get() + (offset - windowStart_);
  }
  *available = 0;
  if (!OutputSettled(stream_)) return nullptr;
  if (window_ == nullptr) window_.reset(new uint8_t[kWindowBytes]);
  windowStart_ = offset;
  windowSize_ = ReadFully(fileno(stream_), window_.get(), kWindowBytes, offset);
  *available = windowSize_;
  return window_.get();
}

size_t PosixFile::CopyAt(uint64_t offset, void* buffer, size_t size) {
  if (!OutputSettled(stream_)) return 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < size) {
    const size_t rest = size - done;
    const uint64_t at = offset + done;
    if (!WindowHolds(at) && rest >= kWindowBytes) {
      // Long reads go straight into the caller's buffer.
      return done + ReadFully(fileno(stream_), out + done, rest, at);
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

bool PosixFile::Seek(uint32_t offset) {
  if (fseeko(stream_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  pending_ = false;
  return true;
}

bool PosixFile::SeekToEnd() {
  if (fseeko(stream_, 0, SEEK_END) != 0) return false;
  pending_ = false;
  return true;
}

bool PosixFile::SeekLater(uint32_t offset) {
  if (exposed_) return Seek(offset);
  PlaceAt(offset);
  return true;
}

bool PosixFile::SeekForRead(uint32_t offset) {
  if (StandsAt(offset)) return true;
  return SeekLater(offset);
}

FILE* PosixFile::HostStream() {
  Settle();
  exposed_ = true;
  window_.reset();
  windowSize_ = 0;
  return stream_;
}

int64_t PosixFile::Tell64() {
  if (pending_) return static_cast<int64_t>(pendingAt_);
  return static_cast<int64_t>(ftello(stream_));
}

size_t PosixFile::Read(void* buffer, size_t size, size_t count) {
  Settle();
  return std::fread(buffer, size, count, stream_);
}

bool PosixFile::ReadAt(uint64_t offset, void* buffer, size_t size, size_t* got) {
  *got = 0;
  const bool standing = StandsAt(offset);
  if (exposed_) {
    if (!standing && fseeko(stream_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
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

char* PosixFile::ReadLine(char* buffer, int capacity) {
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
  return std::fgets(buffer, capacity, stream_);
}

int PosixFile::ReadByteAtSlowly(uint32_t* position) {
  if (!SeekForRead(*position)) return kSeekFailed;
  const int c = ReadByte();
  *position = Tell();
  return c;
}

int PosixFile::ReadByteAt(uint32_t* position) {
  // Called once per byte by hosts that read text a byte at a time: the common case, the next byte
  // of the window, stays short.
  if (pending_ && pendingAt_ == *position && WindowHolds(*position) && !exposed_) {
    const int c = window_[*position - windowStart_];
    *position = static_cast<uint32_t>(++pendingAt_);
    return c;
  }
  return ReadByteAtSlowly(position);
}

int PosixFile::ReadByte() {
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

bool PosixFile::Write(const void* data, size_t size) {
  if (size == 0) return true;
  Settle();
  windowSize_ = 0;  // the bytes may change
  const off_t at = ftello(stream_);
  const bool written = std::fwrite(data, size, 1, stream_) == 1;
  if (observer_ != nullptr && at >= 0) observer_->OnWrite(static_cast<uint64_t>(at), data, size);
  return written;
}

bool PosixFile::Flush() { return std::fflush(stream_) == 0; }

bool PosixFile::AtEnd() {
  if (pending_) return false;  // a seek clears the indicator
  return std::feof(stream_) != 0;
}

void PosixFile::Rewind() {
  pending_ = false;
  std::rewind(stream_);
}

uint64_t PosixFile::Size() {
  struct stat st;
  if (fstat(fileno(stream_), &st) != 0 || st.st_size < 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

std::optional<FileId> PosixFile::Id() {
  struct stat st;
  if (fstat(fileno(stream_), &st) != 0) return std::nullopt;
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

}  // namespace VFS::platform
