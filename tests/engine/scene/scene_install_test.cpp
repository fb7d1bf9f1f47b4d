// SceneInstall's hooks: lights at renderer creation and deletion, and the
// particle cache emptied before the mesh cache's step at deletion.
#include <gtest/gtest.h>

#include "engine/render/renderer.h"
#include "engine/scene/light.h"
#include "engine/scene/particles.h"
#include "engine/scene/scene_install.h"

namespace ovtest {
namespace {
using namespace OV;

int MeshShutCalls = 0;
int ParticlesAtMeshShut = -1;

TEST(SceneInstall, SetsTheLightAndParticleHooks) {
  RendererHooks = RendererSubsystems();
  SceneInstall();
  EXPECT_EQ(RendererHooks.createLights, &CreateLights);
  EXPECT_EQ(RendererHooks.delLights, &DelLights);
  ASSERT_NE(RendererHooks.shutParticlesAndMeshes, nullptr);

  // The particle half runs first, then the mesh cache's step once.
  SceneMeshCacheShut = [] {
    MeshShutCalls++;
    ParticlesAtMeshShut = ParticlesCache().elms();
  };
  RendererHooks.shutParticlesAndMeshes();
  EXPECT_EQ(MeshShutCalls, 1);
  EXPECT_EQ(ParticlesAtMeshShut, 0);
  SceneMeshCacheShut = nullptr;
  RendererHooks.shutParticlesAndMeshes();  // no mesh cache bound: the particles alone
  EXPECT_EQ(MeshShutCalls, 1);
  RendererHooks = RendererSubsystems();
}

}  // namespace
}  // namespace ovtest
