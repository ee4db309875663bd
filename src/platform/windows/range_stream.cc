// range_stream.cc - WindowsFile::OpenRangeStream: the CRT has no custom streams, so the range is
// copied into a temporary file that the system deletes when its read-only stream is closed.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>

#include "platform/windows/windows_file.h"

namespace VFS::platform {

namespace {

// Tries for a name of the temporary folder that nobody holds.
constexpr int kMaxTries = 100;

std::atomic<unsigned> g_serial{0};

// A new, empty file in the temporary folder, deleted when its last handle closes; created only as
// a new file, so that it never opens what was there. INVALID_HANDLE_VALUE on failure.
HANDLE CreateScratchFile() {
  char dir[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof dir, dir);
  const std::string base = length == 0 || length > MAX_PATH ? std::string(".\\") : std::string(dir);
  for (int tries = 0; tries < kMaxTries; ++tries) {
    const std::string name = base + "vfs-range-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(g_serial.fetch_add(1)) + ".tmp";
    HANDLE file = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                              nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

FILE* WindowsFile::OpenRangeStream(uint64_t /*start*/, uint64_t /*size*/, const RangeSource& source,
                                   std::shared_ptr<void> /*pin: the copy needs nothing kept*/) {
  HANDLE writer = CreateScratchFile();
  if (writer == INVALID_HANDLE_VALUE) {
    errno = EIO;
    return nullptr;
  }
  char buffer[64 * 1024];
  bool copied = true;
  for (size_t got; copied && (got = source(buffer, sizeof buffer)) > 0;) {
    DWORD written = 0;
    copied = WriteFile(writer, buffer, static_cast<DWORD>(got), &written, nullptr) &&
             written == got;
  }
  // The host gets a handle that only reads, on the same file object: the file goes when both
  // handles are closed.
  HANDLE reader = nullptr;
  const HANDLE self = GetCurrentProcess();
  if (copied && !DuplicateHandle(self, writer, self, &reader, FILE_GENERIC_READ, FALSE, 0)) {
    copied = false;
  }
  CloseHandle(writer);
  if (!copied) {
    errno = EIO;
    return nullptr;
  }
  LARGE_INTEGER start{};
  SetFilePointerEx(reader, start, nullptr, FILE_BEGIN);
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(reader), _O_RDONLY);
  if (fd < 0) {
    CloseHandle(reader);
    errno = EMFILE;
    return nullptr;
  }
  FILE* stream = _fdopen(fd, "rb");
  if (stream == nullptr) {
    _close(fd);
    errno = EMFILE;
  }
  return stream;
}

}  // namespace VFS::platform
