// With a GPU device (lavapipe, under the validation layer), a created mesh
// takes its vertex format from the renderer's format map, and that format
// agrees with the mesh's own layout: each attribute at the component's offset,
// the stride the vertex size. A meshlet payload records its buffers' serials
// and counts its release.
#include <gtest/gtest.h>

#include "engine/file/file.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_draw_state.h"
#include "engine/gpu/metal_meshlet_geom.h"
#include "engine/mesh/mesh_render.h"
#include "engine/render/vtx_format.h"
#include "tests/engine/mesh/mesh_fixture.h"
#include "tests/engine/render/buffer_fixture.h"
#include "tools/mesh/meshlet_build.h"

using namespace OV;

namespace {

// On the GPU only: the CPU case has no format to compare.
class MeshFormatGpu : public ov_test::BufferTest {};

uint64_t ComponentOfLocation(uint32_t location) {
  switch (location) {
    case VL_POS: return MESH_VTX_POSITION;
    case VL_HLP: return MESH_VTX_POSITION2;
    case VL_NRM: return MESH_VTX_NORMAL;
    case VL_TAN: return MESH_VTX_TANGENT;
    case VL_TEX0: return MESH_VTX_UV0;
    case VL_TEX1: return MESH_VTX_UV1;
    case VL_TEX2: return MESH_VTX_UV2;
    case VL_TEX3: return MESH_VTX_UV3;
    case VL_SIZE: return MESH_VTX_SCALAR;
    case VL_MATRIX: return MESH_VTX_BONES;
    case VL_BLEND: return MESH_VTX_WEIGHTS;
    case VL_MATERIAL: return MESH_VTX_MATERIAL;
    case VL_COLOR: return MESH_VTX_COLOR;
    default: return 0;
  }
}

}  // namespace

TEST_P(MeshFormatGpu, FormatOffsetsMatchTheLayout) {
  struct Case {
    uint64_t flags;
    uint8_t compress;
  } cases[] = {
      {0x3FFF, 0},
      {0x3FFF, MESH_COMPRESS_POS_HALF | MESH_COMPRESS_NORMAL | MESH_COMPRESS_TANGENT | MESH_COMPRESS_UV_HALF},
      {0x3FFF, MESH_COMPRESS_POS_SNORM16 | MESH_COMPRESS_UV_UNORM16},
      {MESH_VTX_POSITION | MESH_VTX_NORMAL | MESH_VTX_COLOR, MESH_COMPRESS_NORMAL},
      {MESH_VTX_POSITION | MESH_VTX_NORMAL | MESH_VTX_COLOR | MESH_VTX_MATERIAL, MESH_COMPRESS_NORMAL},
      {MESH_VTX_POSITION | MESH_VTX_TANGENT | MESH_VTX_BINORMAL | MESH_VTX_UV0, MESH_COMPRESS_TANGENT},
      {MESH_VTX_POSITION | MESH_VTX_BINORMAL | MESH_VTX_POSITION2 | MESH_VTX_UV2, MESH_COMPRESS_POS_HALF},
      {MESH_VTX_POSITION | MESH_VTX_BONES | MESH_VTX_WEIGHTS | MESH_VTX_SCALAR, 0x06},
  };
  for (const Case& c : cases) {
    MeshBase m(3, 0, 1, 0, c.flags);
    for (int i = 0; i < 3; i++) m.vtxPos[i].set(float(i) * 0.25f, 0, 0);
    m.triInd[0].set(0, 1, 2);
    MeshRender r;
    ASSERT_TRUE(r.create(m, ~uint64_t(0), c.compress));
    ASSERT_NE(r.format, nullptr) << std::hex << c.flags << " " << int(c.compress);
    EXPECT_EQ(r.format, GetVtxFormat(VtxFormatKey{r.flags, r.compress})) << "the shared format";
    const MetalVertexLayout& l = *r.format->layout();
    EXPECT_EQ(l.stride, r.vtxSize()) << std::hex << c.flags << " " << int(c.compress);
    EXPECT_EQ(l.stride, VtxSize(c.flags, c.compress));
    int attributes = 0;
    for (const MetalVertexAttribute& a : l.attributes) {
      const uint64_t component = ComponentOfLocation(a.location);
      ASSERT_NE(component, 0u);
      EXPECT_EQ(int(a.offset), r.vtxOfs(component))
          << std::hex << c.flags << " " << int(c.compress) << " location " << std::dec << a.location;
      attributes++;
    }
    // Every present component has its attribute, except an unpacked binormal.
    int expected = 0;
    for (uint64_t bit = 1; bit <= MESH_VTX_SCALAR; bit <<= 1)
      if ((c.flags & bit) && r.vtxOfs(bit) >= 0) expected++;
    if ((c.flags & MESH_VTX_BINORMAL) &&
        (!(c.compress & MESH_COMPRESS_TANGENT) || (c.flags & MESH_VTX_TANGENT)))
      expected--;  // no input of its own, or sharing the packed tangent's
    EXPECT_EQ(attributes, expected) << std::hex << c.flags << " " << int(c.compress);
  }
}

TEST_P(MeshFormatGpu, LoadFetchesTheFormatAndRecreateKeepsIt) {
  MeshBase m(3, 0, 1, 0, MESH_VTX_NORMAL);
  for (int i = 0; i < 3; i++) m.vtxPos[i].set(float(i), 0, 0), m.vtxNrm[i].set(0, 1, 0);
  m.triInd[0].set(0, 1, 2);
  MeshRender r;
  ASSERT_TRUE(r.create(m, ~uint64_t(0), MESH_COMPRESS_NORMAL));
  const VtxFormat* before = r.format;
  ASSERT_NE(before, nullptr);
  ASSERT_TRUE(r.create(m, ~uint64_t(0), MESH_COMPRESS_NORMAL));
  EXPECT_EQ(r.format, before);
  File f;
  f.openWriteMemBlocks(1024);
  ASSERT_TRUE(r.save(f));
  f.pos(0);
  MeshRender loaded;
  ASSERT_TRUE(loaded.load(f));
  EXPECT_EQ(loaded.format, before);
  EXPECT_NE(loaded.vb.buffer, nullptr) << "in a GPU buffer";
}

// A payload names its buffers by their serials; dropping it releases the
// backend's meshlet geometry (none is built without mesh shading: the release
// is counted while the device lives).
TEST_P(MeshFormatGpu, PayloadRecordsBufferSerialsAndCountsItsRelease) {
  MeshBase m;
  m.createIcoBall(Ball(1, VecZero), 0, 2);
  MeshRender r;
  ASSERT_TRUE(r.create(m));
  ASSERT_TRUE(ovmesh::BuildMeshlets(r));
  EXPECT_EQ(r.vbSerial, ov_test::Serial(r.vb.buffer));
  EXPECT_EQ(r.ibSerial, ov_test::Serial(r.ib.buffer));
  EXPECT_NE(r.vbSerial, 0u);
  EXPECT_NE(r.vbSerial, r.ibSerial);
  EXPECT_TRUE(r.validateMeshlets()) << "positions read back from the GPU buffer";
  const uint64_t before = MetalMeshletGeomReleases();
  r.delMeshlets();
  EXPECT_EQ(MetalMeshletGeomReleases(), before + 1);
  EXPECT_EQ(r.vbSerial, 0u);
  r.delMeshlets();  // nothing left to release
  EXPECT_EQ(MetalMeshletGeomReleases(), before + 1);
}

INSTANTIATE_TEST_SUITE_P(Gpu, MeshFormatGpu, ::testing::Values(ov_test::Storage::Gpu), ov_test::StorageName);
