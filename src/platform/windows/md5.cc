// md5.cc - MD5 through the system's cryptography API (BCrypt).
#include "platform/md5.h"

#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <cstring>

namespace VFS::platform {

namespace {

// The MD5 provider, opened once for the process and never closed. BCrypt providers may be shared
// between threads; each digest gets its own hash object.
BCRYPT_ALG_HANDLE Md5Provider() {
  static BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (BCryptOpenAlgorithmProvider(&handle, BCRYPT_MD5_ALGORITHM, nullptr, 0) < 0) {
      handle = nullptr;
    }
    return handle;
  }();
  return provider;
}

}  // namespace

void Md5(const void* data, size_t size, uint8_t out[16]) {
  std::memset(out, 0, 16);
  BCRYPT_ALG_HANDLE provider = Md5Provider();
  if (provider == nullptr) return;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0) < 0) return;
  bool ok = true;
  // BCryptHashData takes at most 4 GiB - 1 bytes a call.
  const UCHAR* bytes = static_cast<const UCHAR*>(data);
  while (ok && size != 0) {
    const ULONG chunk = size > 0x7fffffffu ? 0x7fffffffu : static_cast<ULONG>(size);
    ok = BCryptHashData(hash, const_cast<UCHAR*>(bytes), chunk, 0) >= 0;
    bytes += chunk;
    size -= chunk;
  }
  if (ok) BCryptFinishHash(hash, out, 16, 0);
  BCryptDestroyHash(hash);
}

}  // namespace VFS::platform
