// Temporal anti-aliasing and upscaling on the display: the setters and what
// each recomputes, the history reset, the technique loading with the texture
// mip bias, the shadow jitter and the start-up switches.
//
// Map: state tests | setters | techniques | shadow jitter | start-up switches
#include <cmath>

#include "engine/base/exit.h"
#include "engine/base/number_text.h"
#include "engine/file/log.h"
#include "engine/misc/time.h"
#include "engine/render/display.h"
#include "engine/render/shader.h"
#include "engine/render/shader_param.h"
#include "engine/render/temporal_config.h"
#include "engine/render/temporal_shaders.h"

namespace OV {

// Filled on demand by temporalTechniques and kept afterwards: a non-null offset marks the basic
// set as loaded, scalableLoaded the scalable one.
TemporalShaderSet TemporalShaders;

namespace {

// Limits a scale to 0.5..1, so 0.3 gives 0.5 and 1.2 gives 1.
float Clamp01Half(float v) { return v < 0.5f ? 0.5f : (v > 1 ? 1 : v); }

}  // namespace

// --- State tests ---

bool DisplayClass::temporalActive() const {
  // Either switch is enough, but device support and a feature level of at least 4 are needed as
  // well.
  return temporalSupported && (temporalAAOn || temporalUpscaleOn) && featureLevel > 3;
}

// Upscaling at the full size with anti-aliasing: the jitter of the plain pass applies.
bool DisplayClass::temporalNative() const {
  // Depends on six fields, so a setter that changes one of them reads this first and compares
  // afterwards. The 0.999 limit lets a scale that rounding left just under 1 still count as full
  // size.
  return temporalUpscaleOn && temporalAAOn && temporalMode != 0 && !dynamicResolutionOn && temporalDebug == 0 &&
         temporalScale >= 0.999f;
}

// was_native must be read before the caller changes a field; the shadow jitter is recomputed only
// when the answer differs.
void DisplayClass::temporalJitterIfNativeFlipped(bool was_native) {
  if (temporalNative() != was_native) shadowJitterUpdate();
}

// Restarts the dynamic-resolution count and its clock together, so a count never runs on from
// before a change.
void DisplayClass::dynamicStamp() {
  dynamicCounter = 0;
  dynamicChangeTime = Time.currentTime();
}

// --- Setters ---

void DisplayClass::temporalAA(bool on) {
  if (temporalAAOn == on) return;
  const bool native = temporalNative();
  temporalAAOn = on;
  // Loads the shaders the new state needs, resets the history and refreshes the mip bias, all of
  // which depend on the flag just stored.
  temporalTechniques(true);
  temporalJitterIfNativeFlipped(native);
}

void DisplayClass::temporalUpscale(bool on) {
  if (temporalUpscaleOn == on) return;
  temporalUpscaleOn = on;
  temporalTechniques(true);
  renderResolutionUpdate();
  // Called without a native test because the jitter also depends on temporalUpscaleOn itself:
  // switching to upscaling in mode 0 leaves native false before and after, yet turns the jitter
  // off.
  shadowJitterUpdate();
}

void DisplayClass::dynamicResolution(bool on) {
  if (dynamicResolutionOn == on) return;
  const bool native = temporalNative();
  dynamicResolutionOn = on;
  dynamicAccum[0] = dynamicAccum[1] = 0;
  dynamicStamp();
  if (on) {
    // Mode 0 has no place in dynamic resolution, so it is left for mode 1 at half size before the
    // scale is fitted to the range.
    if (temporalMode == 0) temporalModeScale(1, 0.5f);
    float s = temporalScale > dynamicMaxScale ? dynamicMaxScale
                                              : (temporalScale < dynamicMinScale ? dynamicMinScale : temporalScale);
    // The mode follows from the clamped scale: with a range of 0.6..0.9, a scale of 0.5 becomes
    // 0.6 and the mode is the one for 0.6.
    temporalModeScale(TemporalModeOfScale(s), s);
  }
  // With dynamicResolutionOn already true, temporalNative() is false throughout the nested calls,
  // so they see no flip; only this comparison with the earlier value catches it.
  temporalJitterIfNativeFlipped(native);
}

// Modes outside 0..4 go to the nearer end. Any mode but 0 makes temporalNative() false, which can
// change the shadow jitter.
void DisplayClass::temporalDebugMode(int mode) {
  if (mode < 0) mode = 0;
  if (mode > 4) mode = 4;
  if (temporalDebug == mode) return;
  const bool native = temporalNative();
  temporalDebug = uint8_t(mode);
  temporalJitterIfNativeFlipped(native);
}

void DisplayClass::dynamicScaleRange(float min, float max) {
  min = Clamp01Half(min);
  max = Clamp01Half(max);
  // Limits given in reverse are accepted: (0.9, 0.6) becomes 0.6..0.9.
  if (max < min) std::swap(min, max);
  // Has to be worked out before the two fields are overwritten.
  const bool changed = min != dynamicMinScale || max != dynamicMaxScale;
  const bool native = temporalNative();
  dynamicMinScale = min;
  dynamicMaxScale = max;
  if (dynamicResolutionOn) {
    float s = temporalScale > max ? max : (temporalScale < min ? min : temporalScale);
    temporalModeScale(TemporalModeOfScale(s), s);
    // Setting the same range again must not restart the count.
    if (changed) dynamicStamp();
  }
  temporalJitterIfNativeFlipped(native);
}

// Returns false when, after clamping, nothing changes: mode 9 with scale 0.3 is compared as mode 6
// with scale 0.5.
bool DisplayClass::temporalModeScale(int mode, float scale) {
  scale = Clamp01Half(scale);
  if (mode < 0) mode = 0;
  if (mode > 6) mode = 6;
  if (mode == temporalMode && scale == temporalScale) return false;
  const bool native = temporalNative();
  const bool was_legacy = temporalMode == 0;
  temporalMode = uint8_t(mode);
  temporalScale = scale;
  renderResolutionUpdate();
  // Only a step between mode 0 and the others can call for the scalable shaders, so a change among
  // modes 1..6 does not reload or reset here.
  if (temporalUpscaleOn && was_legacy != (mode == 0)) temporalTechniques(true);
  temporalJitterIfNativeFlipped(native);
  return true;
}

void DisplayClass::temporalReset() {
  // A reset in the middle of a frame ends the program, so setters that reach this through
  // temporalTechniques(true) must run outside rendering once the device is ready.
  if (rendering)
    Exit(u"'D.temporalReset' called during rendering\nFile: \"Engine/Source/Graphics/Display\"\nLine: 4469");
  if (temporalHistoryReset) temporalHistoryReset();
}

// --- Techniques ---

namespace {

// Each number must be a single digit, as it is added to '0' to make one character.
Str8 Name(const char* base, std::initializer_list<int> digits) {
  Str8 name = base;
  for (int d : digits) name += char('0' + d);
  return name;
}

void LoadTemporalSet(ShaderFile& file) {
  TemporalShaderSet& t = TemporalShaders;
  for (int a = 1; a >= 0; --a) {
    // The name puts v before a, while the array is indexed a first: temporal[1][2][0] is
    // "Temporal2101".
    for (int v = 2; v >= 0; --v)
      for (int h = 1; h >= 0; --h) t.temporal[a][v][h] = file.getShader(Name("Temporal", {v, a, h, 1}));
    t.oldWeight[a] = file.getShader(Name("TemporalOldWeight", {a, 1}));
  }
  t.offsetGatherIndex = GetShaderParam("TemporalOffsetGatherIndex");
  t.offsetStart = GetShaderParam("TemporalOffsetStart");
  t.curPixel = GetShaderParam("TemporalCurPixel");
  // Assigned last because temporalTechniques takes a non-null offset as proof that the whole set
  // is loaded.
  t.offset = GetShaderParam("TemporalOffset");
}

void LoadScalableSet(ShaderFile& file) {
  TemporalShaderSet& t = TemporalShaders;
  static constexpr int kPairs[4][2] = {{1, 1}, {1, 0}, {0, 1}, {0, 0}};
  for (int a = 1; a >= 0; --a)
    for (const auto& p : kPairs) {
      // These lookups may leave null entries, unlike the basic set, so users must test them.
      t.scalable[a][p[0]][p[1]] = file.findShader(Name("TemporalScalable", {a, p[0], p[1], 1}));
      t.scalableDebug[a][p[0]][p[1]] = file.findShader(Name("TemporalScalableDebug", {a, p[0], p[1], 1}));
    }
  for (int b = 1; b >= 0; --b) {
    t.classify[b] = file.findShader(Name("TemporalClassify", {b, 1}));
    t.classifyDepth[b] = file.findShader(Name("TemporalClassifyDepth", {b, 1}));
  }
  if (t.classifyDepth[0] || t.classifyDepth[1]) {
    t.depthUV = FindShaderParam("TemporalDepthUV");
    t.depthCur = FindShaderImage("TemporalDepthCur");
    t.depthHist = FindShaderImage("TemporalDepthHist");
  }
  t.debugMode = FindShaderParam("TemporalDebugMode");
  // A separate flag is needed because any pointer of this set may be null even after loading.
  t.scalableLoaded = true;
}

}  // namespace

void DisplayClass::temporalTechniques(bool reset) {
  // Before the device is ready the setters only store their values; a later call has to load the
  // shaders.
  if (!deviceReady) return;
  if (temporalAAOn || temporalUpscaleOn) {
    ShaderFile* file = ShaderFileCache().get(u"Temporal");  // the cache ends the program on a miss
    if (!TemporalShaders.offset) LoadTemporalSet(*file);
    // Mode 0 makes do with the basic set.
    if (temporalUpscaleOn && temporalMode != 0 && !TemporalShaders.scalableLoaded) LoadScalableSet(*file);
  }
  if (reset) temporalReset();
  const float bias = TemporalMipBias(temporalUpscaleOn, temporalScale, temporalAAOn);
  // The sampler is rebuilt only when the bias really differs.
  if (bias != mipBias) {
    mipBias = bias;
    resetDefaultSampler();
  }
  ambientUpdate();
}

// --- Shadow jitter ---

void DisplayClass::shadowJitterUpdate() {
  // Upscaling suppresses the jitter except in the native case.
  const bool jitter = shadowJitter && (!temporalUpscaleOn || temporalNative());
  // The filter steps over the texels of the map as created, which the texture limit may have made smaller.
  const int32_t texels = shadowMapTexels > 0 ? shadowMapTexels : shadowMapSize;
  const float size = float(texels > 0 ? texels : 1);
  Vec2 step{0, 0};
  if (jitter) {
    VecI2 t = target();
    if (t.x > 0 && t.y > 0) step.set(1.0f / float(t.x), 1.0f / float(t.y));
  }
  // With 2048 texels the step is 4/2048 with jitter and 2/2048 without.
  shadowFilterStep = (jitter ? 4.0f : 2.0f) / size;
  // Set even when step is zero, so that an earlier jitter does not stay in the shader.
  if (ShaderParam* p = FindShaderParam("ShdJitter")) p->set(step);
}

// --- Start-up switches ---

void DisplayClass::temporalEnvironment() { temporalEnvironment(TemporalEnvFromEnvironment()); }

void DisplayClass::temporalEnvironment(const TemporalEnvText& env) {
  // The reader gets a copy of the present settings, and the display changes only from its result.
  TemporalWorking start;
  start.upscale = temporalUpscaleOn;
  start.dynamic = dynamicResolutionOn;
  start.mode = temporalMode;
  start.scale = temporalScale;
  start.targetMs = dynamicTargetMs;
  start.minScale = dynamicMinScale;
  start.maxScale = dynamicMaxScale;
  start.hysteresisMs = dynamicHysteresisMs;
  start.risePerSecond = dynamicRisePerSecond;
  start.fallPerSecond = dynamicFallPerSecond;
  TemporalEnvResult r;
  ReadTemporalEnvironment(env, start, r);
  for (const Str& line : r.lines) LogLine(line);
  if (r.debug >= 0) temporalDebugMode(r.debug);

  const TemporalWorking& w = r.working;
  if (!r.valid) {
    dynamicResolution(false);
    temporalUpscale(false);
    LogLine("[TemporalUpscale] invalid environment configuration; temporal upscaling disabled");
  } else {
    // Off first, so the new range and scale are stored without dynamic adjustment and the final
    // dynamicResolution(true) does not return early but fits the scale to the new range.
    dynamicResolution(false);
    // std::fmax returns the other operand for a NaN, so a NaN target becomes 0.1 ms.
    dynamicTargetMs = std::fmin(std::fmax(w.targetMs, 0.1f), 1000.0f);
    dynamicScaleRange(w.minScale, w.maxScale);
    dynamicHysteresisMs = std::fmax(w.hysteresisMs, 0.0f);
    dynamicRisePerSecond = std::fmax(w.risePerSecond, 0.0f);
    dynamicFallPerSecond = std::fmax(w.fallPerSecond, 0.0f);
    if (w.mode != 0) {
      float s = Clamp01Half(w.scale);
      temporalModeScale(TemporalModeOfScale(s), s);
    } else {
      temporalModeScale(0, 0.5f);
    }
    temporalUpscale(w.upscale);
    if (w.upscale) dynamicResolution(w.dynamic);
    if (r.logMode) {
      // The order matters: a dynamic run at scale 1 is reported as "dynamic", not "native".
      const char* mode = !temporalUpscaleOn     ? "off"
                         : temporalMode == 0    ? "legacy"
                         : dynamicResolutionOn  ? "dynamic"
                         : temporalScale >= 0.999f ? "native"
                                                   : "fixed";
      LogLine(Str("[TemporalUpscale] mode=") + mode + " scale=" + RealToStr(temporalUpscaleOn ? temporalScale : 1.0f, 3) +
              " dynamic=" + int32_t(dynamicResolutionOn));
    }
  }

  // Runs for an invalid configuration too, and any failure ends the program.
  if (env.selftest && TextToInt(env.selftest) != 0) {
    int32_t cases = 0;
    if (TemporalSelfTestFailures(cases))
      Exit(Str("Vulkan temporal dynamic-resolution self-test failed (") + cases + " cases)");
    LogLine(Str("Vulkan temporal dynamic-resolution self-test: PASS cases=") + cases);
  }
}

}  // namespace OV
