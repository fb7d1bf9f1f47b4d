// Mesh parts and their variations, Mesh and MeshLod (levels, bounds, merging,
// variations, groups), the "MESH"/"MSHL" bodies and loading by magic, the
// "Mesh" cache's shutdown after the skeleton cache, and MeshBase combination.
#include <gtest/gtest.h>

#include <optional>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/base/env.h"
#include "engine/file/file.h"
#include "engine/mesh/enum.h"
#include "engine/mesh/mesh.h"
#include "engine/mesh/skeleton.h"
#include "tests/engine/mesh/mesh_fixture.h"
#include "tests/support/anim_bytes.h"
#include "tests/support/mesh_bytes.h"
#include "tests/support/mtrl_builder.h"

using namespace OV;
using meshb::Bytes;

namespace {

// Returns the body alone, without a magic; WithMagic adds one where load() has to pick the format.
// The file size is known only after saving, and writing leaves the position at the end, so the
// buffer is sized last and the file rewound before it is read back.
template <typename T> Bytes Saved(const T& obj) {
  File f;
  f.openWriteMemBlocks(4096);
  EXPECT_TRUE(obj.saveData(f));
  Bytes out(size_t(f.size()));
  f.pos(0);
  f.get(out.data(), int(out.size()));
  return out;
}

// load() chooses a reader by these leading four bytes, while loadData() expects the body to start
// at once.
Bytes WithMagic(uint32_t magic, const Bytes& body) {
  Bytes b;
  meshb::PutT(b, magic);
  meshb::Append(b, body);
  return b;
}

// A part of one triangle at an offset.
void Tri(MeshPart& p, const char* name, float x, uint64_t flags = 0) {
  // The triangle spans x to x + 1 and 0 to 1 in y, so at x = 0 the box centre and half size are
  // both 0.5 on those axes. Several expected bounds below rest on this.
  ov_test::Make(p.base, {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}}, {{0, 1, 2}}, {}, flags);
  std::snprintf(p.name, sizeof(p.name), "%s", name);
}

// A mesh of the given part names per level.
void Build(Mesh& m, const std::vector<std::vector<const char*>>& levels) {
  // The levels must exist before lod(l) can be filled.
  m.setLods(int(levels.size()));
  for (int l = 0; l < int(levels.size()); l++) {
    m.lod(l).parts.setNum(int(levels[l].size()));
    for (int p = 0; p < int(levels[l].size()); p++) Tri(m.lod(l).parts[p], levels[l][p], float(p));
    // Level l gets the distance 10 * l, which is kept squared: level 1 has dist2 100 and level 2
    // has 400.
    m.lod(l).setDist(float(l * 10));
  }
  // The bounds are worked out from the parts, so this comes after all of them are in place.
  m.setBox();
}

// A Mesh may be passed as it is, which lists the parts of its level 0.
std::vector<std::string> Names(const MeshLod& l) {
  std::vector<std::string> out;
  for (const MeshPart& p : l.parts) out.emplace_back(p.name);
  return out;
}

// A scratch folder that the test runs inside, for files the caches load by name.
class InFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ov_mesh_asset_XXXXXX";
    // mkdtemp writes the final name into the template itself, so the template has to be a writable
    // array and not a string literal.
    root_ = mkdtemp(tmpl);
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
  }
  void TearDown() override {
    // The process leaves the scratch folder before the folder is removed, so that later tests
    // don't start in a deleted directory.
    std::filesystem::current_path(saved_);
    std::filesystem::remove_all(root_);
  }
  static void put(const std::string& path, const Bytes& bytes) {
    // The unnamed stream is closed at the end of this statement, so the whole file is on disk
    // before a cache opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  }
  static void material(const std::string& path) {
    // Each file is built by the same call, so the tests tell materials apart by path and pointer,
    // not by content.
    put(path, mtrl::Build(18, mtrl::Old()));
  }
  std::string root_;
  std::filesystem::path saved_;
};

}  // namespace

// --- Parts ---

TEST(MeshPartSlots, SlotsOutsideZeroToFourAreTheSharedNullReference) {
  MeshPart p;
  EXPECT_FALSE(p.material(5));
  EXPECT_FALSE(p.material(-1));
  // Comparing addresses shows that both calls hand out one shared object, so a caller must not
  // store a material through such a reference.
  EXPECT_EQ(&p.material(5), &p.material(-1));
  // Slots 1 to 4 live in materials[0] to materials[3], hence slot 2 is materials[1]. Slot 0 is
  // kept apart from them, with the part's variation.
  EXPECT_EQ(&p.material(2), &p.materials[1]);
  EXPECT_EQ(p.partValue[0], 1u);
  // -1 means that nothing has been drawn yet; the next test moves it to 0 to switch on the check
  // against changing materials.
  EXPECT_EQ(p.variation.drawn, -1);
}

TEST_F(InFolder, SetMaterialsAfterTheFirstDrawOnlyWhenNothingChanges) {
  material("a.mtrl");
  material("b.mtrl");
  MeshPart p;
  MaterialPtr set[5];
  ASSERT_TRUE(set[0].get(Str("a.mtrl")));
  ASSERT_TRUE(set[1].get(Str("b.mtrl")));
  p.setMaterials(set, -1);
  EXPECT_EQ(p.material(0)(), set[0]());
  EXPECT_EQ(p.material(1)(), set[1]());
  EXPECT_NE(p.multiMaterial, nullptr);  // slots 0 and 1 both set
  // Marks the part as drawn without needing a renderer. From here on setMaterials accepts nothing
  // but the set the part already has.
  p.variation.drawn = 0;
  p.setMaterials(set, -1);  // the same five: nothing happens
  MaterialPtr other[5];
  other[0] = set[1];
  // The death test runs the call in a child process, so the part here is untouched and can still
  // be released below. The new set differs in two slots: slot 0 becomes "b.mtrl" and slot 1
  // becomes empty.
  EXPECT_DEATH(p.setMaterials(other, -1),
               "Changing Mesh Material after it was already requested to be drawn with a different Material is not "
               "supported");
  // The part and the local handles let go of their materials before the cache is shut down. The
  // handles' destructors run later, at the end of the test, and must find nothing left to release.
  p.del();
  for (MaterialPtr& m : set) m.clear();
  ShutMaterials();
}

TEST_F(InFolder, ReorderMaterialsPermutesSlotsAndWeightBytes) {
  material("a.mtrl");
  material("b.mtrl");
  MeshPart p;
  Tri(p, "w", 0, MESH_VTX_MATERIAL);
  // Four bytes hold five shares: the fifth is what is missing from 255. Here 100 + 50 + 25 + 0 =
  // 175, which leaves 80 for slot 4.
  for (int v = 0; v < 3; v++) p.base.vtxMaterial[v] = {100, 50, 25, 0};
  MaterialPtr set[5];
  set[0].get(Str("a.mtrl"));
  set[1].get(Str("b.mtrl"));
  p.setMaterials(set, -1);
  // The list is a permutation of the five slot numbers. The weight bytes must move together with
  // the materials, or each vertex would blend the wrong ones.
  p.reorderMaterials({1, 0, 2, 3, 4});
  EXPECT_EQ(p.material(0)(), set[1]());
  EXPECT_EQ(p.material(1)(), set[0]());
  EXPECT_EQ(p.base.vtxMaterial[0].x, 50);
  EXPECT_EQ(p.base.vtxMaterial[0].y, 100);
  EXPECT_EQ(p.base.vtxMaterial[0].z, 25);
  p.reorderMaterials({4, 1, 2, 3, 0});  // the implied fifth share moves into byte 0
  // The first call left the bytes at 50, 100, 25, 0, so the implied share is 255 - 175 = 80. It
  // now takes byte 0, and the old 50 becomes the implied one: 255 - 80 - 100 - 25 = 50.
  EXPECT_EQ(p.base.vtxMaterial[0].x, 255 - 50 - 100 - 25);
  p.del();
  for (MaterialPtr& m : set) m.clear();
  ShutMaterials();
}

TEST(MeshPartRender, LevelZeroKeepsFloatPositionsOthersChoose) {
  const uint8_t both = MESH_COMPRESS_POS_HALF | MESH_COMPRESS_POS_SNORM16;
  MeshPart p;
  Tri(p, "r", 0);
  p.setRender(both, 0);
  // Makes sure there are vertexes, since the checks on format and size would say little about an
  // empty render mesh.
  ASSERT_GT(p.render.vtxs(), 0);
  EXPECT_EQ(p.render.compress & both, 0);
  // 12 bytes are three 32-bit floats, the uncompressed position and nothing else.
  EXPECT_EQ(p.render.vtxSize(), 12);
  p.setRender(both, 1);
  // Both formats are offered, and the test leaves open which one is picked; it asks that one is in
  // use and that the vertex got smaller.
  EXPECT_NE(p.render.compress & both, 0);
  EXPECT_LT(p.render.vtxSize(), 12);
}

namespace {

// Builds a version 9 part body by hand: name, draw flags, part values, the UIDs of slots 1 to 4,
// then slot 0, a count of further variations with their UIDs, and last an empty base and an empty
// render body. The order has to match what MeshPart reads and writes, because the lazy test
// compares a saved part with these bytes.
Bytes PartWithVariations(const UID& slot0, const UID& extra) {
  Bytes b;
  meshb::PutVarUInt(b, 9);
  File f;
  f.openWriteMemBlocks(256);
  f.putStr("part");
  f.put(uint8_t(0));
  f.put(uint64_t(1));
  // Slots 1 to 4 stay empty. Bodies before version 9 have three UIDs here, as the UID test at the
  // end of the file writes them.
  for (int i = 0; i < 4; i++) f.putUID(UID());
  f.putUID(slot0);
  f.putVarUInt(1);
  f.putUID(extra);
  MeshBase().saveData(f);
  MeshRender().saveData(f);
  Bytes rest(size_t(f.size()));
  f.pos(0);
  f.get(rest.data(), int(rest.size()));
  meshb::Append(b, rest);
  return b;
}

bool LoadPart(MeshPart& p, const Bytes& b) {
  File f(b.data(), int(b.size()));
  return p.loadData(f, Str(), 0);
}

}  // namespace

TEST(MeshPartVariations, LazyUnlessTheSettingIsZero) {
  UID id;
  // One non-zero word is enough to make the UID valid, and no material in this test carries it.
  id.w[0] = 0x12345678;
  const Bytes body = PartWithVariations(id, id);
  // An optional lets one override of the variable end and another begin within the same test.
  std::optional<ScopedEnv> lazy;
  lazy.emplace("OV_LAZY_VARIATIONS", static_cast<const char*>(nullptr));
  // Follows each change of the variable, so that the next load goes by the new value and not by
  // one remembered from before.
  ResetLazyVariationsForTest();
  {
    MeshPart p;
    ASSERT_TRUE(LoadPart(p, body));
    EXPECT_EQ(p.variation.pendingId, id);
    ASSERT_EQ(p.variations.elms(), 1);
    EXPECT_EQ(p.variations[0].pendingId, id);
    // The save has to come before the first call of material(0), since that access clears
    // pendingId.
    EXPECT_EQ(Saved(p), body);  // pending UIDs are written back as they were read
    EXPECT_FALSE(p.material(0));  // resolved on first access: nothing has this UID
    EXPECT_FALSE(p.variation.pendingId.valid());
  }
  lazy.reset();
  lazy.emplace("OV_LAZY_VARIATIONS", "0");
  ResetLazyVariationsForTest();
  {
    MeshPart p;
    // With the setting at "0" the UIDs are looked up during the load, so none stays pending. The
    // load still succeeds although the UID leads to no material.
    ASSERT_TRUE(LoadPart(p, body));
    EXPECT_FALSE(p.variation.pendingId.valid());
    EXPECT_FALSE(p.variations[0].pendingId.valid());
  }
  lazy.reset();
  lazy.emplace("OV_LAZY_VARIATIONS", static_cast<const char*>(nullptr));
  ResetLazyVariationsForTest();
  MeshPart zero;
  ASSERT_TRUE(LoadPart(zero, PartWithVariations(UID(), id)));
  EXPECT_FALSE(zero.variation.pendingId.valid());  // slot 0's zero UID: no pending entry
  EXPECT_FALSE(zero.material(0));
}

TEST(MeshPartFile, OldVersionsMapTheirFlagsAndNames) {
  Bytes bodies;
  {
    MeshBase b;
    ov_test::Make(b, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    MeshRender r;
    File f;
    f.openWriteMemBlocks(256);
    // The base and render bodies go into one buffer back to back, the order in which a part reads
    // them. All the old versions below share these bytes, as just the head differs.
    b.saveData(f);
    r.saveData(f);
    bodies.resize(size_t(f.size()));
    f.pos(0);
    f.get(bodies.data(), int(bodies.size()));
  }
  // Each row gives the stored flags and height and the drawFlags they must turn into. In versions
  // 0 and 1 the old 0x04 becomes 0x02, so 0x05 reads as 0x01 | 0x02 = 0x03. From version 2 to 4
  // the byte is kept and a non-zero height adds 0x04: 0x08 with 0.5 gives 0x0C.
  struct Case {
    uint32_t version;
    uint8_t flags;
    float height;
    uint8_t drawFlags;
  } cases[] = {
      {0, 0x05, 0, 0x03},    // old flags 0x01 and 0x04
      {1, 0x04, 0, 0x02},    //
      {2, 0x01, 2.f, 0x05},  // a non-zero height float adds 0x04
      {3, 0x00, 1.f, 0x04},  //
      {4, 0x08, 0.5f, 0x0C}, // the byte is stored as it is, the float adds 0x04
      {4, 0x01, 0.f, 0x01},
  };
  for (const Case& c : cases) {
    Bytes b = meshb::OldPartHead(c.version, "old part name", c.flags, c.height);
    meshb::Append(b, bodies);
    MeshPart p;
    ASSERT_TRUE(LoadPart(p, b)) << c.version;
    EXPECT_EQ(p.drawFlags, c.drawFlags) << c.version;
    EXPECT_STREQ(p.name, "old part name") << c.version;
    EXPECT_EQ(p.base.tris, 1);
  }
  Bytes v10 = meshb::OldPartHead(4, "x", 0, 0);
  // A version this small takes a single byte, so changing the first byte changes the version and
  // nothing else.
  v10[0] = 10;
  MeshPart p;
  // The part is filled first, so that the checks show a failed load emptying it and not just
  // leaving it as it was.
  Tri(p, "keep", 0);
  EXPECT_FALSE(LoadPart(p, v10));
  EXPECT_EQ(p.base.vtxs, 0);
  EXPECT_STREQ(p.name, "");
}

// --- Levels and meshes ---

TEST(MeshLevels, DistancesKeepTheirSignAndScaleWithTheLargestAxis) {
  MeshLod l;
  l.setDist(-3);
  // The square carries the sign of the distance, so -3 is kept as -9 and not as 9.
  EXPECT_FLOAT_EQ(l.dist2, -9);
  l.setDist(2);
  // The factor is the largest axis by absolute value, |-2| = 2. The distance goes from 2 to 4, and
  // dist2 from 4 to 16.
  l.scaleMove(Vec(-2, 1, 1), Vec(0, 0, 0));
  EXPECT_FLOAT_EQ(l.dist2, 16);
}

TEST(MeshLevels, MirroredScaleKeepsHalfSizesPositive) {
  Mesh m;
  Build(m, {{"a"}});
  ASSERT_FLOAT_EQ(m.ext.pos.x, 0.5f);
  // The triangle moves from 0..1 to -1..0 in x, so the centre turns negative while the half size
  // stays 0.5. Multiplying the half size by the signed scale would give -0.5, a box turned inside
  // out.
  m.scaleMove(Vec(-1, 1, 1), Vec(0, 0, 0));
  EXPECT_FLOAT_EQ(m.ext.ext.x, 0.5f);
  EXPECT_FLOAT_EQ(m.ext.pos.x, -0.5f);
  EXPECT_FLOAT_EQ(m.lodCenter.x, -0.5f);
  EXPECT_FLOAT_EQ(m.parts[0].base.vtxPos[1].x, -1);
}

TEST(MeshLevels, MergingKeepsSourceOrderAndTheLargestLevelCount) {
  Mesh a, b, c;
  Build(a, {{"a0", "a1"}});
  Build(b, {{"b0", "b1", "b2"}});
  const Mesh* two[] = {&a, &b};
  c.createFromMeshes(two, 2);
  EXPECT_EQ(c.levels(), 1);
  EXPECT_EQ(Names(c), (std::vector<std::string>{"a0", "a1", "b0", "b1", "b2"}));
  Mesh d, e;
  Build(d, {{"d0"}});
  Build(e, {{"e0"}, {"e1"}, {"e2"}});
  const Mesh* mixed[] = {&d, &e};
  // Here d is read and written by the same call, so its old part must survive until it has been
  // copied. It has one level and e has three; a source with fewer levels adds nothing to the
  // higher ones, so levels 1 and 2 hold parts of e alone.
  d.createFromMeshes(mixed, 2);  // into one of its own sources
  ASSERT_EQ(d.levels(), 3);
  EXPECT_EQ(Names(d.lod(0)), (std::vector<std::string>{"d0", "e0"}));
  EXPECT_EQ(Names(d.lod(1)), (std::vector<std::string>{"e1"}));
  EXPECT_EQ(Names(d.lod(2)), (std::vector<std::string>{"e2"}));
  // Build gave level 2 of e the distance 20, and its square is carried over for a level that d
  // never had.
  EXPECT_FLOAT_EQ(d.lod(2).dist2, 400);
}

TEST(MeshLevels, RemoveLodVariationFindAndGroups) {
  Mesh m;
  Build(m, {{"l0"}, {"l1a", "l1b"}});
  // An index past the last level is ignored.
  m.removeLod(5);
  EXPECT_EQ(m.levels(), 2);
  // Level 0 is the mesh itself, so removing it moves the next level's parts into the mesh.
  m.removeLod(0);
  ASSERT_EQ(m.levels(), 1);
  EXPECT_EQ(Names(m), (std::vector<std::string>{"l1a", "l1b"}));
  // When the last level is removed there is none to move up, so its parts are emptied.
  m.removeLod(0);
  EXPECT_EQ(m.parts.elms(), 0);

  // Id 0 is found at index 0 even with an empty table, so 0 stands for the part's own look and not
  // for a table entry.
  EXPECT_EQ(m.variationFind(0), 0);
  EXPECT_EQ(m.variationFind(7), -1);
  m.variationTable.entries.setNum(3);
  m.variationTable.names.setNum(1);
  m.variationTable.names[0] = 0;
  const uint32_t ids[] = {5, 7, 5};
  // Table entry i is variation i + 1, as index 0 is taken. The id 5 appears twice, at entries 0
  // and 2; the search starts at the end, so it finds entry 2 and returns 3, while 7 at entry 1
  // returns 2.
  for (int i = 0; i < 3; i++) m.variationTable.entries[i] = {ids[i], 0};
  EXPECT_EQ(m.variationFind(5), 3);  // searched from the last entry
  EXPECT_EQ(m.variationFind(7), 2);
  EXPECT_EQ(m.variationFind(9), -1);

  Build(m, {{"g0", "g1", "g2"}});
  // 41 elements, so that some indexes lie beyond the 32 bits of a part's mask.
  std::vector<EnumElm> elms(41);
  for (int i = 0; i < 41; i++) {
    std::snprintf(elms[i].name, sizeof(elms[i].name), "e%d", i);
    elms[i].id.zero();
    // A part's partValue[1] is matched against this word of the element's id: 103 is found at
    // index 3 and 140 at index 40.
    elms[i].id.w[3] = uint32_t(100 + i);
  }
  Enum groups;
  groups.create(Str("groups"), CMemPtr<EnumElm>(elms.data(), 41));
  m.parts[0].partValue[1] = 103;  // index 3
  m.parts[1].partValue[1] = 140;  // index 40: no bit for it
  // A new part has partValue[0] = 1, the same as the reset value checked below. Other values are
  // set here to show whether the mask was left alone or reset.
  m.parts[1].partValue[0] = 0x80;
  m.parts[2].partValue[1] = 999;  // absent
  m.parts[2].partValue[0] = 0x40;
  // With false, a part whose group is absent or has no bit keeps its mask; with true, such a part
  // goes back to 1.
  m.groupEnum(&groups, false);
  EXPECT_EQ(m.parts[0].partValue[0], 1u << 3);
  EXPECT_EQ(m.parts[1].partValue[0], 0x80u);
  EXPECT_EQ(m.parts[2].partValue[0], 0x40u);
  m.groupEnum(&groups, true);
  EXPECT_EQ(m.parts[1].partValue[0], 1u);
  // The enumeration is declared after the mesh and so is destroyed before it; clearing the pointer
  // keeps the mesh from holding a dead one.
  m.groups = nullptr;
}

// --- Files ---

TEST(MeshFile, BodyRoundTripsAndNewerVersionsFail) {
  Mesh m;
  Build(m, {{"a", "b"}, {"c"}});
  m.ext = Extent(Vec(7, 8, 9), Vec(1, 2, 3));  // stored bounds, not the parts'
  m.lodCenter = Vec(4, 5, 6);
  m.variationTable.entries.setNum(1);
  m.variationTable.entries[0] = {42, 0};
  m.variationTable.names.setNum(4);
  // Four bytes take in the closing zero, which ends the name when it is read from the table.
  std::memcpy(m.variationTable.names.data(), "red", 4);
  const Bytes body = Saved(m);
  EXPECT_EQ(body[0], 9);
  Mesh back;
  File f(body.data(), int(body.size()));
  ASSERT_TRUE(back.loadData(f, Str()));
  EXPECT_EQ(back.levels(), 2);
  EXPECT_EQ(Names(back.lod(1)), (std::vector<std::string>{"c"}));
  EXPECT_FLOAT_EQ(back.lod(1).dist2, 100);
  EXPECT_STREQ(back.variationTable.name(0), "red");
  // Saving the loaded mesh again and comparing all bytes also covers stored fields that have no
  // check of their own here.
  EXPECT_EQ(Saved(back), body);
  // By magic: "MESH" keeps the stored bounds.
  Bytes file = WithMagic(Mesh::Magic, body);
  File g(file.data(), int(file.size()));
  ASSERT_TRUE(back.load(g, Str()));
  // Parts "a" and "b" span 0 to 2 in x, a half size of 1, so 7 can come only from the stored
  // bounds.
  EXPECT_FLOAT_EQ(back.ext.ext.x, 7);
  EXPECT_FLOAT_EQ(back.lodCenter.z, 6);

  Bytes v10 = body;
  v10[0] = 10;
  File h(v10.data(), int(v10.size()));
  // The mesh still holds the earlier load at this point. A refused body must leave it with one
  // empty level, not with old or half-read parts.
  EXPECT_FALSE(back.loadData(h, Str()));
  EXPECT_EQ(back.parts.elms(), 0);
  EXPECT_EQ(back.levels(), 1);
  // Tries bodies cut to 0, 7, 14 and so on bytes, always short of the full length. Wherever the
  // data ends, the load has to fail and leave no parts behind.
  for (size_t n = 0; n < body.size(); n += 7) {
    Bytes cut(body.begin(), body.begin() + long(n));
    File c(cut.data(), int(cut.size()));
    Mesh e;
    EXPECT_FALSE(e.loadData(c, Str())) << n;
    EXPECT_EQ(e.parts.elms(), 0);
  }
}

TEST(MeshFile, MshbMshrAndMshlGetComputedBounds) {
  MeshPart src;
  // The triangle spans 2 to 4 in x and 0 to 6 in y, which gives half sizes 1 and 3 and a centre of
  // 3 on both axes. None of the three formats below supplies mesh bounds, so load() has to work
  // these out itself.
  ov_test::Make(src.base, {{2, 0, 0}, {4, 0, 0}, {2, 6, 0}}, {{0, 1, 2}});
  // The render body is saved on its own below, so it has to be built from the base first.
  src.setRender(0, 0);
  MeshLod level;
  level.parts.setNum(1);
  level.parts[0].create(src);
  level.setDist(5);
  File mb;
  mb.openWriteMemBlocks(256);
  src.base.saveData(mb);
  Bytes mshb(size_t(mb.size()));
  mb.pos(0);
  mb.get(mshb.data(), int(mshb.size()));
  File mr;
  mr.openWriteMemBlocks(256);
  src.render.saveData(mr);
  Bytes mshr(size_t(mr.size()));
  mr.pos(0);
  mr.get(mshr.data(), int(mshr.size()));
  const Bytes files[] = {WithMagic(0x4248534D, mshb), WithMagic(MeshRender::Magic, mshr),
                         WithMagic(Mesh::LodMagic, Saved(level))};
  for (const Bytes& b : files) {
    Mesh m;
    File f(b.data(), int(b.size()));
    // b[3] is the last byte of the magic, the one that differs between the three files, so a
    // failure message shows which was being read.
    ASSERT_TRUE(m.load(f, Str())) << b[3];
    EXPECT_FLOAT_EQ(m.ext.ext.x, 1) << b[3];
    EXPECT_FLOAT_EQ(m.ext.ext.y, 3);
    EXPECT_FLOAT_EQ(m.ext.pos.x, 3);
    EXPECT_FLOAT_EQ(m.lodCenter.y, 3);
  }
  // The body is a good one that loads under its own magic, so it is the unknown magic alone that
  // makes this load fail.
  Bytes junk = WithMagic(0x4B4E554A, mshb);
  Mesh m;
  File f(junk.data(), int(junk.size()));
  EXPECT_FALSE(m.load(f, Str()));
}

TEST(MeshFile, MeshBaseReadsAMeshAsItsJoinedParts) {
  Mesh m;
  Build(m, {{"a", "b", "c"}});
  Bytes file = WithMagic(Mesh::Magic, Saved(m));
  MeshBase joined;
  File f(file.data(), int(file.size()));
  ASSERT_TRUE(joined.load(f));
  EXPECT_EQ(joined.vtxs, 9);
  EXPECT_EQ(joined.tris, 3);
  // The third part's indexes are shifted by the six vertexes of the two parts before it, so its
  // first corner 0 becomes 6.
  EXPECT_EQ(joined.triInd[2].x, 6);
}

TEST_F(InFolder, MeshCacheShutsDownAfterTheSkeletonCacheWithoutTouchingIt) {
  anim_bytes::Skeleton t;
  t.bones.resize(2);
  t.bones[0].name = "Root";
  t.bones[1].name = "Arm";
  put("body.skel", anim_bytes::Skel(9, t));
  Mesh skinned;
  Build(skinned, {{"skin"}});
  skinned.parts[0].base.include(MESH_VTX_BONES | MESH_VTX_WEIGHTS);
  // include() adds the two arrays, and each vertex is then given one bone at the full weight of
  // 255.
  for (int v = 0; v < 3; v++) {
    skinned.parts[0].base.vtxBones[v] = {1, 0, 0, 0};
    skinned.parts[0].base.vtxWeights[v] = {255, 0, 0, 0};
  }
  put("body.mesh", WithMagic(Mesh::Magic, Saved(skinned)));
  Mesh* m = MeshCache().get(u"body.mesh");
  ASSERT_NE(m, nullptr);
  Skeleton* s = SkeletonCache().get(u"body.skel", nullptr, false);
  ASSERT_NE(s, nullptr);
  m->skeleton(s);
  // Handing the mesh a skeleton also fills its bone table, one entry for each of the two bones.
  EXPECT_EQ(m->boneTable.bones(), 2);
  MeshCache().release(m);
  // The frame's exit order: skeletons and enumerations go first, then "Mesh".
  ReleaseAnimationCaches();
  EnumCache().del();
  // The skeleton that was given to the mesh has been released by now, so closing this cache must
  // not follow the mesh's pointer to it.
  ShutMeshes();
  EXPECT_EQ(MeshCache().elms(), 0);
}

// --- Combination and weights ---

TEST(MeshCombine, OffsetsFillsAndIds) {
  MeshBase a, b, out;
  // Each source carries something the other lacks: colours, duplicates and adjacency here, weights
  // in b. This shows which arrays are filled with defaults and which are dropped.
  ov_test::Make(a, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, {}, MESH_VTX_COLOR | MESH_VTX_DUP);
  for (int v = 0; v < 3; v++) a.vtxColor[v] = Color(1, 2, 3, 4);
  a.setAdjacencies(true, true);
  ov_test::Make(b, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, {}, MESH_VTX_WEIGHTS);
  for (int v = 0; v < 3; v++) b.vtxWeights[v] = {9, 9, 9, 9};
  const MeshBase* list[] = {&a, &b};
  out.combine(list, 2);
  ASSERT_EQ(out.tris, 2);
  // The second triangle is b's (0, 1, 2) moved past the three vertexes of a, giving (3, 4, 5).
  EXPECT_EQ(out.triInd[1].x, 3);
  EXPECT_EQ(out.triInd[1].z, 5);
  EXPECT_EQ(out.vtxColor[3].r, 255);  // b had no colours: white
  EXPECT_EQ(out.vtxColor[3].a, 255);
  EXPECT_EQ(out.vtxWeights[0].x, 255);  // a had no weights: (255, 0, 0, 0)
  EXPECT_EQ(out.vtxWeights[0].y, 0);
  // Duplicate and adjacency data is left out of a combined mesh even though a has it and no mask
  // is given.
  EXPECT_EQ(out.vtxDup, nullptr);
  EXPECT_EQ(out.triAdjFace, nullptr);
  EXPECT_EQ(out.triAdjEdge, nullptr);
  // A null entry is skipped but still counts as a place in the list, so the triangle of b gets the
  // id 1 and not 0.
  const MeshBase* with_null[] = {nullptr, &b};
  out.combine(with_null, 2, ~uint64_t(0), true);
  ASSERT_NE(out.triId, nullptr);
  EXPECT_EQ(out.triId[0], 1);
  MeshBase arr[2];
  ov_test::Make(arr[0], {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  ov_test::Make(arr[1], {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  // The target is also the first source, so its data must be read before it is replaced. The
  // second triangle (0, 1, 2) becomes (3, 4, 5).
  arr[0].createFromArray(arr, 2, ~uint64_t(0), true);  // into one of its own entries
  EXPECT_EQ(arr[0].tris, 2);
  EXPECT_EQ(arr[0].triId[1], 1);
  EXPECT_EQ(arr[0].triInd[1].y, 4);
}

TEST(MeshCombine, MaterialAndSkinWeights) {
  // The five weights are scaled to a total of 255 and four are stored, the fifth being the
  // remainder. Weights 1 and 1 are 127.5 each and come out as 127 and 128, so no unit is lost.
  // With all the weight on the fifth the four bytes are zero, while five zero weights give
  // everything to the first.
  struct Case {
    float w[5];
    uint8_t out[4];
  } cases[] = {
      {{0, 0, 0, 0, 0}, {255, 0, 0, 0}},
      {{1, 1, 0, 0, 0}, {127, 128, 0, 0}},
      {{0, 0, 0, 0, 2}, {0, 0, 0, 0}},
      {{1, 0, 0, 0, 1}, {127, 0, 0, 0}},  // the fifth share rounds up to 128
  };
  for (const Case& c : cases) {
    VecB4 b = MtrlBlendToVecB4(c.w);
    EXPECT_EQ(b.x, c.out[0]);
    EXPECT_EQ(b.y, c.out[1]);
    EXPECT_EQ(b.z, c.out[2]);
    EXPECT_EQ(b.w, c.out[3]);
  }
  VecB4 i = MtrlBlendToVecB4({1, 1, 0, 0, 0});
  EXPECT_EQ(i.y, 128);
  // Bone 3 is listed twice and its weights are added: 0.75 * 255 = 191.25 gives 191, and 0.25 *
  // 255 = 63.75 gives 64. Together they make exactly 255.
  const IndexWeight list[] = {{3, 0.5f}, {3, 0.25f}, {5, 0.25f}};
  VecUS4 bones;
  VecB4 weights;
  BoneWeightsFromList(CMemPtr<IndexWeight>(list, 3), bones, weights);
  EXPECT_EQ(bones.x, 3);
  EXPECT_EQ(bones.y, 5);
  EXPECT_EQ(bones.z, 0);
  EXPECT_EQ(weights.x, 191);
  EXPECT_EQ(weights.y, 64);
  EXPECT_EQ(weights.z, 0);
  // An empty list still yields a usable vertex, with the full weight on index 0.
  BoneWeightsFromList(CMemPtr<IndexWeight>(list, 0), bones, weights);
  EXPECT_EQ(weights.x, 255);
  EXPECT_EQ(bones.x, 0);
}

// --- Older mesh bodies ---

TEST(MeshFile, EveryOlderVersionReadsItsLayout) {
  using namespace meshb;
  MeshLod level;
  level.parts.setNum(1);
  Tri(level.parts[0], "p", 2);
  // The level body stores this as dist2 = 9, the value expected from version 2 on.
  level.setDist(3);
  const Bytes level_body = Saved(level);
  Bytes bodies;  // a part's MSHB and MSHR bodies
  {
    File f;
    f.openWriteMemBlocks(256);
    level.parts[0].base.saveData(f);
    level.parts[0].render.saveData(f);
    bodies.resize(size_t(f.size()));
    f.pos(0);
    f.get(bodies.data(), int(bodies.size()));
  }
  Bytes zero_uid;
  {
    File f;
    f.openWriteMemBlocks(16);
    f.putUID(UID());
    zero_uid.resize(size_t(f.size()));
    f.pos(0);
    f.get(zero_uid.data(), int(zero_uid.size()));
  }
  // box holds the minimum and maximum, ext the half size and centre, and both describe the same
  // box, so one expected value serves all versions. The centre (7, 8, 9) differs from the box's
  // own centre at the origin, which tells a stored lodCenter from a computed one.
  const float box[6] = {-2, -4, -6, 2, 4, 6}, center[3] = {7, 8, 9}, ext[6] = {2, 4, 6, 0, 0, 0};
  auto make = [&](uint32_t v) {
    Bytes b;
    PutVarUInt(b, v);
    if (v <= 2) b.push_back(0);
    // Version 0 shares almost nothing with the later layouts: the part comes first, with 16 bytes
    // of name and 80 of material, so it is finished here and returned.
    if (v == 0) {
      PutT(b, uint32_t(1));
      Put(b, box, sizeof(box));
      char name[16] = "p", material[80] = {};
      Put(b, name, 16);
      b.push_back(0);
      b.push_back(0x04);
      Put(b, material, 80);
      Append(b, bodies);
      return b;
    }
    if (v <= 7) Put(b, box, sizeof(box));
    if (v >= 3 && v <= 7) Put(b, center, sizeof(center));
    // From version 8 the bone and variation tables come before the level; in versions 6 and 7 they
    // follow it.
    if (v >= 8) {
      Put(b, ext, sizeof(ext));
      Put(b, center, sizeof(center));
      PutVarUInt(b, 0);  // bone table
      PutVarUInt(b, 0);  // variation table
    }
    if (v <= 5)
      b.push_back(0);
    else
      PutVarUInt(b, 0);
    if (v == 1) {
      PutT(b, uint32_t(1));
      char name[16] = "p";
      Put(b, name, 16);
      b.push_back(0);
      // The old flag 0x04 must be read as MESH_PART_FILTER2, which is checked below for versions 0
      // and 1.
      b.push_back(0x04);
      for (int i = 0; i < 4; i++) PutT(b, int32_t(0));
      Append(b, bodies);
    } else {
      // From version 2 on a whole level is embedded. It carries its own version number, so the
      // current level body can be used in every one of these layouts.
      Append(b, level_body);
    }
    if (v == 4 || v == 5) PutT(b, uint32_t(0));  // oldest bone table
    if (v == 4 || v == 5) PutT(b, uint32_t(0));  // skeleton name
    if (v == 5) PutT(b, uint32_t(0));            // enumeration name
    if (v == 6 || v == 7) {
      PutVarUInt(b, 0);  // bone table
      PutVarUInt(b, 0);  // variation table
    }
    // From version 6 on the body ends with two UIDs, where versions 4 and 5 have length-prefixed
    // names.
    if (v >= 6) Append(b, zero_uid), Append(b, zero_uid);
    return b;
  };
  for (uint32_t v = 0; v <= 9; v++) {
    const Bytes b = make(v);
    Mesh m;
    File f(b.data(), int(b.size()));
    ASSERT_TRUE(m.loadData(f, Str())) << v;
    ASSERT_EQ(m.parts.elms(), 1) << v;
    EXPECT_STREQ(m.parts[0].name, "p") << v;
    EXPECT_EQ(m.parts[0].base.tris, 1) << v;
    EXPECT_FLOAT_EQ(m.ext.ext.y, 4) << v;
    EXPECT_FLOAT_EQ(m.lodCenter.x, v >= 3 ? 7 : 0) << v;  // before 3: the box's centre
    EXPECT_FLOAT_EQ(m.dist2, v >= 2 ? 9 : 0) << v;
    if (v <= 1) {
      EXPECT_EQ(m.parts[0].drawFlags, MESH_PART_FILTER2) << v;
    }
    // One missing byte must be enough to fail, which shows that the reader goes right to the end
    // of each layout. The mesh is still filled from the load above, so the failure also has to
    // empty it.
    Bytes cut(b.begin(), b.end() - 1);
    File g(cut.data(), int(cut.size()));
    EXPECT_FALSE(m.loadData(g, Str())) << v;
    EXPECT_EQ(m.parts.elms(), 0);
  }
}

TEST_F(InFolder, SortByMaterialOrdersSlotsByNameAndChainsSharingParts) {
  for (const char* n : {"a.mtrl", "b.mtrl", "c.mtrl"}) material(n);
  MaterialPtr a, b, c;
  ASSERT_TRUE(a.get(Str("a.mtrl")) && b.get(Str("b.mtrl")) && c.get(Str("c.mtrl")));
  MeshLod l;
  l.parts.setNum(3);
  const char* names[] = {"ac", "b", "c"};
  for (int i = 0; i < 3; i++) Tri(l.parts[i], names[i], float(i), MESH_VTX_MATERIAL);
  // The bytes follow the slots: 200 for "a.mtrl" and 55 for "c.mtrl".
  for (int v = 0; v < 3; v++) l.parts[0].base.vtxMaterial[v] = {200, 55, 0, 0};
  MaterialPtr s0[5] = {a, c}, s1[5] = {b}, s2[5] = {c};
  l.parts[0].setMaterials(s0, -1);
  l.parts[1].setMaterials(s1, -1);
  l.parts[2].setMaterials(s2, -1);
  // Slots are put in order first, so part "ac" becomes (c, a) and its weight bytes change from
  // 200, 55 to 55, 200. Parts that share a material are then placed next to each other, which
  // moves "c" ahead of "b".
  l.sortByMaterial();
  EXPECT_EQ(Names(l), (std::vector<std::string>{"ac", "c", "b"}));  // "c" shares a material with "ac"
  EXPECT_EQ(l.parts[0].material(0)(), c());  // the greater name first
  EXPECT_EQ(l.parts[0].material(1)(), a());
  EXPECT_EQ(l.parts[0].base.vtxMaterial[0].x, 55);
  EXPECT_EQ(l.parts[0].base.vtxMaterial[0].y, 200);
  l.del();
  for (MaterialPtr* m : {&a, &b, &c}) m->clear();
  for (MaterialPtr* s : {s0, s1, s2})
    for (int i = 0; i < 5; i++) s[i].clear();
  ShutMaterials();
}

TEST(MeshCombine, FilteredLevelsDropFlaggedPartsAndKeepPartIndexes) {
  MeshLod l;
  l.parts.setNum(3);
  for (int i = 0; i < 3; i++) Tri(l.parts[i], "f", float(i * 10));
  l.parts[1].drawFlags = MESH_PART_FILTER1;
  l.parts[2].drawFlags = MESH_PART_FILTER2;
  MeshBase m;
  // The last argument decides about FILTER2: false keeps part 2 and true drops it. The FILTER1
  // part is dropped in both calls.
  m.createFromMeshFiltered(l, ~uint64_t(0), true, false);
  ASSERT_EQ(m.tris, 2);
  EXPECT_EQ(m.triId[0], 2);  // kept parts in reverse order, ids their indexes
  EXPECT_EQ(m.triId[1], 0);
  // Part 2 was built at x = 20, so its vertexes come first in the result.
  EXPECT_FLOAT_EQ(m.vtxPos[0].x, 20);
  m.createFromMeshFiltered(l, ~uint64_t(0), true, true);
  ASSERT_EQ(m.tris, 1);
  EXPECT_EQ(m.triId[0], 0);
  l.parts[1].drawFlags = l.parts[2].drawFlags = 0;
  // Without flagged parts the order is not reversed: the ids run 0, 1, 2, and vertex 3 is the
  // first one of part 1, at x = 10.
  m.createFromMeshFiltered(l, ~uint64_t(0), true, true);  // nothing flagged: the whole level in order
  ASSERT_EQ(m.tris, 3);
  EXPECT_EQ(m.triId[2], 2);
  EXPECT_FLOAT_EQ(m.vtxPos[3].x, 10);
}

TEST_F(InFolder, OldPartMaterialNamesResolveAgainstTheMeshFolder) {
  std::filesystem::create_directories("sub");
  material("sub/m.mtrl");
  material("sub/n.mtrl");
  Bytes b;
  meshb::PutVarUInt(b, 3);
  char name[32] = "named";
  meshb::Put(b, name, 32);
  b.push_back(0);
  b.push_back(0);
  meshb::PutT(b, 0.f);
  // Four names for slots 0 to 3: two files that exist, an empty name and one with no file behind
  // it. The last two must end as empty slots without failing the load.
  for (const char* n : {"m.mtrl", "n.mtrl", "", "missing.mtrl"}) {  // 8-bit Str32: length, then the text
    meshb::PutT(b, uint32_t(std::strlen(n)));
    meshb::Put(b, n, std::strlen(n));
  }
  File f;
  f.openWriteMemBlocks(256);
  MeshBase().saveData(f);
  MeshRender().saveData(f);
  Bytes rest(size_t(f.size()));
  f.pos(0);
  f.get(rest.data(), int(rest.size()));
  meshb::Append(b, rest);
  MeshPart p;
  File in(b.data(), int(b.size()));
  // The names are stored without a folder, so the one passed here is put in front, and the cache
  // knows the material as "sub/m.mtrl".
  ASSERT_TRUE(p.loadData(in, Str("sub"), 0));
  ASSERT_TRUE(p.material(0));
  EXPECT_STREQ(Str8(MaterialCache().name(p.material(0)())).text(), "sub/m.mtrl");
  ASSERT_TRUE(p.material(1));
  EXPECT_FALSE(p.material(2));
  EXPECT_FALSE(p.material(3));  // a name that loads nothing: an empty slot
  p.del();
  ShutMaterials();
}

TEST(MeshPartFile, UidVersionsReadTheirSlotsAndFields) {
  // Keeps the lookup lazy, so the UIDs stay in pendingId where the test can compare them.
  ScopedEnv lazy("OV_LAZY_VARIATIONS", static_cast<const char*>(nullptr));
  ResetLazyVariationsForTest();
  UID id;
  id.w[1] = 0xABCD;
  for (uint32_t v : {5u, 7u, 8u}) {
    File f;
    f.openWriteMemBlocks(256);
    f.putVarUInt(v);
    // Version 5 has a fixed field of 32 bytes for the name; the later two store a string of its
    // own length.
    if (v == 5) {
      char name[32] = "uid part";
      f.put(name, 32);
    } else {
      f.putStr("uid part");
    }
    f.put(uint8_t(0x01));
    // Version 8 has no height, so its flags stay 0x01, while up to version 7 the non-zero height
    // makes them 0x05.
    if (v <= 7) f.put(0.25f);  // a height float: 0x04
    f.put(uint32_t(0x10));
    f.put(uint32_t(77));
    for (int i = 0; i < 3; i++) f.putUID(UID());  // slots 1..3 only before version 9
    f.putUID(id);
    f.putVarUInt(2);
    f.putUID(UID());
    f.putUID(id);
    MeshBase().saveData(f);
    MeshRender().saveData(f);
    Bytes b(size_t(f.size()));
    f.pos(0);
    f.get(b.data(), int(b.size()));
    MeshPart p;
    File in(b.data(), int(b.size()));
    ASSERT_TRUE(p.loadData(in, Str(), 0)) << v;
    // Nothing may be left over: a field read with the wrong size would leave bytes behind even if
    // the load itself succeeded.
    EXPECT_EQ(in.left(), 0) << v;
    EXPECT_STREQ(p.name, "uid part") << v;
    EXPECT_EQ(p.drawFlags, v <= 7 ? 0x05 : 0x01) << v;
    EXPECT_EQ(p.partValue[0], 0x10u) << v;
    EXPECT_EQ(p.partValue[1], 77u) << v;
    EXPECT_EQ(p.variation.pendingId, id) << v;
    ASSERT_EQ(p.variations.elms(), 2) << v;
    // A zero UID has nothing to resolve but keeps its place in the list, so the indexes of later
    // variations don't shift.
    EXPECT_FALSE(p.variations[0].pendingId.valid());
    EXPECT_EQ(p.variations[1].pendingId, id);
  }
}
