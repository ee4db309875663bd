// md5_gcrypt.cc - libgcrypt's MD5 through its one-shot call.
#include <gcrypt.h>

#include "md5_candidates.h"

namespace bench {

void Md5Gcrypt(std::string_view text, uint8_t digest[16]) {
  static const bool ready = gcry_check_version(nullptr) != nullptr;
  (void)ready;
  gcry_md_hash_buffer(GCRY_MD_MD5, digest, text.data(), text.size());
}

}  // namespace bench
