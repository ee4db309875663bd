// windows_file.cc - CRT stdio streams with 64-bit seeks, and reads at absolute offsets through the
// file handle while the position is kept in memory.
#include "platform/windows/windows_file.h"

#include <io.h>
#include <windows.h>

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

HANDLE HandleOf(FILE* stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); }

// Reads at `offset` until `size` bytes, the end of the file or an error; the bytes read. A read
// at an offset moves a synchronous handle's file pointer, which the CRT reads back for ftell: it is
// put back where it was.
size_t ReadFully(FILE* stream, uint8_t* buffer, size_t size, uint64_t offset) {
  HANDLE file = HandleOf(stream);
  LARGE_INTEGER zero{};
  LARGE_INTEGER saved{};
  if (!SetFilePointerEx(file, zero, &saved, FILE_CURRENT)) return 0;
  size_t done = 0;
  while (done < size) {
    const uint64_t at = offset + done;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const size_t rest = size - done;
    const DWORD want = rest > 0x40000000u ? 0x40000000u : static_cast<DWORD>(rest);
    DWORD n = 0;
    if (!ReadFile(file, buffer + done, want, &n, &where) || n == 0) break;
    done += n;
  }
  SetFilePointerEx(file, saved, nullptr, FILE_BEGIN);
  return done;
}

// fseek to `offset` from `whence`. A seek clears the end-of-file indicator; the runtime's 64-bit
// seek goes through fsetpos, which may leave it set, so it is cleared here when the seek did not:
// a successful seek leaves no other indicator to keep.
bool SeekStream(FILE* stream, int64_t offset, int whence) {
  if (whence == SEEK_SET && offset >= 0 && offset <= 0x7fffffff) {
    return std::fseek(stream, static_cast<long>(offset), SEEK_SET) == 0;
  }
  if (_fseeki64(stream, offset, whence) != 0) return false;
  if (std::feof(stream) && !std::ferror(stream)) std::clearerr(stream);
  return true;
}

}  // namespace

std::optional<FileId> IdOfHandle(void* handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(static_cast<HANDLE>(handle), &info)) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber,
                (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

WindowsFile::~WindowsFile() { std::fclose(stream_); }

bool WindowsFile::OutputSettled() const { return !unflushed_; }

bool WindowsFile::StandsAt(uint64_t offset) const {
  if (pending_) return pendingAt_ == offset;
  return !std::feof(stream_) && _ftelli64(stream_) == static_cast<__int64>(offset);
}

void WindowsFile::Settle() {
  if (!pending_) return;
  pending_ = false;
  if (SeekStream(stream_, static_cast<int64_t>(pendingAt_), SEEK_SET)) unflushed_ = false;
}

const uint8_t* WindowsFile::WindowAt(uint64_t offset, size_t* available) {
  if (WindowHolds(offset)) {
    *available = windowSize_ - static_cast<size_t>(offset - windowStart_);
    return window_.get() + (offset - windowStart_);
  }
  *available = 0;
  if (!OutputSettled()) return nullptr;
  if (window_ == nullptr) window_.reset(new uint8_t[kWindowBytes]);
  windowStart_ = offset;
  windowSize_ = ReadFully(stream_, window_.get(), kWindowBytes, offset);
  *available = windowSize_;
  return window_.get();
}

size_t WindowsFile::CopyAt(uint64_t offset, void* buffer, size_t size) {
  if (!OutputSettled()) return 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < size) {
    const size_t rest = size - done;
    const uint64_t at = offset + done;
    if (!WindowHolds(at) && rest >= kWindowBytes) {
      // Long reads go straight into the caller's buffer.
      return done + ReadFully(stream_, out + done, rest, at);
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

bool WindowsFile::Seek(uint32_t offset) {
  if (!SeekStream(stream_, offset, SEEK_SET)) return false;
  pending_ = false;
  unflushed_ = false;
  return true;
}

bool WindowsFile::SeekToEnd() {
  if (!SeekStream(stream_, 0, SEEK_END)) return false;
  pending_ = false;
  unflushed_ = false;
  return true;
}

bool WindowsFile::SeekLater(uint32_t offset) {
  if (exposed_) return Seek(offset);
  PlaceAt(offset);
  return true;
}

bool WindowsFile::SeekForRead(uint32_t offset) {
  if (StandsAt(offset)) return true;
  return SeekLater(offset);
}

FILE* WindowsFile::HostStream() {
  Settle();
  exposed_ = true;
  window_.reset();
  windowSize_ = 0;
  return stream_;
}

int64_t WindowsFile::Tell64() {
  if (pending_) return static_cast<int64_t>(pendingAt_);
  return static_cast<int64_t>(_ftelli64(stream_));
}

size_t WindowsFile::Read(void* buffer, size_t size, size_t count) {
  Settle();
  return std::fread(buffer, size, count, stream_);
}

bool WindowsFile::ReadAt(uint64_t offset, void* buffer, size_t size, size_t* got) {
  *got = 0;
  const bool standing = StandsAt(offset);
  if (exposed_) {
    if (!standing && !Seek(static_cast<uint32_t>(offset))) return false;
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

char* WindowsFile::ReadLine(char* buffer, int capacity) {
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

int WindowsFile::ReadByteAtSlowly(uint32_t* position) {
  if (!SeekForRead(*position)) return kSeekFailed;
  const int c = ReadByte();
  *position = Tell();
  return c;
}

int WindowsFile::ReadByteAt(uint32_t* position) {
  // Called once per byte by hosts that read text a byte at a time: the common case, the next byte
  // of the window, stays short.
  if (pending_ && pendingAt_ == *position && WindowHolds(*position) && !exposed_) {
    const int c = window_[*position - windowStart_];
    *position = static_cast<uint32_t>(++pendingAt_);
    return c;
  }
  return ReadByteAtSlowly(position);
}

int WindowsFile::ReadByte() {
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

bool WindowsFile::Write(const void* data, size_t size) {
  if (size == 0) return true;
  Settle();
  windowSize_ = 0;  // the bytes may change
  const __int64 at = _ftelli64(stream_);
  unflushed_ = true;
  const bool written = std::fwrite(data, size, 1, stream_) == 1;
  if (observer_ != nullptr && at >= 0) observer_->OnWrite(static_cast<uint64_t>(at), data, size);
  return written;
}

bool WindowsFile::Flush() {
  if (std::fflush(stream_) != 0) return false;
  unflushed_ = false;
  return true;
}

bool WindowsFile::AtEnd() {
  if (pending_) return false;  // a seek clears the indicator
  return std::feof(stream_) != 0;
}

void WindowsFile::Rewind() {
  pending_ = false;
  unflushed_ = false;
  std::rewind(stream_);
}

uint64_t WindowsFile::Size() {
  // Bytes still in the stream's buffer are not in the file yet, as with fstat on POSIX.
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(HandleOf(stream_), &size) || size.QuadPart < 0) return 0;
  return static_cast<uint64_t>(size.QuadPart);
}

std::optional<FileId> WindowsFile::Id() { return IdOfHandle(HandleOf(stream_)); }

}  // namespace VFS::platform
