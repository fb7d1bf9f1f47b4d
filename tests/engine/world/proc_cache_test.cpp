// The procedural-area cache on real files in a temporary folder: the folder
// and file names, the header, the layer rule, refused headers, no water in the
// file, read-only and disabled caches, failed writes, and files cut at every
// offset.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/file/chunk.h"
#include "engine/file/file.h"
#include "engine/image/image.h"
#include "engine/image/image_type.h"
#include "engine/mesh/mesh_base.h"
#include "engine/world/area_data.h"
#include "engine/world/path_mesh.h"
#include "engine/world/proc_cache.h"
#include "tests/engine/world/pcac_bad_tail.h"
#include "tests/support/nav_scene.h"

namespace {

using namespace OV;
using Data = Game::Area::Data;
using Game::ProcCache;
using Bytes = std::vector<uint8_t>;

std::string Utf8(const Str& s) { return std::string(Str8(s).text()); }

// A file that cannot be opened gives an empty vector rather than an error.
Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A stream does not make missing folders, so the area's folder comes first. Truncating matters for
// the cut files: a shorter write must not keep the tail of the longer file before it.
void WriteFileBytes(const std::string& path, const Bytes& b) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// An area as generation leaves it: heights, objects, a navigation cell and
// a lake (which the cache must leave out).
void FillArea(Data& d) {
  d.tile_relative = true;
  // A failed ASSERT in this helper returns from the helper only; the calling test goes on with a
  // half-filled area.
  ASSERT_TRUE(d.height.createSoft(9, 9, 1, IMAGE_F32));
  // Quarter steps are exact in a float, so a test can compare without tolerance: the last of the 9
  // x 9 samples is 80 * 0.25 = 20.
  for (int i = 0; i < 81; i++) reinterpret_cast<float*>(d.height.data)[i] = float(i) * 0.25f;
  ASSERT_TRUE(d.material_index.createSoft(9, 9, 1, IMAGE_I8));
  for (uint32_t i = 0; i < 3; i++) {
    Data::AreaObj& o = d.objects.New();
    // The index goes into the second word of the id, which is how a test tells the objects apart
    // after reading them back.
    o.id = UID(7, i, 0, 1);
    o.obj.matrix.pos = Vec(float(i), 1, 2);
  }
  MeshBase ground;
  nav_scene::Scene().ground(0, 0, 32, 4).build(ground);
  PathSettings s;
  s.cell_size = 2;
  NewPathMesh(d.nav_cell);
  ASSERT_TRUE(d.nav_cell->create(ground, VecI2(0, 0), s));
  MeshBase lake;
  nav_scene::Scene().ground(0, 0, 8, 2, 1.5f).build(lake, true);
  d.water.New().create(lake, 3, WaterMtrlPtr(), 1.5f);
}

// The area goes in without its navigation cell but with its three objects, which the test that
// reads the file back counts.
Bytes BadTailFile(const ProcCache& cache, int32_t layers) {
  Data d;
  FillArea(d);
  DeletePathMesh(d.nav_cell);
  return pcac::WithBadTail(cache, layers, d);
}

// Every test gets a folder and an enabled cache of its own. The key bytes run from 0xA0 to 0xAF,
// none of them zero, so a test that writes a zero into the key has surely changed it.
class ProcCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's final name over the X characters, so this has to be a writable
    // array and not a pointer to a literal.
    char tmpl[] = "/tmp/ov_pcac_XXXXXX";
    root_ = mkdtemp(tmpl);
    cache_.enabled = true;
    cache_.folder = Str((root_ + "/cache/").c_str());
    for (int i = 0; i < 16; i++) cache_.key[i] = uint8_t(0xA0 + i);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::string path(VecI2 xy) { return Utf8(Game::cacheFileName(cache_, xy)); }

  // A written file's bytes.
  Bytes written(VecI2 xy, int32_t layers) {
    Data d;
    FillArea(d);
    // EXPECT and not ASSERT, as an ASSERT can only be used in a function that returns void.
    EXPECT_TRUE(Game::writeCache(cache_, xy, layers, d));
    return ReadFileBytes(path(xy));
  }

  std::string root_;
  ProcCache cache_;
};

TEST_F(ProcCacheTest, AreasGoInFoldersOf32By32NamedByTheirShiftedCoordinates) {
  struct Case {
    VecI2 xy;
    const char* name;
  };
  // The folder is each coordinate divided by 32 and rounded down, not towards zero: 70 gives 2, -1
  // gives -1 and -33 gives -2. Rounding towards zero would put -1 in folder 0.
  const Case cases[] = {
      {VecI2(-1, 70), "-1, 2/-1, 70"}, {VecI2(0, 0), "0, 0/0, 0"},      {VecI2(31, 32), "0, 1/31, 32"},
      {VecI2(-32, -33), "-1, -2/-32, -33"}, {VecI2(-33, 64), "-2, 2/-33, 64"},
  };
  for (const Case& c : cases) EXPECT_EQ(path(c.xy), root_ + "/cache/" + c.name) << c.name;
}

TEST_F(ProcCacheTest, AWrittenFileHoldsTheHeaderAndTheAreaWithoutItsWater) {
  Data d;
  FillArea(d);
  ASSERT_TRUE(Game::writeCache(cache_, VecI2(-1, 70), 7, d));
  EXPECT_EQ(d.water.elms(), 1) << "the water is put back";
  EXPECT_FALSE(std::filesystem::exists(path(VecI2(-1, 70)) + "@new"));
  Bytes b = ReadFileBytes(path(VecI2(-1, 70)));
  // The header takes 28 bytes: 4 of magic, 4 of version, 16 of key and 4 of layers, the numbers
  // with their low byte first. The chunks of the area follow directly.
  ASSERT_GT(b.size(), 28u);
  EXPECT_EQ(std::memcmp(b.data(), "PCAC", 4), 0);
  const uint8_t version[4] = {10, 0, 0, 0}, layers[4] = {7, 0, 0, 0};
  EXPECT_EQ(std::memcmp(b.data() + 4, version, 4), 0);
  EXPECT_EQ(std::memcmp(b.data() + 8, cache_.key, 16), 0);
  EXPECT_EQ(std::memcmp(b.data() + 24, layers, 4), 0);
  EXPECT_EQ(std::memcmp(b.data() + 28, "CHNK", 4), 0);
  std::string text(b.begin(), b.end());
  // Chunk names can be searched for as plain text in the raw bytes. Finding PathMesh on the next
  // line shows that the search works, so the absence of Water means something.
  EXPECT_EQ(text.find("Water"), std::string::npos);
  EXPECT_NE(text.find("PathMesh"), std::string::npos);
  EXPECT_EQ(cache_.files_written, 1);
  EXPECT_EQ(cache_.bytes_written, int64_t(b.size()));

  Data back;
  bool body_read = false;
  ASSERT_TRUE(Game::readCache(cache_, VecI2(-1, 70), 7, back, &body_read));
  EXPECT_TRUE(body_read);
  EXPECT_TRUE(back.tile_relative);
  EXPECT_EQ(back.water.elms(), 0);
  ASSERT_EQ(back.objects.elms(), 3);
  EXPECT_EQ(back.objects[2].id.w[1], 2u);
  ASSERT_EQ(back.height.w(), 9);
  EXPECT_EQ(reinterpret_cast<float*>(back.height.data)[80], 20.0f);
  ASSERT_NE(back.nav_cell, nullptr);
  EXPECT_GT(back.nav_cell->tile.elms(), 0);
}

TEST_F(ProcCacheTest, AFileServesARequestWhenItHoldsEveryAskedLayerButWater) {
  struct Case {
    int32_t stored, requested;
    bool used;
  };
  // Bit 8 is water and is taken out of the request before the comparison; what is left must all be
  // stored. 7 serves 15, since 15 without 8 is 7, and 3 serves 11 in the same way, but 3 does not
  // serve 7 because bit 4 is lacking.
  const Case cases[] = {
      {7, 15, true}, {7, 6, true}, {3, 7, false}, {3, 11, true},
      {0, 8, true},  {6, 1, false}, {15, 15, true}, {8, 2, false},
  };
  for (const Case& c : cases) {
    written(VecI2(2, 3), c.stored);
    Data d;
    EXPECT_EQ(Game::readCache(cache_, VecI2(2, 3), c.requested, d), c.used) << c.stored << " for " << c.requested;
  }
}

TEST_F(ProcCacheTest, AnotherMagicVersionOrKeyOrAShortHeaderIsRefusedUnread) {
  Bytes good = written(VecI2(4, 4), 7);
  struct Case {
    const char* what;
    int at;
    uint8_t value;
    size_t keep;  // bytes kept, 0 = all
  };
  // Each case spoils one thing in a good file. The key case changes the last key byte, at offset
  // 23, and the short header writes back the P that is already there, so only its length, 27 of 28
  // bytes, is wrong.
  const Case cases[] = {
      {"magic", 0, 'X', 0},  {"version 9", 4, 9, 0}, {"version 11", 4, 11, 0},
      {"key", 8 + 15, 0, 0}, {"short header", 0, 'P', 27},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    b[size_t(c.at)] = c.value;
    if (c.keep) b.resize(c.keep);
    WriteFileBytes(path(VecI2(4, 4)), b);
    Data d;
    // Starts as true, so the check below also shows that a refusal sets it to false.
    bool body_read = true;
    EXPECT_FALSE(Game::readCache(cache_, VecI2(4, 4), 7, d, &body_read)) << c.what;
    EXPECT_FALSE(body_read) << c.what;
    EXPECT_TRUE(d.empty()) << c.what;
  }
  Data d;
  EXPECT_FALSE(Game::readCache(cache_, VecI2(5, 5), 7, d)) << "no file";
}

TEST_F(ProcCacheTest, ANewWriteReplacesAFileOfAnOlderVersion) {
  Bytes old = written(VecI2(1, 1), 7);
  // Offset 4 is the low byte of the version, so the file now claims version 9 instead of 10.
  old[4] = 9;
  WriteFileBytes(path(VecI2(1, 1)), old);
  Data d;
  ASSERT_FALSE(Game::readCache(cache_, VecI2(1, 1), 7, d));
  Bytes now = written(VecI2(1, 1), 7);
  EXPECT_EQ(now[4], 10);
  Data back;
  EXPECT_TRUE(Game::readCache(cache_, VecI2(1, 1), 7, back));
}

TEST_F(ProcCacheTest, ReadOnlyOrDisabledCachesWriteNothingAndADisabledOneReadsNothing) {
  written(VecI2(0, 0), 7);
  ASSERT_EQ(cache_.files_written, 1);
  // One flag covers both caches: true makes an enabled, read-only one, false a disabled one. It is
  // also the result expected from the read at the end.
  for (bool read_only : {true, false}) {
    ProcCache c;
    c.folder = cache_.folder;
    std::memcpy(c.key, cache_.key, 16);
    c.enabled = read_only;
    c.read_only = read_only;
    Data d;
    FillArea(d);
    EXPECT_FALSE(Game::writeCache(c, VecI2(9, 9), 7, d)) << read_only;
    EXPECT_FALSE(std::filesystem::exists(Utf8(Game::cacheFileName(c, VecI2(9, 9))))) << read_only;
    EXPECT_EQ(c.files_written, 0);
    EXPECT_EQ(c.bytes_written, 0);
    Data back;
    EXPECT_EQ(Game::readCache(c, VecI2(0, 0), 7, back), read_only) << "a read-only cache still reads";
  }
}

TEST_F(ProcCacheTest, AFailedWriteLeavesNoFileAndTheCountersUnchanged) {
  // The area's folder is taken by a plain file, so it cannot be made.
  WriteFileBytes(root_ + "/cache/0, 0", Bytes{1});
  Data d;
  FillArea(d);
  // Area (3, 3) belongs in folder "0, 0", whose name the plain file now holds. The water must be
  // back in the area after a failure too.
  EXPECT_FALSE(Game::writeCache(cache_, VecI2(3, 3), 7, d));
  EXPECT_EQ(cache_.files_written, 0);
  EXPECT_EQ(cache_.bytes_written, 0);
  EXPECT_EQ(d.water.elms(), 1);
}

TEST_F(ProcCacheTest, AFileCutAtAnyOffsetIsRefusedBeforeItsBodyIsRead) {
  Bytes full = written(VecI2(6, 6), 7);
  // Covers every length from 0 to one byte short of the whole. The ASSERTs end the test at the
  // first bad offset, which the message names.
  for (size_t cut = 0; cut < full.size(); cut++) {
    WriteFileBytes(path(VecI2(6, 6)), Bytes(full.begin(), full.begin() + long(cut)));
    Data d;
    bool body_read = true;
    ASSERT_FALSE(Game::readCache(cache_, VecI2(6, 6), 7, d, &body_read)) << cut;
    ASSERT_FALSE(body_read) << cut;
    ASSERT_TRUE(d.empty()) << cut;
  }
  // The uncut bytes are accepted, so the refusals above came from the cuts alone.
  WriteFileBytes(path(VecI2(6, 6)), full);
  Data d;
  EXPECT_TRUE(Game::readCache(cache_, VecI2(6, 6), 7, d));
}

TEST_F(ProcCacheTest, ABodyThatGoesBadWhileReadFailsAfterFillingPartOfTheArea) {
  WriteFileBytes(path(VecI2(6, 6)), BadTailFile(cache_, 7));
  Data d;
  bool body_read = false;
  // This file passes the checks made before the body, so the failure comes late and the data is
  // already partly filled. A caller that gets false with body_read set must not go on with the
  // same object.
  EXPECT_FALSE(Game::readCache(cache_, VecI2(6, 6), 7, d, &body_read));
  EXPECT_TRUE(body_read);
  EXPECT_EQ(d.objects.elms(), 3) << "what came before the bad chunk is in the data";
}

TEST_F(ProcCacheTest, ResetDisablesAndForgetsTheFolderAndCountersButKeepsTheKey) {
  written(VecI2(0, 0), 7);
  cache_.read_only = true;
  Game::resetCache(cache_);
  EXPECT_FALSE(cache_.enabled);
  EXPECT_TRUE(cache_.read_only);
  EXPECT_EQ(cache_.files_written, 0);
  EXPECT_EQ(cache_.bytes_written, 0);
  EXPECT_FALSE(cache_.folder.is());
  // The last key byte is 0xA0 + 15 = 0xAF, as SetUp left it.
  EXPECT_EQ(cache_.key[15], 0xAF);
}

}  // namespace
