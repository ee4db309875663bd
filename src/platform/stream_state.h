// stream_state.h - what the stream layer (stream.cc) holds for a stream beyond what stdio holds.
//
// A package's stream is shared by every handle on its stored files, and most of what they do
// needs the stream's position only to be right when something looks at it. So the layer keeps a
// stream's position in memory when a seek is asked for ("pending"), and reads the file at absolute
// offsets through its descriptor into a window of bytes of its own; stdio's position is moved only
// when a call needs it (a buffered read, a write). A stream handed to code that calls stdio on it
// directly is "exposed": from then on every call acts on it at once, as plain stdio would.
//
// Streams that never need any of this have no state. Used by stream.cc only.
#ifndef VFS_PLATFORM_STREAM_STATE_H_
#define VFS_PLATFORM_STREAM_STATE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace VFS::platform::internal {

// Bytes that one read into a window asks for: one page, as a stdio buffer holds. A request that
// the window does not hold and that is at least this long goes straight into the caller's buffer.
// Opening a stored file reads its record through the window, so a small file's data usually
// comes with it; a larger window saves no time, since copying the bytes costs as much as the
// system call saved.
constexpr size_t kWindowBytes = 4096;

struct StreamState {
  FILE* stream = nullptr;
  // The stream stands at `pendingAt` with its end-of-file indicator clear; stdio's own position
  // has not been moved there yet. The seek was allowed by the fault hook when it was asked for.
  bool pending = false;
  uint64_t pendingAt = 0;
  // Handed out to code that calls stdio on the stream directly.
  bool exposed = false;
  // Bytes [windowStart, windowStart + windowSize) of the file as they were when read. Dropped
  // by every write through the stream; the library never changes bytes of a package through
  // another stream while this one is open (appends lie past every byte a window holds).
  std::unique_ptr<uint8_t[]> window;
  uint64_t windowStart = 0;
  size_t windowSize = 0;
  // Told of every write through the stream (stream.h, WatchWrites).
  void (*watcher)(void* context, uint64_t offset, const void* data, size_t size) = nullptr;
  void* watcherContext = nullptr;
};

// The entry found last: the calls of one handle operation all ask for the same stream.
extern StreamState* g_lastState;
StreamState* FindStateInTable(FILE* stream);

// The state of `stream`, or null when it has none.
inline StreamState* FindState(FILE* stream) {
  return g_lastState != nullptr && g_lastState->stream == stream ? g_lastState
                                                                 : FindStateInTable(stream);
}

// Whether the window holds the byte at `offset`.
inline bool WindowHolds(const StreamState& state, uint64_t offset) {
  return offset >= state.windowStart && offset - state.windowStart < state.windowSize;
}
// The state of `stream`, made when it has none.
StreamState& StateOf(FILE* stream);
// Forgets the state of `stream`: it is being closed, or stdio handed out a new stream at the
// address of one that was closed without this layer.
void DropState(FILE* stream);

// Moves stdio's position to the pending one, if any.
void Settle(FILE* stream, StreamState* state);

// Copies up to `size` bytes of the file from `offset` into `buffer`, from the window and from
// the file's descriptor, refilling the window for short requests. Returns the bytes copied:
// fewer than `size` when the file ends (or cannot be read) inside the request, and 0 when
// output written through the stream is still waiting in its buffer.
size_t CopyAt(FILE* stream, StreamState& state, uint64_t offset, void* buffer, size_t size);

// The window's bytes from `offset` on, refilled from the file when it does not hold `offset`;
// `*available` is their count, 0 when the file holds nothing there (or output is waiting).
const uint8_t* WindowAt(FILE* stream, StreamState& state, uint64_t offset, size_t* available);

}  // namespace VFS::platform::internal

#endif  // VFS_PLATFORM_STREAM_STATE_H_
