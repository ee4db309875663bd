// windows_file.cc - reads at absolute offsets through the file handle, and what the handle tells
// of the file.
#include "platform/windows/windows_file.h"

#include <windows.h>

namespace VFS::platform {

std::optional<FileId> IdOfHandle(void* handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(static_cast<HANDLE>(handle), &info)) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber,
                (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// A read at an offset moves a synchronous handle's file pointer, which the CRT reads back for
// ftell: it is put back where it was.
size_t WindowsFile::ReadAt(uint64_t offset, void* into, size_t size) {
  uint8_t* buffer = static_cast<uint8_t*>(into);
  HANDLE file = static_cast<HANDLE>(handle_);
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

uint64_t WindowsFile::Size() {
  // Bytes still in the stream's buffer are not in the file yet, as with fstat on POSIX.
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(static_cast<HANDLE>(handle_), &size) || size.QuadPart < 0) return 0;
  return static_cast<uint64_t>(size.QuadPart);
}

}  // namespace VFS::platform
