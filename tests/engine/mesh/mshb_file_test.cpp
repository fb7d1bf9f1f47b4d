// The "MSHB" body: version 5 written and read back, index widths chosen by the
// vertex count, every older version's conversions, and bad input refused with
// the mesh left empty.
#include <gtest/gtest.h>

#include <vector>

#include "engine/file/file.h"
#include "engine/mesh/mesh_base.h"
#include "tests/engine/mesh/mesh_fixture.h"
#include "tests/support/mesh_bytes.h"

using namespace OV;
using meshb::Bytes;

namespace {

Bytes Saved(const MeshBase& m, bool magic = false) {
  File f;
  f.openWriteMemBlocks(4096);
  EXPECT_TRUE(magic ? m.save(f) : m.saveData(f));
  Bytes out(size_t(f.size()));
  f.pos(0);
  f.get(out.data(), int(out.size()));
  return out;
}

bool Load(MeshBase& m, const Bytes& b) {
  File f(b.data(), int(b.size()));
  return m.loadData(f);
}

// A grid strip of n vertexes and n - 2 triangles.
void Strip(MeshBase& m, int n, uint64_t flags = 0) {
  m.create(n, 0, n - 2, 0, flags);
  for (int i = 0; i < n; i++) m.vtxPos[i] = Vec(float(i / 2), float(i % 2), 0);
  for (int i = 0; i < n - 2; i++) m.triInd[i] = VecI(i, i + 1, i + 2);
}

// Offset of the triangle index block's width byte in a body of positions and triangles.
size_t TriBlockAt(const Bytes& body, int vtxs) {
  size_t header = 1 + 8;
  for (int i = 0; i < 4; i++) {
    size_t at = header;
    while (body[at] & 0x80) at++;
    header = at + 1;
  }
  return header + size_t(vtxs) * 12;
}

}  // namespace

TEST(MshbFile, EmptyMeshIsThirteenBytesAndReadsBackEmpty) {
  MeshBase m;
  Bytes b = Saved(m);
  EXPECT_EQ(b, (Bytes{5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  MeshBase back;
  Strip(back, 4);
  ASSERT_TRUE(Load(back, b));
  EXPECT_FALSE(back.hasElements());
  EXPECT_EQ(back.componentMask(), 0u);
}

TEST(MshbFile, EveryComponentRoundTripsByteForByte) {
  MeshBase m;
  const uint64_t flags = MESH_VTX_ALL | MESH_EDGE_ALL | MESH_TRI_ALL | MESH_QUAD_ALL;
  m.create(5, 2, 2, 1, flags);
  uint8_t* p = nullptr;
  // Fill every array with a byte pattern, indexes inside the vertex range.
  auto fill = [&](void* data, size_t bytes, int seed) {
    p = static_cast<uint8_t*>(data);
    for (size_t i = 0; i < bytes; i++) p[i] = uint8_t(seed * 31 + i * 7);
  };
  fill(m.vtxPos, 5 * 12, 1);
  fill(m.vtxNrm, 5 * 12, 2);
  fill(m.vtxColor, 5 * 4, 3);
  fill(m.vtxBones, 5 * 8, 4);
  fill(m.vtxDup, 5 * 4, 5);
  fill(m.triNrm, 2 * 12, 6);
  fill(m.quadId, 4, 7);
  for (int i = 0; i < 2; i++) m.edgeInd[i] = VecI2(i, 4 - i);
  m.triInd[0] = VecI(0, 1, 2);
  m.triInd[1] = VecI(2, 3, 4);
  m.quadInd[0] = VecI4(0, 1, 2, 3);
  m.triAdjFace[0] = VecI(-1, 1, 70000);
  Bytes first = Saved(m, true);
  EXPECT_EQ(first[0], 'M');
  EXPECT_EQ(first[3], 'B');
  MeshBase back;
  File f(first.data(), int(first.size()));
  ASSERT_TRUE(back.load(f));
  EXPECT_EQ(back.componentMask(), m.componentMask());
  EXPECT_EQ(back.triAdjFace[0].z, 70000);
  EXPECT_EQ(back.triAdjFace[0].x, -1);
  EXPECT_EQ(Saved(back, true), first);
}

TEST(MshbFile, VertexIndexWidthFollowsTheVertexCountAndAdjacencyIsWide) {
  struct Case {
    int vtxs;
    uint8_t width;
  } cases[] = {{3, 8}, {256, 8}, {257, 16}, {65536, 16}, {65537, 24}};
  for (const Case& c : cases) {
    MeshBase m;
    Strip(m, c.vtxs);
    m.triInd[0] = VecI(0, 1, c.vtxs - 1);
    Bytes b = Saved(m);
    EXPECT_EQ(b[TriBlockAt(b, c.vtxs)], c.width) << c.vtxs;
    MeshBase back;
    ASSERT_TRUE(Load(back, b));
    EXPECT_EQ(back.triInd[0].z, c.vtxs - 1);
  }
  MeshBase tiny;
  Strip(tiny, 3, MESH_TRI_ADJ_FACE);
  tiny.triAdjFace[0] = VecI(-1, -1, -1);
  Bytes b = Saved(tiny);
  size_t tri = TriBlockAt(b, 3);
  EXPECT_EQ(b[tri], 8);
  EXPECT_EQ(b[tri + 1 + 3], 32);  // the adjacency block after the 8-bit triangle
  EXPECT_EQ(b.size(), tri + 1 + 3 + 1 + 12);
}

TEST(MshbFile, OldVersionsConvertTheirLayouts) {
  using namespace meshb;
  {  // version 4: bone indexes in bytes widen to 16 bits
    Bytes b = MshbHeader(4, MESH_VTX_POSITION | MESH_VTX_BONES, 1, 0, 0, 0);
    b.insert(b.end(), 12, 0);
    for (uint8_t v : {1, 2, 3, 4}) b.push_back(v);
    MeshBase m;
    ASSERT_TRUE(Load(m, b));
    EXPECT_EQ(m.vtxBones[0].x, 1);
    EXPECT_EQ(m.vtxBones[0].w, 4);
  }
  {  // version 1: one float of weight per vertex
    Bytes b = MshbHeader(1, OLD_POS | OLD_WEIGHTS, 2, 0, 0, 0);
    b.insert(b.end(), 24, 0);
    PutT(b, 0.25f);
    PutT(b, 1.0f);
    MeshBase m;
    ASSERT_TRUE(Load(m, b));
    EXPECT_EQ(m.vtxWeights[0].x, 64);
    EXPECT_EQ(m.vtxWeights[0].y, 191);
    EXPECT_EQ(m.vtxWeights[0].z, 0);
    EXPECT_EQ(m.vtxWeights[1].x, 255);
    EXPECT_EQ(m.vtxWeights[1].y, 0);
  }
  {  // version 0: colours stored blue first; the old order puts colour after material
    Bytes b = MshbHeader(0, OLD_POS | OLD_MATERIAL | OLD_COLOR | OLD_FLAG, 1, 0, 0, 0);
    b.insert(b.end(), 12, 0);
    for (uint8_t v : {1, 2, 3, 4}) b.push_back(v);      // material
    for (uint8_t v : {10, 20, 30, 40}) b.push_back(v);  // colour
    b.push_back(9);                                     // vertex flag
    MeshBase m;
    ASSERT_TRUE(Load(m, b));
    EXPECT_EQ(m.vtxMaterial[0].x, 1);
    EXPECT_EQ(m.vtxColor[0].r, 30);
    EXPECT_EQ(m.vtxColor[0].g, 20);
    EXPECT_EQ(m.vtxColor[0].b, 10);
    EXPECT_EQ(m.vtxColor[0].a, 40);
    EXPECT_EQ(m.vtxFlag[0], 9);
  }
  for (uint32_t version : {0u, 1u, 2u, 3u}) {  // triangle ids: skipped (8 bytes) up to 2, read (4) in 3
    Bytes b = MshbHeader(version, OLD_POS | OLD_TRI_INDEX | OLD_TRI_ID | OLD_DUP, 3, 0, 1, 0);
    b.insert(b.end(), 36, 0);
    if (version <= 2)
      b.insert(b.end(), 8, 0xEE);
    else
      PutT(b, int32_t(77));
    PutIndexes8(b, {0, 1, 2});
    MeshBase m;
    ASSERT_TRUE(Load(m, b)) << version;
    EXPECT_EQ(m.triId != nullptr, version == 3) << version;
    if (version == 3) {
      EXPECT_EQ(m.triId[0], 77);
    }
    EXPECT_EQ(m.vtxDup, nullptr) << "no duplicate data in old bodies";
    EXPECT_EQ(m.triInd[0].z, 2) << version;
  }
}

TEST(MshbFile, BadBodiesFailAndLeaveTheMeshEmpty) {
  MeshBase good;
  Strip(good, 6, MESH_VTX_NORMAL | MESH_TRI_FLAG);
  Bytes whole = Saved(good);
  std::vector<Bytes> bad;
  Bytes v6 = whole;
  v6[0] = 6;
  bad.push_back(v6);
  Bytes width = whole;
  width[TriBlockAt(whole, 6) + 6 * 12 + 4] = 12;  // after the normals and flags: not 8/16/24/32
  bad.push_back(width);
  Bytes huge = meshb::MshbHeader(5, MESH_VTX_POSITION, 0x7FFFFFF0, 0, 0, 0);
  bad.push_back(huge);  // a count far beyond the bytes left, refused before allocating
  // No components named, yet the required arrays are allocated for the count.
  bad.push_back(meshb::MshbHeader(0, meshb::OLD_TRI_INDEX << 3, 0x1D000000, 0, 0, 0));
  for (size_t n = 0; n < whole.size(); n++) bad.emplace_back(whole.begin(), whole.begin() + long(n));
  for (const Bytes& b : bad) {
    MeshBase m;
    Strip(m, 4);
    EXPECT_FALSE(Load(m, b)) << b.size();
    EXPECT_FALSE(m.hasElements());
    EXPECT_EQ(m.componentMask(), 0u);
  }
  File other(whole.data(), int(whole.size()));
  MeshBase m;
  EXPECT_FALSE(m.load(other));  // no magic
}
