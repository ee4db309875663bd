// stream.h - buffered file streams, the only way the library reads and writes files.
//
// Offsets inside a package are 32-bit: seeks zero-extend them into the platform's 64-bit seek and
// tells keep the low 32 bits. Every call consults the fault hook (fault_injection.h) first.
#ifndef VFS_PLATFORM_STREAM_H_
#define VFS_PLATFORM_STREAM_H_

#include <cstdint>
#include <cstdio>
#include <string>

namespace VFS::platform {

// Turns the library's '\' separators into '/'; letter case stays as given.
std::string ToLocalPath(const std::string& path);

// Opens `path` (already local, see ToLocalPath) in a stdio mode ("rb", "r+b", "ab", "a+b", "a").
FILE* OpenStream(const std::string& path, const char* mode);
void CloseStream(FILE* stream);

// Seeks from the start of the file. True on success.
bool SeekTo(FILE* stream, uint32_t offset);
bool SeekToEnd(FILE* stream);
// Seeks unless the stream already stands at `offset` with no end-of-file indicator set: a read
// stream then needs no system call. Only for streams that are read next.
bool SeekForRead(FILE* stream, uint32_t offset);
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
// Writes `size` bytes; false unless all were written.
bool WriteAll(FILE* stream, const void* buffer, size_t size);
bool Flush(FILE* stream);
void Rewind(FILE* stream);
// Whether the stream's end-of-file indicator is set.
bool AtEnd(FILE* stream);
// The size of the file behind the stream as the system reports it; 0 on failure. Every write the
// library makes is flushed at once, so the size includes everything written.
uint64_t StreamFileSize(FILE* stream);

// Seeks to `offset`, reads one whole record and reports whether it arrived whole.
template <typename Record>
bool ReadRecordAt(FILE* stream, uint32_t offset, Record* record) {
  return SeekTo(stream, offset) && ReadExact(stream, record, sizeof(Record));
}
// Seeks to `offset`, writes one whole record and flushes it.
template <typename Record>
bool WriteRecordAt(FILE* stream, uint32_t offset, const Record& record) {
  return SeekTo(stream, offset) && WriteAll(stream, &record, sizeof(Record)) && Flush(stream);
}

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_STREAM_H_
