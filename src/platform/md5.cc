// md5.cc - the MD5 digest (RFC 1321) written out here, so that the library needs no cryptography
// library at run time and every platform makes its keys with the same code. A key is made for every
// name looked up, so this is a one-shot call shaped for short input: the words of every block,
// the padded last one too, are read straight from the input, with no buffer to fill.
#include "platform/md5.h"

namespace VFS::platform {

namespace {

// Bytes are assembled one by one: input may lie at any address, and the digest is defined on
// little-endian words whatever the machine's order (compilers turn this into one load on x86).
inline uint32_t LoadLittle32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void StoreLittle32(uint32_t v, uint8_t* p) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// The four auxiliary functions. F has the equivalent form with one operation fewer; G's two terms
// share no bit, so they may be added instead of or-ed, which lets the term without b (the word the
// step before has just made) be added in early.
struct F {
  static uint32_t Mix(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
};
struct G {
  static uint32_t Mix(uint32_t x, uint32_t y, uint32_t z) { return (y & ~z) + (x & z); }
};
struct H {
  static uint32_t Mix(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
};
struct I {
  static uint32_t Mix(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }
};

// One of the 64 operations: a = b + ((a + f(b, c, d) + x + t) <<< s).
template <typename Function, int kShift>
inline void Step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t) {
  const uint32_t sum = a + x + t + Function::Mix(b, c, d);
  a = b + ((sum << kShift) | (sum >> (32 - kShift)));
}

// Folds one block of 16 words into the state. The constants are floor(abs(sin(i)) * 2^32),
// i = 1..64.
void Block(uint32_t state[4], const uint32_t x[16]) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

  Step<F, 7>(a, b, c, d, x[0], 0xd76aa478);
  Step<F, 12>(d, a, b, c, x[1], 0xe8c7b756);
  Step<F, 17>(c, d, a, b, x[2], 0x242070db);
  Step<F, 22>(b, c, d, a, x[3], 0xc1bdceee);
  Step<F, 7>(a, b, c, d, x[4], 0xf57c0faf);
  Step<F, 12>(d, a, b, c, x[5], 0x4787c62a);
  Step<F, 17>(c, d, a, b, x[6], 0xa8304613);
  Step<F, 22>(b, c, d, a, x[7], 0xfd469501);
  Step<F, 7>(a, b, c, d, x[8], 0x698098d8);
  Step<F, 12>(d, a, b, c, x[9], 0x8b44f7af);
  Step<F, 17>(c, d, a, b, x[10], 0xffff5bb1);
  Step<F, 22>(b, c, d, a, x[11], 0x895cd7be);
  Step<F, 7>(a, b, c, d, x[12], 0x6b901122);
  Step<F, 12>(d, a, b, c, x[13], 0xfd987193);
  Step<F, 17>(c, d, a, b, x[14], 0xa679438e);
  Step<F, 22>(b, c, d, a, x[15], 0x49b40821);

  Step<G, 5>(a, b, c, d, x[1], 0xf61e2562);
  Step<G, 9>(d, a, b, c, x[6], 0xc040b340);
  Step<G, 14>(c, d, a, b, x[11], 0x265e5a51);
  Step<G, 20>(b, c, d, a, x[0], 0xe9b6c7aa);
  Step<G, 5>(a, b, c, d, x[5], 0xd62f105d);
  Step<G, 9>(d, a, b, c, x[10], 0x02441453);
  Step<G, 14>(c, d, a, b, x[15], 0xd8a1e681);
  Step<G, 20>(b, c, d, a, x[4], 0xe7d3fbc8);
  Step<G, 5>(a, b, c, d, x[9], 0x21e1cde6);
  Step<G, 9>(d, a, b, c, x[14], 0xc33707d6);
  Step<G, 14>(c, d, a, b, x[3], 0xf4d50d87);
  Step<G, 20>(b, c, d, a, x[8], 0x455a14ed);
  Step<G, 5>(a, b, c, d, x[13], 0xa9e3e905);
  Step<G, 9>(d, a, b, c, x[2], 0xfcefa3f8);
  Step<G, 14>(c, d, a, b, x[7], 0x676f02d9);
  Step<G, 20>(b, c, d, a, x[12], 0x8d2a4c8a);

  Step<H, 4>(a, b, c, d, x[5], 0xfffa3942);
  Step<H, 11>(d, a, b, c, x[8], 0x8771f681);
  Step<H, 16>(c, d, a, b, x[11], 0x6d9d6122);
  Step<H, 23>(b, c, d, a, x[14], 0xfde5380c);
  Step<H, 4>(a, b, c, d, x[1], 0xa4beea44);
  Step<H, 11>(d, a, b, c, x[4], 0x4bdecfa9);
  Step<H, 16>(c, d, a, b, x[7], 0xf6bb4b60);
  Step<H, 23>(b, c, d, a, x[10], 0xbebfbc70);
  Step<H, 4>(a, b, c, d, x[13], 0x289b7ec6);
  Step<H, 11>(d, a, b, c, x[0], 0xeaa127fa);
  Step<H, 16>(c, d, a, b, x[3], 0xd4ef3085);
  Step<H, 23>(b, c, d, a, x[6], 0x04881d05);
  Step<H, 4>(a, b, c, d, x[9], 0xd9d4d039);
  Step<H, 11>(d, a, b, c, x[12], 0xe6db99e5);
  Step<H, 16>(c, d, a, b, x[15], 0x1fa27cf8);
  Step<H, 23>(b, c, d, a, x[2], 0xc4ac5665);

  Step<I, 6>(a, b, c, d, x[0], 0xf4292244);
  Step<I, 10>(d, a, b, c, x[7], 0x432aff97);
  Step<I, 15>(c, d, a, b, x[14], 0xab9423a7);
  Step<I, 21>(b, c, d, a, x[5], 0xfc93a039);
  Step<I, 6>(a, b, c, d, x[12], 0x655b59c3);
  Step<I, 10>(d, a, b, c, x[3], 0x8f0ccc92);
  Step<I, 15>(c, d, a, b, x[10], 0xffeff47d);
  Step<I, 21>(b, c, d, a, x[1], 0x85845dd1);
  Step<I, 6>(a, b, c, d, x[8], 0x6fa87e4f);
  Step<I, 10>(d, a, b, c, x[15], 0xfe2ce6e0);
  Step<I, 15>(c, d, a, b, x[6], 0xa3014314);
  Step<I, 21>(b, c, d, a, x[13], 0x4e0811a1);
  Step<I, 6>(a, b, c, d, x[4], 0xf7537e82);
  Step<I, 10>(d, a, b, c, x[11], 0xbd3af235);
  Step<I, 15>(c, d, a, b, x[2], 0x2ad7d2bb);
  Step<I, 21>(b, c, d, a, x[9], 0xeb86d391);

  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

void Md5(const void* data, size_t size, uint8_t out[16]) {
  uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  uint32_t x[16];
  const size_t whole = size / 64;
  for (size_t i = 0; i < whole; ++i, bytes += 64) {
    for (int w = 0; w < 16; ++w) x[w] = LoadLittle32(bytes + 4 * w);
    Block(state, x);
  }

  // The tail, made as words in place: what is left, a 1 bit, zeros up to 8 bytes short of a block
  // boundary, then the length in bits (modulo 2^64) as a little-endian 64-bit number; one block,
  // or two when what is left leaves no room for the length.
  const size_t rest = size % 64;
  size_t w = 0;
  for (; w < rest / 4; ++w) x[w] = LoadLittle32(bytes + 4 * w);
  // The word that the 1 bit falls in, with the 0 to 3 bytes left before it.
  uint32_t last = 0x80u << (8 * (rest % 4));
  for (size_t i = rest % 4; i-- > 0;) last |= static_cast<uint32_t>(bytes[4 * w + i]) << (8 * i);
  x[w++] = last;
  if (w > 14) {
    for (; w < 16; ++w) x[w] = 0;
    Block(state, x);
    w = 0;
  }
  for (; w < 14; ++w) x[w] = 0;
  const uint64_t bits = static_cast<uint64_t>(size) << 3;
  x[14] = static_cast<uint32_t>(bits);
  x[15] = static_cast<uint32_t>(bits >> 32);
  Block(state, x);

  for (int i = 0; i < 4; ++i) StoreLittle32(state[i], out + 4 * i);
}

}  // namespace VFS::platform
