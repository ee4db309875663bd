// md5_libmd.cc - libmd's MD5 (the BSD MD5Init / MD5Update / MD5Final calls).
#include <md5.h>

#include "md5_candidates.h"

namespace bench {

void Md5Libmd(std::string_view text, uint8_t digest[16]) {
  MD5_CTX ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  MD5Final(digest, &ctx);
}

}  // namespace bench
