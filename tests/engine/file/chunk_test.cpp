// Chunk lists: the written bytes, the older record kinds, appending, and
// readers that stop anywhere inside a chunk.
#include <gtest/gtest.h>

#include "engine/file/chunk.h"
#include "engine/file/file.h"
#include "tests/engine/file/file_bytes.h"

namespace {

using ov_test::AllBytes;
using ov_test::Bytes;

TEST(ChunkWriter, WritesMagicRecordAndEndMarker) {
  OV::File f;
  f.openWriteMemBlocks(64);
  OV::ChunkWriter w;
  ASSERT_TRUE(w.write(f));
  OV::File* data = w.beginChunk("A", 1);
  ASSERT_EQ(data, &f);
  data->put("xyz", 3);
  w.end();
  EXPECT_EQ(AllBytes(f), (Bytes{'C', 'H', 'N', 'K', 3, 1, 'A', 1, 3, 0, 0, 0, 'x', 'y', 'z', 0}));
  EXPECT_EQ(w.beginChunk("B", 1), nullptr);  // the writer forgot the file
}

TEST(ChunkWriter, DestructorFinishesChunkWithoutEndMarker) {
  OV::File f;
  f.openWriteMemBlocks(64);
  {
    OV::ChunkWriter w(f);
    w.beginChunk("A", 2)->put("ab", 2);
  }
  EXPECT_EQ(AllBytes(f), (Bytes{'C', 'H', 'N', 'K', 3, 1, 'A', 2, 2, 0, 0, 0, 'a', 'b'}));

  f.pos(0);
  OV::ChunkReader r(f);
  ASSERT_NE(r.nextChunk(), nullptr);
  EXPECT_EQ(r.nextChunk(), nullptr);  // the end of the file ends the list
}

TEST(ChunkWriter, AppendWritesMagicOnlyAtStart) {
  OV::File f;
  f.openWriteMemBlocks(64);
  OV::ChunkWriter w;
  w.append(f);
  w.beginChunk("A", 1)->put("1", 1);
  w.endChunk();
  w.append(f);  // positioned after the list: no second magic
  w.beginChunk("B", 7)->put("22", 2);
  w.end();

  f.pos(0);
  OV::ChunkReader r(f);
  struct Seen { std::string name; uint32_t version; int64_t size; };
  std::vector<Seen> seen;
  while (OV::File* c = r.nextChunk()) seen.push_back({std::string(OV::Str8(r.name).text()), r.version, c->size()});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].name, "A");
  EXPECT_EQ(seen[1].name, "B");
  EXPECT_EQ(seen[1].version, 7u);
  EXPECT_EQ(seen[1].size, 2);
}

TEST(ChunkReader, PartlyReadChunkDoesNotDisturbTheNext) {
  OV::File f;
  f.openWriteMemBlocks(64);
  OV::ChunkWriter w(f);
  w.beginChunk("Heightmap", 3)->put("0123456789", 10);
  w.beginChunk("Water", 1)->put("w", 1);
  w.end();

  f.pos(0);
  OV::ChunkReader r(f);
  OV::File* c = r.nextChunk();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->pos(), 0);
  EXPECT_EQ(c->size(), 10);
  char two[2];
  c->get(two, 2);
  char past[20];
  EXPECT_EQ(c->getSome(past, 20), 8);  // the window ends at the chunk's data
  f.pos(3);                            // anywhere inside
  c = r.nextChunk();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(std::string(OV::Str8(r.name).text()), "Water");
  char w1 = 0;
  EXPECT_TRUE(c->get(&w1, 1));
  EXPECT_EQ(w1, 'w');
  EXPECT_EQ(r.nextChunk(), nullptr);
  EXPECT_EQ(r.name.length(), 0);
  EXPECT_EQ(r.version, 0u);
}

TEST(ChunkReader, OlderKindsReadWithSameNameAndVersion) {
  // Kind 1: 32-bit name layout and u32 version; kind 2: previous string layout.
  OV::File f;
  f.openWriteMemBlocks(64);
  f.put("CHNK", 4);
  f.putVarUInt(1).putStr32(OV::Str("Mesh"));
  f.put(uint32_t(5));
  f.put(uint32_t(1));
  f.put("m", 1);
  f.putVarUInt(3).putStr(OV::Str("Mesh")).putVarUInt(5);
  f.put(uint32_t(1));
  f.put("n", 1);
  f.putVarUInt(0);

  f.pos(0);
  OV::ChunkReader r(f);
  for (int i = 0; i < 2; i++) {
    OV::File* c = r.nextChunk();
    ASSERT_NE(c, nullptr) << i;
    EXPECT_EQ(std::string(OV::Str8(r.name).text()), "Mesh") << i;
    EXPECT_EQ(r.version, 5u) << i;
  }
  EXPECT_EQ(r.nextChunk(), nullptr);
}

TEST(ChunkReader, BadInputEndsTheList) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool magic;
    int chunks;
  };
  const Case cases[] = {
      {"wrong magic", {'C', 'H', 'N', 'X', 3, 1, 'A', 1, 0, 0, 0, 0}, false, 0},
      {"unknown kind", {'C', 'H', 'N', 'K', 9, 1, 'A'}, true, 0},
      {"truncated size field", {'C', 'H', 'N', 'K', 3, 1, 'A', 1, 3, 0}, true, 0},
      {"size past the end", {'C', 'H', 'N', 'K', 3, 1, 'A', 1, 0xFF, 0, 0, 0, 'x'}, true, 1},
  };
  for (const Case& c : cases) {
    OV::File f(c.bytes.data(), int(c.bytes.size()));
    OV::ChunkReader r;
    EXPECT_EQ(r.read(f), c.magic) << c.what;
    int n = 0;
    while (OV::File* chunk = r.nextChunk()) {
      n++;
      uint8_t buf[300];
      // A chunk that claims more than the file holds reads short, never past the block.
      EXPECT_FALSE(chunk->get(buf, 255)) << c.what;
      EXPECT_FALSE(chunk->ok) << c.what;
    }
    EXPECT_EQ(n, c.chunks) << c.what;
  }
}

// A chunk that claims far more than the file holds must not make the string
// readers size anything by the claim: the strings inside come out empty or
// cut to the bytes that are really there, without a fatal exit.
TEST(ChunkReader, StringsInsideAnOversizedChunkAreBoundByTheFile) {
  struct Case {
    const char* what;
    Bytes payload;  // the chunk's data as it lies in the file
    bool ok;        // the file's flag after the read
    int length;     // of the string read
  };
  const Case cases[] = {
      // Length 0x7FFFFFFF in the current layout.
      {"current layout, longest length", {0xBF, 0xFF, 0xFF, 0xFF, 0x0F, 'a', 'b'}, false, 0},
      {"previous layout, longest length", {0xFE, 0xFF, 0xFF, 0xFF, 0x0F, 'a', 'b'}, false, 0},
      // Wide 32-bit layout with the largest count: cut to the one unit held.
      {"32-bit layout, wide, largest count", {0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}, true, 1},
      {"32-bit layout, narrow, largest count", {0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b', 'c'}, true, 3},
  };
  for (int i = 0; i < int(std::size(cases)); i++) {
    const Case& c = cases[i];
    Bytes bytes = {'C', 'H', 'N', 'K', 3, 1, 'A', 1, 0xF0, 0xFF, 0xFF, 0xFF};
    bytes.insert(bytes.end(), c.payload.begin(), c.payload.end());
    OV::File f(bytes.data(), int(bytes.size()));
    OV::ChunkReader r;
    ASSERT_TRUE(r.read(f)) << c.what;
    OV::File* chunk = r.nextChunk();
    ASSERT_NE(chunk, nullptr) << c.what;
    OV::Str s;
    if (i == 0) chunk->getStr(s);
    else if (i == 1) chunk->getStrPrev(s);
    else chunk->getStr32(s);
    EXPECT_EQ(bool(chunk->ok), c.ok) << c.what;
    EXPECT_EQ(s.length(), c.length) << c.what;
  }
}

// The window of a chunk cut short by the end of the file holds what is there:
// a reader holding a count against the bytes left sees the real bytes.
TEST(ChunkReader, ACutChunksWindowEndsWithTheFile) {
  const Bytes bytes = {'C', 'H', 'N', 'K', 3, 1, 'A', 0, 0x00, 0x00, 0x00, 0x40, 1, 2, 3};  // claims 1 GiB
  OV::File f(bytes.data(), int(bytes.size()));
  OV::ChunkReader r;
  ASSERT_TRUE(r.read(f));
  OV::File* chunk = r.nextChunk();
  ASSERT_NE(chunk, nullptr);
  EXPECT_EQ(chunk->left(), 3);
  EXPECT_EQ(chunk->size(), 3);
  EXPECT_EQ(r.nextChunk(), nullptr);
}

// A chunk whose window claims more than its data holds, with a list nested in
// it that seeks past the end: every read stays inside the block.
TEST(ChunkReader, NestedListPastAnOversizedWindowReadsNothingOutside) {
  const Bytes bytes = {0x43, 0x48, 0x4e, 0x4b, 0x03, 0x00, 0x60, 0x20, 0x8e, 0x65, 0x94, 0x43, 0x48,
                       0x4e, 0x4b, 0x03, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x93};
  OV::File f(bytes.data(), int(bytes.size()));
  OV::ChunkReader outer;
  ASSERT_TRUE(outer.read(f));
  int chunks = 0;
  while (OV::File* chunk = outer.nextChunk()) {
    chunks++;
    OV::ChunkReader inner;
    if (!inner.read(*chunk)) continue;
    while (OV::File* nested = inner.nextChunk()) {
      uint8_t buf[64];
      int got = nested->getSome(buf, int(sizeof(buf)));
      EXPECT_GE(got, 0);
      EXPECT_LE(got, int(bytes.size()));
    }
  }
  EXPECT_LE(chunks, 2);
}

}  // namespace
