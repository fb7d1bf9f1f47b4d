// SceneInstall's hooks: lights at renderer creation and deletion, and the
// particle cache emptied before the mesh caches at deletion.
#include <gtest/gtest.h>

#include "engine/mesh/mesh.h"
#include "engine/render/renderer.h"
#include "engine/scene/light.h"
#include "engine/scene/particles.h"
#include "engine/scene/scene_install.h"
#include "engine/gpu/metal_diagnostics.h"
#include "engine/render/display.h"
#include "engine/scene/astro.h"
#include "engine/scene/atmosphere.h"
#include "engine/scene/cloud_v2.h"
#include "engine/scene/clouds.h"
#include "engine/scene/environment_state.h"
#include "engine/scene/sky.h"

namespace ovtest {
namespace {
using namespace OV;

// Checks that SceneInstall fills the renderer's global hook table and the related global pointers
// with the scene's functions, and that the installed hooks work when run. Both tests start from an
// empty table, install, compare the pointers, call a hook and look at its effect on the caches or
// the sky and cloud state. The hooks are process-wide, so the tests clear the table again at the
// end.
TEST(SceneInstall, SetsTheLightAndParticleHooks) {
  RendererHooks = RendererSubsystems();
  SceneInstall();
  EXPECT_EQ(RendererHooks.createLights, &CreateLights);
  EXPECT_EQ(RendererHooks.delLights, &DelLights);
  // Must stop here on null, because the pointer is called below.
  ASSERT_NE(RendererHooks.shutParticlesAndMeshes, nullptr);

  EXPECT_EQ(RendererHooks.shutParticlesAndMeshes, &ShutParticlesAndMeshes);
  RendererHooks.shutParticlesAndMeshes();
  EXPECT_EQ(ParticlesCache().elms(), 0);
  EXPECT_EQ(MeshCache().elms(), 0);
  RendererHooks = RendererSubsystems();
}

TEST(SceneInstall, BindsTheEnvironmentOwnersAndTheirSeams) {
  RendererHooks = RendererSubsystems();
  SceneInstall();
  for (auto hook : {RendererHooks.skyCreate, RendererHooks.skyDel, RendererHooks.environmentStateDel,
                    RendererHooks.atmosphereAndWeatherDel, RendererHooks.environmentRestore})
    EXPECT_NE(hook, nullptr);
  EXPECT_EQ(RendererHooks.environmentStateDel, &EnvironmentStateDel);
  // The cast names the signature without parameters, so the comparison picks that form of the
  // function.
  EXPECT_EQ(CloudV2EnvironmentReset, static_cast<void (*)()>(EnvironmentReset));
  EXPECT_NE(D.state.blendListener, nullptr);
  EXPECT_EQ(D.sceneViewChanged, &SceneViewChanged);
  EXPECT_EQ(MetalPresentTraceHook, &SceneTraceAtPresent);

  // An environment applied to the clouds and the sky; what the clouds'
  // deletion runs undoes both.
  const float scaleY = Clouds.layered.scaleY;
  // The swap exchanges the two copies: 1.75 becomes current and the original scale waits in
  // savedCopy. Setting saved to 1 then tells the reset that there is something to swap back.
  Clouds.savedCopy.scaleY = 1.75f;
  Clouds.swapSaved();
  Clouds.saved = 1;
  ASSERT_EQ(Clouds.layered.scaleY, 1.75f);
  // The saved copy gets the current frac, so swapping back leaves that setting as it was.
  SkyState.saved.frac = Sky.frac;
  SkyState.isSaved = 1;
  CloudV2EnvironmentReset();
  EXPECT_EQ(Clouds.saved, 0);
  EXPECT_EQ(Clouds.layered.scaleY, scaleY);
  EXPECT_EQ(SkyState.isSaved, 0);
  // These pointers are global too, and are cleared so that later tests do not call into the scene.
  D.state.blendListener = nullptr;
  D.sceneViewChanged = nullptr;
  MetalPresentTraceHook = nullptr;
  RendererHooks = RendererSubsystems();
}

}  // namespace
}  // namespace ovtest
