// fuzz_support.h - what the fuzz targets share: a private working directory and a package file
// written from the fuzzer's input.
#ifndef VFS_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define VFS_TESTS_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace vfs_fuzz {

// Makes (once) and enters a private working directory, so that temporary files the library creates
// land there. Returns its path.
const std::string& WorkDir();

// Writes `size` bytes to `name` inside the working directory; returns the file's path.
std::string WriteInput(const std::string& name, const uint8_t* data, size_t size);

}  // namespace vfs_fuzz

#endif  // VFS_TESTS_FUZZ_FUZZ_SUPPORT_H_
