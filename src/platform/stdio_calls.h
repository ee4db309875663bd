// stdio_calls.h - the few stdio calls whose spelling differs between C runtimes (64-bit seeks,
// what a stream's buffer holds), one set per platform (posix/, windows/).
#ifndef VFS_PLATFORM_STDIO_CALLS_H_
#define VFS_PLATFORM_STDIO_CALLS_H_

#include <cstdint>
#include <cstdio>

namespace VFS::platform::stdio {

// fseek of `stream` to `offset` from `whence` with 64-bit offsets; whether it succeeded. A seek
// that succeeded leaves the end-of-file indicator clear, and nothing written waiting in the buffer.
bool Seek(FILE* stream, int64_t offset, int whence);
// ftell with 64-bit offsets; -1 on failure.
int64_t Tell(FILE* stream);
// Whether the file holds everything written through `stream`. `wrote`: bytes were written through
// it since it last flushed or sought, for a runtime that cannot tell what its buffer holds.
bool OutputSettled(FILE* stream, bool wrote);
// Makes stdio forget the bytes it read ahead into its buffer, which a positional write may have
// changed, so that its next read or seek goes to the file.
void DropReadAhead(FILE* stream);

}  // namespace VFS::platform::stdio

#endif  // VFS_PLATFORM_STDIO_CALLS_H_
