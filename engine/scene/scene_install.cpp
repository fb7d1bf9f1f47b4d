#include "engine/scene/scene_install.h"

#include "engine/mesh/mesh.h"
#include "engine/render/renderer.h"
#include "engine/scene/clouds.h"
#include "engine/scene/light.h"
#include "engine/scene/particles.h"
#include "engine/scene/water.h"

namespace OV {

void ShutParticlesAndMeshes() {
  ShutParticles();  // particles name meshes: they go first
  ShutMeshes();
}

void SceneInstall() {
  RendererHooks.createLights = CreateLights;
  RendererHooks.delLights = DelLights;
  RendererHooks.waterCreate = [] { Water.create(); };
  RendererHooks.waterDel = [] { Water.del(); };
  RendererHooks.shutParticlesAndMeshes = ShutParticlesAndMeshes;
  CloudsInstall();
}

}  // namespace OV
