// local_os.h - the few calls of the tests on the local system that differ between POSIX and
// Windows.
#ifndef VFS_TESTS_SUPPORT_LOCAL_OS_H_
#define VFS_TESTS_SUPPORT_LOCAL_OS_H_

#include <cstdint>
#include <cstdio>
#include <string>

namespace vfs_test {

// Sets the modification (and access) time of the local file `path`; false on failure.
bool SetModificationTime(const std::string& path, int64_t seconds, int32_t nanoseconds);

// Reads the modification time of the local file `path`; false on failure.
bool GetModificationTime(const std::string& path, int64_t* seconds, int32_t* nanoseconds);

// Whether the process may write files whatever their permissions (root on POSIX).
bool WritesReadOnlyFiles();

// The number of files the process holds open (descriptors on POSIX, handles on Windows).
int OpenFileCount();

// Whether the stream's descriptor is still open in the process.
bool StreamIsOpen(FILE* stream);

// Makes a symbolic link `link` to `target`; false where the system or the user cannot.
bool MakeSymbolicLink(const std::string& target, const std::string& link);

// Sets the environment variable `name` to `value`, or removes it when `value` is null.
void SetEnvironment(const char* name, const char* value);

// Runs `program` with the arguments `shellArgs` (quoted as for a POSIX shell: '...', "..." and
// backslashes; a word "<FILE" reads standard input from FILE), standard output and error into
// the files `outPath` and `errPath`, and waits for it: its exit status, or -1 when it could not run or did not exit. On Windows a `program` without
// a directory is looked for beside the running test program.
int RunProgram(const std::string& program, const std::string& shellArgs,
               const std::string& outPath, const std::string& errPath);

}  // namespace vfs_test

#endif  // VFS_TESTS_SUPPORT_LOCAL_OS_H_
