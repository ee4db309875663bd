// stdio_calls.cc - glibc's and the BSDs' stdio with 64-bit offsets.
#include "platform/stdio_calls.h"

#include <stdio_ext.h>
#include <sys/types.h>

namespace VFS::platform::stdio {

bool Seek(FILE* stream, int64_t offset, int whence) {
  return fseeko(stream, static_cast<off_t>(offset), whence) == 0;
}

int64_t Tell(FILE* stream) { return static_cast<int64_t>(ftello(stream)); }

bool OutputSettled(FILE* stream, bool /*wrote: the buffer is asked*/) {
  return __fpending(stream) == 0;
}

// glibc's fflush of a stream that last read gives back what it read ahead (moving the descriptor
// to the stream's position, a system call only when bytes were left unread) and forgets the offset
// it had cached, so that no later seek is served from the old buffer.
void DropReadAhead(FILE* stream) { std::fflush(stream); }

}  // namespace VFS::platform::stdio
