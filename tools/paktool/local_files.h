// local_files.h - the calls on local files that the tool makes differently on POSIX and on Windows.
#ifndef VFS_TOOLS_PAKTOOL_LOCAL_FILES_H_
#define VFS_TOOLS_PAKTOOL_LOCAL_FILES_H_

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace paktool {

// Flags added to every open(2) of the tool: close-on-exec on POSIX; on Windows binary (the bytes
// as they are) and not inherited.
#if defined(_WIN32)
constexpr int kOpenFlags = _O_BINARY | _O_NOINHERIT;
constexpr const char kNullDevice[] = "NUL";
#else
constexpr int kOpenFlags = O_CLOEXEC;
constexpr const char kNullDevice[] = "/dev/null";
#endif

// What the tool asks of a local file.
struct LocalInfo {
  enum class Kind { kRegular, kDirectory, kLink, kOther };
  Kind kind = Kind::kOther;
  uint64_t size = 0;
  uint64_t fileTime = 0;  // FILETIME; 0 when it lies before 1601
  // Which file it is: device and inode on POSIX, volume serial number and file index on Windows.
  uint64_t device = 0;
  uint64_t inode = 0;
  unsigned permissions = 0;  // the mode's permission bits (POSIX only)
  uint64_t links = 1;        // how many names (hard links) the file has
};

// Asks about `path`; a symbolic link is told as kLink unless `followLinks`. False with errno set.
bool Inspect(const std::string& path, bool followLinks, LocalInfo* info);

// Hands what was written to `fd`, or to the file or directory at `path`, to the disk.
bool SyncDescriptor(int fd);
bool SyncPath(const std::string& path);
// Starts the disk's write-back of what was written to `fd` and returns without waiting (nothing
// where the system has no such call).
void StartWriteBack(int fd);

// Sets the modification time of the open file `fd` (a FILETIME, not 0); the access time becomes
// now.
void SetModificationTime(int fd, uint64_t fileTime);

// Gives the open file `fd` the permission bits `permissions` (nothing to do on Windows).
bool SetPermissions(int fd, unsigned permissions);

// Renames `from` over `to`, replacing it.
bool RenameOver(const std::string& from, const std::string& to);
// Gives `from` the name `to` only where no file has it: false with errno EEXIST when one has.
bool RenameNew(const std::string& from, const std::string& to);
// The permission bits a new file gets from open(2) with mode 0644 and the process's umask.
unsigned NewFilePermissions();

// The directory for temporary files: TMPDIR (POSIX) or the system's temporary folder (Windows).
std::string TemporaryDirectory();

// A hidden name for a temporary file beside `name`: "." + name + "." + tag + "-" and six random
// letters or digits. Callers create it exclusively and take another when it exists.
std::string TemporaryName(const std::string& name, const std::string& tag);

// A file extract writes below an output directory. The directories of `parts` but the last are
// created, never through a symbolic link. An entry that exists under the file's name is never
// opened: without `replace` the file is only created where nothing has its name; with `replace`
// it is written under a new, unique name in the same directory ("." + name + ".paktool-" and six
// characters) and Commit renames it over the name, so that a planted link, FIFO or device is
// replaced rather than written through or waited on.
class OutputFile {
 public:
  OutputFile() = default;
  // A file not committed is removed when it was written under its temporary name.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False with `why` set ("exists" without `replace` when the name is taken).
  bool Create(const std::string& outDir, const std::vector<std::string>& parts, bool replace,
              std::string* why);
  int fd() const { return fd_; }
  // Closes the file and, with `replace`, renames it over its name. False with errno set.
  bool Commit();

 private:
  void CloseFile();
  // Opens a new file under a fresh TemporaryName of the file's name in its directory, with
  // `open` (the platform's exclusive create of a name in that directory), into fd_ and
  // temporary_. False with errno set.
  template <typename Open>
  bool CreateTemporary(Open open);
  // Renames temporary_ over name_ in the file's directory. False with errno set.
  bool RenameTemporary();

  int fd_ = -1;
  int dirFd_ = -1;         // the file's directory (POSIX)
  std::string dirPath_;    // the file's directory (Windows)
  std::string name_;       // the last part
  std::string temporary_;  // the temporary name in the directory; empty without `replace`
};

template <typename Open>
bool OutputFile::CreateTemporary(Open open) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temporary = TemporaryName(name_, "paktool");
    fd_ = open(temporary);
    if (fd_ >= 0) {
      temporary_ = temporary;
      return true;
    }
    if (errno != EEXIST) break;
  }
  return false;
}

// The working directory the tool started in, to come back to after entering others.
class HomeDirectory {
 public:
  HomeDirectory();
  ~HomeDirectory();
  HomeDirectory(const HomeDirectory&) = delete;
  HomeDirectory& operator=(const HomeDirectory&) = delete;

  // Enters `dir` below the home directory (empty: the home directory itself). False with errno.
  bool Enter(const std::string& dir);
  // Goes back home. False with errno.
  bool Return();

 private:
  int fd_ = -1;       // POSIX
  std::string path_;  // Windows
};

}  // namespace paktool

#endif  // VFS_TOOLS_PAKTOOL_LOCAL_FILES_H_
