// local_files_windows.cc - the tool's local file calls on Windows.
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "local_files.h"

namespace paktool {

namespace {

// Gives the tool the same local file calls on Windows, built on Win32 handles and the C runtime.
// Win32 errors pass through SetErrnoFrom, so callers can use errno and strerror as on POSIX.
// OutputFile works by path here: Create checks and makes each directory, keeps the result in
// dirPath_, and opens either the final name or a temporary one beside it. RenameTemporary then
// joins dirPath_ with both names, and the destructor unlinks a temporary that is still recorded.
// HomeDirectory remembers the starting directory as text.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

uint64_t FileTimeValue(const FILETIME& t) {
  return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// Folds Win32 codes into the few errno values that callers tell apart, such as EEXIST for a taken
// name. A code not listed becomes EIO.
void SetErrnoFrom(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      errno = EACCES;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      errno = EEXIST;
      break;
    default:
      errno = EIO;
  }
}

// A reparse point (a symbolic link or a junction) at `path`.
bool IsLink(const std::string& path) {
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would look
  // like a link.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

bool Inspect(const std::string& path, bool followLinks, LocalInfo* info) {
  // CreateFile opens a directory only with this flag.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (!followLinks) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  // Access 0 is enough to query attributes and does not ask for the right to read the contents.
  HANDLE file = CreateFileA(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    SetErrnoFrom(GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION data;
  const bool known = GetFileInformationByHandle(file, &data);
  const DWORD type = GetFileType(file);
  CloseHandle(file);
  if (!known) {
    SetErrnoFrom(GetLastError());
    return false;
  }
  using Kind = LocalInfo::Kind;
  // Tested before the directory bit, because a junction or a link to a directory carries both
  // attributes.
  if (!followLinks && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    info->kind = Kind::kLink;
  } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    info->kind = Kind::kDirectory;
  } else {
    info->kind = type == FILE_TYPE_DISK ? Kind::kRegular : Kind::kOther;
  }
  info->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  info->fileTime = FileTimeValue(data.ftLastWriteTime);
  // Volume serial number and file index together identify a file, as device and inode do on POSIX.
  info->device = data.dwVolumeSerialNumber;
  info->inode = (static_cast<uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
  // There are no POSIX permission bits to report; SetPermissions likewise accepts any value and
  // does nothing.
  info->permissions = 0;
  info->links = data.nNumberOfLinks;
  return true;
}

bool SyncDescriptor(int fd) { return _commit(fd) == 0; }

void StartWriteBack(int /*fd*/) {}

bool SyncPath(const std::string& path) {
  // A directory's entries need no flush of their own on Windows.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return true;
  }
  // FlushFileBuffers needs a handle with write access, even though nothing is written here.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    SetErrnoFrom(GetLastError());
    return false;
  }
  const bool ok = FlushFileBuffers(file);
  CloseHandle(file);
  return ok;
}

void SetModificationTime(int fd, uint64_t fileTime) {
  // The handle still belongs to `fd`, so it must not be closed here.
  HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  FILETIME written;
  written.dwLowDateTime = static_cast<DWORD>(fileTime);
  written.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
  // The null argument leaves the creation time as it is; access time becomes now and write time
  // the given value.
  SetFileTime(file, nullptr, &now, &written);
}

bool SetPermissions(int /*fd*/, unsigned /*permissions*/) { return true; }

bool RenameOver(const std::string& from, const std::string& to) {
  // With write-through the call returns only once the move has reached the disk.
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  SetErrnoFrom(GetLastError());
  return false;
}

bool RenameNew(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING a taken name makes the move fail, and SetErrnoFrom turns
  // that into EEXIST.
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  SetErrnoFrom(GetLastError());
  return false;
}

unsigned NewFilePermissions() { return 0; }

std::string TemporaryDirectory() {
  char buffer[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof buffer, buffer);
  // 0 is a failure, and a length beyond the buffer is the size that would have been needed; both
  // fall back to the current directory.
  if (length == 0 || length > MAX_PATH) return ".";
  std::string dir(buffer, length);
  // GetTempPath ends its result with a separator. The size test keeps a path that is nothing but a
  // separator.
  if (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  return dir;
}

OutputFile::~OutputFile() {
  // The file must be closed before it is unlinked, since Windows refuses to delete a file the C
  // runtime still holds open.
  CloseFile();
  if (!temporary_.empty()) _unlink((dirPath_ + "/" + temporary_).c_str());
}

void OutputFile::CloseFile() {
  if (fd_ >= 0) _close(fd_);
  fd_ = -1;
}

bool OutputFile::Create(const std::string& outDir, const std::vector<std::string>& parts,
                        bool replace, std::string* why) {
  const DWORD attributes = GetFileAttributesA(outDir.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      SetErrnoFrom(GetLastError());
    } else {
      errno = ENOTDIR;
    }
    *why = std::strerror(errno);
    return false;
  }
  std::string path = outDir;
  // `path` grows by one directory per turn: out, then out/a, then out/a/b for the parts a, b,
  // c.txt.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    path += '/';
    path += parts[i];
    if (_mkdir(path.c_str()) != 0 && errno != EEXIST) {
      *why = std::strerror(errno);
      return false;
    }
    // _mkdir reports EEXIST for a plain file or a link too, so what stands there is checked before
    // going deeper.
    const DWORD kind = GetFileAttributesA(path.c_str());
    if (kind == INVALID_FILE_ATTRIBUTES || (kind & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (kind & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      *why = "directory '" + parts[i] + "': " +
             ((kind & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && kind != INVALID_FILE_ATTRIBUTES
                  ? "a symbolic link"
                  : "not a directory");
      return false;
    }
  }
  dirPath_ = path;
  name_ = parts.back();
  const int flags = _O_WRONLY | _O_CREAT | _O_EXCL | kOpenFlags;
  if (!replace) {
    // Gives a link its own reason instead of the plain "exists".
    if (IsLink(path + "/" + name_)) {
      *why = "a symbolic link";
      return false;
    }
    fd_ = _open((path + "/" + name_).c_str(), flags, _S_IREAD | _S_IWRITE);
    if (fd_ < 0) *why = errno == EEXIST ? "exists" : std::strerror(errno);
    return fd_ >= 0;
  }
  if (CreateTemporary([&](const std::string& temporary) {
        return _open((path + "/" + temporary).c_str(), flags, _S_IREAD | _S_IWRITE);
      })) {
    return true;
  }
  *why = std::strerror(errno);
  return false;
}

bool OutputFile::RenameTemporary() {
  return RenameOver(dirPath_ + "/" + temporary_, dirPath_ + "/" + name_);
}

HomeDirectory::HomeDirectory() {
  // With a null buffer _getcwd allocates the text, which has to be freed here. On failure path_
  // stays empty, and Return then answers ENOENT.
  if (char* cwd = _getcwd(nullptr, 0)) {
    path_ = cwd;
    std::free(cwd);
  }
}

HomeDirectory::~HomeDirectory() = default;

bool HomeDirectory::Enter(const std::string& dir) {
  // Going home first makes a relative `dir` count from the starting directory.
  if (!Return()) return false;
  return dir.empty() || _chdir(dir.c_str()) == 0;
}

bool HomeDirectory::Return() {
  if (path_.empty()) {
    errno = ENOENT;
    return false;
  }
  return _chdir(path_.c_str()) == 0;
}

}  // namespace paktool
