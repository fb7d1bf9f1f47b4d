// Vertex buffers in CPU memory and in Metal buffers: creation and its limits,
// the keep rule, lock nesting and the buffer replacement of write locks, the
// copy forms, and the file form with its refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/image/image_type.h"
#include "engine/render/vtx_buf.h"
#include "engine/render/vtx_format.h"
#include "tests/engine/render/buffer_fixture.h"

using namespace OV;
using namespace ov_test;

namespace {

// The tests create, lock, copy, save and load VtxBuf objects and read the bytes back through a
// read lock, which yields no bytes when the lock is refused. Most run once per storage kind, and
// gpu() selects the expectations that differ: CPU buffers keep their memory in data, while Metal
// buffers sit behind buffer and have data set only while locked. A Serial of 0 shows that an old
// Metal buffer has been retired. Taking a buffer's address before or after a lock matters, because
// some locks replace the buffer.
Bytes Contents(VtxBuf& vb) {
  const auto* p = static_cast<const uint8_t*>(vb.lock(LOCK_READ));
  if (!p) return {};
  Bytes out(p, p + vb.bytes());
  vb.unlock();
  return out;
}

// The step of 7 is odd, so the values repeat only after 256 bytes and a shifted or shortened copy
// shows up. Values wrap at 256: with first = 1, byte 37 is 260 - 256 = 4.
Bytes Pattern(size_t n, uint8_t first = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = uint8_t(first + i * 7);
  return b;
}

// Failure and deletion must clear the sizes, the flag and the lock state as well as the memory, so
// that nothing of the former buffer remains.
void ExpectEmpty(const VtxBuf& vb, const char* what) {
  EXPECT_FALSE(vb.hasMemory()) << what;
  EXPECT_EQ(vb.vtxSize, 0) << what;
  EXPECT_EQ(vb.vtxNum, 0) << what;
  EXPECT_FALSE(vb.dynamic) << what;
  EXPECT_EQ(vb.lockCount, 0) << what;
  EXPECT_EQ(vb.lockMode, 0) << what;
}

// LOCK_APPEND maps a Metal buffer in place, so filling does not swap the buffer as LOCK_WRITE
// would. A failed ASSERT leaves only this helper, not the calling test.
void Fill(VtxBuf& vb, uint8_t value) {
  void* p = vb.lock(LOCK_APPEND);
  ASSERT_NE(p, nullptr);
  memset(p, value, size_t(vb.bytes()));
  vb.unlock();
}

// Two fixtures over one base let the suites be instantiated with different storage kinds at the
// end.
class VtxBufTest : public BufferTest {};
class VtxBufGpuTest : public BufferTest {};

TEST_P(VtxBufTest, CreateRawSizesAndLimits) {
  Bytes source = Pattern(36);
  // A zero size or count succeeds without memory and keeps both numbers, while a negative one
  // fails. The byte total must stay below 2^31: 65536 * 32768 is exactly 2^31, one more than an
  // int32_t holds.
  struct Case {
    const char* what;
    int32_t size, num;
    const uint8_t* source;
    bool ok, memory;
  } cases[] = {
      {"12 x 3 from bytes", 12, 3, source.data(), true, true},
      {"12 x 3 zeros", 12, 3, nullptr, true, true},
      {"no vertices", 16, 0, nullptr, true, false},
      {"no size", 0, 5, nullptr, true, false},
      {"negative size", -1, 4, nullptr, false, false},
      {"negative count", 4, -1, nullptr, false, false},
      {"2^31 bytes", 65536, 32768, nullptr, false, false},
      {"overflowing product", INT32_MAX, INT32_MAX, nullptr, false, false},
  };
  for (const Case& c : cases) {
    VtxBuf vb;
    ASSERT_TRUE(vb.createRaw(8, 2, true));  // something to release first
    EXPECT_EQ(vb.createRaw(c.size, c.num, false, c.source), c.ok) << c.what;
    EXPECT_EQ(vb.hasMemory(), c.memory) << c.what;
    if (!c.ok) {
      ExpectEmpty(vb, c.what);
      continue;
    }
    EXPECT_EQ(vb.vtxSize, c.size) << c.what;
    EXPECT_EQ(vb.vtxNum, c.num) << c.what;
    // Without memory both buffer and data are null, so the storage checks below would not hold for
    // these rows.
    if (!c.memory) continue;
    EXPECT_EQ(vb.buffer != nullptr, gpu()) << c.what;
    EXPECT_EQ(vb.data == nullptr, gpu()) << c.what << ": a Metal buffer is mapped only while locked";
    EXPECT_EQ(Contents(vb), c.source ? source : Bytes(36)) << c.what;
  }
}

TEST_P(VtxBufTest, RecreatingUnchangedKeepsTheBufferAndItsContents) {
  Bytes other = Pattern(24, 100);
  // A buffer is kept only if size, count and flag are equal, no source is given and no lock is
  // held. The 6 x 4 row has the same 24 bytes as 12 x 2 and is still replaced, so an equal byte
  // total is not enough.
  struct Case {
    const char* what;
    int32_t size, num;
    bool dynamic, lockFirst;
    const uint8_t* source;
    bool kept;
  } cases[] = {
      {"same call", 12, 2, true, false, nullptr, true},
      {"same call with source", 12, 2, true, false, other.data(), false},
      {"other flag", 12, 2, false, false, nullptr, false},
      {"other count", 12, 1, true, false, nullptr, false},
      {"other size", 6, 4, true, false, nullptr, false},
      {"while locked", 12, 2, true, true, nullptr, false},
  };
  for (const Case& c : cases) {
    VtxBuf vb;
    ASSERT_TRUE(vb.createRaw(12, 2, true));
    Fill(vb, 0xAB);
    MetalBuffer* first = vb.buffer;
    uint64_t serial = gpu() ? Serial(first) : 0;
    // This lock is deliberately not released: re-creating the buffer has to drop it, as the
    // lockCount check below shows.
    if (c.lockFirst) {
      ASSERT_NE(vb.lock(LOCK_READ), nullptr);
    }

    ASSERT_TRUE(vb.createRaw(c.size, c.num, c.dynamic, c.source)) << c.what;
    EXPECT_EQ(vb.lockCount, 0) << c.what;
    // A kept buffer still holds the 0xAB filling, a new one holds the source bytes, or zeros if
    // there is no source.
    Bytes expect = c.kept ? Bytes(24, 0xAB) : c.source ? other : Bytes(size_t(c.size * c.num));
    EXPECT_EQ(Contents(vb), expect) << c.what;
    if (!gpu()) continue;
    EXPECT_EQ(vb.buffer == first && Serial(vb.buffer) == serial, c.kept) << c.what;
    // The old buffer is retired: its address names no live buffer, unless the
    // new one was allocated there (its serial differs, checked above).
    if (!c.kept && vb.buffer != first) {
      EXPECT_EQ(Serial(first), 0u) << c.what << ": the old buffer is retired";
    }
  }
}

TEST_P(VtxBufTest, CreateFromMeshFlagsIsZeroFilledEvenWhenKept) {
  // Three position floats and two texture floats give 12 + 8 = 20 bytes, so four vertices take 80.
  const int32_t size = VtxSize(VTX_POS | VTX_TEX0, 0);
  ASSERT_EQ(size, 20);
  VtxBuf vb;
  ASSERT_TRUE(vb.create(4, VTX_POS | VTX_TEX0, 0, false));
  EXPECT_EQ(vb.vtxSize, size);
  EXPECT_EQ(vb.vtxNum, 4);
  EXPECT_EQ(Contents(vb), Bytes(80));

  Fill(vb, 0x5C);
  MetalBuffer* filled = vb.buffer;
  ASSERT_TRUE(vb.create(4, VTX_POS | VTX_TEX0, 0, false));  // unchanged: the keep rule applies
  EXPECT_EQ(Contents(vb), Bytes(80)) << "a zero-filled re-create must not hand back the old vertices";
  if (gpu()) {
    EXPECT_NE(vb.buffer, filled) << "zeroed in a fresh buffer, not under the GPU";
    EXPECT_EQ(Serial(filled), 0u);
  }

  EXPECT_FALSE(vb.create(-1, VTX_POS, 0, false));
  ExpectEmpty(vb, "negative count");
  // INT32_MAX / 8 is 268435455 vertices, and at 12 bytes each that is 3221225460 bytes, well past
  // 2147483647.
  EXPECT_FALSE(vb.create(INT32_MAX / 8, VTX_POS, 0, false));  // 12-byte vertices: past 2^31
  ExpectEmpty(vb, "2^31 bytes or more");
  EXPECT_TRUE(vb.create(0, VTX_POS, 0, true));
  EXPECT_FALSE(vb.hasMemory());
  EXPECT_EQ(vb.vtxSize, 12);
}

TEST_P(VtxBufTest, NestedLocksFollowTheCompatibilityRule) {
  // An outer read lock admits only further reads, write and append admit each other, and
  // read-write admits all four modes. Reading under a write lock is refused.
  struct Case {
    int first, second;
    bool nested;
  } cases[] = {
      {LOCK_READ, LOCK_READ, true},          {LOCK_READ, LOCK_WRITE, false},
      {LOCK_READ, LOCK_READ_WRITE, false},   {LOCK_READ, LOCK_APPEND, false},
      {LOCK_WRITE, LOCK_APPEND, true},       {LOCK_APPEND, LOCK_WRITE, true},
      {LOCK_WRITE, LOCK_READ, false},        {LOCK_APPEND, LOCK_READ_WRITE, false},
      {LOCK_READ_WRITE, LOCK_READ, true},    {LOCK_READ_WRITE, LOCK_WRITE, true},
      {LOCK_READ_WRITE, LOCK_READ_WRITE, true}, {LOCK_READ_WRITE, LOCK_APPEND, true},
  };
  for (const Case& c : cases) {
    VtxBuf vb;
    ASSERT_TRUE(vb.createRaw(4, 4, true));
    void* outer = vb.lock(c.first);
    ASSERT_NE(outer, nullptr) << c.first;
    // Taken after the outer lock, since that lock may itself have replaced the buffer; from here
    // on it must stay the same.
    MetalBuffer* locked = vb.buffer;
    void* inner = vb.lock(c.second);
    EXPECT_EQ(inner != nullptr, c.nested) << c.first << " then " << c.second;
    if (inner) {
      EXPECT_EQ(inner, outer) << "a nested lock never replaces the buffer";
    }
    EXPECT_EQ(vb.buffer, locked);
    EXPECT_EQ(vb.lockCount, c.nested ? 2 : 1);
    // A nested lock that is granted makes its own mode the current one; a refused lock changes
    // neither mode nor count, so it needs no unlock.
    EXPECT_EQ(vb.lockMode, c.nested ? c.second : c.first);

    vb.unlock();
    if (c.nested) {
      EXPECT_EQ(vb.lockCount, 1);
      EXPECT_NE(vb.data, nullptr) << "still mapped for the outer lock";
      vb.unlock();
    }
    EXPECT_EQ(vb.lockCount, 0);
    EXPECT_EQ(vb.lockMode, LOCK_NONE);
    EXPECT_EQ(vb.data == nullptr, gpu()) << "a Metal buffer's contents are forgotten at the last unlock";
    vb.unlock();  // one too many changes nothing
    EXPECT_EQ(vb.lockCount, 0);
  }
}

TEST_P(VtxBufTest, LocksThatCannotBeHad) {
  VtxBuf empty;
  for (int mode : {LOCK_READ, LOCK_WRITE, LOCK_READ_WRITE, LOCK_APPEND}) EXPECT_EQ(empty.lock(mode), nullptr);
  EXPECT_EQ(empty.lockInPlace(), nullptr);
  EXPECT_EQ(empty.lockCount, 0);
  VtxBuf vb;
  ASSERT_TRUE(vb.createRaw(4, 4, false));
  EXPECT_EQ(vb.lock(LOCK_NONE), nullptr);
  EXPECT_EQ(vb.lock(5), nullptr);
  EXPECT_EQ(vb.lockCount, 0);
}

TEST_P(VtxBufTest, DeleteWhileLockedLeavesAnEmptyRecord) {
  VtxBuf vb;
  ASSERT_TRUE(vb.createRaw(16, 8, true));
  ASSERT_NE(vb.lock(LOCK_WRITE), nullptr);
  ASSERT_NE(vb.lock(LOCK_APPEND), nullptr);
  // The address is read after LOCK_WRITE, which puts a new buffer in place, so this is the buffer
  // that del has to retire.
  MetalBuffer* held = vb.buffer;
  vb.del();
  ExpectEmpty(vb, "deleted");
  EXPECT_EQ(vb.data, nullptr);
  if (gpu()) {
    EXPECT_EQ(Serial(held), 0u) << "retired";
  }
}

TEST_P(VtxBufTest, CopyFormsCopyContentsAndTheFlag) {
  Bytes bytes = Pattern(30);
  VtxBuf src;
  ASSERT_TRUE(src.createRaw(10, 3, true, bytes.data()));
  // With -1 the copy takes over the source's flag, which is true here; 0 and 1 set the flag
  // whatever the source has.
  struct Case {
    int dynamic;
    bool expect;
  } cases[] = {{-1, true}, {0, false}, {1, true}};
  for (const Case& c : cases) {
    VtxBuf copy;
    ASSERT_TRUE(copy.create(src, c.dynamic)) << c.dynamic;
    EXPECT_EQ(copy.vtxSize, 10);
    EXPECT_EQ(copy.vtxNum, 3);
    EXPECT_EQ(copy.dynamic, c.expect) << c.dynamic;
    EXPECT_EQ(Contents(copy), bytes);
    if (gpu()) {
      EXPECT_NE(copy.buffer, src.buffer);
    }
  }
  EXPECT_EQ(src.lockCount, 0) << "the source is unlocked again";
  EXPECT_TRUE(src.create(src));
  EXPECT_EQ(Contents(src), bytes) << "copying onto itself changes nothing";

  VtxBuf sized;
  // A source with a vertex size but no vertices is copied successfully, and the size goes along
  // although there is no memory.
  ASSERT_TRUE(sized.createRaw(16, 0, false));
  VtxBuf copy;
  ASSERT_TRUE(copy.create(sized));
  EXPECT_EQ(copy.vtxSize, 16);
  EXPECT_FALSE(copy.hasMemory());
}

TEST_P(VtxBufTest, CopyOfASourceLockedForWritingFailsAndReleases) {
  VtxBuf src, dest;
  ASSERT_TRUE(src.createRaw(4, 4, false));
  ASSERT_TRUE(dest.createRaw(8, 8, false));
  ASSERT_NE(src.lock(LOCK_WRITE), nullptr);
  // Copying needs to read the source, which its write lock forbids. The destination loses its
  // former 8 x 8 contents even though the copy fails.
  EXPECT_FALSE(dest.create(src));
  ExpectEmpty(dest, "destination");
  EXPECT_EQ(src.lockCount, 1) << "the source keeps its own lock";
  src.unlock();
}

// --- Write locks of a Metal buffer ---

TEST_P(VtxBufGpuTest, WriteLocksReplaceTheBufferAndOthersMapItInPlace) {
  // LOCK_WRITE gives a new buffer, seen here as zeros, and LOCK_READ_WRITE a new one with the old
  // bytes copied in. Read and append locks work on the existing buffer, so its address and
  // contents stay.
  struct Case {
    int mode;
    bool replaced, oldContents;
  } cases[] = {
      {LOCK_READ, false, true},
      {LOCK_WRITE, true, false},
      {LOCK_READ_WRITE, true, true},
      {LOCK_APPEND, false, true},
  };
  Bytes bytes = Pattern(64);
  for (const Case& c : cases) {
    VtxBuf vb;
    ASSERT_TRUE(vb.createRaw(16, 4, true, bytes.data()));
    MetalBuffer* old = vb.buffer;
    auto* p = static_cast<uint8_t*>(vb.lock(c.mode));
    ASSERT_NE(p, nullptr) << c.mode;
    EXPECT_EQ(vb.buffer != old, c.replaced) << c.mode;
    EXPECT_EQ(p, MetalBufferContents(vb.buffer)) << "the lock is a pointer into the buffer, not a copy";
    EXPECT_EQ(MetalBufferLength(vb.buffer), 64u);
    EXPECT_EQ(Bytes(p, p + 64), c.oldContents ? bytes : Bytes(64)) << c.mode;
    EXPECT_EQ(Serial(old) == 0, c.replaced) << c.mode << ": a replaced buffer goes to retirement";
    vb.unlock();
  }
}

TEST_P(VtxBufGpuTest, WithoutTheDeviceBuffersLiveInCpuMemory) {
  MetalShutdown();
  VtxBuf vb;
  ASSERT_TRUE(vb.createRaw(4, 2, false));
  EXPECT_EQ(vb.buffer, nullptr);
  EXPECT_NE(vb.data, nullptr);
  // The CPU memory is released before a device exists again. Creating the device below leaves the
  // tests that follow with Metal buffers.
  vb.del();
  OV::MetalCreateOptions o;
  o.width = 64;
  o.height = 48;
  o.validation = true;
  MetalCreate(o);
  EXPECT_FALSE(BuffersInCPUMemory());
}

// --- File form ---

TEST_P(VtxBufTest, SavesTheNineByteHeaderAndLoadsItBack) {
  Bytes bytes = Pattern(6);
  VtxBuf vb;
  ASSERT_TRUE(vb.createRaw(3, 2, true, bytes.data()));
  bool ok = false;
  Bytes file = Saved(vb, &ok);
  EXPECT_TRUE(ok);
  // The header is a version byte of 0, then the vertex size 3 and the count 2 as four bytes each,
  // lowest byte first. The dynamic flag is not stored, which is why the loaded buffer is static.
  Bytes expect = {0, 3, 0, 0, 0, 2, 0, 0, 0};
  expect.insert(expect.end(), bytes.begin(), bytes.end());
  EXPECT_EQ(file, expect);
  EXPECT_EQ(vb.lockCount, 0);

  VtxBuf loaded;
  ASSERT_TRUE(loaded.createRaw(7, 7, true));
  ASSERT_TRUE(Load(loaded, file));
  EXPECT_EQ(loaded.vtxSize, 3);
  EXPECT_EQ(loaded.vtxNum, 2);
  EXPECT_FALSE(loaded.dynamic) << "loaded buffers are static";
  EXPECT_EQ(loaded.buffer != nullptr, gpu());
  EXPECT_EQ(Contents(loaded), bytes);

  // A record inside a longer file is read to its own end.
  file.push_back(0xEE);
  // The file now has 9 + 6 + 1 = 16 bytes; loading reads 15 and leaves the added one.
  File f(file.data(), int(file.size()));
  ASSERT_TRUE(loaded.load(f));
  EXPECT_EQ(f.left(), 1);
}

TEST_P(VtxBufTest, EmptyBuffersSaveOnlyTheHeader) {
  VtxBuf empty, sized;
  // The outer parentheses keep the commas of the braced list from splitting the macro's arguments.
  EXPECT_EQ(Saved(empty), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(sized.createRaw(16, 0, false));
  Bytes file = Saved(sized);
  EXPECT_EQ(file, (Bytes{0, 16, 0, 0, 0, 0, 0, 0, 0}));
  VtxBuf loaded;
  ASSERT_TRUE(Load(loaded, file));
  EXPECT_EQ(loaded.vtxSize, 16);
  EXPECT_FALSE(loaded.hasMemory());
}

TEST_P(VtxBufTest, SaveFailsUnderAnIncompatibleLock) {
  VtxBuf vb;
  ASSERT_TRUE(vb.createRaw(4, 1, false));
  ASSERT_NE(vb.lock(LOCK_WRITE), nullptr);
  // Starting from true proves that the false below was reported by the save.
  bool ok = true;
  Saved(vb, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(vb.lockCount, 1);
  vb.unlock();
}

TEST_P(VtxBufTest, BrokenFilesFailAndLeaveTheBufferEmpty) {
  auto header = [](uint8_t version, int32_t size, int32_t num) {
    // The braces make a single byte holding the version; parentheses would make that many zero
    // bytes.
    Bytes b = {version};
    PutI32(b, size);
    PutI32(b, num);
    return b;
  };
  auto with = [](Bytes b, size_t data) {
    b.resize(b.size() + data, 0x11);
    return b;
  };
  // Each row breaks one rule. Version 1 has all 8 data bytes, so only the version is wrong. The 4
  // x 2 row needs 8 bytes and has 7. 1024 * 2^20 is 2^30, below the size limit, so it must be
  // refused because the file holds just 16 data bytes.
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"version 1", with(header(1, 4, 2), 8)},
      {"negative count", header(0, 4, -2)},
      {"negative size", header(0, -4, 2)},
      {"data beyond the end", with(header(0, 4, 2), 7)},
      {"a gigabyte claimed", with(header(0, 1024, 1 << 20), 16)},
      {"2^31 bytes claimed", with(header(0, 65536, 32768), 16)},
      {"short header", Bytes{0, 4, 0, 0, 0, 2, 0}},
      {"nothing", Bytes{}},
  };
  for (const Case& c : cases) {
    VtxBuf vb;
    ASSERT_TRUE(vb.createRaw(4, 4, true));
    EXPECT_FALSE(Load(vb, c.file)) << c.what;
    ExpectEmpty(vb, c.what);
  }
}

INSTANTIATE_TEST_SUITE_P(Storage, VtxBufTest, ::testing::Values(Storage::Cpu, Storage::Gpu), StorageName);
// These tests compare Metal buffer addresses and shut the device down, so they have no CPU
// variant.
INSTANTIATE_TEST_SUITE_P(Storage, VtxBufGpuTest, ::testing::Values(Storage::Gpu), StorageName);

}  // namespace
