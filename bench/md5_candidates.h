// md5_candidates.h - MD5 from the libraries Debian ships, one translation unit each (their headers
// clash: LibTomCrypt, Nettle and libmd all name their calls md5_*/MD5*). W1's breakdown times them
// against the library's own key function over the same names (LibTomCrypt's was the library's MD5
// before it had its own).
#ifndef VFS_BENCH_MD5_CANDIDATES_H_
#define VFS_BENCH_MD5_CANDIDATES_H_

#include <cstdint>
#include <string_view>
#include <vector>

namespace bench {

using Md5Function = void (*)(std::string_view text, uint8_t digest[16]);

struct Md5Candidate {
  const char* backend;  // the case's backend name, "md5-..."
  Md5Function digest;
};

void Md5OpenSsl(std::string_view text, uint8_t digest[16]);     // MD5(), the one-shot call
void Md5OpenSslEvp(std::string_view text, uint8_t digest[16]);  // EVP, a context made once
void Md5Nettle(std::string_view text, uint8_t digest[16]);
void Md5Gcrypt(std::string_view text, uint8_t digest[16]);  // gcry_md_hash_buffer
void Md5Libmd(std::string_view text, uint8_t digest[16]);
void Md5Tomcrypt(std::string_view text, uint8_t digest[16]);

inline std::vector<Md5Candidate> Md5Candidates() {
  return {{"md5-openssl", Md5OpenSsl},
          {"md5-evp", Md5OpenSslEvp},
          {"md5-nettle", Md5Nettle},
          {"md5-gcrypt", Md5Gcrypt},
          {"md5-libmd", Md5Libmd},
          {"md5-tomcrypt", Md5Tomcrypt}};
}

}  // namespace bench

#endif  // VFS_BENCH_MD5_CANDIDATES_H_
