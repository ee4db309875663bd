// stream.cc - stdio streams with 64-bit seeks, behind the fault hook.
#include "platform/stream.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>

#include "platform/fault_injection.h"

namespace VFS::platform {

std::string ToLocalPath(const std::string& path) {
  std::string local = path;
  std::replace(local.begin(), local.end(), '\\', '/');
  return local;
}

FILE* OpenStream(const std::string& path, const char* mode) {
  if (ShouldFail(IoOp::kOpen)) return nullptr;
  return std::fopen(path.c_str(), mode);
}

void CloseStream(FILE* stream) {
  if (stream != nullptr) std::fclose(stream);
}

bool SeekTo(FILE* stream, uint32_t offset) {
  if (stream == nullptr || ShouldFail(IoOp::kSeek)) return false;
  return fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool SeekToEnd(FILE* stream) {
  if (stream == nullptr || ShouldFail(IoOp::kSeek)) return false;
  return fseeko(stream, 0, SEEK_END) == 0;
}

bool SeekForRead(FILE* stream, uint32_t offset) {
  if (stream == nullptr) return false;
  if (!std::feof(stream) && ftello(stream) == static_cast<off_t>(offset)) return true;
  return SeekTo(stream, offset);
}

int64_t Tell64(FILE* stream) {
  if (stream == nullptr) return -1;
  return static_cast<int64_t>(ftello(stream));
}

uint32_t Tell(FILE* stream) { return static_cast<uint32_t>(Tell64(stream)); }

size_t ReadItems(FILE* stream, void* buffer, size_t size, size_t count) {
  if (stream == nullptr || ShouldFail(IoOp::kRead)) return 0;
  return std::fread(buffer, size, count, stream);
}

bool ReadExact(FILE* stream, void* buffer, size_t size) {
  if (size == 0) return true;
  return ReadItems(stream, buffer, 1, size) == size;
}

char* ReadLine(FILE* stream, char* buffer, int capacity) {
  if (stream == nullptr || ShouldFail(IoOp::kRead)) return nullptr;
  return std::fgets(buffer, capacity, stream);
}

int ReadByte(FILE* stream) {
  if (stream == nullptr || ShouldFail(IoOp::kRead)) return EOF;
  return std::fgetc(stream);
}

bool WriteAll(FILE* stream, const void* buffer, size_t size) {
  if (stream == nullptr || ShouldFail(IoOp::kWrite)) return false;
  if (size == 0) return true;
  return std::fwrite(buffer, size, 1, stream) == 1;
}

bool Flush(FILE* stream) {
  if (stream == nullptr || ShouldFail(IoOp::kFlush)) return false;
  return std::fflush(stream) == 0;
}

bool AtEnd(FILE* stream) { return stream != nullptr && std::feof(stream) != 0; }

void Rewind(FILE* stream) {
  if (stream != nullptr) std::rewind(stream);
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
