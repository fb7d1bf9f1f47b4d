// MeshGroup records ("MSHG") and the material palette.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/file/file.h"
#include "engine/mesh/mesh_group.h"
#include "tests/engine/mesh/mesh_fixture.h"
#include "tests/support/mesh_bytes.h"
#include "tests/support/mtrl_builder.h"

using namespace OV;
using meshb::Bytes;

namespace {

// A one-part mesh: a triangle from (x, 0, 0) to (x + 1, 1, 0).
void OneTri(Mesh& m, float x) {
  m.create(1);
  ov_test::Make(m.parts[0].base, {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}}, {{0, 1, 2}});
  m.setBox();
}

// The size is taken and the file rewound before reading, since saving leaves the position at the
// end. The check is an EXPECT because ASSERT needs a function that returns void.
Bytes Saved(const MeshGroup& g) {
  File f;
  f.openWriteMemBlocks(4096);
  EXPECT_TRUE(g.save(f));
  Bytes out(size_t(f.size()));
  f.pos(0);
  f.get(out.data(), int(out.size()));
  return out;
}

// Gives the mesh's body without a magic, as the hand-built group records below need it.
Bytes MeshBody(const Mesh& m) {
  File f;
  f.openWriteMemBlocks(4096);
  EXPECT_TRUE(m.saveData(f));
  Bytes out(size_t(f.size()));
  f.pos(0);
  f.get(out.data(), int(out.size()));
  return out;
}

}  // namespace

TEST(MeshGroupFile, TwoMeshesRoundTripAndLoadAddGrowsTheBounds) {
  MeshGroup g;
  g.meshes.setNum(2);
  OneTri(g.meshes[0], 0);
  OneTri(g.meshes[1], 4);
  ASSERT_TRUE(g.setBox(false));
  // The triangles span 0 to 1 and 4 to 5 in x, so the box runs from 0 to 5: centre 2.5, half size
  // 2.5.
  EXPECT_FLOAT_EQ(g.ext.ext.x, 2.5f);
  const Bytes b = Saved(g);
  EXPECT_EQ(b[4], 3);  // version right after the magic
  MeshGroup back;
  File f(b.data(), int(b.size()));
  ASSERT_TRUE(back.load(f, Str()));
  ASSERT_EQ(back.meshes.elms(), 2);
  EXPECT_FLOAT_EQ(back.ext.pos.x, 2.5f);
  EXPECT_FLOAT_EQ(back.meshes[1].parts[0].base.vtxPos[0].x, 4);
  EXPECT_EQ(Saved(back), b);

  MeshGroup far;
  far.meshes.setNum(1);
  OneTri(far.meshes[0], -10);
  far.setBox(false);
  const Bytes more = Saved(far);
  File m(more.data(), int(more.size()));
  // The added triangle spans -10 to -9 in x, so the box grows from 0..5 to -10..5.
  ASSERT_TRUE(back.loadAdd(m, Str()));
  ASSERT_EQ(back.meshes.elms(), 3);
  EXPECT_FLOAT_EQ(back.meshes[2].parts[0].base.vtxPos[0].x, -10);
  EXPECT_FLOAT_EQ(back.ext.pos.x - back.ext.ext.x, -10);
  EXPECT_FLOAT_EQ(back.ext.pos.x + back.ext.ext.x, 5);
  Bytes bad = more;
  bad[4] = 9;
  File n(bad.data(), int(bad.size()));
  EXPECT_FALSE(back.loadAdd(n, Str()));
  EXPECT_EQ(back.meshes.elms(), 3);  // a failed record leaves the group

  // A mesh read from a group joins its meshes.
  Mesh joined;
  File j(b.data(), int(b.size()));
  ASSERT_TRUE(joined.load(j, Str()));
  EXPECT_EQ(joined.parts.elms(), 2);
}

TEST(MeshGroupFile, OldVersionsAndTheirFailures) {
  Mesh one;
  OneTri(one, 0);
  const Bytes body = MeshBody(one);
  // Builds a one-mesh record in an older layout. Version 0 has an extra zero byte and a four-byte
  // count before the box; the others have a variable-length count after it. Version 1 also puts
  // the marker before the body and four zero bytes behind it.
  auto record = [&](uint32_t version, uint32_t marker) {
    Bytes b;
    meshb::PutT(b, MeshGroup::Magic);
    meshb::PutVarUInt(b, version);
    if (version == 0) b.push_back(0);
    if (version == 0) meshb::PutT(b, uint32_t(1));
    const float box[6] = {-1, -2, -3, 1, 2, 3};
    meshb::Put(b, box, sizeof(box));
    if (version != 0) meshb::PutVarUInt(b, 1);
    if (version == 1) meshb::PutVarUInt(b, marker);
    meshb::Append(b, body);
    if (version == 1) meshb::PutT(b, uint32_t(0));
    return b;
  };
  for (uint32_t v : {0u, 1u, 2u}) {
    Bytes b = record(v, 0);
    MeshGroup g;
    File f(b.data(), int(b.size()));
    ASSERT_TRUE(g.load(f, Str())) << v;
    // The stored box runs from -2 to 2 in y, half size 2. The triangle alone would give 0.5, so
    // the value comes from the record.
    EXPECT_FLOAT_EQ(g.ext.ext.y, 2) << v;  // a box converted to half sizes
    EXPECT_EQ(g.meshes.elms(), 1);
  }
  const Bytes failing[] = {record(1, 1), record(4, 0)};
  for (const Bytes& b : failing) {
    MeshGroup g;
    File f(b.data(), int(b.size()));
    EXPECT_FALSE(g.load(f, Str()));
    EXPECT_EQ(g.meshes.elms(), 0);
  }
  Bytes huge;
  meshb::PutT(huge, MeshGroup::Magic);
  meshb::PutVarUInt(huge, 3);
  huge.insert(huge.end(), 24, 0);
  meshb::PutVarUInt(huge, 0x7FFFFFF);
  MeshGroup g;
  File f(huge.data(), int(huge.size()));
  EXPECT_FALSE(g.load(f, Str()));  // refused before sizing the array
}

TEST(MeshGroupBounds, MeshesWithoutVertexesAreSkipped) {
  MeshGroup g;
  g.meshes.setNum(3);
  OneTri(g.meshes[0], 2);
  g.meshes[1].create(1);
  // This mesh has a part but no vertexes. Were its far-off box counted, the group would reach 100
  // instead of the 2 to 4 of the two triangles.
  g.meshes[1].ext = Extent(Vec(100, 100, 100), Vec(0, 0, 0));
  OneTri(g.meshes[2], 3);
  ASSERT_TRUE(g.setBox(true));
  EXPECT_FLOAT_EQ(g.ext.pos.x - g.ext.ext.x, 2);
  EXPECT_FLOAT_EQ(g.ext.pos.x + g.ext.ext.x, 4);
  MeshGroup empty;
  empty.meshes.setNum(1);
  EXPECT_FALSE(empty.setBox(true));
}

// Material files are written and looked up by relative name, so each test works in a temporary
// directory of its own. TearDown returns to the saved directory before it deletes the temporary
// one.
class Palette : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ov_palette_XXXXXX";
    root_ = mkdtemp(tmpl);
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
  }
  void TearDown() override {
    std::filesystem::current_path(saved_);
    std::filesystem::remove_all(root_);
  }
  // A material file named by the UID's text, so the cache gives it that UID.
  static MaterialPtr material(uint64_t low, uint64_t high) {
    UID id;
    id.h[0] = low;
    id.h[1] = high;
    char16_t text[UID::TextLength + 1];
    Str8 name(id.toText(text));
    const Bytes b = mtrl::Build(18, mtrl::Old());
    // The stream is a temporary, closed at the end of this statement, so the file is complete when
    // get looks for it.
    std::ofstream(name.text(), std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
    MaterialPtr m;
    EXPECT_TRUE(m.get(id));
    return m;
  }
  std::string root_;
  std::filesystem::path saved_;
};

TEST_F(Palette, IndexesAndTheSortedKeyTable) {
  {
    MaterialPalette p;
    MaterialPtr a = material(1, 9), b = material(2, 5), c = material(3, 5);
    EXPECT_EQ(p.index(MaterialPtr()), 0);
    EXPECT_EQ(p.index(a), 1);
    EXPECT_EQ(p.index(a), 1);
    EXPECT_EQ(p.index(c), 2);
    EXPECT_EQ(p.index(b), 3);
    ASSERT_EQ(p.entries.elms(), 4);
    // Materials stay in entry order; keys ascend (second half first).
    EXPECT_EQ(p.entries[1].material(), a());
    EXPECT_EQ(p.entries[3].material(), b());
    // Compared by second half, then first, the keys run null (0, 0), b (5, 2), c (5, 3), a (9, 1).
    // Beside each sorted key stands the entry number of its material: 0, 3, 2, 1.
    const uint8_t order[] = {0, 3, 2, 1};
    for (int i = 0; i < 4; i++) EXPECT_EQ(p.entries[i].index, order[i]) << i;
    EXPECT_EQ(p.entries[1].key.h[0], 2u);
    EXPECT_EQ(p.entries[3].key.h[1], 9u);
  }
  {
    MaterialPalette p;
    std::vector<MaterialPtr> held;
    // The first halves fall from 300 to 46 under one second half, so each new key belongs before
    // the material keys already there. Entry 0 is the null material, which leaves room for 254
    // more; the last one gets 0 and adds no entry.
    for (int i = 0; i < 255; i++) held.push_back(material(uint64_t(300 - i), 1));
    for (int i = 0; i < 254; i++) EXPECT_EQ(p.index(held[size_t(i)]), i + 1);
    EXPECT_EQ(p.index(held[254]), 0);  // full
    EXPECT_EQ(p.entries.elms(), 255);
    // The factor makes the left side 0 for i = 1, where the entry before is the null material's.
    for (int i = 1; i < 255; i++) EXPECT_LT(p.entries[i - 1].key.h[0] * (i > 1), p.entries[i].key.h[0]);
  }
  ShutMaterials();
}
