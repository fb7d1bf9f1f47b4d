// The renderer's unit meshes: built by the display's creation once the mesh
// install call has bound them, on lavapipe under the validation layer, and
// released by its deletion with nothing left alive.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/env.h"
#include "engine/file/log.h"
#include "engine/gpu/metal_device.h"
#include "engine/file/file.h"
#include "engine/mesh/mesh.h"
#include "engine/mesh/mesh_part.h"
#include "engine/render/render_install.h"
#include "tests/support/mtrl_builder.h"
#include "engine/mesh/mesh_base.h"
#include "engine/mesh/unit_meshes.h"
#include "engine/render/display.h"
#include "engine/render/renderer.h"
#include "engine/render/shader.h"

using namespace OV;

namespace {

std::vector<std::string> Lines;

class UnitMeshes : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(OV_SHADER_DATA_DIR);
    ShaderMapsDel();
    errors_ = MetalValidationErrors.load();
    Lines.clear();
    LogCallback = [](const Str& line) {
      std::string text = Str8(line).text();
      while (!text.empty() && text.back() == '\n') text.pop_back();
      Lines.push_back(text);
    };
    D.resolution.set(64, 48);
    D.fullScreen = false;
    D.desktopSize.set(1920, 1080);
    D.desktopWorkArea = RectI(0, 0, 1920, 1040);
    D.window = nullptr;
    D.headless = true;
    hooks_ = RendererHooks;
    MeshInstall();
  }
  void TearDown() override {
    if (D.created()) D.del();
    RendererHooks = hooks_;
    LogCallback = nullptr;
    EXPECT_EQ(MetalValidationErrors.load(), errors_) << "validation errors";
    D.resolution = D.renderTarget = D.monitorSize = VecI2(0, 0);
    D.deviceReady = false;
    DisplayMonitors.monitors.clear();
    std::filesystem::current_path(saved_);
  }

  RendererSubsystems hooks_;
  ScopedEnv validation_{"OV_METAL_VALIDATION", "1"};
  std::filesystem::path saved_;
  uint32_t errors_ = 0;
};

}  // namespace

TEST(UnitMeshShapes, BoxesAndBallAsTheRendererAsks) {
  CreateUnitMeshes();  // no device: CPU buffers
  struct Case {
    const char* name;
    MeshRender& mesh;
    int vtxs, tris;
  } cases[] = {{"box", UnitBox, 8, 12}, {"reversed box", UnitBoxReversed, 8, 12}, {"ball", UnitBall, 1692, 3380}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.mesh.vtxs(), c.vtxs) << c.name;
    EXPECT_EQ(c.mesh.tris, c.tris) << c.name;
    EXPECT_EQ(c.mesh.compress, MESH_COMPRESS_POS_HALF) << c.name;
    Box b;
    ASSERT_TRUE(c.mesh.getBox(b)) << c.name;
    EXPECT_NEAR(b.min.x, -1, 1e-3f) << c.name;
    EXPECT_NEAR(b.max.y, 1, 1e-3f) << c.name;
  }
  // The reversed box is the box inside out: each triangle's corners in the other order.
  MeshBase box, reversed;
  box.createFromRender(UnitBox);
  reversed.createFromRender(UnitBoxReversed);
  ASSERT_EQ(box.tris, reversed.tris);
  for (int t = 0; t < box.tris; t++)
    EXPECT_EQ(reversed.triInd[t], VecI(box.triInd[t].z, box.triInd[t].y, box.triInd[t].x)) << t;
  DeleteUnitMeshes();
  EXPECT_EQ(UnitBall.vtxs(), 0);
}

TEST_F(UnitMeshes, DisplayCreationBuildsThemAndDeletionReleasesThem) {
  ASSERT_TRUE(D.create());
  for (MeshRender* m : {&UnitBox, &UnitBoxReversed, &UnitBall}) {
    EXPECT_GT(m->tris, 0);
    EXPECT_NE(m->vb.buffer, nullptr) << "on the device";
    EXPECT_NE(m->format, nullptr);
  }
  D.del();
  EXPECT_EQ(UnitBox.tris + UnitBoxReversed.tris + UnitBall.tris, 0);
  bool live = false;
  for (const std::string& l : Lines) live |= l.rfind("Metal resources: live=0 ", 0) == 0;
  EXPECT_TRUE(live) << "resources left alive at deletion";
}

TEST_F(UnitMeshes, DisplayDeletionEmptiesTheMeshCaches) {
  ASSERT_TRUE(D.create());
  EXPECT_EQ(D.meshShadersReset, &ResetMeshShaders);
  char dir[] = "/tmp/ov_mesh_cacheXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/one.mesh";
  {
    Mesh m;
    m.create(1);
    m.parts[0].base.createBoxCorners(Box(Vec(0, 0, 0), Vec(1, 1, 1)));
    File f;
    ASSERT_TRUE(f.openWrite(Str(path.c_str())));
    f.put(Mesh::Magic);
    ASSERT_TRUE(m.saveData(f));
  }
  Mesh* m = MeshCache().get(Str(path.c_str()).text(), nullptr, false);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(MeshCache().elms(), 1);
  ResetMeshShaders();  // every cached mesh re-keyed under the cache lock
  D.del();
  EXPECT_EQ(MeshCache().elms(), 0);
  std::filesystem::remove_all(dir);
}

TEST_F(UnitMeshes, PartTechniquesAndDrawMaterialsOnADevice) {
  RenderInstall();
  ASSERT_TRUE(D.create());
  ASSERT_NE(Renderer.defaultPosition[0], nullptr);
  char dir[] = "/tmp/ov_part_techXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  auto write = [&](const char* name, uint8_t cull) {
    mtrl::Old m;
    m.cull = cull;
    const std::vector<uint8_t> b = mtrl::Build(18, m);
    const std::string path = std::string(dir) + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
    return path;
  };
  MaterialPtr culled[5], open_sided[5];
  ASSERT_TRUE(culled[0].get(Str(write("culled.mtrl", 1).c_str())));
  ASSERT_TRUE(open_sided[0].get(Str(write("open.mtrl", 0).c_str())));
  {
    MeshPart p;
    p.base.createBoxCorners(Box(Vec(0, 0, 0), Vec(1, 1, 1)));
    p.setRender(0, 0);
    // No material: no key, drawn with the default material.
    EXPECT_EQ(p.variation.techniques[TECH_DEFERRED], nullptr);
    EXPECT_EQ(p.variation.drawMaterial, &MaterialDefault);
    p.setMaterials(culled, 0);
    EXPECT_NE(p.variation.techniques[TECH_DEFERRED], nullptr);
    ASSERT_EQ(p.variation.techniques[TECH_POSITION], Renderer.defaultPosition[0]);
    EXPECT_EQ(p.variation.drawMaterial, &MaterialDefault);  // its mode byte is 1
    p.setMaterials(open_sided, 0);
    EXPECT_EQ(p.variation.drawMaterial, &MaterialDefaultNoCull);
    p.setMaterials(open_sided, -1);  // the same set: nothing changes
    EXPECT_NE(p.variation.techniques[TECH_DEFERRED], nullptr);
  }
  for (MaterialPtr& m : culled) m.clear();
  for (MaterialPtr& m : open_sided) m.clear();
  D.del();
  std::filesystem::remove_all(dir);
}
