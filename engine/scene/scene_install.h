// Binds the scene effects this library holds into the renderer's creation
// and deletion (RendererHooks): lights, clouds, water, and the particle cache
// at shutdown.
// Called once by the program before the display exists, after RenderInstall.
#pragma once

namespace OV {

void SceneInstall();

// What RendererHooks.shutParticlesAndMeshes runs: the "Particles" cache, then
// the "Mesh" and "Cloth Mesh" caches.
void ShutParticlesAndMeshes();

}  // namespace OV
