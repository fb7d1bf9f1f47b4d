// Binds the scene effects this library holds into the renderer's creation
// and deletion (RendererHooks): lights, sky and astronomical objects, clouds,
// water, the environment state, atmosphere, fog and weather, and the particle
// cache at shutdown; the clouds into the environment's restore and reset and
// the atmosphere's test; into the display the atmosphere's blend kind and the
// view-dependent sky and fog values; into the backend's present the
// atmosphere's capture lines.
// Called once by the program before the display exists, after RenderInstall.
#pragma once

namespace OV {

void SceneInstall();

// What RendererHooks.shutParticlesAndMeshes runs: the "Particles" cache, then
// the "Mesh" and "Cloth Mesh" caches.
void ShutParticlesAndMeshes();

// What the other hooks run.
void SkyAndAstroDel();           // Sky.del, AstroDel, then the Astros list freed
void AtmosphereAndWeatherDel();  // Atmosphere.del, VolFog.reset, Weather.del
class DisplayClass;
void SceneViewChanged(const DisplayClass& d);  // "SkyFracMulAdd"; with the fog on "FogDensity", "FogStart", "FogEnd"
void SceneTraceAtPresent();  // the atmosphere's lines under a capture with OV_METAL_TRACE_ATMO

}  // namespace OV
