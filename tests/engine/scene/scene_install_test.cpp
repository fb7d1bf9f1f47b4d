// SceneInstall's hooks: lights at renderer creation and deletion, and the
// particle cache emptied before the mesh caches at deletion.
#include <gtest/gtest.h>

#include "engine/mesh/mesh.h"
#include "engine/render/renderer.h"
#include "engine/scene/light.h"
#include "engine/scene/particles.h"
#include "engine/scene/scene_install.h"

namespace ovtest {
namespace {
using namespace OV;

TEST(SceneInstall, SetsTheLightAndParticleHooks) {
  RendererHooks = RendererSubsystems();
  SceneInstall();
  EXPECT_EQ(RendererHooks.createLights, &CreateLights);
  EXPECT_EQ(RendererHooks.delLights, &DelLights);
  ASSERT_NE(RendererHooks.shutParticlesAndMeshes, nullptr);

  EXPECT_EQ(RendererHooks.shutParticlesAndMeshes, &ShutParticlesAndMeshes);
  RendererHooks.shutParticlesAndMeshes();
  EXPECT_EQ(ParticlesCache().elms(), 0);
  EXPECT_EQ(MeshCache().elms(), 0);
  RendererHooks = RendererSubsystems();
}

}  // namespace
}  // namespace ovtest
