// write_result.h - the result codes of storing and deleting files, as AddFile and DelFile return
// them. The values are those of the public Result codes (include/vfs.h documents each for hosts;
// src/vfs/ checks that the two agree), named here so that the package layer needs nothing above
// it.
#ifndef VFS_PACKAGE_WRITE_RESULT_H_
#define VFS_PACKAGE_WRITE_RESULT_H_

namespace VFS {

constexpr int kWriteOk = 0;
constexpr int kWriteNoPackage = 1;
constexpr int kWriteNoRootPrefix = 2;
constexpr int kWriteNotStored = 3;
constexpr int kWriteSourceUnreadable = -1;
constexpr int kWriteNoDirectory = 5;
constexpr int kWriteNotWritable = 6;
constexpr int kWriteTooLarge = 7;
constexpr int kWriteInUseElsewhere = 13;  // another process has the package open (open_lock.h)

}  // namespace VFS

#endif  // VFS_PACKAGE_WRITE_RESULT_H_
