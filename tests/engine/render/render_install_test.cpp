// The renderer with the rendering subsystems installed: creation on the
// shipped shader files, and deletion releasing what points into them.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/render/blend_light.h"
#include "engine/render/decal.h"
#include "engine/render/draw_lists.h"
#include "engine/render/material.h"
#include "engine/render/fur.h"
#include "engine/render/render_install.h"
#include "engine/render/renderer.h"
#include "engine/render/shader.h"
#include "tests/engine/render/renderer_fixture.h"
#include "tools/gamedata/mtrl_writer.h"

namespace ovtest {
namespace {

// Checks what RenderInstall connects to the renderer and what Renderer.del leaves behind. Each
// test starts on the headless device with the hooks set and a small material file on disk. One
// test looks at the hooks themselves; the other creates and deletes the renderer twice, choosing a
// decal's shader from that material in between. The hooks and caches are globals, so TearDown
// clears the hooks and the image cache for the next test.
class RenderInstallTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    RenderInstall();
    // mkdtemp writes the final name into its argument, so the template has to be a writable array.
    char tmpl[] = "/tmp/ov_install_XXXXXX";
    dir_ = mkdtemp(tmpl);
    Image img;
    ASSERT_TRUE(img.create(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
    ASSERT_TRUE(img.save(Str((dir_ + "/c.img").c_str())));
    MaterialFileData d;
    d.maps[MAP_COLOR] = "c.img";
    material_ = dir_ + "/d.mtrl";
    ASSERT_TRUE(WriteMaterialFile(Str(material_.c_str()), d));
  }
  std::string dir_, material_;
  void TearDown() override {
    // The hooks are emptied ahead of the base teardown, whose Renderer.rtDel then runs without the
    // installed subsystems.
    RendererHooks = RendererSubsystems();
    RendererShadowMapSeam = nullptr;
    RendererTest::TearDown();
    ImageCache().del();
    std::filesystem::remove_all(dir_);
  }
};

TEST_F(RenderInstallTest, InstallSetsTheHooksAndTheShadowMapTest) {
  EXPECT_NE(RendererHooks.defaultPositions, nullptr);
  EXPECT_NE(RendererHooks.initMaterials, nullptr);
  EXPECT_EQ(RendererHooks.furInit, &FurInit);
  EXPECT_NE(RendererHooks.shutMaterials, nullptr);
  EXPECT_NE(RendererHooks.reserveDrawLists, nullptr);
  EXPECT_NE(RendererHooks.delDrawLists, nullptr);
  EXPECT_NE(RendererHooks.globalIlluminationDel, nullptr);
  ASSERT_NE(RendererShadowMapSeam, nullptr);
  // The flag is flipped between two calls: the seam has to read it when called, not keep the value
  // from installation.
  D.shadowMapPresent = true;
  EXPECT_TRUE(RendererShadowMapSeam());
  D.shadowMapPresent = false;
  EXPECT_FALSE(RendererShadowMapSeam());
}

TEST_F(RenderInstallTest, CreateDelCreateLeavesNothingPointingIntoOldShaderFiles) {
  // The second round creates on top of what the first deletion left, so a table or pointer that
  // outlived it would show.
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    Renderer.create();
    ShaderFile* position = ShaderFileCache().require(u"Position", nullptr, false);
    EXPECT_EQ(Renderer.defaultPosition[0], position->findShader(Str8("000000000")));
    EXPECT_EQ(Renderer.defaultPosition[1], position->findShader(Str8("100000000")));
    // The equalities above would also hold with null on both sides; this rules that out.
    EXPECT_NE(Renderer.defaultPosition[0], nullptr);
    EXPECT_EQ(MaterialDefaultNoCull.cull, 0);
    EXPECT_GE(OpaqueMeshInstances.capacity(), 16u);
    // A decal fills the technique table from "Effects 3D".
    Decal decal;
    ASSERT_TRUE(decal.material.get(Str(material_.c_str())));
    decal.setShader();
    EXPECT_EQ(DecalTechniqueCount(), 2 + 4 + 2);  // distinct names of modes 2, 1 and 0
    EXPECT_NE(decal.techniques[0][3], nullptr);
    // The test drops its own material reference first, since the material cache is expected to be
    // empty after the deletion.
    decal.material.clear();
    Renderer.del();
    EXPECT_EQ(Renderer.defaultPosition[0], nullptr);
    EXPECT_EQ(Renderer.defaultPosition[1], nullptr);
    EXPECT_EQ(DecalTechniqueCount(), 0);
    EXPECT_EQ(BlendLightTechniques.elms(), 0);
    EXPECT_EQ(MaterialCache().elms(), 0);
    EXPECT_EQ(OpaqueMeshInstances.capacity(), 0u);
  }
}

}  // namespace
}  // namespace ovtest
