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
#include "engine/mesh/mesh_base.h"
#include "engine/mesh/unit_meshes.h"
#include "engine/render/display.h"
#include "engine/render/renderer.h"
#include "engine/render/shader.h"

using namespace OV;

namespace {

// Filled by the log callback that SetUp installs and read after the display is deleted.
std::vector<std::string> Lines;

class UnitMeshes : public ::testing::Test {
 protected:
  void SetUp() override {
    // The working directory belongs to the whole process, so TearDown has to put it back.
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(OV_SHADER_DATA_DIR);
    ShaderMapsDel();
    // The error counter is not reset here, so TearDown compares against this starting value
    // instead of zero.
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
    // Saved before MeshInstall so that TearDown can undo whatever it binds.
    hooks_ = RendererHooks;
    MeshInstall();
  }
  void TearDown() override {
    // Deletion comes first, while the hooks are still bound, and before the error count is
    // compared, so errors raised by deleting are counted too.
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
  // As a member it is set before SetUp and undone after TearDown, so it covers both creation and
  // deletion of the display.
  ScopedEnv validation_{"OV_METAL_VALIDATION", "1"};
  std::filesystem::path saved_;
  uint32_t errors_ = 0;
};

}  // namespace

TEST(UnitMeshShapes, BoxesAndBallAsTheRendererAsks) {
  CreateUnitMeshes();  // no device: CPU buffers
  // The counts fit closed surfaces with shared vertices, where triangles are 2 * vertices - 4: 12
  // for 8 and 3380 for 1692.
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
  // Swapping the first and last corner turns 0 1 2 into 2 1 0, which flips the winding and leaves
  // the middle corner in place.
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
  // A match at position 0 means the line starts with this text; the space after the 0 ends the
  // number.
  for (const std::string& l : Lines) live |= l.rfind("Metal resources: live=0 ", 0) == 0;
  EXPECT_TRUE(live) << "resources left alive at deletion";
}
