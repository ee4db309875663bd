// write_result.h - the result codes of storing and deleting files, as AddFile and DelFile return
// them (include/vfs.h documents each for hosts).
#ifndef VFS_PACKAGE_WRITE_RESULT_H_
#define VFS_PACKAGE_WRITE_RESULT_H_

namespace VFS {

constexpr int kWriteOk = 0;
constexpr int kNoPackage = 1;          // no registered package to store into / that holds the path
constexpr int kNoRootPrefix = 2;       // the path does not contain the package's root prefix
constexpr int kNotStored = 3;          // the package's index holds no entry for the path
constexpr int kNoDirectory = 5;        // no directory in the name, name too long, no root node
constexpr int kNotWritable = 6;        // reopen for writing, or a read/write/flush/seek, failed
constexpr int kTooLarge = 7;           // the source or the package would pass 4 GiB
constexpr int kSourceUnreadable = -1;  // the source cannot be opened or read

}  // namespace VFS

#endif  // VFS_PACKAGE_WRITE_RESULT_H_
