// MD5: 64-byte blocks, padding with 0x80, zeros to 56 mod 64 and the 64-bit
// little-endian bit count; the four state words are written out little-endian.
// The compression is unrolled by the round macros; whole blocks are hashed in
// place and only the final partial block is copied.
#include "engine/file/md5.h"

#include <cstring>

namespace OV {
namespace {

// Working state of one digest, local to MD5Mem. The block holds only the padded tail, since full
// blocks are read straight from the input.
struct MD5 {
  uint8_t block[64];
  uint32_t count[2];  // bits so far, low and high word
  uint32_t state[4];
};

// Built byte by byte, so p needs no alignment and the result does not depend on the machine's byte
// order: 01 02 03 04 gives 0x04030201.
inline uint32_t Load32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// n must lie between 1 and 31, as a shift by 32 is undefined; the steps use 4 to 23.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Picks bits: where x has a 1 the bit comes from y, elsewhere from z. The next macro does the same
// with z choosing between x and y.
#define OV_MD5_F(x, y, z) (((x) & (y)) | (~(x) & (z)))
#define OV_MD5_G(x, y, z) (((x) & (z)) | ((y) & ~(z)))
#define OV_MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define OV_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// f is the name of one of the macros above. All sums are in uint32_t and wrap modulo 2^32, which
// the algorithm relies on.
#define OV_MD5_STEP(f, a, b, c, d, m, s, t) a = b + Rotl(a + f(b, c, d) + (m) + (t), s)

// Folds one 64-byte block at p into state. Blocks must come in input order, because each starts
// from the state the previous one left.
void Compress(uint32_t state[4], const uint8_t* p) {
  uint32_t m[16];
  for (int i = 0; i < 16; i++) m[i] = Load32(p + i * 4);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

  // The variables change roles from step to step, so four steps renew a, d, c and b once each
  // without any moves. Each step uses the result of the one before, so the lines cannot be
  // reordered. This round takes the words in order.
  OV_MD5_STEP(OV_MD5_F, a, b, c, d, m[0], 7, 0xd76aa478);
  OV_MD5_STEP(OV_MD5_F, d, a, b, c, m[1], 12, 0xe8c7b756);
  OV_MD5_STEP(OV_MD5_F, c, d, a, b, m[2], 17, 0x242070db);
  OV_MD5_STEP(OV_MD5_F, b, c, d, a, m[3], 22, 0xc1bdceee);
  OV_MD5_STEP(OV_MD5_F, a, b, c, d, m[4], 7, 0xf57c0faf);
  OV_MD5_STEP(OV_MD5_F, d, a, b, c, m[5], 12, 0x4787c62a);
  OV_MD5_STEP(OV_MD5_F, c, d, a, b, m[6], 17, 0xa8304613);
  OV_MD5_STEP(OV_MD5_F, b, c, d, a, m[7], 22, 0xfd469501);
  OV_MD5_STEP(OV_MD5_F, a, b, c, d, m[8], 7, 0x698098d8);
  OV_MD5_STEP(OV_MD5_F, d, a, b, c, m[9], 12, 0x8b44f7af);
  OV_MD5_STEP(OV_MD5_F, c, d, a, b, m[10], 17, 0xffff5bb1);
  OV_MD5_STEP(OV_MD5_F, b, c, d, a, m[11], 22, 0x895cd7be);
  OV_MD5_STEP(OV_MD5_F, a, b, c, d, m[12], 7, 0x6b901122);
  OV_MD5_STEP(OV_MD5_F, d, a, b, c, m[13], 12, 0xfd987193);
  OV_MD5_STEP(OV_MD5_F, c, d, a, b, m[14], 17, 0xa679438e);
  OV_MD5_STEP(OV_MD5_F, b, c, d, a, m[15], 22, 0x49b40821);

  // Step i of this round, from 0, takes word (5i + 1) mod 16: 1, 6, 11, 0 and so on.
  OV_MD5_STEP(OV_MD5_G, a, b, c, d, m[1], 5, 0xf61e2562);
  OV_MD5_STEP(OV_MD5_G, d, a, b, c, m[6], 9, 0xc040b340);
  OV_MD5_STEP(OV_MD5_G, c, d, a, b, m[11], 14, 0x265e5a51);
  OV_MD5_STEP(OV_MD5_G, b, c, d, a, m[0], 20, 0xe9b6c7aa);
  OV_MD5_STEP(OV_MD5_G, a, b, c, d, m[5], 5, 0xd62f105d);
  OV_MD5_STEP(OV_MD5_G, d, a, b, c, m[10], 9, 0x02441453);
  OV_MD5_STEP(OV_MD5_G, c, d, a, b, m[15], 14, 0xd8a1e681);
  OV_MD5_STEP(OV_MD5_G, b, c, d, a, m[4], 20, 0xe7d3fbc8);
  OV_MD5_STEP(OV_MD5_G, a, b, c, d, m[9], 5, 0x21e1cde6);
  OV_MD5_STEP(OV_MD5_G, d, a, b, c, m[14], 9, 0xc33707d6);
  OV_MD5_STEP(OV_MD5_G, c, d, a, b, m[3], 14, 0xf4d50d87);
  OV_MD5_STEP(OV_MD5_G, b, c, d, a, m[8], 20, 0x455a14ed);
  OV_MD5_STEP(OV_MD5_G, a, b, c, d, m[13], 5, 0xa9e3e905);
  OV_MD5_STEP(OV_MD5_G, d, a, b, c, m[2], 9, 0xfcefa3f8);
  OV_MD5_STEP(OV_MD5_G, c, d, a, b, m[7], 14, 0x676f02d9);
  OV_MD5_STEP(OV_MD5_G, b, c, d, a, m[12], 20, 0x8d2a4c8a);

  // Here the word is (3i + 5) mod 16: 5, 8, 11, 14, 1.
  OV_MD5_STEP(OV_MD5_H, a, b, c, d, m[5], 4, 0xfffa3942);
  OV_MD5_STEP(OV_MD5_H, d, a, b, c, m[8], 11, 0x8771f681);
  OV_MD5_STEP(OV_MD5_H, c, d, a, b, m[11], 16, 0x6d9d6122);
  OV_MD5_STEP(OV_MD5_H, b, c, d, a, m[14], 23, 0xfde5380c);
  OV_MD5_STEP(OV_MD5_H, a, b, c, d, m[1], 4, 0xa4beea44);
  OV_MD5_STEP(OV_MD5_H, d, a, b, c, m[4], 11, 0x4bdecfa9);
  OV_MD5_STEP(OV_MD5_H, c, d, a, b, m[7], 16, 0xf6bb4b60);
  OV_MD5_STEP(OV_MD5_H, b, c, d, a, m[10], 23, 0xbebfbc70);
  OV_MD5_STEP(OV_MD5_H, a, b, c, d, m[13], 4, 0x289b7ec6);
  OV_MD5_STEP(OV_MD5_H, d, a, b, c, m[0], 11, 0xeaa127fa);
  OV_MD5_STEP(OV_MD5_H, c, d, a, b, m[3], 16, 0xd4ef3085);
  OV_MD5_STEP(OV_MD5_H, b, c, d, a, m[6], 23, 0x04881d05);
  OV_MD5_STEP(OV_MD5_H, a, b, c, d, m[9], 4, 0xd9d4d039);
  OV_MD5_STEP(OV_MD5_H, d, a, b, c, m[12], 11, 0xe6db99e5);
  OV_MD5_STEP(OV_MD5_H, c, d, a, b, m[15], 16, 0x1fa27cf8);
  OV_MD5_STEP(OV_MD5_H, b, c, d, a, m[2], 23, 0xc4ac5665);

  // Here the word is 7i mod 16: 0, 7, 14, 5, 12.
  OV_MD5_STEP(OV_MD5_I, a, b, c, d, m[0], 6, 0xf4292244);
  OV_MD5_STEP(OV_MD5_I, d, a, b, c, m[7], 10, 0x432aff97);
  OV_MD5_STEP(OV_MD5_I, c, d, a, b, m[14], 15, 0xab9423a7);
  OV_MD5_STEP(OV_MD5_I, b, c, d, a, m[5], 21, 0xfc93a039);
  OV_MD5_STEP(OV_MD5_I, a, b, c, d, m[12], 6, 0x655b59c3);
  OV_MD5_STEP(OV_MD5_I, d, a, b, c, m[3], 10, 0x8f0ccc92);
  OV_MD5_STEP(OV_MD5_I, c, d, a, b, m[10], 15, 0xffeff47d);
  OV_MD5_STEP(OV_MD5_I, b, c, d, a, m[1], 21, 0x85845dd1);
  OV_MD5_STEP(OV_MD5_I, a, b, c, d, m[8], 6, 0x6fa87e4f);
  OV_MD5_STEP(OV_MD5_I, d, a, b, c, m[15], 10, 0xfe2ce6e0);
  OV_MD5_STEP(OV_MD5_I, c, d, a, b, m[6], 15, 0xa3014314);
  OV_MD5_STEP(OV_MD5_I, b, c, d, a, m[13], 21, 0x4e0811a1);
  OV_MD5_STEP(OV_MD5_I, a, b, c, d, m[4], 6, 0xf7537e82);
  OV_MD5_STEP(OV_MD5_I, d, a, b, c, m[11], 10, 0xbd3af235);
  OV_MD5_STEP(OV_MD5_I, c, d, a, b, m[2], 15, 0x2ad7d2bb);
  OV_MD5_STEP(OV_MD5_I, b, c, d, a, m[9], 21, 0xeb86d391);

  // The result is added to the state from before the block, not stored over it; this links the
  // blocks into a chain.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

#undef OV_MD5_F
#undef OV_MD5_G
#undef OV_MD5_H
#undef OV_MD5_I
#undef OV_MD5_STEP

}  // namespace

std::array<uint8_t, 16> MD5Mem(const void* data, int size) {
  MD5 md;
  md.state[0] = 0x67452301;
  md.state[1] = 0xefcdab89;
  md.state[2] = 0x98badcfe;
  md.state[3] = 0x10325476;
  // Null data counts as empty input whatever the size, so p is never read in that case.
  if (size < 0 || !data) size = 0;
  // Widened before multiplying, since the bit count can pass 32 bits: 536,870,912 bytes are 2^32
  // bits, giving a low word of 0 and a high word of 1.
  uint64_t bits = uint64_t(uint32_t(size)) * 8;
  md.count[0] = uint32_t(bits);
  md.count[1] = uint32_t(bits >> 32);

  const uint8_t* p = static_cast<const uint8_t*>(data);
  int left = size;
  // Leaves 0 to 63 bytes in left: 100 bytes give one block here and a tail of 36.
  for (; left >= 64; left -= 64, p += 64) Compress(md.state, p);

  // Final block(s): the tail, 0x80, zeros and the bit count.
  std::memset(md.block, 0, sizeof(md.block));
  if (left) std::memcpy(md.block, p, size_t(left));
  // There is always room for this byte because left is at most 63. An input that is a multiple of
  // 64 long, or empty, still gets a final block that begins with it.
  md.block[left] = 0x80;
  // The count needs bytes 56 to 63. A tail of 55 puts 0x80 at 55 and still fits; from 56 on the
  // block is hashed without the count, and a second one of zeros carries it.
  if (left >= 56) {
    Compress(md.state, md.block);
    std::memset(md.block, 0, sizeof(md.block));
  }
  // Low word first, each word from its low byte: 3 input bytes are 24 bits, so byte 56 is 0x18 and
  // the other seven are 0.
  for (int i = 0; i < 4; i++) {
    md.block[56 + i] = uint8_t(md.count[0] >> (8 * i));
    md.block[60 + i] = uint8_t(md.count[1] >> (8 * i));
  }
  Compress(md.state, md.block);

  std::array<uint8_t, 16> digest;
  // Shifts fix the byte order on any machine: a state word 0x67452301 comes out as 01 23 45 67.
  for (int w = 0; w < 4; w++)
    for (int i = 0; i < 4; i++) digest[size_t(w * 4 + i)] = uint8_t(md.state[w] >> (8 * i));
  return digest;
}

}  // namespace OV
