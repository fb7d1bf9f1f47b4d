// MeshRender without a GPU device: compression choice, vertex layout and
// encodings, index width, quad split, the creates from counts, from a list and
// the exact copy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/image/image_type.h"
#include "engine/math/half.h"
#include "engine/mesh/mesh_render.h"
#include "engine/render/vtx_format.h"
#include "tests/engine/mesh/mesh_fixture.h"

using namespace OV;
using ov_test::Make;

namespace {

// The tests create MeshRender objects from a mesh, from counts, from a list and from another
// MeshRender, then check the chosen compression, the layout and the stored data. VertexBytes and
// Indexes lock a buffer, copy it out and unlock it, so encodings can be compared as raw values;
// createFromRender gives the decoded view where only the meaning matters. Triangle makes the
// smallest mesh in which a single vertex decides the compression. Offsets into the raw bytes come
// from vtxOfs, as the layout depends on both flags and compression.
std::vector<uint8_t> VertexBytes(MeshRender& r) {
  std::vector<uint8_t> out(size_t(r.vb.bytes()));
  const void* p = r.vb.lockInPlace();
  // If the lock gives null, the result keeps its full size but stays all zero, and there is
  // nothing to unlock.
  if (p) std::memcpy(out.data(), p, out.size()), r.vb.unlock();
  return out;
}

// Widens 16-bit indexes to 32 bits, so one expected list serves both widths. A failed lock leaves
// zeros.
std::vector<uint32_t> Indexes(MeshRender& r) {
  std::vector<uint32_t> out(size_t(r.ib.indNum));
  const uint8_t* p = static_cast<const uint8_t*>(r.ib.lockInPlace());
  for (int i = 0; p && i < r.ib.indNum; i++)
    out[size_t(i)] = r.ib.bit16 ? reinterpret_cast<const uint16_t*>(p)[i] : reinterpret_cast<const uint32_t*>(p)[i];
  if (p) r.ib.unlock();
  return out;
}

// One triangle whose three positions are p, and UV set 0 of uv when given.
void Triangle(MeshBase& m, Vec p, bool uv = false, Vec2 t = Vec2(0, 0)) {
  // The other two corners sit at the origin, so p alone decides which position format fits.
  Make(m, {p, Vec(0, 0, 0), Vec(0, 0, 0)}, {{0, 1, 2}}, {}, uv ? MESH_VTX_UV0 | MESH_VTX_UV1 : 0);
  if (!uv) return;
  for (int i = 0; i < 3; i++) m.vtxUV[0][i] = m.vtxUV[1][i] = Vec2(0.5f, 0.5f);
  m.vtxUV[0][0] = t;
  // Set 1 is far outside 0 to 1 on purpose: the choice looks at set 0 only, and the values of set
  // 1 are clamped to fit it.
  m.vtxUV[1][0] = Vec2(-3, 7);
}

}  // namespace

// SNORM16 is chosen while every coordinate is below 1.0009765625 in magnitude, half floats from
// there to just below 256, and full floats for the rest, NaN and infinity included. Both limits
// are exclusive: -256 already needs 12 bytes.
TEST(MeshRender, AutomaticPositionChoice) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    Vec p;
    uint8_t compress;
    int vtx_size;
  } cases[] = {
      {{1.0009765f * 0.9999f, -1.0009f, 0.5f}, MESH_COMPRESS_POS_SNORM16, 8},
      {{1.0009765625f, 0, 0}, MESH_COMPRESS_POS_HALF, 8},
      {{255.9f, 0, 0}, MESH_COMPRESS_POS_HALF, 8},
      {{0, -256, 0}, 0, 12},
      {{0, 0, nan}, 0, 12},
      {{inf, 0, 0}, 0, 12},
  };
  for (const Case& c : cases) {
    MeshBase m;
    Triangle(m, c.p);
    MeshRender r;
    // Given a mesh, both position bits together mean that create chooses from the data.
    ASSERT_TRUE(r.create(m, ~uint64_t(0), MESH_COMPRESS_POS_HALF | MESH_COMPRESS_POS_SNORM16));
    EXPECT_EQ(r.compress, c.compress) << c.p.x << " " << c.p.y << " " << c.p.z;
    EXPECT_EQ(r.vtxSize(), c.vtx_size);
  }
  MeshBase none;
  MeshRender r;
  // With no vertex to rule it out, the narrowest format wins.
  ASSERT_TRUE(r.create(none, ~uint64_t(0), 0x21));
  EXPECT_EQ(r.compress, MESH_COMPRESS_POS_SNORM16) << "no vertexes";
}

// UNORM16 tolerates a small overshoot of 0 to 1: -0.0002 and 1.0002 pass and are clamped, while
// -0.001 moves the set to half floats. 300 is too large for that choice as well and stays a full
// float.
TEST(MeshRender, AutomaticUVChoiceAndClamp) {
  struct Case {
    Vec2 uv;
    uint8_t uv_bits;
  } cases[] = {
      {{-0.0002f, 1.0002f}, MESH_COMPRESS_UV_UNORM16},
      {{-0.001f, 0.5f}, MESH_COMPRESS_UV_HALF},
      {{300, 0}, 0},
  };
  for (const Case& c : cases) {
    MeshBase m;
    Triangle(m, Vec(0.5f, 0, 0), true, c.uv);
    MeshRender r;
    // No position bit is passed, so compress holds the UV choice alone and can be compared whole.
    ASSERT_TRUE(r.create(m, ~uint64_t(0), MESH_COMPRESS_UV_HALF | MESH_COMPRESS_UV_UNORM16));
    EXPECT_EQ(r.compress, c.uv_bits) << c.uv.x;
    if (c.uv_bits != MESH_COMPRESS_UV_UNORM16) continue;
    // UV set 1 of vertex 0 is (-3, 7): clamped to 0 and 65535.
    std::vector<uint8_t> v = VertexBytes(r);
    uint16_t uv1[2];
    std::memcpy(uv1, v.data() + r.vtxOfs(MESH_VTX_UV1), 4);
    EXPECT_EQ(uv1[0], 0);
    EXPECT_EQ(uv1[1], 65535);
    uint16_t uv0[2];
    std::memcpy(uv0, v.data() + r.vtxOfs(MESH_VTX_UV0), 4);
    EXPECT_EQ(uv0[0], 0) << "below 0 clamps";
    EXPECT_EQ(uv0[1], 65535) << "from 1 up";
  }
}

// Offsets and sizes of the fixed component order, packed tangents sharing one word.
TEST(MeshRender, LayoutOffsets) {
  struct Case {
    uint64_t flags;
    uint8_t compress;
    uint64_t component;
    int offset;
  } cases[] = {
      {0x3FFF, 0, MESH_VTX_POSITION, 0},     {0x3FFF, 0, MESH_VTX_NORMAL, 12},
      {0x3FFF, 0, MESH_VTX_TANGENT, 24},     {0x3FFF, 0, MESH_VTX_BINORMAL, 36},
      {0x3FFF, 0, MESH_VTX_POSITION2, 48},   {0x3FFF, 0, MESH_VTX_UV0, 60},
      {0x3FFF, 0, MESH_VTX_UV3, 84},         {0x3FFF, 0, MESH_VTX_BONES, 92},
      {0x3FFF, 0, MESH_VTX_WEIGHTS, 96},     {0x3FFF, 0, MESH_VTX_SCALAR, 100},
      {0x3FFF, 0, MESH_VTX_MATERIAL, 104},   {0x3FFF, 0, MESH_VTX_COLOR, 108},
      {0x3FFF, 0x06, MESH_VTX_TANGENT, 16},  {0x3FFF, 0x06, MESH_VTX_BINORMAL, 16},
      {0x3FFF, 0x07, MESH_VTX_POSITION2, 16}, {0x3FFF, 0x3F, MESH_VTX_UV1, 28},
      {0x3FFF, 0x3F, MESH_VTX_COLOR, 56},    {0x21, 0, MESH_VTX_NORMAL, -1},
      {0x3FFF, 0, MESH_VTX_FLAG, -1},
  };
  // Uncompressed, five 12-byte vectors put UV0 at 60, four 8-byte sets put the bones at 92, and
  // 4-byte fields follow up to colour at 108. With 0x3F the positions take 8 bytes, the normal and
  // the shared tangent word 4 each, and a UV set 4, so UV1 lands at 8 + 4 + 4 + 8 + 4 = 28. The
  // result is -1 when flags lack the component.
  for (const Case& c : cases)
    EXPECT_EQ(VtxOfs(c.flags, c.compress, c.component), c.offset)
        << std::hex << c.flags << " " << int(c.compress) << " " << c.component;
  // Colour comes last and takes 4 bytes, so its end must be the size of the vertex.
  EXPECT_EQ(VtxOfs(0x3FFF, 0, MESH_VTX_COLOR) + 4, VtxSize(0x3FFF, 0));
  EXPECT_EQ(VtxOfs(0x3FFF, 0x3F, MESH_VTX_COLOR) + 4, VtxSize(0x3FFF, 0x3F));
}

TEST(MeshRender, EncodesEveryComponent) {
  MeshBase m(1, 0, 0, 0, 0x3FFF);
  m.vtxPos[0].set(0.5f, -0.25f, 1);
  m.vtxPos2[0].set(-1, 2, 0);
  m.vtxNrm[0].set(0, 0, 1);
  m.vtxTan[0].set(1, 0, 0);
  m.vtxBin[0].set(0, -1, 0);  // (binormal x normal) . tangent < 0
  for (int s = 0; s < 4; s++) m.vtxUV[s][0].set(0.25f * float(s), 0.5f);
  m.vtxColor[0] = Color(1, 2, 3, 4);
  m.vtxMaterial[0] = {5, 6, 7, 8};
  // 0x101 and 0x3FF do not fit the single byte a bone gets in the GPU vertex, which shows what
  // happens to the upper bits.
  m.vtxBones[0] = {0x101, 2, 0x3FF, 4};
  m.vtxWeights[0] = {100, 155, 0, 0};
  m.vtxScalar[0] = 3.5f;
  MeshRender r;
  ASSERT_TRUE(r.create(m, ~uint64_t(0), MESH_COMPRESS_POS_HALF | MESH_COMPRESS_NORMAL | MESH_COMPRESS_TANGENT |
                                             MESH_COMPRESS_UV_UNORM16));
  // Position, normal, tangent word, second position and four UV sets, then five 4-byte fields:
  // bones, weights, scalar, material and colour, 60 bytes in all.
  ASSERT_EQ(r.vtxSize(), 8 + 4 + 4 + 8 + 16 + 4 * 5);
  std::vector<uint8_t> v = VertexBytes(r);
  uint16_t pos[4];
  std::memcpy(pos, v.data(), 8);
  EXPECT_EQ(pos[0], Half(0.5f).data);
  EXPECT_EQ(pos[1], Half(-0.25f).data);
  EXPECT_EQ(pos[2], Half(1.0f).data);
  EXPECT_EQ(pos[3], 0);
  const int8_t* nrm = reinterpret_cast<const int8_t*>(v.data() + r.vtxOfs(MESH_VTX_NORMAL));
  EXPECT_EQ(nrm[2], 127);
  EXPECT_EQ(nrm[3], 0);
  const int8_t* tan = reinterpret_cast<const int8_t*>(v.data() + r.vtxOfs(MESH_VTX_TANGENT));
  EXPECT_EQ(tan[0], 127);
  // A packed tangent stores no binormal, only its side in the fourth byte. Here (0, -1, 0) x (0,
  // 0, 1) = (-1, 0, 0), whose dot product with the tangent is -1, hence the negative value.
  EXPECT_EQ(tan[3], -128);
  uint16_t uv2[2];
  std::memcpy(uv2, v.data() + r.vtxOfs(MESH_VTX_UV2), 4);
  // UV set 2 has u = 0.25 * 2 = 0.5, and adding 0.5 before the cut to an integer rounds 32767.5 up
  // to 32768.
  EXPECT_EQ(uv2[0], uint16_t(0.5f * 65535 + 0.5f));
  const uint8_t* bones = v.data() + r.vtxOfs(MESH_VTX_BONES);
  EXPECT_EQ(bones[0], 1) << "low byte";
  EXPECT_EQ(bones[2], 0xFF);
  float scalar;
  std::memcpy(&scalar, v.data() + r.vtxOfs(MESH_VTX_SCALAR), 4);
  EXPECT_EQ(scalar, 3.5f);
  EXPECT_EQ(v[size_t(r.vtxOfs(MESH_VTX_MATERIAL))], 5);
  EXPECT_EQ(v[size_t(r.vtxOfs(MESH_VTX_COLOR)) + 3], 4);
  EXPECT_EQ(v[size_t(r.vtxOfs(MESH_VTX_WEIGHTS)) + 1], 155);
}

TEST(MeshRender, SNorm16RoundsHalfAwayFromZeroAndClamps) {
  MeshBase m(1, 0, 0, 0, 0);
  // Scaled by 32767, the inputs are 0.5, which rounds to 1; -32767, which fits as it is; and about
  // 32796, which is clamped to 32767. The fourth component is padding and stays 0.
  m.vtxPos[0].set(0.5f / 32767, -1.0f, 1.0009f);
  MeshRender r;
  ASSERT_TRUE(r.create(m, ~uint64_t(0), MESH_COMPRESS_POS_SNORM16));
  std::vector<uint8_t> v = VertexBytes(r);
  int16_t p[4];
  std::memcpy(p, v.data(), 8);
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(p[1], -32767);
  EXPECT_EQ(p[2], 32767);
  EXPECT_EQ(p[3], 0);
}

TEST(MeshRender, IndexWidthAndQuadSplit) {
  // With 65536 vertexes the highest index is 65535, the last that fits 16 bits; one more vertex
  // forces 32. The triangle uses that highest index, so a cut-off value would show.
  for (int vtxs : {65536, 65537}) {
    MeshBase m(vtxs, 0, 1, 1, 0);
    for (int i = 0; i < vtxs; i++) m.vtxPos[i].zero();
    m.triInd[0].set(0, 1, vtxs - 1);
    m.quadInd[0].set(10, 11, 12, 13);
    MeshRender r;
    ASSERT_TRUE(r.create(m));
    EXPECT_EQ(r.ib.bit16, vtxs <= 65536) << vtxs;
    EXPECT_EQ(r.tris, 3);
    // The quad is split along the diagonal of its corners 1 and 3, giving 10, 11, 13 and 13, 11,
    // 12 after the mesh's own triangle.
    std::vector<uint32_t> expect = {0, 1, uint32_t(vtxs - 1), 10, 11, 13, 13, 11, 12};
    EXPECT_EQ(Indexes(r), expect);
  }
}

TEST(MeshRender, CreateFromCountsNormalisesCompression) {
  MeshRender r;
  // There is no vertex data to choose by here, so the position pair 0x21 and the UV pair 0x18 both
  // drop out. The duplicate map has no place in a GPU vertex and is left out of the flags.
  ASSERT_TRUE(r.create(10, 4, MESH_VTX_POSITION | MESH_VTX_UV0 | MESH_VTX_DUP, 0x21 | 0x18 | 0x02));
  EXPECT_EQ(r.compress, 0x02) << "both bits of a pair mean neither";
  EXPECT_EQ(r.flags, MESH_VTX_POSITION | MESH_VTX_UV0);
  // 12 bytes of position and 8 of UV, both uncompressed.
  EXPECT_EQ(r.vtxSize(), 20);
  EXPECT_EQ(r.ib.indNum, 12);
  EXPECT_EQ(r.vtxOfs(MESH_VTX_UV0), 12);
}

TEST(MeshRender, ListNarrowsCompressionAndConverts) {
  MeshBase a(3, 0, 1, 0, MESH_VTX_COLOR);
  MeshBase b(3, 0, 1, 0, MESH_VTX_NORMAL);
  for (int i = 0; i < 3; i++) {
    a.vtxPos[i].set(0.25f * float(i), 0, 0);
    a.vtxColor[i] = Color(9, 8, 7, 6);
    b.vtxPos[i].set(0, 0.5f, 0);
    b.vtxNrm[i].set(0, 1, 0);
  }
  a.triInd[0].set(0, 1, 2);
  b.triInd[0].set(2, 1, 0);
  MeshRender ra, rb, out;
  ASSERT_TRUE(ra.create(a, ~uint64_t(0), MESH_COMPRESS_POS_SNORM16));
  ASSERT_TRUE(rb.create(b, ~uint64_t(0), MESH_COMPRESS_POS_HALF | MESH_COMPRESS_NORMAL));
  // The null entry is skipped: the six vertexes come from the two real meshes.
  const MeshRender* list[] = {&ra, nullptr, &rb};
  ASSERT_TRUE(out.create(list, 3, ~uint64_t(0), 0x21 | MESH_COMPRESS_NORMAL));
  EXPECT_EQ(out.compress, MESH_COMPRESS_POS_HALF | MESH_COMPRESS_NORMAL) << "a source without 0x20 clears it";
  EXPECT_EQ(out.flags, MESH_VTX_POSITION | MESH_VTX_NORMAL | MESH_VTX_COLOR);
  EXPECT_EQ(out.vtxs(), 6);
  // The second mesh's indexes 2, 1, 0 are moved up by the three vertexes before them.
  EXPECT_EQ(Indexes(out), (std::vector<uint32_t>{0, 1, 2, 5, 4, 3}));
  MeshBase back;
  back.createFromRender(out);
  ASSERT_EQ(back.vtxs, 6);
  // The value passes through two formats: 0.5 is stored as 16384 / 32767, about 0.500015, and the
  // conversion to half rounds it back to 0.5, so an exact comparison holds.
  EXPECT_EQ(back.vtxPos[2], Vec(0.5f, 0, 0));
  EXPECT_EQ(back.vtxColor[0].r, 9);
  EXPECT_EQ(back.vtxColor[4].r, 255) << "missing colour is white";
  EXPECT_EQ(back.vtxNrm[0], Vec(0, 0, 0)) << "missing normal is zero";
  EXPECT_NEAR(back.vtxNrm[4].y, 1, 1e-6);
  // With both position bits asked and every source at 0x20, 0x20 wins.
  MeshRender sn;
  const MeshRender* same[] = {&ra, &ra};
  ASSERT_TRUE(sn.create(same, 2, ~uint64_t(0), 0x21));
  EXPECT_EQ(sn.compress, MESH_COMPRESS_POS_SNORM16);
  EXPECT_EQ(sn.vtxs(), 6);
}

TEST(MeshRender, ExactCopyAndRelease) {
  MeshBase m(3, 0, 1, 0, MESH_VTX_NORMAL);
  for (int i = 0; i < 3; i++) m.vtxPos[i].set(float(i), 1, 2), m.vtxNrm[i].set(1, 0, 0);
  m.triInd[0].set(0, 1, 2);
  MeshRender r, c;
  ASSERT_TRUE(r.create(m));
  // The extra arrays are sized by hand to tell apart what the copy takes along and what it leaves
  // behind.
  r.meshlets.setNum(2);
  r.meshletVertexes.setNum(3);
  r.lodLevels = 1;
  r.quantVertexes.setNum(4);
  const uint64_t rev = r.revision;
  ASSERT_TRUE(c.create(r));
  EXPECT_EQ(VertexBytes(c), VertexBytes(r));
  EXPECT_EQ(Indexes(c), Indexes(r));
  EXPECT_EQ(c.meshlets.elms(), 2);
  EXPECT_EQ(c.quantVertexes.elms(), 0) << "the streams are not copied";
  // The copy gets a revision of its own, although its contents are the same.
  EXPECT_NE(c.revision, rev);
  // Copying onto itself must succeed without emptying the buffers first; the box read below still
  // sees all three vertexes.
  EXPECT_TRUE(c.create(c)) << "onto itself";
  Box box;
  ASSERT_TRUE(c.getBox(box));
  EXPECT_EQ(box.min, Vec(0, 1, 2));
  EXPECT_EQ(box.max, Vec(2, 1, 2));
  c.del();
  EXPECT_EQ(c.vtxs(), 0);
  EXPECT_EQ(c.flags, 0u);
  EXPECT_EQ(c.meshlets.elms(), 0);
  // With no vertexes there is no box to report, so the call returns false.
  EXPECT_FALSE(c.getBox(box));
}

TEST(MeshRender, RecreateKeepsPayload) {
  MeshBase m(3, 0, 1, 0, 0);
  for (int i = 0; i < 3; i++) m.vtxPos[i].set(float(i), 0, 0);
  m.triInd[0].set(0, 1, 2);
  MeshRender r;
  ASSERT_TRUE(r.create(m));
  r.meshlets.setNum(1);
  ASSERT_TRUE(r.create(m));
  // Creating again from a mesh replaces the buffers but leaves the meshlets, unlike del, which
  // clears them.
  EXPECT_EQ(r.meshlets.elms(), 1);
}

TEST(MeshRender, ScaleMoveAndRemapBones) {
  MeshBase m(2, 0, 0, 0, MESH_VTX_BONES | MESH_VTX_WEIGHTS);
  m.vtxPos[0].set(0.5f, 0, 0);
  m.vtxPos[1].set(-0.5f, 0.25f, 0);
  m.vtxBones[0] = {1, 2, 3, 0};
  m.vtxWeights[0] = {100, 100, 55, 0};
  m.vtxBones[1] = {4, 0, 0, 0};
  m.vtxWeights[1] = {255, 0, 0, 0};
  MeshRender r;
  ASSERT_TRUE(r.create(m, ~uint64_t(0), MESH_COMPRESS_POS_SNORM16));
  // The move works on the stored format, which holds only -1 to 1: 0.5 * 4 = 2 is cut to 1, while
  // 0.25 * 1 + 0.5 = 0.75 still fits.
  r.scaleMove(Vec(4, 1, 1), Vec(0, 0.5f, 0));
  MeshBase back;
  back.createFromRender(r);
  EXPECT_EQ(back.vtxPos[0].x, 1.0f) << "clamped";
  EXPECT_NEAR(back.vtxPos[1].y, 0.75f, 1e-4);
  // Bone b stands for skeleton bone b - 1: 0 -> 5, 1 -> 5 (merged), 2 -> -1 (gone), 3 -> 300 (too large on the GPU).
  const int16_t map[] = {5, 5, -1, 300};
  // Vertex 0 has bones 1, 2, 3 with weights 100, 100, 55. The first two both become 5 + 1 = 6 and
  // merge into one entry of 200; the third loses its bone but keeps its 55 in the next slot, so
  // the weights still add up to 255.
  r.remapBones(CMemPtr<int16_t>(map, 4));
  back.createFromRender(r);
  EXPECT_EQ(back.vtxBones[0].x, 6);
  EXPECT_EQ(back.vtxWeights[0].x, 200);
  EXPECT_EQ(back.vtxWeights[0].y, 55);
  EXPECT_EQ(back.vtxBones[0].y, 0) << "a gone bone";
  // Bone 4 maps to 300, which one byte cannot hold, so 0 is stored, the value that stands for no
  // skeleton bone.
  EXPECT_EQ(back.vtxBones[1].x, 0) << "mapped to 254 or more";
}
