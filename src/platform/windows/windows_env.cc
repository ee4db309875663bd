// windows_env.cc - the Env of Windows: CreateFileA handed to the CRT as stdio streams,
// FindFirstFileA, GetFileTime, OutputDebugStringA, Sleep.
//
// Paths are passed to the ANSI calls as the host gave them: they are in the process's ANSI code
// page, which is UTF-8 for a process whose manifest asks for it.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/descriptor_room.h"
#include "platform/env.h"
#include "platform/stream_file.h"
#include "platform/wildcard.h"
#include "platform/windows/windows_file.h"

namespace VFS::platform {

namespace {

// Every file is opened sharing everything, as POSIX opens do: a package open for reading can be
// opened again for writing, renamed or removed by another handle.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What CreateFileA is asked for one stdio mode. 'b' changes nothing: every stream is binary, so
// that a file has the same bytes on every platform.
struct OpenMode {
  DWORD access;
  DWORD disposition;
  int crtFlags;  // for _open_osfhandle
};

bool ModeOf(const char* mode, OpenMode* out) {
  const bool plus = std::strchr(mode, '+') != nullptr;
  const DWORD both = GENERIC_READ | GENERIC_WRITE;
  switch (mode[0]) {
    case 'r':
      *out = {plus ? both : GENERIC_READ, OPEN_EXISTING, plus ? 0 : _O_RDONLY};
      return true;
    case 'a':
      *out = {plus ? both : GENERIC_WRITE, OPEN_ALWAYS, _O_APPEND};
      return true;
    case 'w':
      *out = {plus ? both : GENERIC_WRITE, CREATE_ALWAYS, 0};
      return true;
    default:
      return false;
  }
}

// errno for the error a file call left.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EINVAL;
  }
}

bool IsDirectoryPath(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Whether `file` is a regular file: a disk file that is not a directory. Sets errno otherwise.
bool IsRegularFile(HANDLE file) {
  if (GetFileType(file) != FILE_TYPE_DISK) {
    errno = EINVAL;
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) {
    errno = ErrnoOf(GetLastError());
    return false;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    errno = EISDIR;
    return false;
  }
  return true;
}

// Opens `path` with `how` and keeps the handle only when it names a regular file;
// INVALID_HANDLE_VALUE otherwise, with errno set. Without FILE_FLAG_BACKUP_SEMANTICS a directory
// is never opened; a pipe or a device is opened but refused by its type, before anything is read
// from it.
HANDLE OpenRegular(const std::string& path, const OpenMode& how) {
  HANDLE file = CreateFileA(path.c_str(), how.access, kShareAll, nullptr, how.disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    errno = IsDirectoryPath(path) ? EISDIR : ErrnoOf(error);
    return INVALID_HANDLE_VALUE;
  }
  if (!IsRegularFile(file)) {
    const int error = errno;
    CloseHandle(file);
    errno = error;
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

// Hands `file` to the CRT as a stream in `mode` (made binary); closes it on failure.
std::unique_ptr<File> FileOn(HANDLE file, int crtFlags, const char* mode) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), crtFlags);
  if (fd < 0) {
    CloseHandle(file);
    errno = EMFILE;
    return nullptr;
  }
  if (!KeepOrGiveBack(fd)) return nullptr;  // the handle went with the descriptor
  std::string binary = mode;
  if (binary.find('b') == std::string::npos) binary += 'b';
  FILE* stream = _fdopen(fd, binary.c_str());
  if (stream == nullptr) {
    const int error = errno;
    _close(fd);
    errno = error;
    return nullptr;
  }
  const bool writable = mode[0] != 'r' || std::strchr(mode, '+') != nullptr;
  return std::make_unique<StreamFile>(stream, std::make_unique<WindowsFile>(file, writable));
}

// Opens `path` for asking about it only (no data access), directories included.
HANDLE OpenForQuery(const std::string& path) {
  return CreateFileA(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

class WindowsEnv final : public Env {
 public:
  std::unique_ptr<File> Open(const std::string& path, const char* mode) override {
    OpenMode how{};
    if (!ModeOf(mode, &how)) {
      errno = EINVAL;
      return nullptr;
    }
    HANDLE file = OpenRegular(path, how);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return FileOn(file, how.crtFlags, mode);
  }

  std::unique_ptr<SourceFile> OpenSource(const std::string& path) override {
    // As Open(path, "rb"), keeping the time that LastWriteFileTime(path) would open it again for.
    OpenMode how{};
    ModeOf("rb", &how);
    HANDLE file = OpenRegular(path, how);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    FILETIME written{};
    const uint64_t time =
        GetFileTime(file, nullptr, nullptr, &written)
            ? (static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime
            : 0;
    std::unique_ptr<File> opened = FileOn(file, how.crtFlags, "rb");
    if (opened == nullptr) return nullptr;
    return SourceOnFile(std::move(opened), path, time);
  }

  std::unique_ptr<File> CreateNew(const std::string& name, TempFileKind kind,
                                  bool* taken) override {
    if (taken != nullptr) *taken = false;
    // CREATE_NEW fails on any name that exists, a link included, so nothing that was there is
    // opened. A temporary file is deleted by the system when its last handle closes, also when
    // the process ends without closing it.
    const DWORD attributes = kind == TempFileKind::kTemporary
                                 ? FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE
                                 : FILE_ATTRIBUTE_NORMAL;
    HANDLE file = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                              CREATE_NEW, attributes, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if ((error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) && taken != nullptr) {
        *taken = true;
      }
      errno = ErrnoOf(error);
      return nullptr;
    }
    std::unique_ptr<File> created = FileOn(file, 0, "w+b");
    // The name just created, refused a stream: nothing of anyone else's goes with it.
    if (created == nullptr && kind == TempFileKind::kFallback) DeleteFileA(name.c_str());
    return created;
  }

  std::optional<std::vector<std::string>> ListMatching(const std::string& directory,
                                                       const std::string& pattern) override {
    std::string query = directory;
    if (!query.empty() && query.back() != '\\' && query.back() != '/') query += '\\';
    query += pattern;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(query.c_str(), &found);
    std::vector<std::string> names;
    if (search == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      // No match in a directory that is there: an empty list.
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return names;
      errno = ErrnoOf(error);
      if (errno == ENOENT && !directory.empty() &&
          GetFileAttributesA(directory.c_str()) != INVALID_FILE_ATTRIBUTES) {
        errno = ENOTDIR;
      }
      return std::nullopt;
    }
    do {
      const char* name = found.cFileName;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      // The system also matches the pattern against 8.3 short names ("x.pakz" as "X~1.PAK"):
      // each long name is matched again as the POSIX side matches it.
      if (WildcardMatch(pattern, name)) names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
  }

  uint64_t LastWriteFileTime(const std::string& path) override {
    // The file must be readable, as when it is opened for reading to ask for its time.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    FILETIME written{};
    const bool ok = IsRegularFile(file) && GetFileTime(file, nullptr, nullptr, &written);
    CloseHandle(file);
    if (!ok) return 0;
    return (static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
  }

  std::optional<FileId> IdOfPath(const std::string& path) override {
    // Asking needs a handle; one with no access rights reads nothing and blocks no one.
    HANDLE file = OpenForQuery(path);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<FileId> id = IdOfHandle(file);
    CloseHandle(file);
    return id;
  }

  void DebugOutput(const char* text) override {
    // Always to a debugger, which shows nothing when none is attached; to standard error too when
    // the environment variable VFS_DEBUG is set and not empty.
    OutputDebugStringA(text);
    const char* flag = std::getenv("VFS_DEBUG");
    if (flag != nullptr && *flag != '\0') std::fputs(text, stderr);
  }

  // Through stdio, so that the text keeps its place among what the host itself prints there.
  void StandardOutput(const char* text) override { std::fputs(text, stdout); }
};

}  // namespace

Env* DefaultEnv() {
  static WindowsEnv* env = new WindowsEnv();
  return env;
}

void SleepMs(uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace VFS::platform
