/*
 * Connects the global scene objects to the renderer, display and Metal backend through function
 * hooks. SceneInstall fills the hooks, and the effects then act when those layers call them. The
 * small functions above it group deletions whose order matters or pass view values on to the
 * shader. Because the objects are globals, the hooks need no context pointer.
 */
#include "engine/scene/scene_install.h"

#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_diagnostics.h"
#include "engine/gpu/metal_dump.h"
#include "engine/gpu/metal_image_texture.h"
#include "engine/mesh/mesh.h"
#include "engine/render/display.h"
#include "engine/render/main_shader.h"
#include "engine/render/renderer.h"
#include "engine/render/shader_param.h"
#include "engine/scene/astro.h"
#include "engine/scene/atmosphere.h"
#include "engine/scene/cloud_v2.h"
#include "engine/scene/clouds.h"
#include "engine/scene/environment.h"
#include "engine/scene/environment_state.h"
#include "engine/scene/light.h"
#include "engine/scene/particles.h"
#include "engine/scene/sky.h"
#include "engine/scene/vol_fog.h"
#include "engine/scene/water.h"
#include "engine/scene/weather.h"

namespace OV {

void ShutParticlesAndMeshes() {
  ShutParticles();  // particles name meshes: they go first
  ShutMeshes();
}

void SkyAndAstroDel() {
  // Sky.del first puts back settings an environment had swapped out, then frees the images and the
  // ball.
  Sky.del();
  AstroDel();
  Astros.del();
}

void AtmosphereAndWeatherDel() {
  Atmosphere.del();
  VolFog.reset();
  Weather.del();
}

void SceneViewChanged(const DisplayClass& d) {
  const DisplayClass::Viewport& v = d.viewportApplied;
  Sky.viewChanged(v.range);
  // The sky is updated before this test, as it needs the range even without fog; the fog
  // parameters then keep their last values.
  if (!FogSettings.enabled) return;
  if (MainShader.FogDensity) MainShader.FogDensity->set(FogSettings.density);
  if (MainShader.FogStart) MainShader.FogStart->set(v.from);
  if (MainShader.FogEnd) MainShader.FogEnd->set(v.range);
}

void SceneTraceAtPresent() {
  if (MetalSwitch.trace_atmo && MetalCaptureActive()) Atmosphere.logCapture();
}

void SceneInstall() {
  RendererHooks.createLights = CreateLights;
  RendererHooks.delLights = DelLights;
  RendererHooks.skyCreate = [] { Sky.create(); };
  RendererHooks.skyDel = SkyAndAstroDel;
  RendererHooks.waterCreate = [] { Water.create(); };
  RendererHooks.waterDel = [] { Water.del(); };
  RendererHooks.shutParticlesAndMeshes = ShutParticlesAndMeshes;
  CloudsInstall();
  RendererHooks.environmentStateDel = EnvironmentStateDel;
  RendererHooks.atmosphereAndWeatherDel = AtmosphereAndWeatherDel;
  RendererHooks.environmentRestore = [] { EnvironmentRestore(); };
  D.state.blendListener = [](BlendMode mode) { Atmosphere.setBlend(mode); };
  D.sceneViewChanged = SceneViewChanged;
  MetalPresentTraceHook = SceneTraceAtPresent;
  // The Str8 temporary lives until the call returns, so its text pointer is valid only that long.
  AtmosphereDumpImage = [](const ImageRT& lut, const Str& name) { MetalDumpImage(MetalImageTexture(lut), Str8(name).text()); };
  ShaderMapsOnDel(AtmosphereForgetHandles);  // the renderer's deletion restores after the maps went
  // The clouds restore first of an environment's owners; their deletion resets the whole environment.
  EnvironmentCloudsRestore = [] { Clouds.restore(); };
  CloudV2EnvironmentReset = EnvironmentReset;
  // Evaluated at each call, so the answer follows the clouds' current state.
  AtmosphereLayeredCloudsDrawn = [] { return Clouds.layered.drawn() != 0; };
}

}  // namespace OV
