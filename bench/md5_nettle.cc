// md5_nettle.cc - Nettle's MD5.
#include <nettle/md5.h>

#include "md5_candidates.h"

namespace bench {

// Uses a fresh context on the stack for every call; Nettle takes each length before its pointer.
void Md5Nettle(std::string_view text, uint8_t digest[16]) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, text.size(), reinterpret_cast<const uint8_t*>(text.data()));
  md5_digest(&ctx, MD5_DIGEST_SIZE, digest);
}

}  // namespace bench
