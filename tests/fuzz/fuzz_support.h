// fuzz_support.h - what the fuzz targets share: a private working directory, and package files
// written from the fuzzer's input, on disk or in an in-memory file system.
#ifndef VFS_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define VFS_TESTS_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vfs_fuzz {

// From now on the library and the calls below use an in-memory file system (support/memory_env.h)
// instead of the disk: no system call per file operation. For targets that hand no FILE* to
// anyone. Call it before anything else of the target. With VFS_FUZZ_ON_DISK set it does nothing.
void UseMemoryFiles();

// Makes (once) and enters a private working directory, so that temporary files the library creates
// land there. Returns its path. In memory, nothing is made: it is ".".
const std::string& WorkDir();

// Writes `size` bytes to `name` inside the working directory; returns the file's path.
std::string WriteInput(const std::string& name, const uint8_t* data, size_t size);
// Writes `bytes` to `path`, the bytes of the file at `path` ("" when there is none), removes it.
void WriteWhole(const std::string& path, std::string_view bytes);
std::string ReadWhole(const std::string& path);
// The bytes of the file at `path` ("" when there is none), valid until the file or the next call
// changes: in memory without a copy.
std::string_view ViewWhole(const std::string& path);
void RemoveFile(const std::string& path);

}  // namespace vfs_fuzz

#endif  // VFS_TESTS_FUZZ_FUZZ_SUPPORT_H_
