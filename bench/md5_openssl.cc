// md5_openssl.cc - OpenSSL's MD5: the one-shot MD5() (deprecated in 3.0, still the shortest path)
// and EVP with the digest fetched and the context allocated once.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/md5.h>

#include "context.h"
#include "md5_candidates.h"

namespace bench {

void Md5OpenSsl(std::string_view text, uint8_t digest[16]) {
  MD5(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
}

void Md5OpenSslEvp(std::string_view text, uint8_t digest[16]) {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  static EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (md == nullptr || ctx == nullptr) Fail("OpenSSL offers no MD5");
  EVP_DigestInit_ex2(ctx, md, nullptr);
  EVP_DigestUpdate(ctx, text.data(), text.size());
  EVP_DigestFinal_ex(ctx, digest, nullptr);
}

}  // namespace bench
