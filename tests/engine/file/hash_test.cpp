/*
 * Checks the engine's SHA-256, MD5 and XXH3 functions against published digests, against OpenSSL's
 * MD5 and against each other. Digests are compared as lower-case hex text, so a mismatch prints
 * readably; the Hex overloads bring pointer and array results to that form. SHA-256 is run both
 * through the one-call function and through the update/finalize object, which have to agree
 * however the input is split. Sizes are signed ints, so zero and negative sizes are tested as well
 * and must count as no input.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "engine/file/md5.h"
#include "engine/file/sha256.h"
#include "engine/file/xxh3.h"

namespace {

// The high half of each byte comes first, so 0xE3 gives "e3", matching the digest tables.
std::string Hex(const uint8_t* data, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += digits[data[i] >> 4];
    s += digits[data[i] & 15];
  }
  return s;
}
template <size_t N>
std::string Hex(const std::array<uint8_t, N>& a) { return Hex(a.data(), N); }

struct Vector {
  std::string input;
  const char* digest;
};

TEST(HashSha256, PublishedVectors) {
  const Vector cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Vector& c : cases) {
    // A failure prints the size, since one of the inputs is a million characters long.
    EXPECT_EQ(Hex(OV::SHA256Mem(c.input.data(), int(c.input.size()))), c.digest) << c.input.size();
    OV::SHA256 h;
    h.update(c.input.data(), int(c.input.size()));
    EXPECT_EQ(Hex(h.finalize(), 32), c.digest);
  }
}

TEST(HashSha256, NonPositiveSizeIsNoInput) {
  const char* empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  EXPECT_EQ(Hex(OV::SHA256Mem("abc", 0)), empty);
  EXPECT_EQ(Hex(OV::SHA256Mem("abc", -5)), empty);
  OV::SHA256 h;
  // A negative size must leave the state as if update had not been called.
  h.update("abc", -1);
  EXPECT_EQ(Hex(h.finalize(), 32), empty);
}

TEST(HashSha256, PiecesOfAnySizeGiveTheWholeDigest) {
  std::vector<uint8_t> data(1000);
  // The step of 31 makes neighbouring 64-byte blocks differ, so swapping or repeating one would
  // change the digest.
  for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 31 + 7);
  auto whole = OV::SHA256Mem(data.data(), int(data.size()));
  // SHA-256 works on 64-byte blocks; the pieces lie just below, on and above one and two blocks.
  const int pieces[] = {1, 63, 64, 65, 127, 128, 129, 500};
  for (int piece : pieces) {
    OV::SHA256 h;
    // The last piece is cut to what is left: with 129, seven pieces cover 903 bytes and the eighth
    // has 97.
    for (size_t at = 0; at < data.size(); at += size_t(piece))
      h.update(data.data() + at, int(std::min(data.size() - at, size_t(piece))));
    EXPECT_EQ(Hex(h.finalize(), 32), Hex(whole)) << piece;
  }
}

TEST(HashSha256, FinalizeTwiceReturnsTheSameDigest) {
  OV::SHA256 h;
  h.update("abc", 3);
  // Kept as text, so the second finalize cannot alter the value it is compared with.
  std::string first = Hex(h.finalize(), 32);
  EXPECT_EQ(Hex(h.finalize(), 32), first);
}

TEST(HashMd5, Rfc1321Suite) {
  const Vector cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Vector& c : cases) EXPECT_EQ(Hex(OV::MD5Mem(c.input.data(), int(c.input.size()))), c.digest) << c.input;
}

// Lengths around the padding edges (55, 56, 63, 64 ...) against the crypto library's MD5.
TEST(HashMd5, PaddingEdgesMatchReference) {
  std::vector<uint8_t> data(200);
  for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 13 + 1);
  // Padding adds one byte and an 8-byte length: 55 + 9 fills one 64-byte block exactly, while 56
  // needs a second. The same step lies between 119 and 120.
  for (int n : {0, 1, 54, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 200}) {
    uint8_t ref[16];
    unsigned len = 0;
    ASSERT_EQ(EVP_Digest(data.data(), size_t(n), ref, &len, EVP_md5(), nullptr), 1);
    EXPECT_EQ(Hex(OV::MD5Mem(data.data(), n)), Hex(ref, 16)) << n;
  }
}

TEST(HashXxh3, EmptyBlockAndNonPositiveSizes) {
  EXPECT_EQ(OV::XxHash64Mem(nullptr, 0), 0x2D06800538D394C2ull);
  EXPECT_EQ(OV::XxHash64Mem("abc", 0), 0x2D06800538D394C2ull);
  EXPECT_EQ(OV::XxHash64Mem("abc", -3), 0x2D06800538D394C2ull);
  EXPECT_NE(OV::XxHash64Mem("abc", 3), OV::XxHash64Mem("abd", 3));
}

}  // namespace
