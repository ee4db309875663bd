// stream.h - buffered file streams, the only way the library reads and writes files.
//
// Offsets inside a package are 32-bit: seeks zero-extend them into the platform's 64-bit seek and
// tells keep the low 32 bits. Every call consults the fault hook (fault_injection.h) first.
//
// Seeks and reads of the calls here may be served without moving the stdio stream itself: its
// position is then kept in memory, and reads at absolute offsets go through the descriptor
// (stream_state.h). Every call of this header sees the stream exactly as if each seek and read had
// been made on it at once: position, end-of-file indicator and bytes. Code that calls stdio on a
// stream directly must get it through ExposeStream first.
#ifndef VFS_PLATFORM_STREAM_H_
#define VFS_PLATFORM_STREAM_H_

#include <cstdint>
#include <cstdio>
#include <string>

namespace VFS::platform {

// Turns the library's '\' separators into '/'; letter case stays as given.
std::string ToLocalPath(const std::string& path);

// Opens `path` (already local, see ToLocalPath) in a stdio mode ("rb", "r+b", "ab", "a+b", "a",
// "wb"). Only a regular file is opened, and a FIFO is never waited on: otherwise null, with errno
// EISDIR for a directory and EINVAL for another kind (a FIFO, a device, a socket), or as open(2)
// left it (ENXIO for a FIFO that no one reads, opened write-only). A missing file that the mode
// creates is made with permissions 0666 as the umask leaves them.
FILE* OpenStream(const std::string& path, const char* mode);
void CloseStream(FILE* stream);

// Seeks from the start of the file. True on success.
bool SeekTo(FILE* stream, uint32_t offset);
bool SeekToEnd(FILE* stream);
// Seeks unless the stream already stands at `offset` with no end-of-file indicator set: a read
// stream then needs no system call. Only for streams that are read next.
bool SeekForRead(FILE* stream, uint32_t offset);
// SeekTo, with stdio's position moved only when a later call needs it.
bool SeekLater(FILE* stream, uint32_t offset);
// SeekForRead(stream, offset), then ReadItems(stream, buffer, 1, size): `*got` is the bytes read.
// False, with nothing read and the stream as it was, when the seek failed. `offset` may lie past
// 4 GiB, where a read that went on from a tell of the stream would be.
bool ReadAt(FILE* stream, uint64_t offset, void* buffer, size_t size, size_t* got);
// Hands `stream` to code that calls stdio on it directly: a position kept in memory is applied,
// and from then on every call here acts on the stdio stream at once.
void ExposeStream(FILE* stream);

// Calls `watcher` with `context` after each write that WriteAll makes through `stream` (whether or
// not it succeeded), with the offset where the write began and its bytes. One watcher per stream;
// a null `watcher` removes it. The watch ends when the stream is closed.
using WriteWatcher = void (*)(void* context, uint64_t offset, const void* data, size_t size);
void WatchWrites(FILE* stream, WriteWatcher watcher, void* context);
// The position, 64 bits wide (-1 on failure), and its low 32 bits.
int64_t Tell64(FILE* stream);
uint32_t Tell(FILE* stream);

// fread: the number of whole items read.
size_t ReadItems(FILE* stream, void* buffer, size_t size, size_t count);
// Reads exactly `size` bytes; false on a short read (the unread tail is left as it was).
bool ReadExact(FILE* stream, void* buffer, size_t size);
// fgets and fgetc.
char* ReadLine(FILE* stream, char* buffer, int capacity);
int ReadByte(FILE* stream);
// What ReadByteAt returns when its seek failed; below every byte value and EOF.
constexpr int kSeekFailed = EOF - 1;
// SeekForRead(stream, *position), ReadByte(stream), then *position = Tell(stream): the byte or
// EOF. kSeekFailed, with nothing changed, when the seek failed.
int ReadByteAt(FILE* stream, uint32_t* position);
// Writes `size` bytes; false unless all were written.
bool WriteAll(FILE* stream, const void* buffer, size_t size);
bool Flush(FILE* stream);
void Rewind(FILE* stream);
// Whether the stream's end-of-file indicator is set.
bool AtEnd(FILE* stream);
// The size of the file behind the stream as the system reports it; 0 on failure. Every write the
// library makes is flushed at once, so the size includes everything written.
uint64_t StreamFileSize(FILE* stream);

// Seeks to `offset`, reads one whole record and reports whether it arrived whole (a short read
// leaves the unread tail as it was).
template <typename Record>
bool ReadRecordAt(FILE* stream, uint32_t offset, Record* record) {
  size_t got = 0;
  return SeekLater(stream, offset) && ReadAt(stream, offset, record, sizeof(Record), &got) &&
         got == sizeof(Record);
}
// Seeks to `offset`, writes one whole record and flushes it.
template <typename Record>
bool WriteRecordAt(FILE* stream, uint32_t offset, const Record& record) {
  return SeekTo(stream, offset) && WriteAll(stream, &record, sizeof(Record)) && Flush(stream);
}

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_STREAM_H_
