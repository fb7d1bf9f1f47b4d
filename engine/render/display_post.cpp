// Post effects on the display: the mode setters with their technique loading,
// the screen-space inputs, the tone-map curve, the motion resolution, the
// colour lookup and the screen fade.
//
// Map: tone-map curve | mode setters | ambient | tone map | motion resolution |
//      colour lookup | fade
#include <cmath>
#include <string>

#include "engine/base/env.h"
#include "engine/base/exit.h"
#include "engine/base/number_text.h"
#include "engine/math/angle.h"
#include "engine/misc/density.h"
#include "engine/misc/time.h"
#include "engine/gpu/metal_image_texture.h"
#include "engine/image/image_type.h"
#include "engine/render/display.h"
#include "engine/render/main_shader.h"
#include "engine/render/post_shaders.h"
#include "engine/render/renderer.h"
#include "engine/render/shader.h"
#include "engine/render/shader_param.h"
#include "engine/render/vtx_ind_batch.h"

namespace OV {

// Filled piece by piece: the mode setters below load a technique when it is switched on with the
// device ready, and test what is already here so that a loaded one is not loaded again.
PostShaderSet PostShaders;

// --- Tone-map curve ---

bool ToneMapSolve(float contrast, float t, float& atan_mul) {
  // The contrast curve is undone first, so the search below works on the value before contrast.
  // With t = 0.5, d is 0 and t stays 0.5; targets equally far above and below 0.5 stay symmetric
  // about it. A contrast under 1/16384 skips the step, which divides by it.
  if (contrast >= 1.0f / 16384) {
    const float d = (2 * t - 1) * TanToSin(contrast);
    const float rest = 1 - d * d;
    // The negated test also catches a NaN. On every false return atan_mul is left unwritten.
    if (!(rest > 0)) return false;
    t = d * 0.5f / (std::sqrt(rest) * contrast) + 0.5f;
  }
  // Bisection: lo + hi is twice m, so g is atan(8m) / m, which falls as m grows, and a g above t
  // means the answer lies higher. For t = 1 the midpoints 8, 4 and 2 give 0.19, 0.38 and 0.75 and
  // lower hi, 1 gives 1.45 and raises lo, and m settles near 1.487.
  float lo = 0, hi = 16, m = 8;
  for (int step = 0; step < 256; ++step) {
    m = (lo + hi) / 2;
    const float g = std::atan(4 * (lo + hi)) / m;
    if (g > t) {
      lo = m;
    } else if (g == t) {
      break;
    } else if (m > 0.0625f) {
      hi = m;
    } else {
      // However small m gets, g stays under 8, so a target still above g at m = 0.0625, where g is
      // about 7.42, is given up.
      return false;
    }
  }
  atan_mul = m;
  return true;
}

// --- Mode setters ---

namespace {

int ModeClamp(int mode) { return mode < 0 ? 0 : (mode > 2 ? 2 : mode); }

// Each digit must be 0 to 9, since it becomes one character: Name("SSR", {2, 0, 1}) gives
// "SSR201".
Str8 Name(const char* base, std::initializer_list<int> digits) {
  Str8 name = base;
  for (int d : digits) name += char('0' + d);
  return name;
}

void LoadSMAA() {
  PostShaderSet& p = PostShaders;
  GetShaderParam("SMAAThreshold")->set(0.1f);
  Shader* found[4] = {};
  static constexpr const char* kNames[4] = {"SMAAEdge0", "SMAAEdge1", "SMAABlend", "SMAA"};
  bool all = true;
  // Stops at the first missing shader; the four are stored below only when all were found.
  for (int i = 0; i < 4 && all; ++i) all = (found[i] = MainShader.file->findShader(kNames[i])) != nullptr;
  if (all) {
    p.smaaEdge[0] = found[0];
    p.smaaEdge[1] = found[1];
    p.smaaBlend = found[2];
    p.smaa = found[3];
  }
  // With a shader missing, no texture is loaded. If either texture fails, both are dropped, so one
  // is never kept without the other.
  if (!all || !p.smaaArea.load(u"Img/SMAA Area.img") || !p.smaaSearch.load(u"Img/SMAA Search.img")) {
    p.smaaArea.del();
    p.smaaSearch.del();
  }
}

void LoadFXAA() {
  ShaderFile* file = ShaderFileCache().get(u"FXAA");  // the cache ends the program on a miss
  PostShaders.fxaa[0] = file->getShader("FXAA0");
  // This pointer can be null; antiAliasMode tests only fxaa[0] to see whether the pair was loaded.
  PostShaders.fxaa[1] = file->findShader("FXAA1");
}

void LoadSSR() {
  PostShaderSet& p = PostShaders;
  ShaderFile* file = ShaderFileCache().get(u"SSR");
  for (int b = 1; b >= 0; --b) {
    for (int v = 2; v >= 0; --v) p.ssr[b][v] = file->getShader(Name("SSR", {v, 0, b}));
    p.ssrBlur[b] = file->getShader(Name("Blur", {0, b}));
    p.ssrBlurX[b] = file->getShader(Name("BlurX", {0, b}));
    p.ssrBlurY[b] = file->getShader(Name("BlurY", {0, b}));
  }
  for (int v = 2; v >= 0; --v) p.ssrMeta[v] = file->findShader(Name("SSRMeta", {v}));
  // Set after all the lookups, since ssrMode goes by this flag and not by a pointer. The SSRMeta
  // entries come from findShader and may be null.
  p.ssrLoaded = true;
}

}  // namespace

bool DisplayClass::antiAliasMode(int mode) {
  // Clamping comes before the comparison, so asking for 5 while 2 is set returns false. Before the
  // device is ready only the number is stored and nothing is loaded.
  mode = ModeClamp(mode);
  if (antiAlias == mode) return false;
  antiAlias = uint8_t(mode);
  if (deviceReady) {
    if (mode == 2 && !PostShaders.smaaLoaded()) LoadSMAA();
    if (mode == 1 && !PostShaders.fxaa[0]) LoadFXAA();
  }
  return true;
}

bool DisplayClass::edgeDetectMode(int mode) {
  mode = ModeClamp(mode);
  if (edgeDetect == mode) return false;
  edgeDetect = uint8_t(mode);
  if (deviceReady && mode != 0 && !PostShaders.edgeDetect) {
    PostShaders.edgeDetect = MainShader.get("EdgeDetect");
    PostShaders.edgeDetectApply = MainShader.get("EdgeDetectApply");
  }
  return true;
}

bool DisplayClass::ssrMode(int mode) {
  mode = ModeClamp(mode);
  if (ssr == mode) return false;
  ssr = uint8_t(mode);
  if (deviceReady && mode != 0 && !PostShaders.ssrLoaded) LoadSSR();
  // Reads ssr, so it must follow the store above. Going between 1 and 2 leaves its answer
  // unchanged and resets nothing.
  ambientUpdate();
  return true;
}

// --- Ambient ---

bool DisplayClass::ambientActive() const {
  // Mode 1 works at any feature level, while mode 2 needs one above 3.
  return ambientMode != 0 && ambientPower > kAmbientPowerEps && (ambientMode == 1 || featureLevel > 3);
}

void DisplayClass::ambientUpdate() {
  const char* g = EnvGet("OV_VK_GTAO");
  const char* h = EnvGet("OV_VK_GTAO_HISTORY");
  // An environment text, when present, wins over its field in both directions: "0" turns off what
  // the field has on. The quality test applies either way.
  const bool gtao_on = (g ? TextToInt(g) != 0 : gtao) && (h ? TextToFloat(h) > 0 : gtaoHistory > 0) &&
                       ByteToFraction(gtaoQuality) >= 0.5f;
  const bool temporal = temporalSupported && (temporalAAOn || temporalUpscaleOn);
  bool needed;
  // Taken together: gtao_on is enough by itself, temporal work counts only above feature level 3,
  // and otherwise mode 2 ambient, a nonzero ssr or reflectionGI decides.
  if (temporal && (featureLevel > 3 || gtao_on))
    needed = true;
  else if (gtao_on)
    needed = true;
  else
    needed = (ambientMode == 2 && ambientPower > kAmbientPowerEps && featureLevel > 3) || ssr == 1 || ssr == 2 ||
             reflectionGI;
  if (needed == screenSpaceInputs) return;
  // Stored before the callback, so mesh shaders chosen there can go by the new value.
  screenSpaceInputs = needed;
  if (deviceReady && meshShadersReset) meshShadersReset();
}

// --- Tone map ---

bool DisplayClass::toneMapSolve() {
  float mul = 0;
  const bool ok = ToneMapSolve(contrast, toneMapTarget, mul);
  if (ok) {
    if (ShaderParam* p = FindShaderParam("ToneMapAtanMul")) p->set(mul);
  }
  // A failed solve leaves the parameter at its last value and switches toneMapActive off, but
  // toneMap keeps the request, so a later solve that succeeds turns it on again.
  toneMapAvailable = ok;
  toneMapActive = ok && toneMap;
  return ok;
}

// --- Motion resolution ---

void DisplayClass::motionRes(float value) {
  // Compared as bytes, so a change too small to alter the byte releases no targets. The getter
  // returns the byte's fraction, not the exact value passed in.
  const uint8_t b = FractionToByte(value);
  if (b == motionResolution) return;
  motionResolution = b;
  if (releaseIdleTargets) releaseIdleTargets();
}

float DisplayClass::motionRes() const { return ByteToFraction(motionResolution); }

// --- Colour lookup ---

namespace {

// The mode and monitor profile the lookup was last built for.
uint8_t LastLUTMode = 0;
std::string LastLUTProfile;

}  // namespace

void DisplayClass::colorLUTUpdate() {
  lock.lock();
  const std::string profile;  // no monitor profile names a lookup on this platform
  if (colorLUTMode != LastLUTMode || profile != LastLUTProfile) {
    // Recorded before the callback, so the next call with the same pair does nothing. The callback
    // runs with the lock held, while Exit is reached with it released.
    LastLUTMode = colorLUTMode;
    LastLUTProfile = profile;
    colorLUT = false;  // the lookup builder has nothing to build from here
    if (!rtCreateRenderPending) {
      lock.unlock();
      Exit("Render targets are not bound: no renderer re-evaluates them for the colour lookup.");
    }
    rtCreateRenderPending();
  }
  lock.unlock();
}

// --- Fade ---

void DisplayClass::fadeClear() {
  fadeImage.clear();
  fadeRequested = false;
  fadeAlpha = 0;
}

namespace {

// A target showing its sRGB view changes to its linear twin; true when it did.
// The window's drawable is drawn through the swapchain's own view, which has no twin.
bool SwitchToLinearView(ImageRT* target) {
  // Null is accepted, so the caller need not check the current target. A target already switched
  // is no longer sRGB and returns false here, so it is toggled back only once.
  if (!target || !IsSRGB(target->hwType) || !target->hasTwin() || MetalIsEmbeddedDrawable(*target)) return false;
  target->toggleView();
  target->hwType = uint8_t(ImageTypeToggleSRGB(target->hwType));
  return true;
}

void SwitchBackToSRGBView(ImageRT* target, bool switched) {
  if (!switched) return;
  target->toggleView();
  target->hwType = uint8_t(ImageTypeToggleSRGB(target->hwType));
}

}  // namespace

void DisplayClass::fadeDrawImage() {
  ImageRT* image = fadeImage.target();
  // At full strength nothing behind the image shows, so it is drawn without blending and no copy
  // is made.
  if (fadeAlpha >= 1) {
    const BlendMode blend = state.swapBlend(BLEND_NONE);
    if (MainShader.Img[0]) MainShader.Img[0]->set(image);
    if (Shader* s = MainShader.Draw[0][0]) s->drawFullUV();
    state.setBlend(blend);
    return;
  }
  MainShader.Color[0]->set(fadeAlpha);
  // The shader cannot sample the target it draws to, so it mixes the image with a copy. Without
  // one, DrawA draws the image under the blend mode already in force.
  ImageRTRef copy = Renderer.copyColorTarget();
  if (!copy) {
    if (MainShader.Img[0]) MainShader.Img[0]->set(image);
    if (MainShader.DrawA) MainShader.DrawA->drawFullUV();
    return;
  }
  VI.flush();  // what is pending is drawn through the views it was queued with
  const BlendMode blend = state.swapBlend(BLEND_NONE);
  ImageRT* current = Renderer.current.color[0];
  const bool image_linear = SwitchToLinearView(image);
  const bool copy_linear = SwitchToLinearView(copy.target());
  const bool current_linear = SwitchToLinearView(current);
  if (MainShader.Img[0]) MainShader.Img[0]->set(image);
  if (MainShader.Img[1]) MainShader.Img[1]->set(copy.target());
  // Linear views pass stored values through without sRGB conversion, so the variant is picked by
  // which of the three were switched.
  if (Shader* s = MainShader.Fade[image_linear][copy_linear][current_linear]) s->drawFullUV();
  // The queued draw has to go out before the views are switched back.
  VI.flush();
  SwitchBackToSRGBView(current, current_linear);
  SwitchBackToSRGBView(copy.target(), copy_linear);
  SwitchBackToSRGBView(image, image_linear);
  state.setBlend(blend);
}

void DisplayClass::fadeFrame() {
  if (fadeImage && fadeDraw) fadeDrawImage();
  // A fade still running is drawn before the new snapshot is requested, and clearing the request
  // first makes it count once.
  if (fadeRequested) {
    fadeRequested = false;
    fadeAlpha = 1;
    if (!fadeSnapshotPending) Exit("Screen fade snapshot is not bound: no renderer owns the main target.");
    fadeSnapshotPending(*this);
  }
}

void DisplayClass::fadeUpdate() { fadeUpdate(float(Time.delta)); }

void DisplayClass::fadeUpdate(float delta) {
  if (!fadeImage) return;
  // With fadeSpeed 2 and delta 0.25, alpha goes from 1 to 0.5 and then to 0, where the image is
  // freed. A speed of 0 holds the fade until fadeClear.
  fadeAlpha -= fadeSpeed * delta;
  if (fadeAlpha <= 0) fadeClear();
}

}  // namespace OV
