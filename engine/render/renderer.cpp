// Map: construction and the display's seams | create, del | rtCreate,
//      rtCreateRender, shadow maps | rtDel, rtClean, the pool | setTargets |
//      frame end and statistics | small services | sharpness | reflection switches
#include "engine/render/renderer.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

#include "engine/base/env.h"
#include "engine/base/number_text.h"
#include "engine/file/log.h"
#include "engine/geometry/camera.h"
#include "engine/geometry/camera_services.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_diagnostics.h"
#include "engine/gpu/metal_drawable.h"
#include "engine/gpu/metal_image_texture.h"
#include "engine/gpu/metal_pass.h"
#include "engine/image/image_gpu.h"
#include "engine/input/virtual_reality.h"
#include "engine/misc/time.h"
#include "engine/render/blend_light.h"
#include "engine/render/decal.h"
#include "engine/render/display.h"
#include "engine/render/main_shader.h"
#include "engine/render/shader_param.h"

namespace OV {

RendererSubsystems RendererHooks;
// Defined after RendererHooks, so it is constructed later and destroyed earlier than the hooks.
RendererClass Renderer;

namespace {

// A null hook means that subsystem is not installed, so its step is skipped.
void Run(void (*step)()) {
  if (step) step();
}

// Only the variable's presence counts; an empty value or 0 also turns the log on.
bool LogInitOn() { return EnvGet("OV_LOG_INIT") != nullptr; }

// The camera's shader constants go to the parameters the loaded shaders declare.
void SetCameraConstant(const char* name, const float* values, int count) {
  // A constant that no loaded shader declares is dropped silently. count is in floats, while set
  // takes bytes.
  if (ShaderParam* p = FindShaderParam(name)) p->set(values, count * int(sizeof(float)));
}

// What the display asks of the renderer.
void BindDisplaySeams() {
  // None of these capture anything, so they fit plain function pointers and reach the global
  // Renderer. Binding them again is harmless, as the same functions are stored, and both create
  // and rtCreate do so.
  D.rtCreateRenderPending = [] { Renderer.rtCreateRender(); };
  D.fadeSnapshotPending = [](DisplayClass& d) { d.fadeImage = Renderer.copyColorTarget(); };
  D.temporalHistoryReset = [] { Renderer.contexts.clear(); };
  D.releaseIdleTargets = [] { Renderer.rtCleanPool(); };
}

// Tries the formats in order of preference and stops at the first the device accepts. False means
// none worked, and the caller decides whether that is fatal.
bool CreateFirst(ImageRT& target, int x, int y, std::initializer_list<int> types, int mode, int samples = 1) {
  for (int type : types)
    if (target.create(x, y, type, mode, 1, samples)) return true;
  return false;
}

MetalTexture* Texture(const ImageRT* target) { return target ? MetalImageTexture(*target) : nullptr; }

}  // namespace

// --- Construction ---

RendererClass::RendererClass()
    : material(MainShader.Material),
      highlight(MainShader.Highlight),
      vtxUVScale(MainShader.VtxUVScale),
      mainDepth(ImageRTPool.mainDepth),
      colorTarget(&mainColor),
      depthTarget(&mainDepth),
      curColor(&mainColor),
      curDepth(&mainDepth),
      uiColor(&mainColor),
      uiDepth(&mainDepth),
      rtPool(ImageRTPool.pool) {
  // The backend recognises the main colour target by this address, and setTargets later asks it
  // whether a target is the drawable.
  MetalSetEmbeddedDrawable(&mainColor);
  ImageRTUnbindHook = [](const ImageRT& target) { Renderer.unbindTarget(target); };
}

RendererClass::~RendererClass() {
  // The members are destroyed after this body, so the hook goes first: otherwise deleting a target
  // could call back into a renderer that is being torn down.
  ImageRTUnbindHook = nullptr;
  MetalSetEmbeddedDrawable(nullptr);
}

// --- Create and delete ---

void RendererClass::create() {
  if (LogInitOn()) LogLine("RendererClass.create");
  BindDisplaySeams();
  if (RendererHooks.defaultPositions) RendererHooks.defaultPositions(defaultPosition);
  // The camera hooks are in place before ActiveCamChanged runs. The steps after it follow a fixed
  // order, and each hook may be null.
  CameraHooks.set_constant = SetCameraConstant;
  CameraHooks.refresh_constants = [] { D.envMatrixUpdate(); };
  ActiveCamChanged();
  Run(RendererHooks.createLights);
  Run(RendererHooks.initMaterials);
  Run(RendererHooks.furInit);
  Run(RendererHooks.createUnitMeshes);
  Run(RendererHooks.reserveDrawLists);
  Run(RendererHooks.skyCreate);
  Run(RendererHooks.cloudsCreate);
  Run(RendererHooks.waterCreate);
  // A missing file leaves its shader image unbound.
  if (envDfg.load(Str("Img/Environment DFG.img"))) GetShaderImage("EnvDFG")->set(&envDfg);
  if (noise.load(Str("Img/Blue Noise 128.img"))) GetShaderImage("ImgNoise")->set(&noise);
}

void RendererClass::del() {
  // The subsystems go before the targets and images, and the blend-light sets and decal techniques
  // last.
  Run(RendererHooks.environmentStateDel);
  Run(RendererHooks.globalIlluminationDel);
  Run(RendererHooks.skyDel);
  Run(RendererHooks.cloudsDel);
  Run(RendererHooks.waterDel);
  Run(RendererHooks.delDrawLists);
  Run(RendererHooks.deleteUnitMeshes);
  Run(RendererHooks.shutParticlesAndMeshes);
  Run(RendererHooks.shutMaterials);
  Run(RendererHooks.delLights);
  rtDel();
  envDfg.del();
  noise.del();
  Run(RendererHooks.atmosphereAndWeatherDel);
  for (Image& image : scratch) image.del();
  // These point into shader files that go with the display.
  defaultPosition[0] = defaultPosition[1] = nullptr;
  ClearDecalTechniques();
  BlendLightTechniques.del();
  // Removes the camera hooks only if they are still the ones create installed; hooks set by
  // someone else in the meantime are left alone.
  if (CameraHooks.set_constant == SetCameraConstant) {
    CameraHooks.set_constant = nullptr;
    CameraHooks.refresh_constants = nullptr;
  }
}

// --- Targets: creation ---

bool RendererClass::rtCreate() {
  RecursiveLockGuard guard(D.lock);
  const VecI2 res = D.resolution;
  if (LogInitOn()) LogLine(Str("RendererClass.rtCreate ") + res.x + "x" + res.y);
  BindDisplaySeams();
  // Old targets go first, so the function can be called again for a new resolution. After a
  // failure below, the targets made so far remain until the next rtDel.
  rtDel();
  ResetImageRTCandidates();
  if (!mainColor.createMain(res.x, res.y, MetalDrawableType())) return false;
  // Sized from the colour target that was made, not from the requested resolution, so the two
  // always match.
  if (!CreateFirst(mainDepth, mainColor.w(), mainColor.h(), {IMAGE_D32S8X24, IMAGE_D24S8}, IMAGE_DS)) {
    LogLine(Str("Can't create the ") + mainColor.w() + "x" + mainColor.h() + " depth buffer");
    return false;
  }
  // rtCreateRender compares against these and redirects whatever still points at the old scene
  // targets, so they must name the main pair before it runs.
  colorTarget = curColor = uiColor = &mainColor;
  depthTarget = curDepth = uiDepth = &mainDepth;
  if (!rtCreateRender()) {
    LogLine("Can't create the main render targets");
    return false;
  }
  // No result is checked: without a shadow map the size becomes 0 and the renderer runs on without
  // shadows.
  createShadowMaps();
  if (!eyeAdaptation.create(1, 1, IMAGE_F32, IMAGE_RT)) {
    LogLine("Can't create the eye adaptation target");
    return false;
  }
  setMainTargets();
  MainShader.setShadowMaps(&shadowMap, &shadowMap1);
  return true;
}

// Makes the separate scene targets colour grading needs, or returns to the main pair without it.
// On failure it switches grading off, falls back to the main pair and still returns false, so the
// caller learns that the request was not met.
bool RendererClass::rtCreateRender() {
  ImageRT* const old_color = colorTarget;
  ImageRT* const old_depth = depthTarget;
  const Bound bound = current;  // deleting a target unbinds it; the bound ones follow below
  bool ok = true;
  if (D.colorLUT) {
    const bool made =
        CreateFirst(renderColor, mainColor.w(), mainColor.h(), {IMAGE_F16_4, IMAGE_R8G8B8A8_SRGB}, IMAGE_RT,
                    mainColor.samples) &&
        renderDepth.create(mainDepth.w(), mainDepth.h(), mainDepth.type, IMAGE_DS, 1, mainDepth.samples);
    if (made) {
      colorTarget = &renderColor;
      depthTarget = &renderDepth;
    }
    ok = made;
  }
  if (!D.colorLUT || !ok) {
    // Nothing was separate and nothing is to be, so the bindings are left untouched and no pass is
    // ended.
    if (ok && !renderColor.is() && !renderDepth.is() && colorTarget == &mainColor && depthTarget == &mainDepth)
      return true;
    renderColor.del();
    renderDepth.del();
    D.colorLUT = false;  // colour grading is off without its targets
    colorTarget = &mainColor;
    depthTarget = &mainDepth;
  }
  // Put back before retarget, which replaces the old pointers in it. Without this, targets cleared
  // by the deletion would stay unbound.
  current = bound;
  retarget(old_color, old_depth);
  return ok;
}

// Everything that referred to the old scene targets follows the new ones.
void RendererClass::retarget(ImageRT* old_color, ImageRT* old_depth) {
  // Null is tested first so an unused slot stays unused. Targets other than the two old ones, such
  // as a temporary, keep their place.
  auto follow = [&](ImageRT*& p) {
    if (p && p == old_color) p = colorTarget;
    else if (p && p == old_depth) p = depthTarget;
  };
  for (ImageRT** p : {&curColor, &curDepth, &uiColor, &uiDepth, &current.color[0], &current.color[1],
                      &current.color[2], &current.color[3], &current.depth})
    follow(*p);
  // Rebinding is needed even when the pointers did not change, since a target recreated in place
  // has a new texture.
  setTargets(current.color[0], current.color[1], current.color[2], current.color[3], current.depth, true);
}

void RendererClass::createShadowMaps() {
  RecursiveLockGuard guard(D.lock);
  // The display's limit wins, then the one reported for images; with neither known there is
  // practically no limit.
  const int64_t limit = D.maxTextureSize > 0 ? D.maxTextureSize : ImageGpu.maxTextureSize > 0 ? ImageGpu.maxTextureSize : INT32_MAX;
  // The map is 2 by 3 tiles, so its height is the tighter side and three tiles must fit the limit.
  // With a size of 8192 and a limit of 16384, 24576 is cut to 16384 and a tile becomes 5461. The
  // product is formed in 64 bits so that a large setting cannot overflow.
  const int64_t s = std::max<int64_t>(std::min<int64_t>(3 * int64_t(std::max(D.shadowMapSize, 0)), limit) / 3, 0);
  shadowMapSize = int32_t(s);
  if (!CreateFirst(shadowMap, 2 * shadowMapSize, 3 * shadowMapSize, {IMAGE_D32, IMAGE_D24X8, IMAGE_D24S8, IMAGE_D16},
                   IMAGE_SHADOW_MAP))
    shadowMapSize = 0;  // shadows off
  const int c = std::max(D.shadowMapSize1, 0);
  CreateFirst(shadowMap1, 2 * c, 3 * c, {IMAGE_R8, IMAGE_R8G8, IMAGE_R8G8B8A8}, IMAGE_RT);
  // The display keeps its own copy of the result. Both values are set before the jitter is
  // updated.
  D.shadowMapPresent = shadowMapSize > 0;
  D.shadowMapTexels = shadowMapSize;
  MainShader.setShadowMaps(&shadowMap, &shadowMap1);
  D.shadowJitterUpdate();
}

// --- Targets: release and the pool ---

void RendererClass::rtDel() {
  RecursiveLockGuard guard(D.lock);
  // Without a device there is nothing to resize, but the rest of the release still runs.
  if (MetalAvailable()) MetalResize(D.resolution.x, D.resolution.y);
  rtClean();
  D.fadeClear();
  // Every temporary goes, not only 30 and 31: the pool they point into is emptied below.
  for (ImageRTRef& t : temporaries) t.clear();
  // Redirected before the scene targets are deleted, so no pointer is left to a deleted one. The
  // main pair are members and stay valid as addresses while empty.
  colorTarget = curColor = uiColor = &mainColor;
  depthTarget = curDepth = uiDepth = &mainDepth;
  mainColor.del();
  current = Bound();
  ImageRTPool.currentDepth = nullptr;
  mainDepth.del();
  renderColor.del();
  renderDepth.del();
  Run(RendererHooks.clearViewTargets);
  shadowMap1.del();
  shadowMap.del();
  eyeAdaptation.del();
  Run(RendererHooks.environmentRestore);
  shadowMapSize = 0;
  D.shadowMapPresent = false;
  D.shadowMapTexels = 0;
  rtPool.clear();
}

void RendererClass::rtClean() {
  // Temporaries 11 and 29 to 31 outlive a clean and are dropped only by rtDel. Any index added to
  // this exception also survives rtCleanPool.
  for (int i = 0; i < TemporaryCount; i++)
    if (i != 11 && (i < 29 || i > 31)) temporaries[i].clear();
  D.temporalReset();
}

void RendererClass::rtCleanPool() {
  RecursiveLockGuard guard(D.lock);
  // Releases the renderer's own references first; otherwise those targets would still count as
  // used and stay in the pool.
  rtClean();
  // Walks backwards, so a removal does not shift the entries still to be visited.
  for (int i = rtPool.elms() - 1; i >= 0; i--)
    if (!rtPool[i].refs) rtPool.remove(i, true);  // the pool stays sorted
}

// --- Binding ---

void RendererClass::setTargets(ImageRT* color0, ImageRT* color1, ImageRT* color2, ImageRT* color3, ImageRT* depth,
                               bool customViewport) {
  // The running pass is ended before the record changes, as its attachments are about to be
  // replaced.
  MetalRequestPassEnd();
  current.color[0] = color0, current.color[1] = color1, current.color[2] = color2, current.color[3] = color3;
  current.depth = current.depthCopy = depth;
  // Names the depth target only if it is the main one or belongs to the pool. Any other, such as
  // renderDepth, leaves it null.
  ImageRTPool.currentDepth = nullptr;
  if (depth == &mainDepth) ImageRTPool.currentDepth = &mainDepth;
  for (int i = 0; depth && !ImageRTPool.currentDepth && i < rtPool.elms(); i++)
    if (&rtPool[i] == depth) ImageRTPool.currentDepth = &rtPool[i];

  MetalTexture* colours[4] = {Texture(color0), Texture(color1), Texture(color2), Texture(color3)};
  // The drawable takes its own path, in which the backend supplies its texture.
  if (color0 && MetalIsEmbeddedDrawable(*color0)) MetalBindDrawable(Texture(depth), colours);
  else MetalBindTargets(colours, Texture(depth));

  // The first colour target gives the size, or the depth target when there is none. With neither,
  // the previous size is kept.
  if (const ImageRT* ref = color0 ? color0 : depth) {
    rtSize = VecI2(ref->w(), ref->h());
    updateRTScale();
    // The constants use the allocated size, which can differ from the used w() and h(). For 1000
    // by 500 they are 0.001, 0.002, 1000, 500. A zero size is skipped to avoid dividing by it.
    const float w = float(ref->hwSize.x), h = float(ref->hwSize.y);
    if (MainShader.RTSize && w > 0 && h > 0) MainShader.RTSize->set(Vec4(1 / w, 1 / h, w, h));
  }
  D.renderTarget = rtSize;
  // Must come after rtSize is updated, because the display's screen rectangle is converted to
  // pixels of this target.
  const RectI viewport =
      customViewport ? D.screenToPixelI(D.viewportScreenRect, rtSize) : RectI(0, 0, rtSize.x, rtSize.y);
  ApplyTargetViewport(viewport);
  // Clipping is allowed only while drawing to the interface target, so other passes are not cut by
  // an interface clip.
  D.state.clipAllow(color0 && color0 == uiColor);
  D.setCoords(-1);
}

void ApplyTargetViewport(const RectI& pixels) {
  // Field of view and the applied state derive from the viewport set first, and the device
  // receives the rectangle the display holds afterwards.
  D.viewportSet(pixels);
  D.viewportFov();
  D.viewportApply();
  D.state.viewport(D.viewport.rect);
}

void RendererClass::chooseInterfaceTarget() {
  // No virtual-reality back end here makes an interface image of its own.
  uiColor = curColor = colorTarget;
  uiDepth = curDepth = depthTarget;
}

void RendererClass::setMainTargets() {
  chooseInterfaceTarget();
  setTargets(uiColor, nullptr, nullptr, nullptr, uiDepth, false);
}

// Called through ImageRTUnbindHook for a target being released. It only clears the records that
// point at it; no pass is ended and nothing new is bound.
void RendererClass::unbindTarget(const ImageRT& target) {
  for (ImageRT*& c : current.color)
    if (c == &target) c = nullptr;
  if (current.depth == &target) current.depth = nullptr;
  if (current.depthCopy == &target) current.depthCopy = nullptr;
  if (ImageRTPool.currentDepth == &target) ImageRTPool.currentDepth = nullptr;
}

// --- Frame end and statistics ---

void RendererClass::frameEnd() {
  temporaries[FrameScratch].clear();
  // Drops sub-contexts unused since the last frame end, then contexts with none left. Clearing
  // used here means each must be marked again next frame to survive. Both loops run backwards
  // because they remove entries.
  for (int i = contexts.elms() - 1; i >= 0; i--) {
    Context& c = contexts[i];
    for (int j = c.subs.elms() - 1; j >= 0; j--) {
      Context::Sub& sub = c.subs[j];
      if (sub.used) sub.used = false;
      else c.subs.remove(j);
    }
    if (!c.subs.elms()) {
      contexts.remove(i);
      continue;
    }
    for (int k = 0; k < 3; k++) {
      // What was written this frame becomes the history of the next. If a frame writes nothing to
      // a slot, its history becomes empty rather than staying two frames old.
      c.history[k] = c.written[k];
      c.written[k].clear();
    }
  }
}

void RendererClass::updateStats() { updateStats(Time.currentTime()); }

void RendererClass::updateStats(double now) {
  // Averages change at most once a second. Between updates the sums go on growing: 60 frames
  // adding up to 0.96 give 0.016.
  if (!statsEnabled || now < statNextUpdate) return;
  // No frame or event in the period leaves averages of 0 rather than NaN.
  for (StatPair& s : stats) {
    s.average = statFrames ? s.sum / float(statFrames) : 0;
    s.sum = 0;
  }
  eventStat.average = statEvents ? eventStat.sum / float(statEvents) : 0;
  eventStat.sum = 0;
  // Counted from now and not from the planned time, so a long pause gives one update and no series
  // of catch-up ones.
  statNextUpdate = now + 1;
  statFrames = statEvents = 0;
}

// --- Small services ---

ImageRTRef RendererClass::copyColorTarget() {
  // An empty reference is the answer when nothing is bound or no pool target can be had; callers
  // must test it.
  ImageRTRef copy;
  ImageRT* source = current.color[0];
  if (!source || !source->is()) return copy;
  ImageRTKey key;
  key.x = source->w();
  key.y = source->h();
  key.kind = ImageRTKindFor(source->hwType);
  if (!copy.find(key)) return copy;
  source->copyGpuDraw(*copy.target(), true);
  return copy;
}

Rect RendererClass::pixelToScreen(const RectI& p) const {
  // Pixels count down from the top and screen units up from the centre, so min and max swap in y.
  // With a 4 by 2 screen on 1000 by 500 pixels, (0,0)-(250,125) becomes x -2 to -1 and y 0.5 to 1.
  const float hx = D.halfX(), hy = D.halfY();
  return Rect(p.min.x * screenPerPixel.x - hx, hy - p.max.y * screenPerPixel.y, p.max.x * screenPerPixel.x - hx,
              hy - p.min.y * screenPerPixel.y);
}

void RendererClass::updateRTScale() {
  // An empty axis keeps its earlier scale instead of dividing by zero.
  if (rtSize.x > 0) {
    screenPerPixel.x = D.screenSize.x / float(rtSize.x);
    pixelPerScreen.x = float(rtSize.x) / D.screenSize.x;
  }
  if (rtSize.y > 0) {
    screenPerPixel.y = D.screenSize.y / float(rtSize.y);
    pixelPerScreen.y = float(rtSize.y) / D.screenSize.y;
  }
}

Rect RendererClass::eyeRect() {
  if (!stereo) return D.screenRect;
  RectI r = D.viewport.rect;
  // With an odd width the right eye gets the extra pixel: 0 to 1001 splits into 500 and 501.
  const int32_t mid = (r.min.x + r.max.x) / 2;
  if (eye == 0) r.max.x = mid;
  else r.min.x = mid;
  D.state.viewport(r);  // the display keeps its own viewport to return to
  return eye == 0 ? D.viewportLeft : D.viewportRight;
}

void RendererClass::endPass() { MetalRequestPassEnd(); }

bool RendererClass::screenshot(const Str& path, bool alpha) { return MetalRequestScreenshot(path, alpha); }

// --- Sharpness ---

void RcasConstants(float value, uint32_t out[4]) {
  // Expects value in 0 to 1, which gives 0.5 to 1. Value 1 gives the half 0x3C00 and the packed
  // word 0x3C003C00; value 0 gives 0x3800. Outside the normal half range the exponent arithmetic
  // would not hold.
  const float e = std::exp2(value - 1);
  const uint32_t bits = std::bit_cast<uint32_t>(e);
  // Truncated to half: e lies in [0.5, 1], a normal half.
  const uint32_t exponent = ((bits >> 23) & 0xFF) - 127 + 15;
  const uint32_t half = ((bits >> 16) & 0x8000) | (exponent << 10) | ((bits >> 13) & 0x3FF);
  out[0] = bits;
  out[1] = half | (half << 16);
  out[2] = out[3] = 0;
}

void DisplayClass::sharpness(float value) {
  value = std::clamp(value, 0.0f, 1.0f);
  // Compared after clamping, so 1.5 following 1 changes nothing and uploads nothing.
  if (value == sharpnessValue) return;
  sharpnessValue = value;
  uint32_t words[4];
  RcasConstants(value, words);
  if (MainShader.Rcas) MainShader.Rcas->set(words, int(sizeof(words)));
}

// --- Reflection switches ---

bool GIRaytraceReflectOf(const char* text) { return text && TextToInt(text) != 0; }

// The names are matched exactly, case included. Other text is read as a number: "1" gives 2 and
// "0" gives 0, so the spatial mode can be had only by name.
int ReflectionReconModeOf(const char* text) {
  if (!text) return 0;
  if (!strcmp(text, "temporal")) return 2;
  if (!strcmp(text, "spatial")) return 1;
  if (!strcmp(text, "legacy")) return 0;
  return TextToInt(text) != 0 ? 2 : 0;
}

float ReflectionHistoryWeightOf(const char* text, int mode) {
  if (mode == 1) return 0;
  // Unset text means 0.92. The cap keeps some of each new frame in the result: "1.5" gives 0.98,
  // and "-1" gives 0.
  const float w = text ? TextToFloat(text) : 0.92f;
  return w >= 0 ? std::min(w, 0.98f) : 0;  // NaN counts as 0
}

bool GIRaytraceReflect() {
  // Read once, at the first call, and kept; changing the environment later has no effect. The
  // switches below work the same way.
  static const bool on = GIRaytraceReflectOf(EnvGet("OV_GI_RAYTRACE_REFLECT"));
  return on;
}

int ReflectionReconMode() {
  static const int mode = ReflectionReconModeOf(EnvGet("OV_VK_REFLECTION_RECON"));
  return mode;
}

bool ReflectionReconEnabled() { return ReflectionReconMode() != 0; }

float ReflectionHistoryWeight() {
  // Mode 0 still gives a nonzero weight, so this value alone does not tell whether reconstruction
  // is on; ReflectionReconEnabled does.
  static const float weight = ReflectionHistoryWeightOf(EnvGet("OV_VK_REFLECTION_HISTORY"), ReflectionReconMode());
  return weight;
}

}  // namespace OV
