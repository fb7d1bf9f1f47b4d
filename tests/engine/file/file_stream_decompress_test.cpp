// File::decompress: every compression type decoded into memory, the sizes
// from which LZ4 and Zstandard become streams, and the streams themselves:
// sequential reads, forward seeks, backward seeks within the ring, damaged
// data, and a cipher over the decoded bytes.
#include <gtest/gtest.h>

#include "engine/file/compress.h"
#include "engine/file/file.h"
#include "tests/engine/file/pak_fixture.h"

namespace {

using namespace ov_test;

// The raw stream of data in type, as a Pak entry stores it.
Bytes RawCompressed(const Bytes& data, int type) {
  OV::File src(data.data(), int(data.size()));
  OV::File dest;
  dest.openWriteMemBlocks(65536);
  EXPECT_TRUE(OV::CompressRaw(src, dest, type, 9, false));
  return AllBytes(dest);
}

// A File positioned on a few bytes of lead-in, then the compressed data, the
// way an entry's File stands when it is decompressed.
struct Source {
  Source(const Bytes& data, int type) : bytes(3, 0xCC) {
    Bytes raw = RawCompressed(data, type);
    bytes.insert(bytes.end(), raw.begin(), raw.end());
    file.openMem(bytes.data(), int(bytes.size()));
    file.pos(3);
  }
  Bytes bytes;
  OV::File file;
};

TEST(FileDecompress, EveryTypeIntoMemory) {
  const Bytes data = Compressible(100000);
  for (int type : {0, 1, 2, 5, 7}) {
    SCOPED_TRACE(type);
    Source s(data, type);
    ASSERT_TRUE(s.file.decompress(type, int64_t(data.size()), false));
    EXPECT_EQ(s.file.kind(), OV::FILE_MEM);
    EXPECT_EQ(s.file.pos(), type ? 0 : 3) << "type 0 leaves the File as it was";
    EXPECT_TRUE(ReadRestBytes(s.file) == data);
    EXPECT_TRUE(s.file.ok);
  }
}

TEST(FileDecompress, UnavailableAndUnknownTypesCloseTheFile) {
  const Bytes data = Compressible(1000);
  for (int type : {3, 4, int(OV::COMPRESS_LZHAM), 8, 9}) {
    Source s(data, OV::COMPRESS_ZLIB);
    EXPECT_FALSE(s.file.decompress(type, int64_t(data.size()), true)) << type;
    EXPECT_FALSE(s.file.is()) << type;
  }
}

TEST(FileDecompress, WrongSizeOrDamageFails) {
  const Bytes data = Compressible(50000);
  for (int type : {OV::COMPRESS_ZLIB, OV::COMPRESS_LZMA, OV::COMPRESS_LZ4, OV::COMPRESS_ZSTD}) {
    SCOPED_TRACE(type);
    Source longer(data, type);
    EXPECT_FALSE(longer.file.decompress(type, int64_t(data.size()) + 1, false));
    EXPECT_FALSE(longer.file.is());
    Source cut(data, type);
    cut.file.size(cut.file.size() - 10);
    EXPECT_FALSE(cut.file.decompress(type, int64_t(data.size()), false));
    // Over the File API's int range, nothing is allocated for it.
    Source huge(data, type);
    EXPECT_FALSE(huge.file.decompress(type, int64_t(1) << 32, false));
  }
}

TEST(FileDecompress, StreamsBeginAboveOneBlock) {
  struct Case {
    int type;
    int64_t size;
    bool allow_stream;
    uint8_t kind;
  };
  const Case cases[] = {
      {OV::COMPRESS_LZ4, 65536, true, OV::FILE_MEM},     {OV::COMPRESS_LZ4, 65537, true, OV::FILE_STREAM},
      {OV::COMPRESS_ZSTD, 131072, true, OV::FILE_MEM},   {OV::COMPRESS_ZSTD, 131073, true, OV::FILE_STREAM},
      {OV::COMPRESS_LZ4, 65537, false, OV::FILE_MEM},    {OV::COMPRESS_ZSTD, 131073, false, OV::FILE_MEM},
      {OV::COMPRESS_ZLIB, 500000, true, OV::FILE_MEM},   {OV::COMPRESS_LZMA, 500000, true, OV::FILE_MEM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.size << " " << c.allow_stream);
    const Bytes data = Compressible(size_t(c.size));
    Source s(data, c.type);
    ASSERT_TRUE(s.file.decompress(c.type, c.size, c.allow_stream));
    EXPECT_EQ(s.file.kind(), c.kind);
    EXPECT_EQ(s.file.size(), c.size);
    EXPECT_EQ(s.file.pos(), 0);
    EXPECT_TRUE(ReadRestBytes(s.file) == data);
    EXPECT_TRUE(s.file.ok);
  }
}

// --- Streams ---

class FileStreamRead : public ::testing::TestWithParam<int> {
 protected:
  // A stream over data; false when the File did not become one.
  bool open(const Bytes& data) {
    source = std::make_unique<Source>(data, GetParam());
    return source->file.decompress(GetParam(), int64_t(data.size()), true) && f().kind() == OV::FILE_STREAM;
  }
  OV::File& f() { return source->file; }
  std::unique_ptr<Source> source;
};

TEST_P(FileStreamRead, ReadsInPiecesOfAnySize) {
  // Both compressible and incompressible parts, so Zstandard has raw blocks too.
  Bytes data = Compressible(700000);
  Bytes noise = Pattern(300000, 3);
  std::copy(noise.begin(), noise.end(), data.begin() + 200000);
  ASSERT_TRUE(open(data));
  Bytes got(data.size());
  size_t at = 0;
  for (int piece : {1, 7, 65535, 65536, 65537, 131072, 200001}) {
    int n = int(std::min(size_t(piece), data.size() - at));
    ASSERT_TRUE(f().get(got.data() + at, n));
    at += size_t(n);
  }
  ASSERT_TRUE(f().get(got.data() + at, int(data.size() - at)));
  EXPECT_TRUE(got == data);
  EXPECT_TRUE(f().end());
  uint8_t extra;
  EXPECT_EQ(f().getSome(&extra, 1), 0);
  EXPECT_GT(f().memUsage(), 131072);
}

TEST_P(FileStreamRead, SeeksForwardAndBackWithinTheRing) {
  const Bytes data = Compressible(600000);
  ASSERT_TRUE(open(data));
  ASSERT_TRUE(f().pos(100000)) << "forward by decoding";
  uint8_t b = 0;
  f().get(b);
  EXPECT_EQ(b, data[100000]);
  ASSERT_TRUE(f().pos(100000)) << "back over bytes still in the ring";
  Bytes some(5000);
  ASSERT_TRUE(f().get(some.data(), 5000));
  EXPECT_TRUE(std::equal(some.begin(), some.end(), data.begin() + 100000));

  ASSERT_TRUE(f().pos(int64_t(data.size()) - 10));
  ASSERT_TRUE(f().pos(int64_t(data.size()) - 20));
  Bytes tail(20);
  ASSERT_TRUE(f().get(tail.data(), 20));
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), data.end() - 20));
  // LZ4's ring holds 128 KiB, so the start has long left it: the seek fails
  // and the position stays. Zstandard's holds a window as large as the data.
  bool whole_window = GetParam() == OV::COMPRESS_ZSTD;
  EXPECT_EQ(f().pos(0), whole_window);
  EXPECT_EQ(f().pos(), whole_window ? 0 : int64_t(data.size()));
  ASSERT_TRUE(f().pos(int64_t(data.size())));
  EXPECT_FALSE(f().pos(int64_t(data.size()) + 1)) << "past the end";
}

// Where the second block's length begins: both sequences start with a
// var-uint length (LZ4: length - 1) and that block.
size_t SecondBlockAt(const Bytes& bytes, size_t at, int type) {
  uint64_t length = 0;
  for (int shift = 0;; shift += 7) {
    uint8_t b = bytes[at++];
    length |= uint64_t(b & 0x7F) << shift;
    if (!(b & 0x80)) break;
  }
  return at + size_t(length) + (type == OV::COMPRESS_LZ4 ? 1 : 0);
}

TEST_P(FileStreamRead, BlockLengthOverTheLimitEndsTheStream) {
  const Bytes data = Compressible(400000);
  Source s(data, GetParam());
  size_t second = SecondBlockAt(s.bytes, 3, GetParam());
  const uint8_t too_long[] = {0xFF, 0xFF, 0x7F};  // 2^21 - 1
  std::copy(std::begin(too_long), std::end(too_long), s.bytes.begin() + long(second));
  ASSERT_TRUE(s.file.decompress(GetParam(), int64_t(data.size()), true));
  Bytes got(data.size());
  int n = s.file.getSome(got.data(), int(got.size()));
  EXPECT_EQ(n, GetParam() == OV::COMPRESS_LZ4 ? 65536 : 131072) << "the first block only";
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + n, data.begin()));
  EXPECT_FALSE(s.file.get(got.data(), 1));
  EXPECT_FALSE(s.file.ok);
  EXPECT_FALSE(s.file.pos(int64_t(data.size()) - 1));
}

TEST_P(FileStreamRead, TruncatedDataEndsAfterTheLastWholeBlock) {
  const Bytes data = Compressible(400000);
  Source s(data, GetParam());
  ASSERT_TRUE(s.file.size(int64_t(SecondBlockAt(s.bytes, 3, GetParam())) + 1));
  ASSERT_TRUE(s.file.decompress(GetParam(), int64_t(data.size()), true));
  Bytes got(data.size());
  int n = s.file.getSome(got.data(), int(got.size()));
  EXPECT_EQ(n, GetParam() == OV::COMPRESS_LZ4 ? 65536 : 131072);
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + n, data.begin())) << "what came out is right";
  EXPECT_FALSE(s.file.pos(int64_t(n) + 1));
}

TEST_P(FileStreamRead, CipherAppliesToDecodedBytesFromZero) {
  const Bytes data = Compressible(300000);
  ASSERT_TRUE(open(data));
  PositionCipher cipher;
  f().cipher(&cipher);
  Bytes got = ReadRestBytes(f());
  Bytes expect(data.size());
  cipher.decrypt(expect.data(), data.data(), int(data.size()), 0);
  EXPECT_TRUE(got == expect);
}

INSTANTIATE_TEST_SUITE_P(Codecs, FileStreamRead, ::testing::Values(int(OV::COMPRESS_LZ4), int(OV::COMPRESS_ZSTD)),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == OV::COMPRESS_LZ4 ? std::string("LZ4") : std::string("ZSTD");
                         });

TEST(FileStreamLZ4, RingWrapsPastItsMiddle) {
  // Blocks of 64 KiB go at 0 and 65,536; the third wraps to 0. Until then the
  // whole of the first two can be read again.
  const Bytes data = Compressible(300000);
  Source s(data, OV::COMPRESS_LZ4);
  ASSERT_TRUE(s.file.decompress(OV::COMPRESS_LZ4, int64_t(data.size()), true));
  Bytes got(131072);
  ASSERT_TRUE(s.file.get(got.data(), 131072));
  ASSERT_TRUE(s.file.pos(0));
  ASSERT_TRUE(s.file.get(got.data(), 131072));
  EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
  uint8_t b;
  ASSERT_TRUE(s.file.get(b));
  EXPECT_EQ(b, data[131072]);
  EXPECT_TRUE(s.file.pos(131072));
  EXPECT_FALSE(s.file.pos(131071)) << "the wrap began a new lap";
  EXPECT_EQ(s.file.pos(), 131072);
}

// --- LZ4 blocks made by hand ---

// One LZ4 block of literals only.
Bytes LongLiteralBlock(const Bytes& literals) {
  Bytes b = {0xF0};
  size_t rest = literals.size() - 15;
  for (; rest >= 255; rest -= 255) b.push_back(255);
  b.push_back(uint8_t(rest));
  b.insert(b.end(), literals.begin(), literals.end());
  return b;
}

// literals, then a match of length at offset, then 12 closing literals.
Bytes MatchBlock(const Bytes& literals, int offset, size_t length, const Bytes& tail) {
  Bytes b = LongLiteralBlock(literals);
  b[0] = 0xFF;
  b.push_back(uint8_t(offset));
  b.push_back(uint8_t(offset >> 8));
  size_t rest = length - 4 - 15;
  for (; rest >= 255; rest -= 255) b.push_back(255);
  b.push_back(uint8_t(rest));
  b.push_back(uint8_t(tail.size() << 4));
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

// The block sequence as the streaming form stores it.
Bytes Sequence(const std::vector<Bytes>& blocks) {
  OV::File f;
  f.openWriteMemBlocks(65536);
  for (const Bytes& b : blocks) f.putVarUInt(uint32_t(b.size() - 1)).put(b.data(), int(b.size()));
  return AllBytes(f);
}

// A short block, a full one, then one that reaches 65,535 bytes back across
// the ring's turn: decoded right through the stream and into block memory.
TEST(LZ4Sequence, ShortBlockThenAFarMatchAcrossTheTurn) {
  const Bytes first = Pattern(100, 3), second = Pattern(65536, 4), literals = Pattern(30000, 5), tail = Pattern(12, 6);
  const size_t match = 30000;
  Bytes expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  expected.insert(expected.end(), literals.begin(), literals.end());
  for (size_t i = 0; i < match; i++) expected.push_back(expected[expected.size() - 65535]);
  expected.insert(expected.end(), tail.begin(), tail.end());
  const Bytes raw = Sequence({LongLiteralBlock(first), LongLiteralBlock(second), MatchBlock(literals, 65535, match, tail)});

  OV::File src(raw.data(), int(raw.size())), dest;
  dest.openWriteMemBlocks(4096);
  ASSERT_TRUE(OV::DecompressRaw(src, dest, OV::COMPRESS_LZ4, int64_t(raw.size()), int64_t(expected.size()), false));
  EXPECT_TRUE(AllBytes(dest) == expected);

  OV::File stream(raw.data(), int(raw.size()));
  ASSERT_TRUE(stream.decompress(OV::COMPRESS_LZ4, int64_t(expected.size()), true));
  ASSERT_EQ(stream.kind(), OV::FILE_STREAM);
  EXPECT_TRUE(ReadRestBytes(stream) == expected);
}

// Blocks hold at most 64 KiB: a longer one is refused by both decoders.
TEST(LZ4Sequence, BlockDecodingPast64KiBIsRefused) {
  const Bytes big = Pattern(65537, 7), small = Pattern(100, 8);
  Bytes expected = big;
  expected.insert(expected.end(), small.begin(), small.end());
  const Bytes raw = Sequence({LongLiteralBlock(big), LongLiteralBlock(small)});

  OV::File src(raw.data(), int(raw.size())), dest;
  dest.openWriteMemBlocks(4096);
  EXPECT_FALSE(OV::DecompressRaw(src, dest, OV::COMPRESS_LZ4, int64_t(raw.size()), int64_t(expected.size()), false));

  OV::File stream(raw.data(), int(raw.size()));
  ASSERT_TRUE(stream.decompress(OV::COMPRESS_LZ4, int64_t(expected.size()), true));
  uint8_t b;
  EXPECT_FALSE(stream.get(b));
}

TEST(FileStreamZSTD, SizeTheDataCannotReachIsRefusedBeforeItsWindow) {
  const Bytes data = Compressible(200000);
  Source s(data, OV::COMPRESS_ZSTD);
  // A handful of compressed bytes cannot hold 2 GiB of blocks.
  s.file.size(s.file.pos() + 8);
  EXPECT_FALSE(s.file.decompress(OV::COMPRESS_ZSTD, int64_t(1) << 31, true));
  EXPECT_FALSE(s.file.is());
}

TEST(FileStreamZSTD, WindowFollowsTheDecodedSize) {
  const Bytes data = Compressible(1 << 20);
  Source s(data, OV::COMPRESS_ZSTD);
  ASSERT_TRUE(s.file.decompress(OV::COMPRESS_ZSTD, int64_t(data.size()), true));
  EXPECT_GE(s.file.memUsage(), OV::ZSTDWindowBytes(int64_t(data.size())));
  EXPECT_LT(s.file.memUsage(), OV::ZSTDWindowBytes(int64_t(data.size())) + 300000);
  EXPECT_TRUE(ReadRestBytes(s.file) == data);
}

}  // namespace
