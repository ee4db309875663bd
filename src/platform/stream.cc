// stream.cc - stdio streams with 64-bit seeks, behind the fault hook.
//
// A stream that is not exposed may stand at a position kept in memory (stream_state.h); every
// call here sees that position, and moves stdio's own there first when it reads or writes through
// stdio. Each call consults the fault hook exactly where the plain stdio call would have been made.
#include "platform/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/fault_injection.h"
#include "platform/stream_state.h"

namespace VFS::platform {

using internal::FindState;
using internal::StateOf;
using internal::StreamState;

namespace {

// Whether the stream stands at `offset` with its end-of-file indicator clear.
bool StandsAt(FILE* stream, const StreamState* state, uint64_t offset) {
  if (state != nullptr && state->pending) return state->pendingAt == offset;
  return !std::feof(stream) && ftello(stream) == static_cast<off_t>(offset);
}

// Places the stream at `offset` in memory (the seek was allowed already).
StreamState& PlaceAt(FILE* stream, StreamState* state, uint64_t offset) {
  StreamState& s = state != nullptr ? *state : StateOf(stream);
  s.pending = true;
  s.pendingAt = offset;
  return s;
}

// Moves stdio's position to the one kept in memory, if any.
void Settle(FILE* stream) { internal::Settle(stream, FindState(stream)); }

// A stream whose position may be kept in memory: not exposed, and so read through the window.
StreamState* Deferrable(FILE* stream) {
  StreamState* state = FindState(stream);
  return state != nullptr && state->exposed ? nullptr : state;
}

}  // namespace

std::string ToLocalPath(const std::string& path) {
  std::string local = path;
  std::replace(local.begin(), local.end(), '\\', '/');
  return local;
}

namespace {

// The open(2) flags of a stdio mode: "r" reads, "a" appends (creating the file), "+" adds the
// other direction, "w" truncates (creating the file); "b" changes nothing on POSIX. -1 for a mode
// the library never uses.
int OpenFlags(const char* mode) {
  const bool plus = std::strchr(mode, '+') != nullptr;
  switch (mode[0]) {
    case 'r':
      return plus ? O_RDWR : O_RDONLY;
    case 'a':
      return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    case 'w':
      return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    default:
      return -1;
  }
}

}  // namespace

FILE* OpenStream(const std::string& path, const char* mode) {
  if (ShouldFail(IoOp::kOpen)) return nullptr;
  const int flags = OpenFlags(mode);
  if (flags < 0) {
    errno = EINVAL;
    return nullptr;
  }
  // O_NONBLOCK keeps a FIFO (or a device) at `path` from blocking the open until a writer or a
  // reader turns up; the kind is asked of the descriptor, not of the name, so that nothing can be
  // swapped in between. Only a regular file is kept, and it reads and writes blocking as usual.
  const int fd = open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY,
                      S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH);
  if (fd < 0) return nullptr;
  struct stat st;
  const bool known = fstat(fd, &st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    const int error = !known ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    close(fd);
    errno = error;
    return nullptr;
  }
  const int status = fcntl(fd, F_GETFL);
  if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  FILE* stream = fdopen(fd, mode);
  if (stream == nullptr) {
    const int error = errno;
    close(fd);
    errno = error;
    return nullptr;
  }
  internal::DropState(stream);
  return stream;
}

void CloseStream(FILE* stream) {
  if (stream == nullptr) return;
  internal::DropState(stream);
  std::fclose(stream);
}

bool SeekTo(FILE* stream, uint32_t offset) {
  if (stream == nullptr || ShouldFail(IoOp::kSeek)) return false;
  if (fseeko(stream, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  if (StreamState* state = FindState(stream)) state->pending = false;
  return true;
}

bool SeekToEnd(FILE* stream) {
  if (stream == nullptr || ShouldFail(IoOp::kSeek)) return false;
  if (fseeko(stream, 0, SEEK_END) != 0) return false;
  if (StreamState* state = FindState(stream)) state->pending = false;
  return true;
}

bool SeekLater(FILE* stream, uint32_t offset) {
  if (stream == nullptr) return false;
  StreamState* state = FindState(stream);
  if (state != nullptr && state->exposed) return SeekTo(stream, offset);
  if (ShouldFail(IoOp::kSeek)) return false;
  PlaceAt(stream, state, offset);
  return true;
}

bool SeekForRead(FILE* stream, uint32_t offset) {
  if (stream == nullptr) return false;
  StreamState* state = FindState(stream);
  if (StandsAt(stream, state, offset)) return true;
  if (state != nullptr && state->exposed) return SeekTo(stream, offset);
  if (ShouldFail(IoOp::kSeek)) return false;
  PlaceAt(stream, state, offset);
  return true;
}

void ExposeStream(FILE* stream) {
  if (stream == nullptr) return;
  StreamState& state = StateOf(stream);
  internal::Settle(stream, &state);
  state.exposed = true;
  state.window.reset();
  state.windowSize = 0;
}

void WatchWrites(FILE* stream, WriteWatcher watcher, void* context) {
  if (stream == nullptr) return;
  StreamState& state = StateOf(stream);
  state.watcher = watcher;
  state.watcherContext = context;
}

int64_t Tell64(FILE* stream) {
  if (stream == nullptr) return -1;
  const StreamState* state = FindState(stream);
  if (state != nullptr && state->pending) return static_cast<int64_t>(state->pendingAt);
  return static_cast<int64_t>(ftello(stream));
}

uint32_t Tell(FILE* stream) { return static_cast<uint32_t>(Tell64(stream)); }

size_t ReadItems(FILE* stream, void* buffer, size_t size, size_t count) {
  if (stream == nullptr || ShouldFail(IoOp::kRead)) return 0;
  Settle(stream);
  return std::fread(buffer, size, count, stream);
}

bool ReadExact(FILE* stream, void* buffer, size_t size) {
  if (size == 0) return true;
  return ReadItems(stream, buffer, 1, size) == size;
}

bool ReadAt(FILE* stream, uint64_t offset, void* buffer, size_t size, size_t* got) {
  *got = 0;
  if (stream == nullptr) return false;
  StreamState* state = FindState(stream);
  const bool standing = StandsAt(stream, state, offset);
  if (state != nullptr && state->exposed) {
    if (!standing &&
        (ShouldFail(IoOp::kSeek) || fseeko(stream, static_cast<off_t>(offset), SEEK_SET) != 0)) {
      return false;
    }
    *got = ReadItems(stream, buffer, 1, size);
    return true;
  }
  if (!standing && ShouldFail(IoOp::kSeek)) return false;
  StreamState& s = PlaceAt(stream, state, offset);
  if (ShouldFail(IoOp::kRead) || size == 0) return true;
  if (internal::CopyAt(stream, s, offset, buffer, size) == size) {
    s.pendingAt = offset + size;
    *got = size;
    return true;
  }
  // The file ends (or cannot be read) inside the request: stdio reads it again, so that the
  // stream's end-of-file and error indicators come out as a plain read leaves them.
  internal::Settle(stream, &s);
  *got = std::fread(buffer, 1, size, stream);
  return true;
}

char* ReadLine(FILE* stream, char* buffer, int capacity) {
  if (stream == nullptr || ShouldFail(IoOp::kRead)) return nullptr;
  StreamState* state = Deferrable(stream);
  if (state != nullptr && state->pending && capacity > 1) {
    // fgets from the window: up to capacity - 1 bytes, through the first newline.
    const size_t limit = static_cast<size_t>(capacity) - 1;
    size_t length = 0;
    bool ended = false;
    while (length < limit) {
      size_t available = 0;
      const uint8_t* bytes =
          internal::WindowAt(stream, *state, state->pendingAt + length, &available);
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
      state->pendingAt += length;
      return buffer;
    }
    // The file ends before the line does: stdio reads the line again and sets the end-of-file
    // indicator as fgets does.
  }
  Settle(stream);
  return std::fgets(buffer, capacity, stream);
}

namespace {

// ReadByteAt when the byte is not the next one of the window.
__attribute__((noinline)) int ReadByteAtSlowly(FILE* stream, uint32_t* position) {
  if (!SeekForRead(stream, *position)) return kSeekFailed;
  const int c = ReadByte(stream);
  *position = Tell(stream);
  return c;
}

}  // namespace

int ReadByteAt(FILE* stream, uint32_t* position) {
  // Called once per byte by hosts that read text a byte at a time: the common case, the next byte
  // of the window, stays short.
  StreamState* state = internal::g_lastState;
  if (state != nullptr && state->stream == stream && state->pending &&
      state->pendingAt == *position && internal::WindowHolds(*state, *position) &&
      !state->exposed) {
    if (ShouldFail(IoOp::kRead)) return EOF;
    const int c = state->window[*position - state->windowStart];
    *position = static_cast<uint32_t>(++state->pendingAt);
    return c;
  }
  return ReadByteAtSlowly(stream, position);
}

int ReadByte(FILE* stream) {
  if (stream == nullptr || ShouldFail(IoOp::kRead)) return EOF;
  StreamState* state = Deferrable(stream);
  if (state != nullptr && state->pending) {
    size_t available = 0;
    const uint8_t* byte = internal::WindowAt(stream, *state, state->pendingAt, &available);
    if (available != 0) {
      ++state->pendingAt;
      return *byte;
    }
  }
  Settle(stream);
  return std::fgetc(stream);
}

bool WriteAll(FILE* stream, const void* buffer, size_t size) {
  if (stream == nullptr || ShouldFail(IoOp::kWrite)) return false;
  if (size == 0) return true;
  StreamState* state = FindState(stream);
  if (state == nullptr) return std::fwrite(buffer, size, 1, stream) == 1;
  internal::Settle(stream, state);
  state->windowSize = 0;  // the bytes may change
  const off_t at = ftello(stream);
  const bool written = std::fwrite(buffer, size, 1, stream) == 1;
  if (state->watcher != nullptr && at >= 0) {
    state->watcher(state->watcherContext, static_cast<uint64_t>(at), buffer, size);
  }
  return written;
}

bool Flush(FILE* stream) {
  if (stream == nullptr || ShouldFail(IoOp::kFlush)) return false;
  if (std::fflush(stream) != 0) return false;
  NotifyFlushed(stream);
  return true;
}

bool AtEnd(FILE* stream) {
  if (stream == nullptr) return false;
  const StreamState* state = FindState(stream);
  if (state != nullptr && state->pending) return false;  // a seek clears the indicator
  return std::feof(stream) != 0;
}

void Rewind(FILE* stream) {
  if (stream == nullptr) return;
  if (StreamState* state = FindState(stream)) state->pending = false;
  std::rewind(stream);
}

}  // namespace VFS::platform

namespace VFS::platform {

uint64_t StreamFileSize(FILE* stream) {
  if (stream == nullptr) return 0;
  struct stat st;
  if (fstat(fileno(stream), &st) != 0 || st.st_size < 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

}  // namespace VFS::platform
