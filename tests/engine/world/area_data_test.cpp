// The area file: the chunk list as written, every chunk read back, the cases
// of the material order, upper and lower case names, object records of both
// versions, the embedded-source limit, unknown chunks, counts held against
// the bytes left, the static-object lists that loading builds, and a body
// refused at load that activation would have made an actor of.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/file/chunk.h"
#include "engine/file/file.h"
#include "engine/image/image.h"
#include "engine/image/image_type.h"
#include "engine/mesh/mesh_base.h"
#include "engine/physics/actor.h"
#include "engine/physics/physics.h"
#include "engine/render/material.h"
#include "engine/world/area_data.h"
#include "engine/world/area_path.h"
#include "engine/world/path_mesh.h"
#include "tests/support/nav_scene.h"
#include "tools/gamedata/mtrl_writer.h"

namespace {

using namespace OV;
using Data = Game::Area::Data;
using Game::AreaFileName;
using Game::LoadAreaFile;
using Game::SaveAreaFile;
using Bytes = std::vector<uint8_t>;

Bytes Take(File& f) {
  Bytes b(size_t(f.size()));
  f.pos(0);
  if (!b.empty()) f.get(b.data(), int(b.size()));
  return b;
}

Bytes Save(Data& d) {
  File f;
  f.openWriteMemBlocks(4096);
  EXPECT_TRUE(d.save(f));
  return Take(f);
}

bool Load(Data& d, const Bytes& b) {
  File f(b.data(), int(b.size()));
  return d.load(f);
}

// A chunk list of hand-made chunks, then the end marker.
struct Chunks {
  File f;
  ChunkWriter w;
  Chunks() {
    f.openWriteMemBlocks(4096);
    w.write(f);
  }
  File& add(const char16_t* name, uint32_t version) { return *w.beginChunk(name, version); }
  Bytes done() {
    w.end();
    return Take(f);
  }
};

// A data folder (the working directory) with three materials.
class AreaDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ov_area_XXXXXX";
    root_ = mkdtemp(tmpl);
    saved_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
    for (const char* n : {"A.mtrl", "B.mtrl", "C.mtrl"}) ASSERT_TRUE(WriteMaterialFile(Str(n), MaterialFileData()));
  }
  void TearDown() override {
    MaterialCache().del();
    std::filesystem::current_path(saved_cwd_);
    std::filesystem::remove_all(root_);
  }
  std::string root_;
  std::filesystem::path saved_cwd_;
};

TEST_F(AreaDataTest, OnlyTileRelativeSavesOneEmptyChunkAndTheEnd) {
  Data d;
  d.tile_relative = true;
  Chunks c;
  c.add(u"TileRel", 0);
  EXPECT_EQ(Save(d), c.done());
  Data empty;
  Chunks none;
  EXPECT_EQ(Save(empty), none.done());
  EXPECT_TRUE(empty.empty());
}

TEST_F(AreaDataTest, MaterialsAreWrittenLastFirstAndReadBackInOrder) {
  Data d;
  d.materials.setNum(3);
  d.materials[0].get(Str("A.mtrl"));
  d.materials[1].get(Str("B.mtrl"));
  d.materials[2].get(Str("C.mtrl"));
  ASSERT_TRUE(d.materials[2]);
  Bytes saved = Save(d);
  // The names follow the two (empty) images in the order C, B, A.
  std::string text(saved.begin(), saved.end());
  size_t a = text.find("A.mtrl"), b = text.find("B.mtrl"), c = text.find("C.mtrl");
  ASSERT_NE(a, std::string::npos);
  EXPECT_LT(c, b);
  EXPECT_LT(b, a);
  Data back;
  ASSERT_TRUE(Load(back, saved));
  ASSERT_EQ(back.materials.elms(), 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(back.materials[i](), d.materials[i]()) << i;
}

// Every chunk the save writes, each holding something.
void FillEveryChunk(Data& d) {
  d.tile_relative = d.authored_void = true;
  for (uint32_t i = 0; i < 3; i++) d.embedded_sources.add(UID(i, 2, 3, 4));
  EXPECT_TRUE(d.height.createSoft(5, 5, 1, IMAGE_F32));
  for (int i = 0; i < 25; i++) reinterpret_cast<float*>(d.height.data)[i] = float(i) * 0.5f;
  EXPECT_TRUE(d.material_index.createSoft(5, 5, 1, IMAGE_I8));
  d.materials.setNum(1);
  d.materials[0].get(Str("B.mtrl"));
  for (int i = 0; i < 2; i++) {
    Data::AreaObj& o = d.objects.New();
    o.id = UID(10 + i, 0, 0, 1);
    o.obj.placement = uint8_t(i);
    o.obj.matrix.pos = Vec(float(i), 2, 3);
  }
  d.decals.New().color = Vec4(1, 0, 0, 1);
  d.overlays.New();
  MeshBase lake;
  nav_scene::Scene().ground(0, 0, 8, 2, 1.5f).build(lake, true);
  d.water.New().create(lake, 3, WaterMtrlPtr(), 1.5f);
  MeshBase ground;
  nav_scene::Scene().ground(0, 0, 32, 4).build(ground);
  NewPathMesh(d.nav_cell);
  EXPECT_TRUE(d.nav_cell->create(ground, VecI2(0, 0), PathSettings()));
  d.area_path = new AreaPath();
  d.area_path->count = 2;
  EXPECT_TRUE(d.area_path->grid.createSoft(32, 32, 1, IMAGE_I8));
  d.area_path->links.add(AreaPathLink{0, 1, 5});
}

TEST_F(AreaDataTest, EveryChunkRoundTrips) {
  Data d;
  FillEveryChunk(d);
  Bytes saved = Save(d);

  Data back;
  ASSERT_TRUE(Load(back, saved));
  EXPECT_TRUE(back.tile_relative);
  EXPECT_TRUE(back.authored_void);
  ASSERT_EQ(back.embedded_sources.elms(), 3);
  EXPECT_EQ(back.embedded_sources[2].w[0], 2u);
  ASSERT_EQ(back.height.type, IMAGE_F32);
  EXPECT_EQ(reinterpret_cast<float*>(back.height.data)[24], 12.0f);
  EXPECT_EQ(back.material_index.type, IMAGE_I8);
  ASSERT_EQ(back.objects.elms(), 2);
  EXPECT_EQ(back.objects[1].id.w[0], 11u);
  EXPECT_EQ(back.objects[1].obj.matrix.pos.x, 1.0f);
  ASSERT_EQ(back.decals.elms(), 1);
  EXPECT_EQ(back.decals[0].color.x, 1.0f);
  EXPECT_EQ(back.overlays.elms(), 1);
  ASSERT_EQ(back.water.elms(), 1);
  EXPECT_EQ(back.water[0].type, 3);
  EXPECT_EQ(back.water[0].height, 1.5f);
  EXPECT_GT(back.water[0].base.tris + back.water[0].base.quads, 0);
  EXPECT_EQ(back.water[0].base.tris, d.water[0].base.tris);
  EXPECT_EQ(back.water[0].base.vtxs, d.water[0].base.vtxs);
  ASSERT_NE(back.nav_cell, nullptr);
  EXPECT_GT(back.nav_cell->tile.elms(), 0);
  ASSERT_NE(back.area_path, nullptr);
  EXPECT_EQ(back.area_path->count, 2);
  ASSERT_EQ(back.area_path->links.elms(), 1);
  EXPECT_EQ(back.area_path->links[0].cost, 5);
  EXPECT_EQ(Save(back), saved);
}

TEST_F(AreaDataTest, ChunkNamesAreReadWithoutRegardToCase) {
  Image h;
  ASSERT_TRUE(h.createSoft(3, 3, 1, IMAGE_F32));
  Chunks c;
  File& f = c.add(u"heightmap", 0);
  h.save(f);
  Image().save(f);
  f.put(uint32_t(0));
  c.add(u"TILEREL", 3);  // any version
  Data d;
  ASSERT_TRUE(Load(d, c.done()));
  EXPECT_EQ(d.height.type, IMAGE_F32);
  EXPECT_TRUE(d.tile_relative);
}

TEST_F(AreaDataTest, EmbeddedSourcesUpToTheLimitLoad) {
  struct Case {
    uint32_t n;
    bool bytes_for_all;
    bool loads;
  } cases[] = {
      {1000000, true, true},
      {1000001, true, false},
      {10, false, false},  // the count past the chunk's bytes
  };
  for (const Case& k : cases) {
    Chunks c;
    c.add(u"TileRel", 0);
    File& f = c.add(u"EmbeddedSources", 0);
    f.put(k.n);
    std::vector<uint8_t> ids(size_t(k.bytes_for_all ? k.n : k.n - 1) * 16, 0x5A);
    f.put(ids.data(), int(ids.size()));
    c.add(u"AuthoredVoid", 0);
    Data d;
    EXPECT_EQ(Load(d, c.done()), k.loads) << k.n;
    EXPECT_TRUE(d.tile_relative);                // read before it stays
    EXPECT_EQ(d.authored_void, k.loads) << k.n;  // a failure ends the load at once
    EXPECT_EQ(d.embedded_sources.elms(), k.loads ? int(k.n) : 0);
  }
}

Bytes ObjectBody(uint8_t placement) {
  Object o;
  o.placement = placement;
  File f;
  f.openWriteMemBlocks(256);
  o.save(f);
  return Take(f);
}

TEST_F(AreaDataTest, ObjectRecordsOfBothVersions) {
  Bytes body = ObjectBody(0);
  // Version 1: a tag other than 0 ends the list.
  Chunks v1;
  File& f = v1.add(u"Object", 1);
  for (uint32_t tag : {0u, 1u}) {
    f.putVarUInt(tag);
    f.put(UID(7, 7, 7, tag).b, 16);
    f.put(body.data(), int(body.size()));
  }
  Data d;
  ASSERT_TRUE(Load(d, v1.done()));
  ASSERT_EQ(d.objects.elms(), 1);
  EXPECT_EQ(d.objects[0].id.w[3], 0u);
  // Version 0: fresh identities on every load.
  Chunks v0;
  File& g = v0.add(u"Object", 0);
  for (int i = 0; i < 2; i++) g.put(body.data(), int(body.size()));
  Bytes file = v0.done();
  Data a, b;
  ASSERT_TRUE(Load(a, file));
  ASSERT_TRUE(Load(b, file));
  ASSERT_EQ(a.objects.elms(), 2);
  EXPECT_TRUE(a.objects[0].id.valid());
  EXPECT_NE(a.objects[0].id.h[0], a.objects[1].id.h[0]);
  EXPECT_NE(a.objects[0].id.h[0], b.objects[0].id.h[0]);
  // Another version is skipped.
  Chunks v2;
  v2.add(u"Object", 2).put(body.data(), int(body.size()));
  Data c;
  ASSERT_TRUE(Load(c, v2.done()));
  EXPECT_EQ(c.objects.elms(), 0);
}

class UnknownChunks : public Data {
 public:
  std::vector<std::pair<std::u16string, uint32_t>> seen;
  void unknownChunk(File& f, const Str& name, uint32_t version) override {
    seen.emplace_back(std::u16string(name.text()), version);
    uint8_t b = 0;
    f.get(b);
    seen.back().second += b * 100u;  // positioned at the body
  }
};

TEST_F(AreaDataTest, UnknownChunksReachTheHook) {
  Chunks c;
  c.add(u"Weather", 4).put(uint8_t(2));
  c.add(u"AuthoredVoid", 1).put(uint8_t(3));  // a version load does not handle
  c.add(u"TileRel", 0);
  UnknownChunks d;
  ASSERT_TRUE(Load(d, c.done()));
  ASSERT_EQ(d.seen.size(), 2u);
  EXPECT_TRUE(d.seen[0].first == u"Weather");
  EXPECT_EQ(d.seen[0].second, 204u);
  EXPECT_TRUE(d.seen[1].first == u"AuthoredVoid");
  EXPECT_EQ(d.seen[1].second, 301u);
  EXPECT_FALSE(d.authored_void);
  EXPECT_TRUE(d.tile_relative);  // the load goes on
}

TEST_F(AreaDataTest, ListCountsAreHeldAgainstTheBytesLeft) {
  Chunks c;
  c.add(u"Decal", 0).put(uint32_t(50000000));
  c.add(u"Mesh Overlay", 0).put(uint32_t(0xFFFFFFFF));
  c.add(u"Water", 0).put(uint32_t(1000));
  File& h = c.add(u"Heightmap", 0);
  Image().save(h);
  Image().save(h);
  h.put(uint32_t(1u << 30));
  c.add(u"TileRel", 0);
  Data d;
  ASSERT_TRUE(Load(d, c.done()));
  EXPECT_EQ(d.decals.elms(), 0);
  EXPECT_EQ(d.overlays.elms(), 0);
  EXPECT_EQ(d.water.elms(), 0);
  EXPECT_EQ(d.materials.elms(), 0);
  EXPECT_TRUE(d.tile_relative);
}

TEST_F(AreaDataTest, InstancedRecordsShareAnEntryAndStaticOnesNeedABase) {
  const UID base_id(3, 3, 3, 3);  // references are stored by id: the file is named by it
  {
    File f;
    ASSERT_TRUE(f.openWrite(base_id.asText()));
    f.put(Object::Magic);
    Object().save(f);
  }
  Data d;
  for (int i = 0; i < 2; i++) {
    Data::AreaObj& o = d.objects.New();
    o.obj.placement = 2;
    o.obj.flags = OBJ_OVR_PLACEMENT;
    o.obj.matrix.pos = Vec(float(i), 0, 0);
  }
  Data::AreaObj& t = d.objects.New();
  t.obj.placement = 1;
  t.obj.setBase(ObjectCache().get(base_id));
  ASSERT_NE(t.obj.base, nullptr);
  d.objects.New().obj.placement = 1;  // no base: not a terrain object
  Data::AreaObj& world = d.objects.New();
  world.obj.placement = 0;
  world.obj.flags = OBJ_OVR_PLACEMENT;
  Data back;
  ASSERT_TRUE(Load(back, Save(d)));
  ASSERT_EQ(back.grass_objs.elms(), 1);
  ASSERT_EQ(back.grass_objs[0].instances.elms(), 2);
  EXPECT_EQ(back.grass_objs[0].instances[1].matrix.pos.x, 1.0f);
  ASSERT_EQ(back.terrain_objs.elms(), 1);
  EXPECT_EQ(back.terrain_objs[0].base, back.objects[2].obj.base);
  EXPECT_EQ(back.terrain_objs[0].spare[4], int32_t(0x80000000));
  EXPECT_EQ(back.grass_box.ext.x, 0.0f);  // no meshes: nothing included
}

TEST_F(AreaDataTest, ACutFileLoadsWhatComesBeforeTheCut) {
  Data d;
  d.tile_relative = true;
  for (int i = 0; i < 3; i++) d.objects.New().id = UID(1 + i, 0, 0, 0);
  d.decals.New();
  Bytes saved = Save(d);
  for (size_t cut = 0; cut < saved.size(); cut++) {
    Data back;
    Load(back, Bytes(saved.begin(), saved.begin() + long(cut)));
    EXPECT_LE(back.objects.elms(), 3);
    EXPECT_LE(back.decals.elms(), 1);
  }
}

// A cut anywhere, at a chunk boundary too, fails the load; what came before
// the cut may stay in the data.
TEST_F(AreaDataTest, EveryCutOfAFullFileFailsTheLoad) {
  Data d;
  FillEveryChunk(d);
  const Bytes saved = Save(d);
  ASSERT_GT(saved.size(), 500u);
  int loaded = 0;
  for (size_t cut = 0; cut < saved.size(); cut++) {
    Data back;
    if (Load(back, Bytes(saved.begin(), saved.begin() + long(cut)))) {
      ADD_FAILURE() << "a cut at " << cut << " of " << saved.size() << " loads";
      if (++loaded > 5) break;
    }
  }
  Data whole;
  EXPECT_TRUE(Load(whole, saved));
}

class FailingCustom : public Data {
 public:
  bool saveCustom(ChunkWriter&) override { return false; }
};

TEST_F(AreaDataTest, AreaFilesAreReplacedOnlyByACompleteSave) {
  const Str world(u"World/");
  EXPECT_TRUE(std::u16string(AreaFileName(world, VecI2(-1, 70)).text()) == u"World/Area/-1, 70");
  Data d;
  d.tile_relative = true;
  d.objects.New().id = UID(5, 0, 0, 0);
  ASSERT_TRUE(SaveAreaFile(d, world, VecI2(-1, 70)));
  EXPECT_TRUE(std::filesystem::exists("World/Area/-1, 70"));
  EXPECT_FALSE(std::filesystem::exists("World/Area/-1, 70@new"));
  FailingCustom bad;
  bad.authored_void = true;
  EXPECT_FALSE(SaveAreaFile(bad, world, VecI2(-1, 70)));
  Data back;
  ASSERT_TRUE(LoadAreaFile(back, world, VecI2(-1, 70)));  // the old file, whole
  EXPECT_TRUE(back.tile_relative);
  EXPECT_FALSE(back.authored_void);
  ASSERT_EQ(back.objects.elms(), 1);
  EXPECT_EQ(back.objects[0].id.w[0], 5u);
  Data none;
  EXPECT_FALSE(LoadAreaFile(none, world, VecI2(3, 3)));
}

}  // namespace

// An area whose "Phys" chunk holds a mesh part with our cooked header over
// indexes past its points and no source (found by fuzzing area activation):
// the body is refused at load, the rest of the area loads, and activation's
// actor is made of nothing instead of ending the program.
TEST_F(AreaDataTest, ABodyThatCannotMakeAnActorIsRefusedAtLoad) {
  Bytes b;
  std::ifstream in(std::string(OV_WORLD_FIXTURES) + "phys-chunk-no-actor.area", std::ios::binary);
  b.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  ASSERT_FALSE(b.empty());
  Physics.create(true);
  Data d;
  Load(d, b);
  EXPECT_TRUE(d.tile_relative);
  EXPECT_EQ(d.phys.parts.elms(), 0);
  Actor actor;
  actor.create(d.phys, 0, Vec(1, 1, 1), false);
  EXPECT_FALSE(actor.is());
  Physics.del();
}
