// Raw element loads and the index save form, through real memory Files.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <vector>

#include "engine/file/file.h"
#include "engine/memory/indexes.h"
#include "engine/memory/memb.h"
#include "engine/memory/memc.h"
#include "engine/memory/meml.h"
#include "engine/memory/memx.h"

namespace OV {
namespace {

// var-uint 3, then three 32-bit values (or fewer bytes when cut short).
std::vector<uint8_t> ThreeInts(size_t keep_bytes) {
  std::vector<uint8_t> b = {3, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
  // Thirteen bytes are the count and three whole values. Ten bytes are the count, two values and
  // one byte of the third.
  b.resize(keep_bytes);
  return b;
}

template <typename C> void ExpectRawLoad(C& c) {
  std::vector<uint8_t> full = ThreeInts(13), cut = ThreeInts(10);
  File f(full.data(), int(full.size()));
  ASSERT_TRUE(c.readRaw(f));
  ASSERT_EQ(c.elms(), 3);
  File g(cut.data(), int(cut.size()));
  // The shortened data still announces three elements, so the load fails partway. The container
  // must then be empty, holding neither the earlier three elements nor the part that was read.
  EXPECT_FALSE(c.readRaw(g));
  EXPECT_EQ(c.elms(), 0);
}

TEST(RawIO, LoadsAndFailedLoadsLeaveEmpty) {
  Memc<int> memc;
  ExpectRawLoad(memc);
  // Blocks of 2 make the three loaded elements cross a block boundary.
  Memb<int> memb(2);
  ExpectRawLoad(memb);
  Memx<int> memx(2);
  ExpectRawLoad(memx);
  Meml<int> meml;
  ExpectRawLoad(meml);
  std::vector<uint8_t> full = ThreeInts(13);
  File f(full.data(), int(full.size()));
  // The last load into memb failed, so this also shows that the container can be filled again
  // afterwards.
  memb.readRaw(f);
  EXPECT_EQ(memb[2], 3);
}

TEST(RawIO, Raw32RoundTrip) {
  Memc<uint16_t> m;
  for (uint16_t v : {7, 8, 9}) m.add(v);
  File f;
  ASSERT_TRUE(f.openWriteMemBlocks(64));
  EXPECT_TRUE(m.writeRaw32(f));
  // Four bytes of count, then three elements of two bytes.
  EXPECT_EQ(f.size(), 4 + 6);
  // Writing left the position at the end, so reading has to start over from 0.
  ASSERT_TRUE(f.pos(0));
  Memc<uint16_t> back;
  ASSERT_TRUE(back.readRaw32(f));
  ASSERT_EQ(back.elms(), 3);
  EXPECT_EQ(back[2], 9);
}

TEST(IndexFile, RoundTripAtEveryWidth) {
  struct Case {
    int limit, width;
  };
  constexpr Case cases[] = {{256, 8}, {65536, 16}, {16777216, 24}, {0, 32}};
  for (const Case& c : cases) {
    std::vector<int> idx = {0, 1, 200, 255};
    // Each width adds the largest index allowed by its limit, such as 65535 for 65536, so that a
    // lost high byte would show.
    if (c.width >= 16) idx.push_back(65535);
    if (c.width >= 24) idx.push_back(16777215);
    if (c.width == 32) idx.push_back(0x7FFFFFFF);
    for (int i = 0; i < 40000; i++) idx.push_back(i % 250);  // several pieces of the narrowing
    File f;
    ASSERT_TRUE(f.openWriteMemBlocks(64));
    ASSERT_TRUE(SaveIndexes(f, idx.data(), int(idx.size()), c.limit));
    // One width byte comes first, then width / 8 bytes an index: at 24 bits, 40006 indexes make 1
    // + 120018 bytes.
    EXPECT_EQ(f.size(), 1 + int64_t(idx.size()) * c.width / 8) << c.limit;
    ASSERT_TRUE(f.pos(0));
    std::vector<int> back(idx.size(), -1);
    ASSERT_TRUE(LoadIndexes(f, back.data(), int(back.size())));
    EXPECT_EQ(back, idx) << c.limit;
  }
}

TEST(IndexFile, UnknownWidthReadsNothingMore) {
  const uint8_t data[] = {12, 1, 2, 3};
  File f(data, 4);
  int out[1] = {-1};
  EXPECT_FALSE(LoadIndexes(f, out, 1));
  // 12 is not a known width, so the load stops after that single byte and the position is 1.
  EXPECT_EQ(f.pos(), 1);
}

// Counts the bytes moved without touching them, so a 4 GiB run needs no memory.
struct ByteCountingFile {
  bool ok = true;
  int64_t moved = 0;
  bool get(void*, int n) {
    if (n < 0) return ok = false;
    if (n == 1) return true;  // the width byte
    moved += n;
    return true;
  }
  void put(const void*, int n) {
    // put returns nothing, so a negative size is remembered in ok instead.
    if (n < 0) ok = false;
    // A single byte is taken to be the width byte and left out, so moved counts index data only.
    if (n != 1) moved += n;
  }
};

TEST(IndexFile, RunsPastAnIntOfBytesMoveWhole) {
  const int count = 1 << 30;  // 4 GiB at 32 bits an index
  const size_t bytes = size_t(count) * 4;
  void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  ByteCountingFile out;
  EXPECT_TRUE(SaveIndexes(out, static_cast<int*>(map), count, 0));
  EXPECT_EQ(out.moved, int64_t(bytes));
  // A width byte of 32, then the indexes.
  struct WidthFirst : ByteCountingFile {
    bool get(void* p, int n) {
      if (n == 1) *static_cast<uint8_t*>(p) = 32;
      return ByteCountingFile::get(p, n);
    }
  } in;
  EXPECT_TRUE(LoadIndexes(in, static_cast<int*>(map), count));
  EXPECT_EQ(in.moved, int64_t(bytes));
  munmap(map, bytes);
}

}  // namespace
}  // namespace OV
