// windows_file.cc - CRT stdio streams with 64-bit seeks, and reads at absolute offsets through the
// file handle.
#include "platform/windows/windows_file.h"

#include <io.h>
#include <windows.h>

namespace VFS::platform {

namespace {

HANDLE HandleOf(FILE* stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); }

}  // namespace

std::optional<FileId> IdOfHandle(void* handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(static_cast<HANDLE>(handle), &info)) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber,
                (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// A read at an offset moves a synchronous handle's file pointer, which the CRT reads back for
// ftell: it is put back where it was.
size_t WindowsFile::ReadRaw(uint64_t offset, uint8_t* buffer, size_t size) {
  HANDLE file = HandleOf(stream());
  LARGE_INTEGER zero{};
  LARGE_INTEGER saved{};
  if (!SetFilePointerEx(file, zero, &saved, FILE_CURRENT)) return 0;
  size_t done = 0;
  while (done < size) {
    const uint64_t at = offset + done;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const size_t rest = size - done;
    const DWORD want = rest > 0x40000000u ? 0x40000000u : static_cast<DWORD>(rest);
    DWORD n = 0;
    if (!ReadFile(file, buffer + done, want, &n, &where) || n == 0) break;
    done += n;
  }
  SetFilePointerEx(file, saved, nullptr, FILE_BEGIN);
  return done;
}

// A seek clears the end-of-file indicator; the runtime's 64-bit seek goes through fsetpos, which
// may leave it set, so it is cleared here when the seek did not: a successful seek leaves no other
// indicator to keep. A successful seek also writes out what waited in the stream's buffer.
bool WindowsFile::SeekStream(int64_t offset, int whence) {
  FILE* stream = this->stream();
  if (whence == SEEK_SET && offset >= 0 && offset <= 0x7fffffff) {
    if (std::fseek(stream, static_cast<long>(offset), SEEK_SET) != 0) return false;
  } else {
    if (_fseeki64(stream, offset, whence) != 0) return false;
    if (std::feof(stream) && !std::ferror(stream)) std::clearerr(stream);
  }
  unflushed_ = false;
  return true;
}

int64_t WindowsFile::TellStream() const { return static_cast<int64_t>(_ftelli64(stream())); }

bool WindowsFile::Flush() {
  if (!StreamFile::Flush()) return false;
  unflushed_ = false;
  return true;
}

void WindowsFile::Rewind() {
  StreamFile::Rewind();
  unflushed_ = false;
}

uint64_t WindowsFile::Size() {
  // Bytes still in the stream's buffer are not in the file yet, as with fstat on POSIX.
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(HandleOf(stream()), &size) || size.QuadPart < 0) return 0;
  return static_cast<uint64_t>(size.QuadPart);
}

std::optional<FileId> WindowsFile::Id() { return IdOfHandle(HandleOf(stream())); }

}  // namespace VFS::platform
