// Cloth meshes: "CLMS" versions 0..3 through the tool's saver, the physical
// index buffer's width, the skeleton binding's bone remap, and bad files.
#include <gtest/gtest.h>

#include <vector>

#include "engine/file/file.h"
#include "engine/mesh/cloth_mesh.h"
#include "engine/mesh/mesh.h"
#include "engine/mesh/skeleton.h"
#include "tests/support/anim_bytes.h"
#include "tools/mesh/clms_writer.h"

using namespace OV;
using Bytes = std::vector<uint8_t>;

namespace {

// Round-trips cloth meshes through memory: a strip mesh is built by hand, the tool's saver turns
// it into bytes of a chosen version, and the engine's loader reads them back, or must refuse them
// once they are damaged. Skeletons are made in a similar way, from bone names to bytes to the
// loader. The binding test loads two skeletons with different bone orders and checks that vertexes
// follow a bone's name, not its number.
Bytes Clms(const ClothMesh& c, uint32_t version, const char* skeleton = "") {
  File f;
  f.openWriteMemBlocks(4096);
  EXPECT_TRUE(ovmesh::SaveClothMesh(f, c, Str(), Str(skeleton), version));
  Bytes out(size_t(f.size()));
  // Saving leaves the position at the end of the data, so it goes back to the start before the
  // read.
  f.pos(0);
  f.get(out.data(), int(out.size()));
  return out;
}

bool Load(ClothMesh& c, const Bytes& b) {
  File f(b.data(), int(b.size()));
  return c.load(f, Str());
}

// n vertexes in a strip, skinned to bone number 1.
void Strip(ClothMesh& c, int n) {
  c.base.create(n, 0, n - 2, 0, MESH_VTX_BONES | MESH_VTX_WEIGHTS);
  for (int i = 0; i < n; i++) {
    c.base.vtxPos[i] = Vec(float(i / 2), float(i % 2), 0);
    c.base.vtxBones[i] = {1, 0, 0, 0};
    c.base.vtxWeights[i] = {255, 0, 0, 0};
  }
  // The third corner is the last vertex or the one before it, so the first triangle already uses
  // index n - 1. With 65536 vertexes that is 65535, which still fits 16 bits; with 70000 it does
  // not.
  for (int i = 0; i < n - 2; i++) c.base.triInd[i] = VecI(i, i + 1, n - 1 - (i % 2));
  c.render.create(c.base);
}

void LoadSkeleton(Skeleton& s, std::initializer_list<const char*> names) {
  anim_bytes::Skeleton t;
  for (const char* n : names) {
    t.bones.emplace_back();
    t.bones.back().name = n;
  }
  const Bytes b = anim_bytes::Skel(9, t);
  File f(b.data(), int(b.size()));
  ASSERT_TRUE(s.load(f));
}

}  // namespace

TEST(ClothMeshFile, EveryVersionLoadsAndOldOnesBuildTheIndexBuffer) {
  struct Case {
    int vtxs;
    uint32_t version;
    int index_size;
  } cases[] = {{4, 0, 2}, {65536, 1, 2}, {70000, 0, 4}, {8, 2, 2}, {8, 3, 2}};
  for (const Case& c : cases) {
    ClothMesh src;
    Strip(src, c.vtxs);
    // Three indexes cannot be mistaken for a rebuilt buffer, which would hold (8 - 2) * 3 = 18, so
    // the count checked below shows that the stored one was read.
    if (c.version >= 2) src.ind.create(3, true, false);
    ClothMesh back;
    ASSERT_TRUE(Load(back, Clms(src, c.version))) << c.vtxs << " v" << c.version;
    EXPECT_EQ(back.base.vtxs, c.vtxs);
    EXPECT_EQ(back.render.vtxs(), c.vtxs);
    EXPECT_EQ(back.ind.indexSize(), c.index_size) << c.vtxs;
    EXPECT_EQ(back.ind.indNum, c.version >= 2 ? 3 : (c.vtxs - 2) * 3);
  }
}

TEST(ClothMeshFile, BadFilesLeaveItEmpty) {
  ClothMesh src;
  Strip(src, 6);
  const Bytes good = Clms(src, 3);
  std::vector<Bytes> bad;
  Bytes v4 = good;
  v4[4] = 4;
  bad.push_back(v4);
  Bytes magic = good;
  magic[0] = 'X';
  bad.push_back(magic);
  // Cuts the file at 0, 5, 10 and so on, always short of its full length.
  for (size_t n = 0; n < good.size(); n += 5) bad.emplace_back(good.begin(), good.begin() + long(n));
  for (const Bytes& b : bad) {
    ClothMesh c;
    // The target starts with a mesh in it, so the zero counts prove that a failed load clears old
    // content.
    Strip(c, 4);
    EXPECT_FALSE(Load(c, b)) << b.size();
    EXPECT_EQ(c.base.vtxs, 0);
    EXPECT_EQ(c.render.vtxs(), 0);
    EXPECT_EQ(c.ind.indNum, 0);
    EXPECT_EQ(c.bones.bones(), 0);
  }
}

TEST(ClothMeshSkeleton, BonesRemapThroughTheTable) {
  Skeleton old_order, new_order;
  LoadSkeleton(old_order, {"Hip", "Arm"});
  LoadSkeleton(new_order, {"Arm", "Leg", "Hip"});
  ClothMesh c;
  Strip(c, 4);
  c.base.vtxBones[0] = {2, 0, 0, 0};  // "Arm" in the old order
  // The table must name the bones in the order the vertexes were numbered in, and must exist
  // before the new skeleton is set, because the remap goes from old number to name to new number.
  c.bones.create(old_order);
  c.setSkeleton(&new_order);
  EXPECT_EQ(c.base.vtxBones[0].x, 1);  // "Arm" is bone 0 now
  EXPECT_EQ(c.base.vtxBones[1].x, 3);  // "Hip" is bone 2
  EXPECT_EQ(c.bones.bones(), 3);
  EXPECT_STREQ(c.bones.name(1), "Leg");
  c.skeleton = nullptr;
  // A mesh binds the same way, every part of every level.
  Mesh m;
  m.setLods(2);
  for (int l = 0; l < 2; l++) {
    m.lod(l).parts.setNum(1);
    m.lod(l).parts[0].base.create(1, 0, 0, 0, MESH_VTX_BONES);
    m.lod(l).parts[0].base.vtxBones[0] = {1, 0, 0, 0};
  }
  m.boneTable.create(old_order);
  m.skeleton(&new_order);
  EXPECT_EQ(m.lod(1).parts[0].base.vtxBones[0].x, 3);
  EXPECT_TRUE(m.boneTable.same(new_order));
  m.skel = nullptr;
}
