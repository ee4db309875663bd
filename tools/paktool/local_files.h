// local_files.h - the calls on local files that the tool makes differently on POSIX and on Windows.
#ifndef VFS_TOOLS_PAKTOOL_LOCAL_FILES_H_
#define VFS_TOOLS_PAKTOOL_LOCAL_FILES_H_

#include <fcntl.h>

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

// Creates each directory of `parts` but the last below `outDir`, never through a symbolic link,
// and opens the file `parts.back()` in it for writing (an existing one only when `overwrite`,
// which truncates it). Returns the descriptor, or -1 with `why` set ("exists" for a file that is
// there already).
int CreateBelow(const std::string& outDir, const std::vector<std::string>& parts, bool overwrite,
                std::string* why);

// Case-insensitive shell wildcard matching ('*' crosses '/').
bool WildcardMatches(const std::string& pattern, const std::string& name);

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
