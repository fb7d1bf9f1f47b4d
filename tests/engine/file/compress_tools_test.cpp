// The engine's LZ4 and Zstandard streams against the reference command-line
// tools: the tools' frames, re-framed into the engine's block sequences,
// decode with the engine; the engine's blocks, wrapped in a standard frame,
// decode with the tools.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/file/compress.h"
#include "engine/file/compress_codec.h"
#include "engine/file/file.h"
#include "tests/engine/file/file_bytes.h"
#include "tests/engine/file/temp_folder.h"

extern char** environ;

namespace {

using namespace OV;
using ov_test::AllBytes;
using ov_test::Bytes;

// Runs a program with its argument vector, its output to /dev/null; its exit status.
int RunTool(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int r = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTool(const char* name) { return RunTool({name, "--version"}) == 0; }

Bytes ShortWordSoup(size_t n, uint32_t seed) {
  static const char* const words[] = {"alpha ", "beta ", "gamma ", "delta ", "\n", "pak ", "ring ", "window "};
  Bytes out;
  while (out.size() < n) {
    seed = seed * 1664525u + 1013904223u;
    if ((seed >> 29) == 0) {
      out.push_back(uint8_t(seed >> 8));
      continue;
    }
    for (const char* w = words[(seed >> 16) & 7]; *w && out.size() < n; w++) out.push_back(uint8_t(*w));
  }
  return out;
}

void PutVarUInt(Bytes& out, uint32_t v) {
  while (v >= 0x80) {
    out.push_back(uint8_t(v | 0x80));
    v >>= 7;
  }
  out.push_back(uint8_t(v));
}

uint32_t GetVarUInt(const Bytes& s, size_t& at) {
  uint32_t v = 0;
  for (int shift = 0;; shift += 7) {
    uint8_t b = s.at(at++);
    v |= uint32_t(b & 0x7F) << shift;
    if (!(b & 0x80)) return v;
  }
}

uint32_t LE(const Bytes& s, size_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; i++) v |= uint32_t(s.at(at + size_t(i))) << (8 * i);
  return v;
}

void PutLE(Bytes& out, uint32_t v, int n) {
  for (int i = 0; i < n; i++) out.push_back(uint8_t(v >> (8 * i)));
}

Bytes EngineRaw(const Bytes& data, int type, int level) {
  File src(data.data(), int(data.size()));
  File dest;
  dest.openWriteMemBlocks(65536);
  EXPECT_TRUE(CompressRaw(src, dest, type, level));
  return AllBytes(dest);
}

bool EngineDecode(const Bytes& stream, int type, const Bytes& expected) {
  File src(stream.data(), int(stream.size()));
  File dest;
  if (!DecompressRaw(src, dest, type, int64_t(stream.size()), int64_t(expected.size()), true)) return false;
  return AllBytes(dest) == expected;
}

// Sizes around the engine's block boundaries for both codecs.
constexpr size_t Sizes[] = {1000, 65536, 65537, 131072, 131073, 700001};

// --- Zstandard ---

// A Zstandard frame's blocks as the engine's sequence for data of this size;
// empty when a block has no counterpart there.
Bytes ZSTDFrameToEngine(const Bytes& f, size_t size) {
  EXPECT_EQ(LE(f, 0, 4), 0xFD2FB528u);
  uint8_t fhd = f.at(4);
  bool single = (fhd >> 5) & 1;
  static constexpr int dict_bytes[] = {0, 1, 2, 4};
  static constexpr int fcs_bytes[] = {0, 2, 4, 8};
  int fcs = (fhd >> 6) == 0 ? (single ? 1 : 0) : fcs_bytes[fhd >> 6];
  size_t at = 5 + (single ? 0 : 1) + size_t(dict_bytes[fhd & 3]) + size_t(fcs);
  Bytes out;
  bool one_block = size <= 131072;
  for (bool last = false; !last;) {
    uint32_t h = LE(f, at, 3);
    at += 3;
    last = h & 1;
    int type = (h >> 1) & 3;
    uint32_t n = h >> 3;
    Bytes body;
    if (type == 1) body.assign(n, f.at(at++));  // RLE: stored raw in the engine's form
    else {
      body.assign(f.begin() + long(at), f.begin() + long(at + n));
      at += n;
    }
    bool raw = type != 2;
    if (raw && !last && body.size() != 131072) return {};  // a short raw block only ends the data
    if (one_block) PutVarUInt(out, raw ? 0 : 1);
    else PutVarUInt(out, raw ? 0 : n);
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

// The engine's Zstandard sequence wrapped in a standard frame (no content
// size, no checksum) with the window the engine uses for this size.
Bytes EngineToZSTDFrame(const Bytes& s, size_t size) {
  Bytes f;
  PutLE(f, 0xFD2FB528u, 4);
  f.push_back(0x00);                                           // descriptor: window byte follows, nothing else
  f.push_back(uint8_t((ZSTDWindowLog(int64_t(size)) - 10) << 3));  // window 2^log, no mantissa
  size_t at = 0;
  bool one_block = size <= 131072;
  while (at < s.size()) {
    uint32_t header = GetVarUInt(s, at);
    bool raw = header == 0;
    size_t n = one_block ? s.size() - at : raw ? std::min<size_t>(131072, s.size() - at) : header;
    bool last = at + n == s.size();
    PutLE(f, uint32_t(n << 3) | (raw ? 0u : 4u) | (last ? 1u : 0u), 3);
    f.insert(f.end(), s.begin() + long(at), s.begin() + long(at + n));
    at += n;
  }
  return f;
}

TEST(CompressZSTDTool, FramesMadeByTheToolDecodeWithTheEngine) {
  if (!HaveTool("zstd")) GTEST_SKIP() << "zstd tool not installed";
  ov_test::TempFolder folder;
  for (size_t n : Sizes) {
    for (const char* level : {"-1", "-3", "-9"}) {
      Bytes data = ShortWordSoup(n, uint32_t(n));
      ov_test::WriteDisk(folder / "in", data);
      ASSERT_EQ(RunTool({"zstd", "-q", "-f", level, "--no-check", folder / "in", "-o", folder / "in.zst"}), 0);
      Bytes stream = ZSTDFrameToEngine(ov_test::ReadDisk(folder / "in.zst"), n);
      ASSERT_FALSE(stream.empty()) << "the tool split a raw block at " << n;
      EXPECT_TRUE(EngineDecode(stream, COMPRESS_ZSTD, data)) << n << " " << level;
    }
  }
}

TEST(CompressZSTDTool, EngineBlocksDecodeWithTheTool) {
  if (!HaveTool("zstd")) GTEST_SKIP() << "zstd tool not installed";
  ov_test::TempFolder folder;
  for (size_t n : Sizes) {
    for (bool random : {false, true}) {
      Bytes data = random ? ov_test::Pattern(n, 3) : ShortWordSoup(n, uint32_t(n) + 1);
      ov_test::WriteDisk(folder / "out.zst", EngineToZSTDFrame(EngineRaw(data, COMPRESS_ZSTD, 5), n));
      ASSERT_EQ(RunTool({"zstd", "-d", "-q", "-f", folder / "out.zst", "-o", folder / "out"}), 0) << n;
      EXPECT_EQ(ov_test::ReadDisk(folder / "out"), data) << n << " random " << random;
    }
  }
}

// --- LZ4 ---

// Bytes the tool stored uncompressed, as an LZ4 block of literals alone.
Bytes LiteralBlock(const Bytes& literals) {
  size_t n = literals.size();
  Bytes out = {uint8_t(std::min<size_t>(n, 15) << 4)};
  if (n >= 15) {
    size_t rest = n - 15;
    for (; rest >= 255; rest -= 255) out.push_back(255);
    out.push_back(uint8_t(rest));
  }
  out.insert(out.end(), literals.begin(), literals.end());
  return out;
}

// An LZ4 frame of linked 64 KiB blocks as the engine's stream for data of this size.
Bytes LZ4FrameToEngine(const Bytes& f, size_t size) {
  EXPECT_EQ(LE(f, 0, 4), 0x184D2204u);
  uint8_t flg = f.at(4);
  size_t at = 6 + ((flg & 0x08) ? 8 : 0) + ((flg & 0x01) ? 4 : 0) + 1;
  bool block_checksum = flg & 0x10;
  Bytes out;
  std::vector<Bytes> blocks;
  for (;;) {
    uint32_t n = LE(f, at, 4);
    at += 4;
    if (n == 0) break;
    bool stored = n & 0x80000000u;
    n &= 0x7FFFFFFFu;
    Bytes body(f.begin() + long(at), f.begin() + long(at + n));
    blocks.push_back(stored ? LiteralBlock(body) : body);
    at += n + (block_checksum ? 4 : 0);
  }
  if (size <= 65536) return blocks.size() == 1 ? blocks[0] : Bytes{};
  for (const Bytes& b : blocks) {
    PutVarUInt(out, uint32_t(b.size() - 1));
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// The engine's LZ4 stream wrapped in a frame of linked blocks of at most 64 KiB.
Bytes EngineToLZ4Frame(const Bytes& s, size_t size) {
  Bytes f;
  PutLE(f, 0x184D2204u, 4);
  uint8_t descriptor[2] = {0x40, 0x40};  // version 1, linked blocks, no checksums; 64 KiB blocks
  f.insert(f.end(), descriptor, descriptor + 2);
  f.push_back(uint8_t(XXH32(descriptor, 2, 0) >> 8));
  auto block = [&](const uint8_t* p, size_t n) {
    PutLE(f, uint32_t(n), 4);
    f.insert(f.end(), p, p + n);
  };
  if (size <= 65536) {
    block(s.data(), s.size());
  } else {
    for (size_t at = 0; at < s.size();) {
      size_t n = GetVarUInt(s, at) + 1;
      block(&s[at], n);
      at += n;
    }
  }
  PutLE(f, 0, 4);  // end mark
  return f;
}

TEST(CompressLZ4Tool, FramesMadeByTheToolDecodeWithTheEngine) {
  if (!HaveTool("lz4")) GTEST_SKIP() << "lz4 tool not installed";
  ov_test::TempFolder folder;
  for (size_t n : Sizes) {
    for (const char* level : {"-1", "-9"}) {
      Bytes data = ShortWordSoup(n, uint32_t(n) + 2);
      ov_test::WriteDisk(folder / "in", data);
      ASSERT_EQ(RunTool({"lz4", "-q", "-f", level, "-B4", "-BD", folder / "in", folder / "in.lz4"}), 0);
      Bytes stream = LZ4FrameToEngine(ov_test::ReadDisk(folder / "in.lz4"), n);
      EXPECT_TRUE(EngineDecode(stream, COMPRESS_LZ4, data)) << n << " " << level;
    }
  }
}

TEST(CompressLZ4Tool, EngineBlocksDecodeWithTheTool) {
  if (!HaveTool("lz4")) GTEST_SKIP() << "lz4 tool not installed";
  ov_test::TempFolder folder;
  for (size_t n : Sizes) {
    for (int level : {0, 9}) {
      Bytes data = ShortWordSoup(n, uint32_t(n) + 3);
      ov_test::WriteDisk(folder / "out.lz4", EngineToLZ4Frame(EngineRaw(data, COMPRESS_LZ4, level), n));
      ASSERT_EQ(RunTool({"lz4", "-d", "-q", "-f", folder / "out.lz4", folder / "out"}), 0) << n;
      EXPECT_EQ(ov_test::ReadDisk(folder / "out"), data) << n << " level " << level;
    }
  }
}

}  // namespace
