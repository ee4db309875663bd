// open_failure.h - why a package file could not be registered, told after the fact.
#ifndef VFS_VFS_OPEN_FAILURE_H_
#define VFS_VFS_OPEN_FAILURE_H_

#include <string>

namespace VFS {

struct OpenFailure {
  int code;            // a Result: kNoPackage, kNotAPackage, kIoError or kInUseElsewhere
  std::string reason;  // "no such file", "header version 7, not 1", a system error text
};

// Looks at the file `localPath` again, which a package could not be opened from, and tells why:
// it is missing (kNoPackage), no regular file, shorter than a header or of another version
// (kNotAPackage), or the system refused it (kIoError, with the system's text). `openError` is the
// errno that the failed open left, or 0.
OpenFailure DiagnoseOpenFailure(const std::string& localPath, int openError);

}  // namespace VFS

#endif  // VFS_VFS_OPEN_FAILURE_H_
