// md5_tomcrypt.cc - LibTomCrypt's MD5 (md5_init / md5_process / md5_done).
#include <tomcrypt.h>

#include "md5_candidates.h"

namespace bench {

void Md5Tomcrypt(std::string_view text, uint8_t digest[16]) {
  hash_state state;
  md5_init(&state);
  md5_process(&state, reinterpret_cast<const unsigned char*>(text.data()),
              static_cast<unsigned long>(text.size()));
  md5_done(&state, digest);
}

}  // namespace bench
