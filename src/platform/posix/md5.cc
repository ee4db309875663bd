// md5.cc - MD5 through LibTomCrypt.
#include "platform/md5.h"

#include <tomcrypt.h>

namespace VFS::platform {

// Hashes the whole input in one init, process, done sequence; empty input skips the middle step,
// so its pointer is never used.
void Md5(const void* data, size_t size, uint8_t out[16]) {
  hash_state state;
  md5_init(&state);
  if (size != 0) {
    md5_process(&state, static_cast<const unsigned char*>(data), static_cast<unsigned long>(size));
  }
  md5_done(&state, out);
}

}  // namespace VFS::platform
