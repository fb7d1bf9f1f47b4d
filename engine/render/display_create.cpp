// The display's creation and deletion, its gamma ramp, and the frame's clear,
// present and GPU wait. Every failure of creation ends the program.
//
// Map: creation steps | device and capabilities | after | deletion | gamma |
//      frame operations
#include <cmath>

#include "engine/base/env.h"
#include "engine/base/exit.h"
#include "engine/base/number_text.h"
#include "engine/file/display_lock.h"
#include "engine/file/log.h"
#include "engine/gpu/metal_bind.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_format.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_pass.h"
#include "engine/input/virtual_reality.h"
#include "engine/misc/init_step_log.h"
#include "engine/render/display.h"
#include "engine/render/gpu_grass.h"
#include "engine/render/main_shader.h"
#include "engine/render/renderer.h"
#include "engine/render/shader_param.h"
#include "engine/render/vtx_ind_batch.h"
#include "platform/gamma.h"

namespace OV {

namespace {
// Hooks are plain callables that may be unset. A null one is skipped, so callers need no check of
// their own.
template <typename F, typename... A>
void Call(F hook, A... args) {
  if (hook) hook(args...);
}
}  // namespace

// --- Creation steps ---

bool DisplayClass::create() {
  LogInitStep("Display.create");
  createDevice();
  // The ramp has to be saved before after() runs below, because gammaApply computes its tables
  // from savedGamma.
  gammaRead();
  getCaps();
  state.init();
  MainShader.create();
  state.create();
  if (!Renderer.rtCreate()) Exit("Can't create Render Targets.");
  const VecI2 t = target();
  // Set and apply the viewport only when it doesn't already cover the whole target.
  if (viewport.rect != RectI(0, 0, t.x, t.y)) {
    viewportSet(RectI(0, 0, t.x, t.y));
    viewportApply();
  }
  InitVtxInd();
  Renderer.create();

  // The two images every scene needs; a missing file is no error.
  environmentImage = ImageCache().get(u"Img/Environment.img");
  setEnvImage(environmentImage);
  paletteImage = ImageCache().get(u"Img/Color Palette.img");
  if (paletteImage)
    paletteImage->copy(palette, -1, -1, -1, IMAGE_R8G8B8A8_SRGB, IMAGE_SOFT, 1);
  else
    palette.del();

  VR.createDisplay();
  after(false);
  Call(app.guiCreate);

  if (anisotropy > maxAnisotropy) anisotropy = maxAnisotropy;
  resetDefaultSampler();
  resetDefaultSampler();

  // Each switch re-applied from its stored value: the setter must see a change.
  const uint8_t aa = antiAlias, edges = edgeDetect;
  antiAlias = 0xFF, edgeDetect = 0xFF;
  antiAliasMode(aa);
  edgeDetectMode(edges);
  // These setters take a bool, so no spare value such as 0xFF exists. Storing the opposite of the
  // wanted value makes the setter see a change.
  const bool taa = temporalAAOn, upscale = temporalUpscaleOn, dynamic = dynamicResolutionOn;
  temporalAAOn = !taa;
  temporalAA(taa);
  temporalUpscaleOn = !upscale;
  temporalUpscale(upscale);
  dynamicResolutionOn = !dynamic;
  dynamicResolution(dynamic);
  temporalEnvironment();
  const uint8_t reflections = ssr;
  ssr = 0xFF;
  ssrMode(reflections);
  // If the setter settled on a mode other than the stored one, the render target pool is cleaned.
  if (ssr != reflections) Renderer.rtCleanPool();

  grassRangeUpdate();
  const float sharp = sharpnessValue;
  sharpnessValue = -1;  // the setter applies it
  sharpness(sharp);
  // Zero stands for no solved curve, so a ratio of 0 skips the solve and any other ratio runs it.
  // For example, screenBrightness (2, 1) gives 0.5 and is solved; a negative ratio is raised to 0.
  // With screenBrightnessOn false the ratio is 1.
  toneMapTarget = 0;
  const float t_brightness = screenBrightnessOn ? std::max(screenBrightness.y / screenBrightness.x, 0.0f) : 1.0f;
  if (t_brightness != toneMapTarget) {
    toneMapTarget = t_brightness;
    toneMapSolve();
  }
  viewFactorsUpdate();
  shadowJitterUpdate();
  shadowRangeUpdate();
  state.setMatrixOffset(1);  // the object matrices start at the first slot after the camera's

  isCreated = true;
  return true;
}

// --- Device and capabilities ---

void DisplayClass::createDevice() {
  // This comes first because it may change resolution and fullScreen, and the device options below
  // copy the resolution. deviceReady isn't set yet, so modeFind scales by the stored backingScale.
  if (!modeFind(true)) Exit("Valid display mode not found.");
  MetalCreateOptions o;
  // A display without a window is created headless even when the flag isn't set.
  o.headless = headless || !window;
  o.window = window;
  o.width = resolution.x;
  o.height = resolution.y;
  o.vsync = vsync;
  o.high_dpi = highDpi;
  const char* validation = EnvGet("OV_METAL_VALIDATION");  // the Khronos validation layer, for tests
  o.validation = validation && TextToInt(validation) != 0;
  MetalCreate(o);
  deviceReady = true;
  // From here on modeFind takes this lock. Before this, HeldDisplayLock may find a null pointer
  // and then holds nothing.
  DisplayLock = &lock;
  // A headless device keeps the resolution that modeFind settled on.
  if (!o.headless) {
    // The drawables follow the window's pixel size.
    resolution.set(MetalGpu.width, MetalGpu.height);
    renderResolutionUpdate();
  }
  DisplayStateContextCount = 1;
  for (int i = 0; i < DisplayStateContextCount; ++i) DisplayStateContexts[i].index = i;
  deviceName = Str8(MetalApiName());
  // The main color image is described last, once resolution holds its final pixel size.
  Renderer.mainColor.setDescription(resolution.x, resolution.y, 1, MetalDrawableType(), IMAGE_RT, 1);
}

// Asks the Metal layer instead of reading isCreated, which create() sets only at its very end.
// gammaApply runs earlier than that, through after(), and relies on this test.
bool DisplayClass::created() const { return MetalAvailable(); }

// False while there is no device, so an absent display isn't mistaken for a weak one.
bool DisplayClass::lowFeatureLevel() const { return created() && featureLevel < 3; }

// The limits are fixed values, not results of a query. They must be set before
// renderResolutionUpdate, which reads maxTextureSize and featureLevel.
void DisplayClass::getCaps() {
  LogInitStep("Display.getCaps");
  maxAnisotropy = 16;
  featureLevel = 8;
  maxTextureSize = 16384;
  materialCaps = 11;
  MetalCaps();  // also marks the image types' GPU support as known
  Call(app.physicsStepRate, 0);
  mainShaderCaps = 1;
  // Repeated after createDevice because the texture limit can lower the density, and temporal
  // upscaling needs a featureLevel above 3.
  renderResolutionUpdate();
  extraCaps = 1;
  deferredLevel = 1;
  if (featureLevel <= 2) Exit("RT_DEFERRED Unavailable");
}

// --- After ---

void DisplayClass::after(bool reset) {
  LogInitStep("Display.after");
  // Remember the size only for an ordinary window. A full-screen or zoomed size would overwrite
  // the one the user had. An unset zoomed hook counts as not zoomed.
  if (!fullScreen && !(app.zoomed && app.zoomed())) windowedSize = resolution;
  // Gamma 0 means exponent 1, so there is nothing to apply.
  if (gamma != 0) gammaApply();
  aspectRatioUpdate(true, !reset);
  screenBrightness.set(1, 1);
  fadeClear();
  colorLUTUpdate();
}

// --- Deletion ---

void DisplayClass::del() {
  Call(app.guiDel);
  // The GUI hook above runs before the lock is taken; everything after it runs under the lock.
  RecursiveLockGuard guard(lock);
  isCreated = false;
  if (!created()) return;
  // The GPU must finish its pending work before the resources below are deleted.
  MetalFlush();
  // Setting gamma to 0 makes gammaApply write the saved ramp back, if another one is in place. It
  // must happen before MetalShutdown, since gammaApply does nothing without a device.
  if (gamma != 0) {
    gamma = 0;
    gammaApply();
  }
  VR.deleteDisplay();
  Call(app.shutText);
  ShutVtxInd();
  state.del();
  MainShader.del();
  Renderer.del();
  GpuGrass.displayDel();
  // Both images go back to the cache before the cache itself is deleted, and the pointers are
  // cleared so that none is left dangling.
  if (environmentImage) ImageCache().release(environmentImage);
  if (paletteImage) ImageCache().release(paletteImage);
  environmentImage = nullptr;
  paletteImage = nullptr;
  ImageCache().del();
  DisplayMonitors.fallbackModes.del();
  // Cleared before the shutdown, so that sync and modeFind stop calling into Metal.
  deviceReady = false;
  MetalShutdown();
  DisplayLock = nullptr;
}

// --- Gamma ---

void GammaRampFromSamples(const float* samples, int n, int capacity, uint16_t out[256]) {
  // Resamples n entries to 256 by integer index, rounding down. With n = 1024, entry 128 reads
  // sample 513 and entry 255 reads sample 1023, the last. If n is below 2 or above capacity, the
  // samples are ignored and the ramp is linear: 255 * 257 = 65535.
  for (int i = 0; i < 256; ++i) {
    if (n > 1 && n <= capacity) {
      const float s = samples[i * (n - 1) / 255];
      // Samples are clamped to 0..1 before rounding, so the conversion can't overflow 16 bits; 0.5
      // becomes 32768.
      out[i] = s >= 1 ? 65535 : uint16_t(std::max(s, 0.0f) * 65535 + 0.5f);
    } else {
      out[i] = uint16_t(i * 257);
    }
  }
}

// Maps the setting to a power, with 0 giving 1. Opposite settings give reciprocal powers: -1 gives
// 1.5, which darkens, and 1 gives 1 / 1.5, about 0.667, which brightens.
float GammaExponent(float gamma) {
  const float g = -0.5f * gamma;
  return g >= 0 ? 1 + g : 1 / (1 - g);
}

// Reads at most as many entries as both the screen's table and the local arrays hold. With a
// capacity of 0 nothing is read, n is 0 and savedGamma becomes the linear ramp.
void DisplayClass::gammaRead() {
  const int capacity = platform::GammaTableCapacity(window);
  const int size = capacity < platform::GammaTableSize ? capacity : platform::GammaTableSize;
  float tables[3][platform::GammaTableSize];
  const int n = size > 0 ? platform::GammaTablesRead(window, tables[0], tables[1], tables[2], size) : 0;
  for (int c = 0; c < 3; ++c) GammaRampFromSamples(tables[c], n, capacity, savedGamma[c]);
}

// The value is kept even without a device, when gammaApply returns early; after() applies it
// during creation.
void DisplayClass::gammaSet(float value) {
  if (gamma == value) return;
  gamma = value;
  gammaApply();
}

// Starts from savedGamma each time, not from the ramp now on screen, so repeated changes don't
// compound.
void DisplayClass::gammaApply() {
  if (!created()) return;
  const float p = GammaExponent(gamma);
  // Leaves the system's ramp untouched until a power other than 1 is wanted. Once one was applied,
  // a power of 1 must still pass here to restore the saved ramp.
  if (!gammaApplied && p == 1) return;
  float tables[3][platform::GammaTableSize];
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) tables[c][i] = std::pow(savedGamma[c][i] / 65535.0f, p);
  RecursiveLockGuard guard(lock);
  platform::GammaTablesSet(window, tables[0], tables[1], tables[2]);
  gammaApplied = p != 1;
}

// --- Frame operations ---

void DisplayClass::flip() { MetalPresent(); }

void DisplayClass::finish() { MetalFlush(); }

void DisplayClass::clear(const Color& color) {
  clearCol(color);
  MetalClearDepth(0);  // nothing without a depth target
}

void DisplayClass::clearCol(const Color& color) { clearCol(ShaderColor(color)); }

void DisplayClass::clearCol(const Vec4& color) {
  ImageRT* target = Renderer.current.color[0];
  if (!target) return;
  const RectI& v = state.context().viewport;
  // Clearing the image affects all of it, so this path is taken only when the viewport covers the
  // whole target. A smaller viewport is filled by a draw instead.
  if (v.min.x <= 0 && v.min.y <= 0 && v.max.x >= target->hwSize.x && v.max.y >= target->hwSize.y) {
    VI.flush();  // what is pending was drawn before the clear
    target->clearCol(color);
    return;
  }
  // The scissor would cut the fill and blending would mix it with the old pixels. Both are
  // switched off for the draw and restored afterwards.
  const bool scissor = state.context().scissor;
  state.setScissor(false);
  const BlendMode blend = state.swapBlend(BLEND_NONE);
  MainShader.drawColor(color);
  state.setBlend(blend);
  state.setScissor(scissor);
}

void DisplayClass::resetEyeAdaptation(float brightness) {
  if (!Renderer.eyeAdaptation.is()) return;
  RecursiveLockGuard guard(lock);
  // A negative brightness is treated as 0.
  const float b = brightness < 0 ? 0 : brightness;
  Renderer.eyeAdaptation.clearViaTargets(Vec4(b, b, b, b), true);
}

// --- Values re-applied at creation ---

void DisplayClass::grassRangeUpdate() {
  // Order the inputs first: start is at least 0 and end is at least start.
  grassRangeStart = std::max(grassRangeStart, 0.0f);
  grassRangeEnd = std::max(grassRangeStart, grassRangeEnd);
  grassRangeMulAdd.set(0, 0);
  if (grassRangeEnd > 1.0f / 128) {
    const float a = grassRangeStart * grassRangeStart;
    // A gap of at least 0.125 keeps a - b from being zero.
    const float e = std::max(grassRangeStart + 0.125f, grassRangeEnd);
    const float b = e * e;
    // Gives a linear fade over squared distance, 1 at the start and 0 at the end. Start 2 and end
    // 4 give mul = -1/12 and add = 16/12: 4 maps to 1, 16 to 0. An end of 1/128 or less leaves
    // both at 0.
    const float mul = 1 / (a - b);
    grassRangeMulAdd.set(mul, -b * mul);
  }
  if (ShaderParam* p = FindShaderParam("GrassRangeMulAdd")) p->set(grassRangeMulAdd);
}

void DisplayClass::viewFactorsUpdate() {
  viewFactorPair.set(std::max(viewFactorPair.x, 0.0f), std::max(viewFactorPair.y, 0.0f));
  const float a = viewFactorPair.x, ab = viewFactorPair.x * viewFactorPair.y;
  const bool ortho = viewport.fovMode == FOV_ORTHO_Y || viewport.fovMode == FOV_ORTHO_X;
  const float fovY = viewport.fov.y;
  // An orthographic fov is squared directly, while a perspective one uses the squared tangent of
  // its half angle, in radians. A 90 degree view gives 1.
  const float k = ortho ? fovY * fovY : std::pow(std::tan(fovY / 2), 2.0f);
  viewFactorSq[0] = a * a;
  viewFactorSq[1] = ab * ab;
  viewFactorSq[2] = k;
  viewFactorSq[3] = k * a * a;
  viewFactorSq[4] = k * ab * ab;
  // Picks one of the last three entries by switchA; a value of 3 or more falls back to the plain
  // k.
  viewFactor = viewFactorSq[2 + (Renderer.switchA < 3 ? Renderer.switchA : 0)];
}

void DisplayClass::shadowRangeUpdate() {
  const float range = shadowRangeFraction * viewport.range;
  if (ShaderParam* r = FindShaderParam("ShdRange")) r->setConditional(range);
  const float q = shadowFadeFraction * range;
  Vec2 mulAdd(0, 0);
  // Rises from 0 at q to 1 at p over squared distance. Range 100 with fraction 0.8 gives q = 80
  // and d = 3600, so 6400 maps to 0 and 10000 to 1. A fade starting at or almost at the range
  // leaves (0, 0).
  if (q < range - 1.0f / 128) {
    const float p = std::max(q + 0.01f, range);
    const float d = p * p - q * q;
    mulAdd.set(1 / d, -q * q / d);
  }
  if (ShaderParam* m = FindShaderParam("ShdRangeMulAdd")) m->set(mulAdd);
}

}  // namespace OV
