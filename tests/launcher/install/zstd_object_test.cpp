#include "launcher/install/zstd_object.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

std::string noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// withSize false: a streamed frame whose header does not state its size.
std::string frame(const std::string& data, bool withSize = true, int windowLog = 0) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  if (windowLog != 0) ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, windowLog);
  ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, withSize ? 1 : 0);
  ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
  std::string out(ZSTD_compressBound(data.size()), '\0');
  size_t written = 0;
  if (withSize) {
    written = ZSTD_compress2(c, out.data(), out.size(), data.data(), data.size());
  } else {
    // Fed in pieces, as a pipe would, so the compressor cannot learn the size.
    ZSTD_outBuffer o{out.data(), out.size(), 0};
    for (size_t at = 0; at < data.size(); at += 65536) {
      ZSTD_inBuffer in{data.data() + at, std::min<size_t>(65536, data.size() - at), 0};
      while (in.pos < in.size) ZSTD_compressStream2(c, &o, &in, ZSTD_e_continue);
    }
    ZSTD_inBuffer none{nullptr, 0, 0};
    while (ZSTD_compressStream2(c, &o, &none, ZSTD_e_end) != 0) {
    }
    written = o.pos;
  }
  ZSTD_freeCCtx(c);
  EXPECT_FALSE(ZSTD_isError(written));
  out.resize(written);
  return out;
}

struct Outcome {
  bool ok;
  std::string out;
  std::string error;
};

Outcome decode(const std::string& compressed, int64_t expected) {
  Outcome r;
  r.out = "stale";
  r.ok = ivninstall::DecodeZstdExact(compressed, expected, r.out, &r.error);
  return r;
}

TEST(ZstdObject, DecodesExactSize) {
  const std::string data = noise(200000, 1) + std::string(300000, 'x');
  for (bool withSize : {true, false}) {
    const Outcome r = decode(frame(data, withSize), static_cast<int64_t>(data.size()));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.out, data);
  }
  const Outcome empty = decode(frame(""), 0);
  EXPECT_TRUE(empty.ok) << empty.error;
  EXPECT_TRUE(empty.out.empty());
}

TEST(ZstdObject, RefusesEveryMismatch) {
  const std::string data = noise(100000, 2);
  const int64_t size = static_cast<int64_t>(data.size());
  const std::string good = frame(data);
  std::string corrupt = good;
  corrupt[corrupt.size() / 2] ^= 0x5A;

  struct Case {
    const char* name;
    std::string compressed;
    int64_t expected;
    std::string fault;  // empty: any "zstd: " decoder message
  };
  const Case cases[] = {
      {"negative_size", good, -1, "bad size"},
      {"not_a_frame", "hello, not zstd", size, "not a zstd frame"},
      {"empty_input", "", 0, "not a zstd frame"},
      {"header_disagrees", good, size - 1, "zstd frame holds 100000 bytes, the manifest says 99999"},
      {"data_stop_early", good.substr(0, good.size() / 2), size, "zstd frame is truncated"},
      // All content arrives but the frame's end does not: the frame goes on past the size.
      {"checksum_cut", good.substr(0, good.size() - 2), size, "zstd frame holds more bytes than the manifest says"},
      {"two_frames", good + good, size, "trailing bytes after the zstd frame"},
      {"garbage_after_frame", good + "x", size, "trailing bytes after the zstd frame"},
      {"unsized_one_byte_more", frame(data + "!", false), size, "zstd frame holds more bytes than the manifest says"},
      {"unsized_one_byte_less", frame(data.substr(1), false), size,
       "zstd frame holds fewer bytes than the manifest says"},
      {"corrupt_block", corrupt, size, ""},
      // A frame that needs a window above 8 MiB is refused by the decoder. (One
      // whose header states its size decodes straight into the output instead.)
      {"window_too_large", frame(noise(9 << 20, 3), false, 24), 9 << 20, ""},
      // Empty frames the library would take: one of an older format (its
      // decoders are not for patch data) and a skippable one.
      {"older_format", std::string("\x26\xB5\x2F\xFD\x00\x00\x00\x00", 8), 0, "not a zstd frame"},
      {"skippable", std::string("\x50\x2A\x4D\x18\x00\x00\x00\x00", 8), 0, "not a zstd frame"},
  };
  for (const Case& c : cases) {
    const Outcome r = decode(c.compressed, c.expected);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_TRUE(r.out.empty()) << c.name;
    if (c.fault.empty()) {
      EXPECT_EQ(r.error.rfind("zstd: ", 0), 0u) << c.name << ": " << r.error;
    } else {
      EXPECT_EQ(r.error, c.fault) << c.name;
    }
  }
}

}  // namespace
