// stream_state.cc - the table of stream states, and reads at absolute offsets through a stream's
// descriptor.
#include "platform/stream_state.h"

#include <stdio_ext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace VFS::platform::internal {

namespace {

// One entry per stream that has state: a package's stream, as a rule, so the table stays short.
// Made on first use and never destroyed, so that a stream closed during static destruction still
// finds it.
std::vector<std::unique_ptr<StreamState>>& Table() {
  static auto* table = new std::vector<std::unique_ptr<StreamState>>();
  return *table;
}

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

StreamState* g_lastState = nullptr;

StreamState* FindStateInTable(FILE* stream) {
  for (const auto& state : Table()) {
    if (state->stream == stream) return g_lastState = state.get();
  }
  return nullptr;
}

StreamState& StateOf(FILE* stream) {
  if (StreamState* state = FindState(stream)) return *state;
  Table().push_back(std::make_unique<StreamState>());
  g_lastState = Table().back().get();
  g_lastState->stream = stream;
  return *g_lastState;
}

void DropState(FILE* stream) {
  auto& table = Table();
  for (auto it = table.begin(); it != table.end(); ++it) {
    if ((*it)->stream != stream) continue;
    if (g_lastState == it->get()) g_lastState = nullptr;
    table.erase(it);
    return;
  }
}

void Settle(FILE* stream, StreamState* state) {
  if (state == nullptr || !state->pending) return;
  state->pending = false;
  fseeko(stream, static_cast<off_t>(state->pendingAt), SEEK_SET);
}

const uint8_t* WindowAt(FILE* stream, StreamState& state, uint64_t offset, size_t* available) {
  if (WindowHolds(state, offset)) {
    *available = state.windowSize - static_cast<size_t>(offset - state.windowStart);
    return state.window.get() + (offset - state.windowStart);
  }
  *available = 0;
  if (!OutputSettled(stream)) return nullptr;
  if (state.window == nullptr) state.window.reset(new uint8_t[kWindowBytes]);
  state.windowStart = offset;
  state.windowSize = ReadFully(fileno(stream), state.window.get(), kWindowBytes, offset);
  *available = state.windowSize;
  return state.window.get();
}

size_t CopyAt(FILE* stream, StreamState& state, uint64_t offset, void* buffer, size_t size) {
  if (!OutputSettled(stream)) return 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < size) {
    const size_t rest = size - done;
    const uint64_t at = offset + done;
    const bool held = WindowHolds(state, at);
    if (!held && rest >= kWindowBytes) {
      // Long reads go straight into the caller's buffer.
      return done + ReadFully(fileno(stream), out + done, rest, at);
    }
    size_t available = 0;
    const uint8_t* bytes = WindowAt(stream, state, at, &available);
    if (available == 0) break;
    const size_t n = std::min(available, rest);
    std::memcpy(out + done, bytes, n);
    done += n;
  }
  return done;
}

}  // namespace VFS::platform::internal
