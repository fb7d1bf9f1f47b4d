// Binds the scene effects this library holds into the renderer's creation
// and deletion (RendererHooks): lights, water, and the particle cache at
// shutdown.
// Called once by the program before the display exists, after RenderInstall.
#pragma once

namespace OV {

void SceneInstall();

// What RendererHooks.shutParticlesAndMeshes runs: the particles, then the
// mesh cache's step when one is bound (SceneMeshCacheShut).
void ShutParticlesAndMeshes();
extern void (*SceneMeshCacheShut)();

}  // namespace OV
