// temp_file.h - a temporary file beside a package, for a package that is made whole before it
// takes the package's name (create, compact).
#ifndef VFS_TOOLS_PAKTOOL_TEMP_FILE_H_
#define VFS_TOOLS_PAKTOOL_TEMP_FILE_H_

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "vfs.h"

namespace paktool {

// A temporary file in `dir`, removed when the object goes unless Keep() was called.
class TempFile {
 public:
  // Named "." + stem + "." + tag + "-" and six random letters or digits, readable and writable
  // by the user only.
  TempFile(const std::string& dir, const std::string& stem, const std::string& tag) {
    std::string pattern = dir + "/." + stem + "." + tag + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    fd_ = mkstemp(buf.data());
    if (fd_ >= 0) path_ = buf.data();
  }
  ~TempFile() {
    if (fd_ >= 0) close(fd_);
    if (!path_.empty() && !kept_) unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  void CloseFd() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  void Keep() { kept_ = true; }

 private:
  int fd_ = -1;
  std::string path_;
  bool kept_ = false;
};

// The library's durability level for a scope; the level before comes back after it. A package
// made beside its name needs no sync between its adds: it is synced whole before it takes the
// name, and a cut before that leaves only the temporary file.
class DurabilityScope {
 public:
  explicit DurabilityScope(int level) : before_(VFS::GetDurability()) { VFS::SetDurability(level); }
  ~DurabilityScope() { VFS::SetDurability(before_); }
  DurabilityScope(const DurabilityScope&) = delete;
  DurabilityScope& operator=(const DurabilityScope&) = delete;

 private:
  int before_;
};

}  // namespace paktool

#endif  // VFS_TOOLS_PAKTOOL_TEMP_FILE_H_
