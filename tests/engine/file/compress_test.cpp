// Compression: round trips of every codec at and around its block sizes, into
// memory blocks decoded in place, block memory and OS files; the stream
// layouts; the headers of all three layouts; the hasher and the cipher; and
// hostile streams that must fail cleanly.
#include "engine/file/compress.h"

#define ZSTD_STATIC_LINKING_ONLY
#include <gtest/gtest.h>
#include <lz4.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "engine/file/compress_codec.h"
#include "engine/file/file.h"
#include "engine/file/sha256.h"
#include "tests/engine/file/file_bytes.h"
#include "tests/engine/file/temp_folder.h"

namespace {

using namespace OV;
using ov_test::AllBytes;
using ov_test::Bytes;
using ov_test::Pattern;

// Text-like data: words from a small vocabulary with a random byte now and
// then, so every codec finds matches but not only trivial ones.
Bytes WordSoup(size_t n, uint32_t seed = 7) {
  static const char* const words[] = {"pak ", "entry ", "stream ", "block ", "window ", "ring ", "the ", "of ",
                                      "compressed ", "data ", "\n", "size ", "header ", "zstd ", "lz4 ", "deflate "};
  Bytes out;
  out.reserve(n);
  while (out.size() < n) {
    seed = seed * 1664525u + 1013904223u;
    if ((seed >> 28) == 0) {
      out.push_back(uint8_t(seed >> 8));
      continue;
    }
    for (const char* w = words[(seed >> 16) & 15]; *w && out.size() < n; w++) out.push_back(uint8_t(*w));
  }
  return out;
}

// Compresses from a memory file into growing blocks and returns the bare stream without a header.
// The whole source must be consumed. The checks are EXPECT, so after a failure the caller still
// gets whatever was written.
Bytes CompressRawBytes(const Bytes& data, int type, int level = 9) {
  File src(data.data(), int(data.size()));
  File dest;
  dest.openWriteMemBlocks(65536);
  EXPECT_TRUE(CompressRaw(src, dest, type, level)) << "type " << type << " size " << data.size();
  EXPECT_EQ(src.left(), 0);
  return AllBytes(dest);
}

// The three destinations make the decoders write in different ways: a block made by the call
// itself, a chain of small blocks that the output has to cross, and a file on disk.
enum class Sink { InPlace, Blocks, OSFile };
const char* SinkName(Sink s) { return s == Sink::InPlace ? "in place" : s == Sink::Blocks ? "blocks" : "os file"; }

// Decodes a raw stream into the given kind of destination; the decoded bytes,
// or nothing on failure.
bool DecompressRawBytes(const Bytes& stream, int type, int64_t size, Sink sink, Bytes& out) {
  File src(stream.data(), int(stream.size()));
  File dest;
  ov_test::TempFolder folder;
  bool ok = false;
  switch (sink) {
    case Sink::InPlace:
      // dest is left unopened here. The final true asks the call to create a memory block of the
      // decoded size, so this is the only sink without an openWrite call.
      ok = DecompressRaw(src, dest, type, int64_t(stream.size()), size, true);
      break;
    case Sink::Blocks:
      // Blocks of 4096 bytes are far smaller than the 65,536 and 131,072 byte units of LZ4 and
      // Zstandard, so one decoded unit is spread over many of them.
      dest.openWriteMemBlocks(4096);
      ok = DecompressRaw(src, dest, type, int64_t(stream.size()), size);
      break;
    case Sink::OSFile:
      dest.openWrite(Str((folder / "out").c_str()));
      ok = DecompressRaw(src, dest, type, int64_t(stream.size()), size);
      // The result is read back from disk by path while dest is still open, so buffered bytes have
      // to be flushed first.
      dest.flush();
      break;
  }
  // On failure out keeps what the caller passed in. The position checks below apply only to
  // successful decodes, since a failed one may stop anywhere.
  if (!ok) return false;
  // The source must end exactly after the stream, neither short of it nor beyond. Callers that
  // keep several streams back to back start the next one from this position.
  EXPECT_EQ(src.pos(), int64_t(stream.size())) << "src ends after the stream";
  EXPECT_EQ(dest.pos(), size);
  out = sink == Sink::OSFile ? ov_test::ReadDisk(folder / "out") : AllBytes(dest);
  return true;
}

// One way of calling the compressor. The level is part of it because LZ4 appears twice in the
// table, with level 0 for the fast compressor and level 9 for the HC one. Both produce the same
// stream format.
struct Codec {
  int type;
  int level;
  const char* name;
};
constexpr Codec Codecs[] = {
    {COMPRESS_NONE, 0, "stored"}, {COMPRESS_ZLIB, 6, "zlib"}, {COMPRESS_LZMA, 5, "lzma"},
    {COMPRESS_LZ4, 0, "lz4 fast"}, {COMPRESS_LZ4, 9, "lz4 hc"}, {COMPRESS_ZSTD, 3, "zstd"},
};

// Sizes at and around every block boundary, and past two LZ4 ring turns.
constexpr size_t BoundarySizes[] = {0,      1,      3,      4,      1000,   65535,  65536, 65537,
                                    131071, 131072, 131073, 196609, 262144, 262151, 458759};

// --- Round trips ---

TEST(CompressRoundTrip, EveryCodecAtBlockBoundariesIntoEverySink) {
  for (const Codec& codec : Codecs) {
    for (size_t n : BoundarySizes) {
      Bytes data = WordSoup(n, uint32_t(n));
      Bytes stream = CompressRawBytes(data, codec.type, codec.level);
      for (Sink sink : {Sink::InPlace, Sink::Blocks, Sink::OSFile}) {
        Bytes out;
        ASSERT_TRUE(DecompressRawBytes(stream, codec.type, int64_t(n), sink, out))
            << codec.name << " size " << n << " " << SinkName(sink);
        ASSERT_EQ(out, data) << codec.name << " size " << n << " " << SinkName(sink);
      }
    }
  }
}

TEST(CompressRoundTrip, IncompressibleDataAndExtremeLevels) {
  struct Case {
    int type, level;
  };
  constexpr Case cases[] = {{COMPRESS_ZLIB, -5}, {COMPRESS_ZLIB, 99}, {COMPRESS_LZMA, -1}, {COMPRESS_LZMA, 42},
                            {COMPRESS_LZ4, -3},  {COMPRESS_LZ4, 12},  {COMPRESS_ZSTD, 0}, {COMPRESS_ZSTD, 40}};
  for (const Case& c : cases) {
    for (size_t n : {size_t(5000), size_t(200003)}) {
      for (bool random : {false, true}) {
        Bytes data = random ? Pattern(n, 3) : WordSoup(n);
        Bytes stream = CompressRawBytes(data, c.type, c.level);
        Bytes out;
        ASSERT_TRUE(DecompressRawBytes(stream, c.type, int64_t(n), Sink::Blocks, out)) << c.type << "/" << c.level;
        EXPECT_EQ(out, data) << c.type << "/" << c.level << " random " << random;
      }
    }
  }
}

TEST(CompressRoundTrip, CompressStartsAtTheSourcePositionAndAppendsAtTheDestPosition) {
  Bytes data = WordSoup(70000);
  Bytes prefix = {1, 2, 3, 4, 5, 6, 7};
  Bytes all = prefix;
  all.insert(all.end(), data.begin(), data.end());
  for (const Codec& codec : Codecs) {
    File src(all.data(), int(all.size()));
    src.pos(int64_t(prefix.size()));
    File dest;
    dest.openWriteMemBlocks(4096);
    dest.put(prefix.data(), int(prefix.size()));
    ASSERT_TRUE(CompressRaw(src, dest, codec.type, codec.level)) << codec.name;
    Bytes written = AllBytes(dest);
    ASSERT_TRUE(std::equal(prefix.begin(), prefix.end(), written.begin())) << codec.name;
    Bytes stream(written.begin() + int(prefix.size()), written.end());
    Bytes out;
    ASSERT_TRUE(DecompressRawBytes(stream, codec.type, int64_t(data.size()), Sink::Blocks, out)) << codec.name;
    EXPECT_EQ(out, data) << codec.name;
  }
}

TEST(CompressRoundTrip, DecodingIntoTheMiddleOfAMemoryBlockLeavesTheRestAlone) {
  Bytes data = WordSoup(150000);
  for (const Codec& codec : Codecs) {
    Bytes stream = CompressRawBytes(data, codec.type, codec.level);
    File src(stream.data(), int(stream.size()));
    File dest;
    dest.openWriteMemFixed(int(data.size()) + 20);
    dest.put(nullptr, int(data.size()) + 20);  // zeros around the decoded bytes
    dest.pos(10);
    ASSERT_TRUE(DecompressRaw(src, dest, codec.type, int64_t(stream.size()), int64_t(data.size()))) << codec.name;
    EXPECT_EQ(dest.pos(), int64_t(data.size()) + 10);
    Bytes all = AllBytes(dest);
    EXPECT_EQ(Bytes(all.begin(), all.begin() + 10), Bytes(10, 0)) << codec.name;
    EXPECT_EQ(Bytes(all.begin() + 10, all.end() - 10), data) << codec.name;
    EXPECT_EQ(Bytes(all.end() - 10, all.end()), Bytes(10, 0)) << codec.name;
  }
}

TEST(CompressRoundTrip, ASecondStreamFollowsTheFirstInOneSource) {
  // Pak-style: several raw streams back to back, each decoded with its own size.
  Bytes a = WordSoup(70001, 1), b = WordSoup(140001, 2);
  for (const Codec& codec : Codecs) {
    Bytes sa = CompressRawBytes(a, codec.type, codec.level), sb = CompressRawBytes(b, codec.type, codec.level);
    Bytes both = sa;
    both.insert(both.end(), sb.begin(), sb.end());
    File src(both.data(), int(both.size()));
    File da, db;
    ASSERT_TRUE(DecompressRaw(src, da, codec.type, int64_t(sa.size()), int64_t(a.size()), true)) << codec.name;
    ASSERT_EQ(src.pos(), int64_t(sa.size()));
    ASSERT_TRUE(DecompressRaw(src, db, codec.type, int64_t(sb.size()), int64_t(b.size()), true)) << codec.name;
    EXPECT_EQ(AllBytes(da), a);
    EXPECT_EQ(AllBytes(db), b);
  }
}

// --- Stream layouts ---

// Decodes the engine's LZ4 sequence with LZ4's own streaming decoder into one
// contiguous buffer, reading the framing by hand.
Bytes DecodeLZ4SequenceByHand(const Bytes& s, size_t size) {
  // Each block is a var-uint holding its compressed length minus one, followed by that many bytes.
  // The function returns the decoded bytes, or nothing if LZ4 rejects a block, which then fails
  // the comparison in the caller.
  Bytes out(size);
  LZ4_streamDecode_t ctx;
  // Starts the decoder without a dictionary, so the first block can refer only to its own output.
  LZ4_setStreamDecode(&ctx, nullptr, 0);
  size_t at = 0, pos = 0;
  while (at < s.size()) {
    uint32_t len = 0;
    // Seven bits per byte, lowest first, and the high bit means that another byte follows. The
    // bytes 0xAB 0x02 give 43 + (2 << 7) = 299.
    for (int shift = 0;; shift += 7) {
      uint8_t b = s.at(at++);
      len |= uint32_t(b & 0x7F) << shift;
      if (!(b & 0x80)) break;
    }
    // The stored value is one less than the length, as no block is empty: a stored 299 means 300
    // bytes.
    int c = int(len) + 1;
    // 65,809 is LZ4's worst case for a block of 65,536 bytes: 65,536 + 65,536 / 255 + 16.
    EXPECT_LE(c, 65809);
    // Later blocks refer back into earlier output, and this call expects that output to be still
    // where it was decoded. Writing all blocks one after another into a single buffer provides
    // that.
    int got = LZ4_decompress_safe_continue(&ctx, reinterpret_cast<const char*>(&s[at]),
                                           reinterpret_cast<char*>(&out[pos]), c, int(size - pos));
    EXPECT_GT(got, 0);
    if (got <= 0) return {};
    EXPECT_TRUE(got == 65536 || pos + size_t(got) == size) << "only the last block is short";
    pos += size_t(got);
    at += size_t(c);
  }
  EXPECT_EQ(pos, size);
  return out;
}

TEST(CompressLayout, LZ4IsOneBareBlockUpTo64KiBAndASequenceAbove) {
  for (size_t n : {size_t(1), size_t(65536), size_t(65537), size_t(300000)}) {
    Bytes data = WordSoup(n);
    Bytes stream = CompressRawBytes(data, COMPRESS_LZ4, 0);
    if (n <= 65536) {
      Bytes out(n);
      ASSERT_EQ(LZ4_decompress_safe(reinterpret_cast<const char*>(stream.data()), reinterpret_cast<char*>(out.data()),
                                    int(stream.size()), int(n)),
                int(n));
      EXPECT_EQ(out, data);
      continue;
    }
    EXPECT_EQ(DecodeLZ4SequenceByHand(stream, n), data) << n;
  }
}

// Decodes the engine's Zstandard sequence with the library's block decoder
// into one contiguous buffer, reading the framing by hand.
Bytes DecodeZSTDSequenceByHand(const Bytes& s, size_t size) {
  // The layout depends on the decoded size, which the stream itself doesn't hold. Up to 131,072
  // bytes it is a flag and one block; above that each block is led by a var-uint with its
  // compressed length, where 0 marks a raw block.
  Bytes out(size);
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  // The block functions work without a frame header, so the context has to be started by hand
  // before the first block.
  ZSTD_decompressBegin(dctx);
  size_t at = 0, pos = 0;
  auto var_uint = [&] {
    uint32_t v = 0;
    for (int shift = 0;; shift += 7) {
      uint8_t b = s.at(at++);
      v |= uint32_t(b & 0x7F) << shift;
      if (!(b & 0x80)) return v;
    }
  };
  bool one_block = size <= 131072;
  while (at < s.size()) {
    uint32_t header = var_uint();
    bool raw = header == 0;
    // A single block takes all that is left after its flag, since no length is stored. In a
    // sequence a raw block is 131,072 bytes long, or shorter when it is the last one, and a
    // compressed block has the length just read.
    size_t c = one_block ? s.size() - at : raw ? std::min<size_t>(131072, s.size() - at) : header;
    if (raw) {
      std::copy(s.begin() + long(at), s.begin() + long(at + c), out.begin() + long(pos));
      // A raw block doesn't pass through the decoder, but later blocks may refer to its bytes. It
      // has to be added to the decoder's history, or those references would be resolved wrongly.
      ZSTD_insertBlock(dctx, &out[pos], c);
      pos += c;
    } else {
      // 0x20200 is 131,584, the library's bound for compressing 131,072 bytes: the size itself
      // plus 1/256 of it, 512.
      EXPECT_LE(c, size_t(0x20200));
      size_t got = ZSTD_decompressBlock(dctx, &out[pos], size - pos, &s[at], c);
      EXPECT_FALSE(ZSTD_isError(got)) << ZSTD_getErrorName(got);
      // Leaving the loop here keeps pos short of the size, so the check after the loop reports the
      // failure as well.
      if (ZSTD_isError(got)) break;
      pos += got;
    }
    at += c;
  }
  ZSTD_freeDCtx(dctx);
  EXPECT_EQ(pos, size);
  return out;
}

TEST(CompressLayout, ZSTDOneBlockHasAFlagAndLongerDataHasBlockLengths) {
  struct Case {
    size_t size;
    bool random;
    uint8_t first;  // expected first byte: flag for one block, else a length's low byte (0 = raw)
  };
  constexpr Case cases[] = {
      {131072, false, 1}, {131072, true, 0}, {100, true, 0}, {131073, true, 0}, {131073, false, 0xFF}};
  for (const Case& c : cases) {
    Bytes data = c.random ? Pattern(c.size, 5) : WordSoup(c.size);
    Bytes stream = CompressRawBytes(data, COMPRESS_ZSTD, 3);
    if (c.first != 0xFF) {
      EXPECT_EQ(stream[0], c.first) << c.size << " random " << c.random;
    }
    if (c.size <= 131072 && c.first == 0) {
      EXPECT_EQ(stream.size(), c.size + 1) << "flag and the raw bytes";
    }
    if (c.size > 131072 && !c.random) {
      EXPECT_NE(stream[0], 0) << "a compressed block leads with its length";
    }
    EXPECT_EQ(DecodeZSTDSequenceByHand(stream, c.size), data) << c.size;
  }
}

TEST(CompressLayout, LZMAStartsWithItsPropertiesAndHasNoEndMarker) {
  Bytes data = WordSoup(10000);
  Bytes stream = CompressRawBytes(data, COMPRESS_LZMA, 5);
  ASSERT_GT(stream.size(), 5u);
  EXPECT_EQ(stream[0], (2 * 5 + 0) * 9 + 3) << "lc 3, lp 0, pb 2";
  uint32_t dict = uint32_t(stream[1]) | uint32_t(stream[2]) << 8 | uint32_t(stream[3]) << 16 | uint32_t(stream[4]) << 24;
  EXPECT_EQ(dict, 12288u) << "the dictionary is cut down to what 10,000 bytes can use";
  // Without an end marker, decoding with an unknown size runs out of input.
  File src(stream.data(), int(stream.size()));
  File dest;
  dest.openWriteMemBlocks(4096);
  EXPECT_FALSE(DecompressRaw(src, dest, COMPRESS_LZMA, int64_t(stream.size()), -1));
}

TEST(CompressLayout, ZlibIsRawDeflate) {
  Bytes data = WordSoup(5000);
  Bytes stream = CompressRawBytes(data, COMPRESS_ZLIB, 9);
  EXPECT_NE(stream[0], 0x78) << "no zlib wrapper";
  EXPECT_NE(stream[0], 0x1F) << "no gzip wrapper";
  Bytes out(data.size());
  z_stream z{};
  ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
  z.next_in = stream.data();
  z.avail_in = uInt(stream.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  inflateEnd(&z);
  EXPECT_EQ(out, data);
}

TEST(CompressLayout, ZSTDWindowBytesIsTheWindowPlusOneBlock) {
  struct Case {
    int64_t size, bytes;
  };
  constexpr int64_t block = 131072;
  // The window is the data size rounded up to a power of two, at least 1024 bytes and at most 1
  // GiB, and an unknown size (-1) gets the largest. For 1025 bytes it is 2048, which with the
  // extra block makes 133,120.
  constexpr Case cases[] = {
      {-1, (int64_t(1) << 30) + block},        {0, 1024 + block},
      {1, 1024 + block},                       {1024, 1024 + block},
      {1025, 2048 + block},                    {131072, 131072 + block},
      {131073, 262144 + block},                {int64_t(1) << 30, (int64_t(1) << 30) + block},
      {(int64_t(1) << 30) + 1, (int64_t(1) << 30) + block}, {int64_t(1) << 40, (int64_t(1) << 30) + block},
  };
  for (const Case& c : cases) EXPECT_EQ(ZSTDWindowBytes(c.size), c.bytes) << c.size;
}

// Data larger than the window: the rings on both sides turn many times. A
// small window stands in for the 1 GiB one that data of that size would get.
TEST(CompressLayout, ZSTDRingsTurnOverWithDataLargerThanTheWindow) {
  constexpr int window_log = 17;  // ring of 256 KiB: a turn every second block
  Bytes data = WordSoup(1500007);
  // Long-range repeats so later blocks refer back across a ring turn.
  for (size_t i = 600000; i < 700000; i++) data[i] = data[i - 120000];
  File src(data.data(), int(data.size()));
  File stream_file;
  stream_file.openWriteMemBlocks(65536);
  ASSERT_TRUE(CompressZSTD(src, stream_file, 3, window_log, nullptr));
  Bytes stream = AllBytes(stream_file);
  EXPECT_EQ(DecodeZSTDSequenceByHand(stream, data.size()), data) << "references stay within what the decoder holds";

  File in(stream.data(), int(stream.size()));
  File dest;
  dest.openWriteMemBlocks(4096);
  DecodeOutput out(dest, int64_t(data.size()), nullptr);
  ASSERT_EQ(out.direct(), nullptr);
  ASSERT_TRUE(DecompressZSTD(in, out, int64_t(data.size()), window_log));
  ASSERT_TRUE(out.finish());
  EXPECT_EQ(AllBytes(dest), data);
}

// --- Current header ---

TEST(CompressHeader, ShortDataIsStored) {
  // Three bytes asked for as Zstandard come out with type 0 and size 3, followed directly by the
  // data. A stored header has no compressed size field.
  const Bytes data = {'a', 'b', 'c'};
  File src(data.data(), 3);
  File dest;
  dest.openWriteMemBlocks(256);
  ASSERT_TRUE(Compress(src, dest, COMPRESS_ZSTD, 9));
  EXPECT_EQ(AllBytes(dest), (Bytes{0, 3, 'a', 'b', 'c'}));
}

TEST(CompressHeader, TypeSizeAndCompressedSizeInTheSizesWidth) {
  struct Case {
    size_t size;
    int size_bytes;   // var-uint64 of the size
    int field_bytes;  // ByteCount(size)
  };
  constexpr Case cases[] = {{1000, 2, 2}, {70000, 3, 3}};
  for (const Codec& codec : Codecs) {
    if (codec.type == COMPRESS_NONE) continue;
    for (const Case& c : cases) {
      Bytes data = WordSoup(c.size);
      File src(data.data(), int(data.size()));
      File dest;
      dest.openWriteMemBlocks(4096);
      ASSERT_TRUE(Compress(src, dest, codec.type, codec.level)) << codec.name;
      Bytes h = AllBytes(dest);
      EXPECT_EQ(h[0], codec.type);
      uint64_t compressed = 0;
      for (int i = 0; i < c.field_bytes; i++) compressed |= uint64_t(h[size_t(1 + c.size_bytes + i)]) << (8 * i);
      EXPECT_EQ(compressed + 1 + c.size_bytes + c.field_bytes, h.size()) << codec.name << " " << c.size;
      Bytes raw(h.begin() + 1 + c.size_bytes + c.field_bytes, h.end());
      EXPECT_EQ(raw, CompressRawBytes(data, codec.type, codec.level)) << "the raw stream follows the header";

      File in(h.data(), int(h.size()));
      File out;
      ASSERT_TRUE(Decompress(in, out, true)) << codec.name;
      EXPECT_EQ(AllBytes(out), data);
      EXPECT_TRUE(in.end());
    }
  }
}

// 255 random bytes: every codec's stream is at least 256 bytes, which needs a
// two-byte size field where the data needs one, so the data is stored.
TEST(CompressHeader, DataIsStoredWhenTheStreamNeedsAWiderSizeField) {
  Bytes data = Pattern(255, 11);
  // Type 0, then 255 as a var-uint: the low seven bits with the continuation bit give 0xFF, and
  // the remaining bit gives 0x01.
  Bytes expected = {0, 0xFF, 0x01};
  expected.insert(expected.end(), data.begin(), data.end());
  ov_test::TempFolder folder;
  for (const Codec& codec : Codecs) {
    if (codec.type == COMPRESS_NONE) continue;
    for (bool os_file : {false, true}) {
      // With two bytes already in dest, falling back to stored data must begin again at position
      // 2, not at the start of the file.
      Bytes lead = {9, 9};  // a header written after other data
      File dest;
      if (os_file) dest.openWrite(Str((folder / "packed").c_str()));
      else dest.openWriteMemBlocks(64);
      dest.put(lead.data(), 2);
      File src(data.data(), int(data.size()));
      SHA256 hasher;
      // The hasher is passed in because the source may have to be gone through twice, once for the
      // codec and once for storing. Bytes counted in both passes would change the digest.
      ASSERT_TRUE(Compress(src, dest, codec.type, codec.level, true, &hasher)) << codec.name;
      EXPECT_EQ(src.left(), 0);
      auto digest = SHA256Mem(data.data(), 255);
      EXPECT_EQ(Bytes(hasher.finalize(), hasher.finalize() + 32), Bytes(digest.begin(), digest.end()))
          << codec.name << ": every byte hashed once";
      // The OS file is read back by path below, so its buffered bytes must reach the disk first.
      dest.flush();
      Bytes written = os_file ? ov_test::ReadDisk(folder / "packed") : AllBytes(dest);
      Bytes want = lead;
      want.insert(want.end(), expected.begin(), expected.end());
      // The lengths are compared along with the bytes. A stream longer than the stored data must
      // therefore leave no tail behind, in the memory blocks or in the OS file.
      EXPECT_EQ(written, want) << codec.name << (os_file ? " os file" : " blocks");
    }
  }
}

TEST(CompressHeader, DecompressRefusesAHeaderThatEndsEarly) {
  Bytes data = WordSoup(1000);
  File src(data.data(), int(data.size()));
  File packed;
  packed.openWriteMemBlocks(4096);
  ASSERT_TRUE(Compress(src, packed, COMPRESS_ZLIB, 9));
  Bytes h = AllBytes(packed);
  for (size_t cut : {size_t(0), size_t(1), size_t(2), size_t(4)}) {
    File in(h.data(), int(cut));
    File out;
    out.openWriteMemBlocks(64);
    EXPECT_FALSE(Decompress(in, out)) << cut;
    EXPECT_EQ(out.size(), 0) << "nothing decoded from a broken header";
  }
}

TEST(CompressHeader, SizesThatCannotComeFromTheStreamFailWithoutAllocating) {
  // Header claims 2^40 bytes (and 2^31 + 1 bytes) from a few bytes of stream;
  // with create_dest that must not size a destination block.
  for (uint64_t size : {uint64_t(1) << 40, (uint64_t(1) << 31) + 1, uint64_t(100000000)}) {
    for (int type : {int(COMPRESS_ZLIB), int(COMPRESS_LZ4), int(COMPRESS_ZSTD)}) {
      File h;
      h.openWriteMemBlocks(64);
      h.put(uint8_t(type));
      h.putVarULong(size);
      int bytes = size >> 32 ? 6 : 4;
      uint64_t c = 12;
      h.put(&c, bytes);
      h.put(nullptr, 12);
      Bytes header = AllBytes(h);
      File in(header.data(), int(header.size()));
      File out;
      EXPECT_FALSE(Decompress(in, out, true)) << type << " " << size;
    }
  }
  // LZMA: a block over 2 GiB can't be made, and a claim far past the codec's
  // largest expansion is refused before the destination is sized.
  Bytes stream = CompressRawBytes(WordSoup(1000), COMPRESS_LZMA, 5);
  for (int64_t size : {int64_t(1) << 33, int64_t(1500000000), int64_t(100000000)}) {
    File in(stream.data(), int(stream.size()));
    File out;
    EXPECT_FALSE(DecompressRaw(in, out, COMPRESS_LZMA, int64_t(stream.size()), size, true)) << size;
    EXPECT_EQ(out.memUsage(), 0) << size;
  }
}

// The best ratio LZMA reaches (long runs of one byte) stays inside the bound.
TEST(CompressHeader, LZMAAtItsLargestExpansionStillDecodes) {
  Bytes zeros(size_t(16) << 20, 0);
  Bytes stream = CompressRawBytes(zeros, COMPRESS_LZMA, 9);
  // 16 MiB at a ratio above 5000 means a stream of at most 3354 bytes. A bound on the claimed size
  // that was set too low would refuse this valid stream.
  ASSERT_GT(zeros.size() / stream.size(), size_t(5000));  // near the codec's limit
  File in(stream.data(), int(stream.size()));
  File out;
  ASSERT_TRUE(DecompressRaw(in, out, COMPRESS_LZMA, int64_t(stream.size()), int64_t(zeros.size()), true));
  EXPECT_EQ(AllBytes(out), zeros);
}

// --- Older headers ---

Bytes PrevHeader(int type, const Bytes& data, const Bytes& stream) {
  File h;
  h.openWriteMemBlocks(4096);
  // The type is stored plus one, so a leading 0 stays free to mark the oldest layout. That is how
  // a reader can tell the two apart from the first byte.
  h.putVarUInt(uint32_t(type + 1));
  h.putVarULong(data.size());
  if (type != COMPRESS_NONE) {
    uint64_t c = stream.size();
    int bytes = 0;
    // Counts the bytes that the data size needs, which is the width of the compressed size field:
    // 3000 (0xBB8) gives 2 and 150,000 (0x249F0) gives 3.
    for (uint64_t s = data.size(); s; s >>= 8) bytes++;
    h.put(&c, bytes);
  }
  h.put(stream.data(), int(stream.size()));
  return AllBytes(h);
}

Bytes OldestHeader(int type, const Bytes& data, const Bytes& stream) {
  File h;
  h.openWriteMemBlocks(4096);
  // The 0 marks this layout. Unlike the previous one it has a plain type byte, and a compressed
  // size that is always present and always four bytes wide, for stored data too.
  h.putVarUInt(0);
  h.put(uint8_t(type));
  h.putVarUInt(uint32_t(data.size()));
  h.put(uint32_t(stream.size()));
  h.put(stream.data(), int(stream.size()));
  return AllBytes(h);
}

TEST(CompressPrevHeader, BothOlderLayoutsDecodeAndReportTheirFields) {
  for (const Codec& codec : Codecs) {
    for (size_t n : {size_t(3000), size_t(150000)}) {
      Bytes data = WordSoup(n);
      Bytes stream = CompressRawBytes(data, codec.type, codec.level);
      for (bool oldest : {false, true}) {
        if (oldest && codec.type == COMPRESS_LZ4 && n > 65536) continue;  // one block there, below
        if (oldest && codec.type == COMPRESS_ZSTD) continue;               // refused, below
        Bytes h = oldest ? OldestHeader(codec.type, data, stream) : PrevHeader(codec.type, data, stream);
        File in(h.data(), int(h.size()));
        uint8_t type = 99;
        int64_t compressed = -1, size = -1;
        ASSERT_TRUE(GetCompressHeader(in, type, compressed, size));
        EXPECT_EQ(type, codec.type);
        EXPECT_EQ(compressed, int64_t(stream.size()));
        EXPECT_EQ(size, int64_t(n));
        EXPECT_EQ(in.left(), int64_t(stream.size())) << "positioned at the stream";

        in.pos(0);
        File out;
        ASSERT_TRUE(DecompressPrev(in, out, true)) << codec.name << " oldest " << oldest;
        EXPECT_EQ(AllBytes(out), data);
      }
    }
  }
}

TEST(CompressPrevHeader, OldestLayoutHoldsOneLZ4BlockOfAnySize) {
  Bytes data = WordSoup(200000);
  Bytes block(size_t(LZ4_compressBound(int(data.size()))));
  int c = LZ4_compress_default(reinterpret_cast<const char*>(data.data()), reinterpret_cast<char*>(block.data()),
                               int(data.size()), int(block.size()));
  ASSERT_GT(c, 0);
  block.resize(size_t(c));
  Bytes h = OldestHeader(COMPRESS_LZ4, data, block);
  for (Sink sink : {Sink::InPlace, Sink::Blocks}) {
    File in(h.data(), int(h.size()));
    File out;
    if (sink == Sink::Blocks) out.openWriteMemBlocks(4096);
    ASSERT_TRUE(DecompressPrev(in, out, sink == Sink::InPlace)) << SinkName(sink);
    EXPECT_EQ(AllBytes(out), data);
  }
}

TEST(CompressPrevHeader, OldestLayoutRefusesZSTDAndUnknownTypes) {
  Bytes data = WordSoup(3000);
  for (int type : {int(COMPRESS_ZSTD), 3, 4, 8, 200}) {
    Bytes stream = type == COMPRESS_ZSTD ? CompressRawBytes(data, type) : data;
    Bytes h = OldestHeader(type, data, stream);
    File in(h.data(), int(h.size()));
    File out;
    EXPECT_FALSE(DecompressPrev(in, out, true)) << type;
  }
  // The previous layout knows type 7.
  Bytes stream = CompressRawBytes(data, COMPRESS_ZSTD);
  Bytes h = PrevHeader(COMPRESS_ZSTD, data, stream);
  File in(h.data(), int(h.size()));
  File out;
  ASSERT_TRUE(DecompressPrev(in, out, true));
  EXPECT_EQ(AllBytes(out), data);
}

TEST(CompressPrevHeader, TruncatedHeadersFail) {
  Bytes data = WordSoup(3000);
  Bytes stream = CompressRawBytes(data, COMPRESS_ZLIB);
  for (bool oldest : {false, true}) {
    Bytes h = oldest ? OldestHeader(COMPRESS_ZLIB, data, stream) : PrevHeader(COMPRESS_ZLIB, data, stream);
    for (int cut : {0, 1, 2, 3}) {
      File in(h.data(), cut);
      uint8_t type;
      int64_t compressed, size;
      EXPECT_FALSE(GetCompressHeader(in, type, compressed, size)) << cut;
      in.pos(0);
      in.ok = 1;
      File out;
      EXPECT_FALSE(DecompressPrev(in, out, true)) << cut;
    }
  }
}

// --- Hasher and cipher ---

TEST(CompressHasher, SeesEveryUncompressedByteOnceBothWays) {
  Bytes data = WordSoup(300001);
  auto digest = SHA256Mem(data.data(), int(data.size()));
  Bytes want(digest.begin(), digest.end());
  for (const Codec& codec : Codecs) {
    File src(data.data(), int(data.size()));
    File packed;
    packed.openWriteMemBlocks(65536);
    SHA256 in_hash;
    ASSERT_TRUE(Compress(src, packed, codec.type, codec.level, true, &in_hash));
    EXPECT_EQ(Bytes(in_hash.finalize(), in_hash.finalize() + 32), want) << codec.name << " compressing";
    for (Sink sink : {Sink::InPlace, Sink::Blocks}) {
      packed.pos(0);
      File out;
      if (sink == Sink::Blocks) out.openWriteMemBlocks(4096);
      SHA256 out_hash;
      ASSERT_TRUE(Decompress(packed, out, sink == Sink::InPlace, &out_hash));
      EXPECT_EQ(Bytes(out_hash.finalize(), out_hash.finalize() + 32), want)
          << codec.name << " decompressing " << SinkName(sink);
    }
  }
}

TEST(CompressCipher, DecodingInPlaceStoresWhatPutWouldStore) {
  Bytes data = WordSoup(140000);
  ov_test::PositionCipher cipher(0x33);
  for (const Codec& codec : Codecs) {
    Bytes stream = CompressRawBytes(data, codec.type, codec.level);
    File expected;
    expected.openWriteMemFixed(int(data.size()) + 5, &cipher);
    expected.cipherOffset(100);
    expected.put(nullptr, 5);
    expected.put(data.data(), int(data.size()));

    File dest;
    dest.openWriteMemFixed(int(data.size()) + 5, &cipher);
    dest.cipherOffset(100);
    dest.put(nullptr, 5);
    ASSERT_NE(DecodeOutput(dest, int64_t(data.size()), nullptr).direct(), nullptr) << "decodes in place";
    File src(stream.data(), int(stream.size()));
    SHA256 hash;
    ASSERT_TRUE(DecompressRaw(src, dest, codec.type, int64_t(stream.size()), int64_t(data.size()), false, &hash));
    dest.cipher(nullptr);
    expected.cipher(nullptr);
    EXPECT_EQ(AllBytes(dest), AllBytes(expected)) << codec.name;
    auto digest = SHA256Mem(data.data(), int(data.size()));
    EXPECT_EQ(Bytes(hash.finalize(), hash.finalize() + 32), Bytes(digest.begin(), digest.end()))
        << codec.name << ": the hasher sees the plain bytes";
  }
}

// --- Unsupported types ---

TEST(CompressTypes, UnknownTypesAndLZHAMFailBothWays) {
  Bytes data = WordSoup(1000);
  for (int type : {3, 4, int(COMPRESS_LZHAM), 8, 255, -1}) {
    File src(data.data(), int(data.size()));
    File dest;
    dest.openWriteMemBlocks(4096);
    EXPECT_FALSE(CompressRaw(src, dest, type, 5)) << type;
    src.pos(0);
    EXPECT_FALSE(Compress(src, dest, type, 5)) << type;
    File in(data.data(), int(data.size()));
    File out;
    EXPECT_FALSE(DecompressRaw(in, out, type, int64_t(data.size()), int64_t(data.size()), true)) << type;
  }
}

// --- Hostile streams ---

TEST(CompressHostile, TruncatedStreamsFail) {
  for (const Codec& codec : Codecs) {
    for (size_t n : {size_t(3000), size_t(65536), size_t(200000)}) {
      Bytes data = WordSoup(n);
      Bytes stream = CompressRawBytes(data, codec.type, codec.level);
      for (size_t cut : {size_t(0), size_t(1), stream.size() / 2, stream.size() - 1}) {
        Bytes part(stream.begin(), stream.begin() + long(cut));
        for (Sink sink : {Sink::InPlace, Sink::Blocks}) {
          Bytes out;
          EXPECT_FALSE(DecompressRawBytes(part, codec.type, int64_t(n), sink, out))
              << codec.name << " size " << n << " cut " << cut << " " << SinkName(sink);
        }
      }
      // A compressed size larger than the source holds.
      File src(stream.data(), int(stream.size()));
      File out;
      EXPECT_FALSE(DecompressRaw(src, out, codec.type, int64_t(stream.size()) + 1, int64_t(n), true)) << codec.name;
    }
  }
}

TEST(CompressHostile, SizesThatLieFail) {
  for (const Codec& codec : Codecs) {
    for (size_t n : {size_t(3000), size_t(65536), size_t(131072), size_t(200000)}) {
      Bytes data = WordSoup(n);
      Bytes stream = CompressRawBytes(data, codec.type, codec.level);
      for (int64_t size : {int64_t(n) - 1, int64_t(n) + 1, int64_t(n) * 2}) {
        if (codec.type == COMPRESS_NONE && size < int64_t(n)) continue;  // stored: copies the first size bytes
        for (Sink sink : {Sink::InPlace, Sink::Blocks}) {
          Bytes out;
          EXPECT_FALSE(DecompressRawBytes(stream, codec.type, size, sink, out))
              << codec.name << " size " << n << " told " << size << " " << SinkName(sink);
        }
      }
    }
  }
}

Bytes VarUInt(uint32_t v) {
  Bytes out;
  while (v >= 0x80) {
    // The cast keeps the low eight bits, with the high one set to say that more follows. 1000
    // becomes 0xE8 0x07.
    out.push_back(uint8_t(v | 0x80));
    v >>= 7;
  }
  out.push_back(uint8_t(v));
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(CompressHostile, BlockLengthsOverTheLimitOrPastTheEndFail) {
  Bytes data = WordSoup(200000);
  Bytes lz4 = CompressRawBytes(data, COMPRESS_LZ4, 0);
  Bytes zstd = CompressRawBytes(data, COMPRESS_ZSTD, 3);
  Bytes filler(70000, 0);
  struct Case {
    const char* name;
    int type;
    int64_t size;
    Bytes stream;
  };
  const Case cases[] = {
      {"lz4 length 65809 (one over LZ4's bound)", COMPRESS_LZ4, 200000, Cat({VarUInt(65809), filler})},
      {"lz4 length 2^32-1", COMPRESS_LZ4, 200000, Cat({VarUInt(0xFFFFFFFF), filler})},
      {"lz4 length past the end", COMPRESS_LZ4, 200000, Cat({VarUInt(1000), Bytes(10, 0)})},
      {"lz4 second block past the end", COMPRESS_LZ4, 200000,
       Bytes(lz4.begin(), lz4.begin() + 30000)},
      {"zstd length 0x20201", COMPRESS_ZSTD, 200000, Cat({VarUInt(0x20201), filler, filler})},
      {"zstd length past the end", COMPRESS_ZSTD, 200000, Cat({VarUInt(5000), Bytes(100, 7)})},
      {"zstd one-block flag 2", COMPRESS_ZSTD, 1000, Cat({VarUInt(2), Bytes(1000, 'x')})},
      {"zstd raw blocks beyond the size", COMPRESS_ZSTD, 140000, Cat({VarUInt(0), filler, filler, filler})},
      {"zstd empty stream", COMPRESS_ZSTD, 200000, Bytes{}},
      {"zstd garbage block", COMPRESS_ZSTD, 200000, Cat({VarUInt(1000), Pattern(1000, 9)})},
  };
  for (const Case& c : cases) {
    for (Sink sink : {Sink::InPlace, Sink::Blocks}) {
      Bytes out;
      EXPECT_FALSE(DecompressRawBytes(c.stream, c.type, c.size, sink, out)) << c.name << " " << SinkName(sink);
    }
  }
}

TEST(CompressHostile, RandomAndCorruptedStreamsNeverOverrun) {
  // Each run fails or decodes exactly size bytes; the sanitizer build checks
  // that no decoder strays outside its buffers.
  Bytes data = WordSoup(140000);
  uint32_t seed = 99;
  for (const Codec& codec : Codecs) {
    Bytes stream = CompressRawBytes(data, codec.type, codec.level);
    for (int round = 0; round < 40; round++) {
      Bytes bad = round < 20 ? stream : Pattern(size_t(100 + round * 997), uint32_t(round));
      for (int flips = 0; round < 20 && flips < 1 + round % 4; flips++) {
        seed = seed * 1664525u + 1013904223u;
        bad[(seed >> 8) % bad.size()] ^= uint8_t(1 + (seed & 0x7F));
      }
      for (Sink sink : {Sink::InPlace, Sink::Blocks}) {
        Bytes out;
        if (DecompressRawBytes(bad, codec.type, int64_t(data.size()), sink, out)) {
          EXPECT_EQ(out.size(), data.size()) << codec.name;
        }
      }
    }
  }
}

TEST(CompressHostile, LZMAPropertiesOutOfRangeFail) {
  Bytes data = WordSoup(3000);
  Bytes stream = CompressRawBytes(data, COMPRESS_LZMA, 5);
  for (uint8_t props : {uint8_t(225), uint8_t(255)}) {
    Bytes bad = stream;
    bad[0] = props;
    Bytes out;
    EXPECT_FALSE(DecompressRawBytes(bad, COMPRESS_LZMA, int64_t(data.size()), Sink::InPlace, out)) << int(props);
  }
  // A dictionary of 4 GiB in the properties is not allocated for 3,000 bytes.
  Bytes big = stream;
  big[1] = big[2] = big[3] = big[4] = 0xFF;
  Bytes out;
  ASSERT_TRUE(DecompressRawBytes(big, COMPRESS_LZMA, int64_t(data.size()), Sink::InPlace, out));
  EXPECT_EQ(out, data);
}

// With the size unknown, the dictionary is bound by what the source can decode
// to: ten bytes asking for 4 GiB fail as data, not through the fatal exit.
TEST(CompressHostile, LZMAOfUnknownSizeDoesNotAllocateTheHeadersDictionary) {
  // 0x5D is 93, the same properties byte that the compressor writes, so the properties can't be
  // the reason for failing. After the four dictionary bytes come five zeros, which is just what
  // the range decoder reads to start, and no coded data is left.
  const Bytes cases[] = {
      {0x5D, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0},
      {0x5D, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // a dictionary below the decoder's least
  };
  for (const Bytes& stream : cases) {
    File src(stream.data(), int(stream.size()));
    File dest;
    dest.openWriteMemBlocks(4096);
    // With a size of -1 there is no output size to limit the dictionary by. Getting a false result
    // back at all is part of the test, since a fatal exit would end the program here.
    EXPECT_FALSE(DecompressRaw(src, dest, COMPRESS_LZMA, int64_t(stream.size()), -1));
  }
}

}  // namespace
