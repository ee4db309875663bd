// md5.h - the MD5 digest (RFC 1321) that entry keys are made of.
#ifndef VFS_PLATFORM_MD5_H_
#define VFS_PLATFORM_MD5_H_

#include <cstddef>
#include <cstdint>

namespace VFS::platform {

// The 16-byte digest of `size` bytes at `data` (which may be null when `size` is 0).
void Md5(const void* data, size_t size, uint8_t out[16]);

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_MD5_H_
