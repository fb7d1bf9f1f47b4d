// Undoing an applied environment: the restore order (clouds, sky, astronomical
// objects, atmosphere) seen with saved state in each, the capture holders
// emptied, restoring twice, the state's deletion; and the renderer's hooks,
// whose restores at deletion write only to placeholders once the display's
// shader maps are gone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/main_shader.h"
#include "engine/render/renderer.h"
#include "engine/render/shader_param.h"
#include "engine/scene/astro.h"
#include "engine/scene/atmosphere.h"
#include "engine/scene/environment_state.h"
#include "engine/scene/scene_install.h"
#include "engine/scene/sky.h"
#include "tests/engine/render/renderer_fixture.h"

namespace ovtest {
namespace {

std::vector<std::string> Events;

bool AnyName(void*, const Str&, void*) { return true; }

// Which restores had run when an image of the saved state went.
bool NoteRemoval(void* data) {
  const std::string name = Str8(ImageCache().name(data)).text();
  Events.push_back(name + " sky:" + std::to_string(SkyState.isSaved) + " astro:" + std::to_string(AstroSaved.saved) +
                   " atmo:" + std::to_string(Atmosphere.saved));
  return true;
}

// An environment applied to each owner: its values and images current, the
// owner's own in the saved copies.
void Apply() {
  Sky.image[1].get(Str("sky.img"));
  SkyState.saved.frac = 0.3f;
  SkyState.isSaved = 1;
  Sun.image.get(Str("sun.img"));
  AstroSaved.savedSun.valueA = 0.9f;
  AstroSaved.saved = 1;
  AtmoState.savedBlock[5] = 2;
  Atmosphere.saved = 1;
}

class EnvironmentStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ImageCache().setLoader(AnyName, nullptr);
    ImageCache().setRemovalCheck(NoteRemoval);
    Events.clear();
    EnvironmentCloudsRestore = [] {
      Events.push_back("clouds sky:" + std::to_string(SkyState.isSaved) + " astro:" +
                       std::to_string(AstroSaved.saved) + " atmo:" + std::to_string(Atmosphere.saved));
    };
  }
  void TearDown() override {
    EnvironmentCloudsRestore = nullptr;
    ImageCache().setRemovalCheck(nullptr);
    ImageCache().setLoader(nullptr, nullptr);
    Sky.frac = 0.8f;
    Sun = SunClass();
  }
};

TEST_F(EnvironmentStateTest, RestoresCloudsSkyAstroAtmosphereInOrder) {
  Apply();
  EnvironmentState.refs[2] = &ImageRTPool.mainDepth;
  EnvironmentCapture.faceRefs[5][11] = &ImageRTPool.mainDepth;
  EnvironmentCapture.faceRefs2[0][9] = &ImageRTPool.mainDepth;
  EnvironmentCapture.bookkeeping[3] = 4;
  EnvironmentState.published = 1, EnvironmentState.publishCount = 3;
  EnvironmentState.floatStamp = 5;
  EnvironmentState.values[1] = 77;
  EnvironmentRestore();
  const std::vector<std::string> want = {
      "clouds sky:1 astro:1 atmo:1",
      "sky.img sky:0 astro:1 atmo:1",  // the sky's restore releases the environment's images
      "sun.img sky:0 astro:0 atmo:1",  // then the astronomical objects', before the atmosphere
  };
  EXPECT_EQ(Events, want);
  EXPECT_EQ(Sky.frac, 0.3f);
  EXPECT_EQ(Sun.valueA, 0.9f);
  EXPECT_EQ(AtmoState.block[5], 2);
  EXPECT_EQ(Atmosphere.saved, 0);
  EXPECT_FALSE(EnvironmentState.refs[2]);
  EXPECT_FALSE(EnvironmentCapture.faceRefs[5][11]);
  EXPECT_FALSE(EnvironmentCapture.faceRefs2[0][9]);
  EXPECT_EQ(EnvironmentCapture.bookkeeping[3], 0);
  EXPECT_EQ(EnvironmentState.published, 0);
  EXPECT_EQ(EnvironmentState.publishCount, 0);
  EXPECT_EQ(EnvironmentState.floatStamp, -3.4028235e38f);
  EXPECT_EQ(EnvironmentState.values[1], 77) << "only a reset zeroes them";
  EXPECT_EQ(ImageRTPool.mainDepth.refs, 0);

  // Twice: nothing saved, every reference already empty.
  Events.clear();
  EnvironmentRestore();
  EXPECT_EQ(Events, std::vector<std::string>{"clouds sky:0 astro:0 atmo:0"});
  EXPECT_EQ(Sky.frac, 0.3f);
  EXPECT_EQ(ImageCache().elms(), 0);

  EnvironmentReset();
  EXPECT_EQ(EnvironmentState.values[1], 0);
}

TEST_F(EnvironmentStateTest, DeletionWithoutACaptureLeavesNoImageTyped) {
  EnvironmentStateDel();
  for (const Image& face : EnvironmentCapture.faces) EXPECT_EQ(face.type, 0);
  EXPECT_EQ(EnvironmentState.captured.type, 0);
  for (const ImageRT& t : EnvironmentState.targets) EXPECT_EQ(t.type, 0);
  EXPECT_EQ(EnvironmentState.stamp, -1.0);
  ASSERT_TRUE(EnvironmentCapture.faces[2].createSoft(2, 2, 1, IMAGE_R8G8B8A8));
  EnvironmentState.stamp = 3;
  EnvironmentStateDel();
  EXPECT_FALSE(EnvironmentCapture.faces[2].is());
  EXPECT_EQ(EnvironmentState.stamp, -1.0);
}

// --- Through the renderer ---

class EnvironmentRenderer : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    saved_ = RendererHooks;
    SceneInstall();
    ImageCache().setLoader(AnyName, nullptr);
  }
  void TearDown() override {
    ImageCache().setLoader(nullptr, nullptr);
    RendererHooks = saved_;
    D.state.blendListener = nullptr;
    D.sceneViewChanged = nullptr;
    Sky.frac = 0.8f;
    Sun = SunClass();
    RendererTest::TearDown();
  }
  RendererSubsystems saved_;
};

TEST_F(EnvironmentRenderer, ResizeAndDeletionUndoTheEnvironment) {
  ASSERT_TRUE(Renderer.rtCreate());
  Apply();
  ASSERT_TRUE(Renderer.rtCreate());  // a new resolution: the targets go, the environment with them
  EXPECT_EQ(Sky.frac, 0.3f);
  EXPECT_EQ(SkyState.isSaved, 0);
  EXPECT_EQ(Atmosphere.saved, 0);

  Renderer.create();
  EXPECT_GT(Sky.mesh.vtxs(), 0);
  Apply();
  Renderer.del();
  EXPECT_EQ(SkyState.isSaved, 0);
  EXPECT_EQ(AstroSaved.saved, 0);
  EXPECT_EQ(Sky.mesh.vtxs(), 0);
  EXPECT_EQ(AtmoState.blockParam, nullptr);
  for (int i = 0; i < ImageCache().elms(); i++) {  // the water holds the environment picture
    const std::string name = Str8(ImageCache().name(ImageCache().elm(i))).text();
    EXPECT_TRUE(name != "sky.img" && name != "sun.img") << name << " is still held";
  }
}

TEST_F(EnvironmentRenderer, RestoresAfterTheShaderMapsWentWriteToPlaceholders) {
  Renderer.create();
  AtmoState.blockParam = FindShaderParam("Color");  // as the passes would look it up
  AtmoState.transmittance = FindShaderImage("Img");
  ASSERT_NE(AtmoState.blockParam, nullptr);
  MainShader.del();  // the display's shader maps go first, then the renderer
  EXPECT_EQ(AtmoState.blockParam, nullptr);
  EXPECT_EQ(AtmoState.transmittance, nullptr);
  Apply();
  Renderer.del();  // ASan: the restores write into no freed map
  Apply();
  SkyState.saved.horColor = Vec4(1, 0, 0, 1);
  EnvironmentRestore();  // ASan: no write into a freed map
  EXPECT_EQ(MainShader.SkyHorCol, &MainShader.placeholderParam);
  MainShader.create();   // a second display finds the parameters again
  Sky.create();
  EXPECT_NE(MainShader.SkyHorCol, &MainShader.placeholderParam);
  Sky.horColor = Vec4(0.5f, 0.25f, 0.125f, 1);
  Sky.setHorColor();
  EXPECT_EQ(ParamValue(MainShader.SkyHorCol).y, 0.25f);
  Sky.del();
  static_cast<SkySettings&>(Sky) = SkySettings();
}

TEST_F(EnvironmentRenderer, TheViewGivesTheSkyItsRange) {
  ASSERT_TRUE(Renderer.rtCreate());
  Sky.frac = 0.5f;
  D.viewport.range = 200;
  D.viewportApply();
  EXPECT_EQ(ParamValue(MainShader.SkyFracMulAdd).x, 1 / (0.5f * 200));
}

}  // namespace
}  // namespace ovtest
