// bounded_stream.h - a FILE stream over one byte range of an open file.
#ifndef VFS_PLATFORM_BOUNDED_STREAM_H_
#define VFS_PLATFORM_BOUNDED_STREAM_H_

#include <cstdint>
#include <cstdio>
#include <functional>

namespace VFS::platform {

// Whether OpenBoundedStream reads the file itself (true) or needs a copy of the range.
bool BoundedStreamsReadInPlace();

// A read-only stream whose bytes are [start, start + size) of the file behind `source`: offset 0
// is `start`, reads end at `start + size` (or sooner where the file ends), fseek and ftell work
// within the range, SEEK_END counts from its end. The stream reads through a descriptor of its
// own on the same open file, by absolute offsets, so it never moves `source` and outlives it.
// Where the system has no custom streams, `copy` (given a FILE to write the range into) fills a
// temporary file that is deleted on close; it returns false when the copy failed. Null, with
// errno set, when no stream can be made.
FILE* OpenBoundedStream(FILE* source, uint64_t start, uint64_t size,
                        const std::function<bool(FILE*)>& copy);

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_BOUNDED_STREAM_H_
