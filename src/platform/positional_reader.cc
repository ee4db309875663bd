// positional_reader.cc - stdio's reading calls over positional reads, with the position in memory.
#include "platform/positional_reader.h"

#include <cerrno>
#include <cstdint>

namespace VFS::platform {

size_t PositionalReader::ReadFully(uint64_t offset, void* buffer, size_t size) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  // A short count is asked again for the rest; only 0 ends the loop, so the end and a read error
  // look the same to callers.
  while (done < size) {
    const size_t got = raw_->ReadAt(offset + done, out + done, size - done);
    if (got == 0) break;
    done += got;
  }
  return done;
}

// Returns true even for a short read: `*got` and atEnd_ tell of it.
bool PositionalReader::ReadAt(uint64_t offset, void* buffer, size_t size, size_t* got) {
  position_ = offset;
  *got = ReadFully(offset, buffer, size);
  position_ += *got;
  atEnd_ = *got < size;
  return true;
}

bool PositionalReader::Write(const void* /*data*/, size_t /*size*/) {
  errno = EROFS;
  return false;
}

bool PositionalReader::Seek(uint32_t offset) {
  position_ = offset;
  atEnd_ = false;
  return true;
}

bool PositionalReader::SeekToEnd() {
  position_ = raw_->Size();
  atEnd_ = false;
  return true;
}

bool PositionalReader::SeekForRead(uint32_t offset) {
  // With the indicator set, even the same offset goes through Seek, which clears it.
  if (position_ == offset && !atEnd_) return true;
  return Seek(offset);
}

size_t PositionalReader::Read(void* buffer, size_t size, size_t count) {
  if (size == 0 || count == 0) return 0;
  if (count > SIZE_MAX / size) count = SIZE_MAX / size;
  size_t got = 0;
  ReadAt(position_, buffer, size * count, &got);
  // A partial item is consumed but not counted: three 4-byte items asked for with 10 bytes left
  // return 2, yet move the position by 10.
  return got / size;
}

char* PositionalReader::ReadLine(char* buffer, int capacity) {
  if (capacity <= 0) return nullptr;
  int n = 0;
  while (n < capacity - 1) {
    const int c = ReadByte();
    if (c == EOF) break;
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  // A capacity of 1 has no room for a byte, so it gives an empty string without reading, not the
  // null of the end.
  if (n == 0 && capacity > 1) return nullptr;
  buffer[n] = '\0';
  return buffer;
}

int PositionalReader::ReadByte() {
  uint8_t byte = 0;
  if (ReadFully(position_, &byte, 1) != 1) {
    atEnd_ = true;
    return EOF;
  }
  ++position_;
  return byte;
}

int PositionalReader::ReadByteAt(uint32_t* position) {
  SeekForRead(*position);
  const int c = ReadByte();
  *position = static_cast<uint32_t>(position_);
  return c;
}

// Leaves position_ and atEnd_ as they were, unlike ReadAt.
size_t PositionalReader::ReadPositional(uint64_t offset, void* buffer, size_t size) {
  return ReadFully(offset, buffer, size);
}

}  // namespace VFS::platform
