// write_result.h - the result codes of storing and deleting files, as AddFile and DelFile return
// them. The values are the public Result codes of include/vfs.h, which documents each for hosts;
// this header only names the success code for the write paths.
#ifndef VFS_PACKAGE_WRITE_RESULT_H_
#define VFS_PACKAGE_WRITE_RESULT_H_

#include "vfs.h"

namespace VFS {

// kNoPackage, kNoRootPrefix, kNotStored, kNoDirectory, kNotWritable, kTooLarge and
// kSourceUnreadable come from Result as they are.
constexpr int kWriteOk = kOk;

}  // namespace VFS

#endif  // VFS_PACKAGE_WRITE_RESULT_H_
