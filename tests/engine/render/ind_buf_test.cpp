// Index buffers in CPU memory and in Metal buffers: creation and its limits,
// the copy form, the file form with its refusals, and the shared quad indices.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/image/image_type.h"
#include "engine/render/ind_buf.h"
#include "engine/render/ind_buf_quads.h"
#include "tests/engine/render/buffer_fixture.h"

using namespace OV;
using namespace ov_test;

namespace {

// Reads the buffer through its own lock: bytes() bytes are copied out before unlock(), because p
// may be used only while the lock is held. A null lock gives an empty result, so a caller that
// expects data also sees a failed lock as a mismatch.
Bytes Contents(IndBuf& ib) {
  const auto* p = static_cast<const uint8_t*>(ib.lock(LOCK_READ));
  if (!p) return {};
  Bytes out(p, p + ib.bytes());
  ib.unlock();
  return out;
}

// Checks the state that refused creations, zero counts, failed loads and del() must all leave
// behind. The count, the flags and the lock count have to be reset along with the memory, or a
// later user would trust stale sizes.
void ExpectEmpty(const IndBuf& ib, const char* what) {
  EXPECT_FALSE(ib.hasMemory()) << what;
  EXPECT_EQ(ib.indNum, 0) << what;
  EXPECT_FALSE(ib.bit16) << what;
  EXPECT_FALSE(ib.dynamic) << what;
  EXPECT_EQ(ib.lockCount, 0) << what;
}

class IndBufTest : public BufferTest {};

TEST_P(IndBufTest, CreateSizesAndLimits) {
  const uint16_t short_indices[] = {0, 1, 2, 2, 1, 3};
  const uint32_t long_indices[] = {0, 70000, 2};
  struct Case {
    const char* what;
    int32_t num;
    bool bit16;
    const void* source;
    bool ok;
    // The size expected in memory: 6 indices of 2 bytes give 12, 3 of 4 bytes also give 12. Zero
    // means the buffer must end up empty, whether create() succeeds ("none") or refuses. Both
    // limit rows come to 2^31 bytes, one more than an int32_t can hold.
    int64_t bytes;
  } cases[] = {
      {"16-bit from indices", 6, true, short_indices, true, 12},
      {"32-bit from indices", 3, false, long_indices, true, 12},
      {"32-bit zeros", 5, false, nullptr, true, 20},
      {"none", 0, true, nullptr, true, 0},
      {"negative", -1, true, nullptr, false, 0},
      {"2^31 bytes of 16-bit", 1 << 30, true, nullptr, false, 0},
      {"2^31 bytes of 32-bit", 1 << 29, false, nullptr, false, 0},
  };
  for (const Case& c : cases) {
    IndBuf ib;
    ASSERT_TRUE(ib.create(4, false, true));  // something to release first
    EXPECT_EQ(ib.create(c.num, c.bit16, false, c.source), c.ok) << c.what;
    if (!c.bytes) {
      ExpectEmpty(ib, c.what);
      continue;
    }
    EXPECT_EQ(ib.indNum, c.num) << c.what;
    EXPECT_EQ(ib.bit16, c.bit16) << c.what;
    EXPECT_EQ(ib.indexType(), c.bit16 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
    // The Metal buffer exists exactly when the test runs with GPU storage; with CPU storage the
    // pointer has to stay null.
    EXPECT_EQ(ib.buffer != nullptr, gpu()) << c.what;
    if (gpu()) {
      EXPECT_EQ(MetalBufferLength(ib.buffer), uint64_t(c.bytes));
    }
    // Starts as zeros, so the row without a source checks that create() clears the memory instead
    // of leaving it undefined.
    Bytes expect(size_t(c.bytes), 0);
    if (c.source) memcpy(expect.data(), c.source, expect.size());
    EXPECT_EQ(Contents(ib), expect) << c.what;
  }
}

TEST_P(IndBufTest, CopyKeepsWidthAndIndices) {
  const uint32_t indices[] = {7, 8, 9, 100000};
  IndBuf src;
  ASSERT_TRUE(src.create(4, false, true, indices));
  IndBuf copy;
  ASSERT_TRUE(copy.create(src));
  EXPECT_FALSE(copy.bit16);
  EXPECT_TRUE(copy.dynamic);
  EXPECT_EQ(Contents(copy), Contents(src));
  // The explicit 0 turns dynamic off, while the call above without it took the flag from src. The
  // copy already owns memory here, so this also covers replacing it.
  ASSERT_TRUE(copy.create(src, 0));
  EXPECT_FALSE(copy.dynamic);
  if (gpu()) {
    EXPECT_NE(copy.buffer, src.buffer);
  }

  // The lock stays open across the next create(). At that point copy still holds the indices of
  // the last success, so the empty check shows that a refused copy drops the old contents too.
  ASSERT_NE(src.lock(LOCK_APPEND), nullptr);
  EXPECT_FALSE(copy.create(src)) << "a source locked for writing cannot be read";
  ExpectEmpty(copy, "destination");
  src.unlock();
}

TEST_P(IndBufTest, SavesTheSixByteHeaderAndLoadsItBack) {
  const uint16_t short_indices[] = {3, 2, 1};
  const uint32_t long_indices[] = {0x01020304, 5};
  struct Case {
    bool bit16;
    int32_t num;
    const void* source;
    // One version byte, one width byte, then the count as four bytes, lowest first: 3 indices of
    // 16 bits give 0, 1, 3, 0, 0, 0.
    Bytes header;
  } cases[] = {
      {true, 3, short_indices, {0, 1, 3, 0, 0, 0}},
      {false, 2, long_indices, {0, 0, 2, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    IndBuf ib;
    ASSERT_TRUE(ib.create(c.num, c.bit16, true, c.source));
    Bytes indices = Contents(ib);
    bool ok = false;
    Bytes file = Saved(ib, &ok);
    EXPECT_TRUE(ok);
    Bytes expect = c.header;
    expect.insert(expect.end(), indices.begin(), indices.end());
    EXPECT_EQ(file, expect) << c.bit16;

    IndBuf loaded;
    ASSERT_TRUE(Load(loaded, file));
    EXPECT_EQ(loaded.bit16, c.bit16);
    EXPECT_EQ(loaded.indNum, c.num);
    // The source was created dynamic, but the header has no place for that flag, so a loaded
    // buffer comes back as not dynamic.
    EXPECT_FALSE(loaded.dynamic);
    EXPECT_EQ(Contents(loaded), indices);
  }

  IndBuf empty;
  EXPECT_EQ(Saved(empty), (Bytes{0, 0, 0, 0, 0, 0}));
  IndBuf loaded;
  // Filled beforehand, so that a successful load of zero indices has to release what was there.
  ASSERT_TRUE(loaded.create(3, true, false));
  ASSERT_TRUE(Load(loaded, Bytes{0, 1, 0, 0, 0, 0})) << "indNum 0 is an empty buffer";
  ExpectEmpty(loaded, "indNum 0");
}

TEST_P(IndBufTest, AnyNonZeroWidthByteReadsAs16Bit) {
  IndBuf ib;
  // Width byte 7 and count 2 are followed by four bytes, which hold the two 16-bit indices 1 and
  // 2.
  ASSERT_TRUE(Load(ib, Bytes{0, 7, 2, 0, 0, 0, 1, 0, 2, 0}));
  EXPECT_TRUE(ib.bit16);
  EXPECT_EQ(Contents(ib), (Bytes{1, 0, 2, 0}));
}

TEST_P(IndBufTest, BrokenFilesFailAndLeaveTheBufferEmpty) {
  // The claimed count and the number of data bytes are set independently. For example, file(0, 0,
  // 3, 6) claims 3 indices of 4 bytes, 12 in all, with only 6 behind the header.
  auto file = [](uint8_t version, uint8_t bit16, int32_t num, size_t data) {
    Bytes b = {version, bit16};
    PutI32(b, num);
    b.resize(b.size() + data, 0x22);
    return b;
  };
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"version 1", file(1, 1, 2, 4)},
      {"negative count", file(0, 1, -1, 4)},
      {"32-bit indices short of the count", file(0, 0, 3, 6)},  // enough for 16-bit ones
      {"a gigabyte claimed", file(0, 0, 1 << 28, 8)},
      {"2^31 bytes claimed", file(0, 0, 1 << 29, 8)},
      {"short header", Bytes{0, 1, 2, 0}},
  };
  for (const Case& c : cases) {
    IndBuf ib;
    ASSERT_TRUE(ib.create(4, true, true));
    EXPECT_FALSE(Load(ib, c.file)) << c.what;
    ExpectEmpty(ib, c.what);
  }
}

TEST_P(IndBufTest, QuadIndicesDrawEachQuadAsTwoTriangles) {
  ASSERT_TRUE(CreateIndBufQuads());
  // 98304 is 16384 quads times 6 indices. Those quads use 4 * 16384 = 65536 vertices, the most
  // that 16-bit indices can address.
  EXPECT_EQ(IndBufQuads.indNum, 98304);
  EXPECT_TRUE(IndBufQuads.bit16);
  EXPECT_FALSE(IndBufQuads.dynamic);
  EXPECT_EQ(IndBufQuads.lockCount, 0);
  EXPECT_EQ(IndBufQuads.buffer != nullptr, gpu());
  const auto* index = static_cast<const uint16_t*>(IndBufQuads.lock(LOCK_READ));
  ASSERT_NE(index, nullptr);
  // Quad 8191 ends at vertex 32767 and quad 16383 at 65535, so these two reach the top of the
  // signed and the unsigned 16-bit range.
  for (uint32_t k : {0u, 1u, 2u, 8191u, 16383u}) {
    uint16_t v = uint16_t(4 * k);
    // Corners 0, 1, 3 and then 3, 1, 2: the two triangles share the edge between corners 1 and 3
    // and keep the same winding.
    const uint16_t expect[6] = {v, uint16_t(v + 1), uint16_t(v + 3), uint16_t(v + 3), uint16_t(v + 1),
                                uint16_t(v + 2)};
    for (int i = 0; i < 6; i++) EXPECT_EQ(index[6 * k + i], expect[i]) << "quad " << k << " index " << i;
  }
  IndBufQuads.unlock();
  // Kept only as a value to look up with Serial() after the second creation has replaced the
  // buffer.
  MetalBuffer* first = IndBufQuads.buffer;
  ASSERT_TRUE(CreateIndBufQuads()) << "created again over the old one";
  if (gpu()) {
    EXPECT_EQ(Serial(first), 0u);
  }
  IndBufQuads.del();
  ExpectEmpty(IndBufQuads, "released");
}

INSTANTIATE_TEST_SUITE_P(Storage, IndBufTest, ::testing::Values(Storage::Cpu, Storage::Gpu), StorageName);

}  // namespace
