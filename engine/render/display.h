// The display object's screen space and viewport. 2D coordinates have their
// origin at the screen centre, x right, y up; with the default settings the
// screen is 2 units high and as wide as its aspect. The viewport is the pixel
// rectangle of the current render target that 3D and full-screen drawing use,
// with its field of view, clip range, shader parameters and projection.
//
// Map: settings and screen members | the viewport | conversions |
//      aspect and screen updates | viewport operations
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/geometry/camera_services.h"
#include "engine/image/image.h"
#include "engine/image/image_rt.h"
#include "engine/math/matrix.h"
#include "engine/math/vec.h"
#include "engine/misc/lock.h"
#include "engine/math/rect.h"
#include "engine/math/srgb.h"
#include "engine/math/vec2.h"
#include "engine/math/vec4.h"
#include "engine/math/vec_int.h"
#include "engine/render/display_modes.h"
#include "engine/render/display_state.h"

namespace platform {
struct Window;
}

namespace OV {

class DisplayClass {
 public:
  struct Viewport {
    RectI rect{0, 0, -1, -1};  // pixels of the current target, max exclusive
    bool full = true;          // exactly the whole target
    uint8_t fovMode = FOV_Y;
    float from = 0.05f, range = 100.0f;
    Vec2 fov{1.2217305f, 1.2217305f};  // 70 degrees, or extents when orthographic
    Vec2 fovSin{0, 0}, fovCos{1, 1}, fovTan{0, 0};
  };

  // --- What the display's creation and modes fill ---
  VecI2 resolution{0, 0};   // render pixels of the drawable
  VecI2 monitorSize{0, 0};  // the primary monitor's full rectangle (else the desktop)
  bool fullScreen = false;
  bool deviceReady = false;     // the GPU device exists
  float backingScale = 1;       // window points to pixels
  VecI2 renderTarget{0, 0};     // size of the renderer's current target; 0: none
  DisplayState state;           // screenHalf and targetSize follow screen space

  // --- Values the main shader's parameters take (post-processing and ambient) ---
  float ambientContrast = 2, ambientMin = 0.2f, ambientRange = 0.4f;
  Vec ambientColor = SRGBToLinear(Vec(0.366f, 0.366f, 0.366f));
  Vec nightShadeColor = Vec(0, 0, 0);
  float contrast = 1, saturation = 1, filmGrain = 0, bloomExp = 2;
  float hdrBrightness = 0.1f, hdrExp = 0.33333334f, hdrIntensity = 1, hdrMaxDark = 0.5f, hdrMaxBright = 2;
  float tesselationDensity = 60, tesselationDisplace = 0;
  Vec envColor = Vec(1, 1, 1), envColorAdd = Vec(0, 0, 0);
  const Image* environmentImage = nullptr;
  void setContrastParam();       // "Contrast" = (2c, -c, 0.5 / TanToSin(c))
  void setAmbientColorParams();  // "AmbientColor", "NightShadeColor", "AmbientNSColor"
  void setAmbientRangeParam();   // "AmbientRangeInvSqr2" = (sqrt 2 / range)^2
  void setAmbientRangeScaledParam();  // "AmbientRangeScaled": the range across the viewport at depth 1
  void setEnvImage(const Image* image);  // "Env" and "EnvMipMaps"

  // --- The VR and renderer inputs screen space follows ---
  // (The renderer's temporal jitter flag and render mode are the camera's
  // view values, CameraHooks.view.jitter and render_mode.)
  bool vrResolution = true;  // while VR is active, screen space follows the headset
  bool stereo = false;       // the renderer draws both eyes (with VR active)

  // The display lock: all GPU work of a frame is done holding it.
  RecursiveLock lock;

  // --- Creation, frame operations and deletion (display_create.cpp) ---
  // What the application gives before create: its window (null: none) and
  // whether it runs headless (drawing into offscreen drawables).
  platform::Window* window = nullptr;
  bool headless = true;
  bool highDpi = false;
  // What the display asks of the application and of subsystems not built
  // here; the application frame binds them (unset: nothing, or the value noted).
  struct AppHooks {
    bool (*zoomed)() = nullptr;                  // unset: false
    bool (*active)() = nullptr;                  // either activity flag; unset: true
    void (*windowAdjust)() = nullptr;            // fits the window to the resolution
    void (*mouseRelease)() = nullptr;            // all 8 buttons
    void (*mouseClipUpdate)() = nullptr;         // when the application is active
    void (*ignoreFrameDeltas)(int count) = nullptr;
    // Subsystems not built yet; each unset does nothing.
    void (*physicsStepRate)(int rate) = nullptr; // physics follows the refresh rate (0)
    void (*guiCreate)() = nullptr;               // the engine GUI and its default skin
    void (*guiDel)() = nullptr;
    void (*shutText)() = nullptr;                // the text styles and fonts
  } app;
  bool isCreated = false;  // create ran and del has not
  bool resetting = false;
  bool gammaApplied = false;
  bool mipFilter = true;
  uint8_t maxAnisotropy = 0, anisotropy = 16, minMipLevel = 0;
  uint8_t clipVariant = 0;
  uint8_t materialCaps = 0;    // the material shader selection's capability byte
  uint8_t mainShaderCaps = 0;  // the main shader's capability digit
  uint8_t extraCaps = 0;
  // What the material technique selection reads; nothing here changes the
  // switches after construction.
  bool defaultMaterialSwitch = false;  // a part without material may use MaterialDefault
  uint8_t bumpModeSetting = 3;         // 0..3
  uint8_t detailSetting = 2;           // 0..2
  bool lodDetailSwitch = false;
  bool blendLightSwitch = true;
  bool multiMaterialSwitch = true;
  bool tessellationSwitch = false, heightmapTessellationSwitch = false;
  uint8_t deferredLevel = 1;  // also set by getCaps
  uint16_t savedGamma[3][256] = {};
  int32_t refreshRate = 0;
  float gamma = 0;
  float stageBias2 = -0.5f, stageBias3 = -0.5f;
  Str8 deviceName;
  Image* paletteImage = nullptr;      // counted, in the image cache
  Image palette;                      // CPU copy of the palette
  VecI2 windowedSize{0, 0};           // the last windowed resolution
  Vec2 viewFactorPair{1, 2};
  float viewFactorSq[5] = {0, 0, 0, 0, 0};  // a², (ab)², K, K a², K (ab)²
  float viewFactor = 0;                     // the one the renderer's switchA picks
  Vec2 grassRangeMulAdd{0, 0};

  bool create();
  void del();
  void createDevice();
  void getCaps();
  void after(bool reset);
  bool created() const;
  void flip();
  void finish();
  void clear(const Color& color);
  void clearCol(const Color& color);
  void clearCol(const Vec4& color);
  void resetEyeAdaptation(float brightness);
  void gammaSet(float value);
  void gammaApply();
  void gammaRead();
  static const char* apiName() { return "Vulkan"; }
  bool smallScreen() const { return false; }
  bool upscalerVariantFlag() const { return true; }
  bool waterVariantFlag() const { return true; }
  bool lowFeatureLevel() const;
  void grassRangeUpdate();
  void viewFactorsUpdate();
  void shadowRangeUpdate();

  // --- Mode changes and reset (display_reset.cpp) ---
  int modeTry(int width, int height, int fullScreen, bool fit);
  void modeSet(int width, int height, int fullScreen);
  void mode(int width, int height, int fullScreen, bool fit);
  void toggleFullScreen(bool useWindowedSize);
  bool setDisplayMode(int reason);
  int reset();
  void mainMonitor(RectI& full, RectI& work, VecI2& maxClient, VecI2& maxWorkClient) const;
  VecI2 mainScreenSize() const;

  // --- Settings and screen members ---
  uint8_t aspectMode = 0;  // 0 fixed height, 1 fixed width, 2 the smaller side fixed
  float aspectRatio = 1, screenAspect = 0, aspectOverride = 0, pixelAspect = 1;
  bool squarePixels = false;
  float screenScale = 1;
  Vec2 screenExtent{1, 1}, screenSize{2, 2};
  Vec2 pixelSize{1, 1}, halfPixelSize{0.5f, 0.5f}, pixelsPerUnit{1, 1};
  Vec2 windowScale{1, 1}, windowOffset{0, 0}, vrScale{1, 1};
  Rect screenRect{-1, -1, 1, 1}, uiRect{-1, -1, 1, 1};
  // After a change of screen space, with the old half extent: first the
  // engine GUI's relayout (GuiClass::screenChanged, bound by the GUI when it
  // is created; unset: no GUI), then the application's callback.
  void (*guiScreenChanged)(float oldHalfX, float oldHalfY) = nullptr;
  void (*screenChanged)(float oldHalfX, float oldHalfY) = nullptr;

  // --- The viewport ---
  Viewport viewport, viewportApplied;
  Rect viewportScreenRect{0, 0, -1, -1}, viewportLeft{0, 0, -1, -1}, viewportRight{0, 0, -1, -1};
  Vec2 viewportCenter{0, 0};
  float viewportFovAngle = 0, viewportNear = 0;   // the applied fov along the fixed axis, the near distance
  Vec2 viewScale{1, 1}, viewScaleEye{1, 1};
  // An apply writes six entries of the engine's ProjMatrix (camera.h), the
  // camera's view values, its projection constants and frustum. The scene
  // effects' parameters that follow the field of view and range (sky, fog)
  // are updated here when those objects exist; unset: none.
  void (*sceneViewChanged)(const DisplayClass& d) = nullptr;

  // --- Monitors, modes and resolutions (display_modes.cpp) ---
  // The monitors and the fallback modes are DisplayMonitors (display_modes.h).
  VecI2 desktopSize{0, 0};        // the application's desktop and work area
  RectI desktopWorkArea{0, 0, 0, 0};
  VecI2 windowFrame[4] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};  // the application's window-frame metrics a, b, c, d
  uint8_t densityByte = 127;      // (b + 1) / 128: 1.0
  VecI2 densityResolution{0, 0}, renderResolution{0, 0};
  int32_t maxTextureSize = 0;     // 0: no limit known
  bool vsync = true;
  void (*releaseIdleTargets)() = nullptr;  // the renderer drops its idle pooled targets; unset: nothing

  void listMonitors();
  const DisplayMonitor* primaryMonitor() const;
  bool modeFind(bool fit);
  void renderResolutionUpdate();
  void density(float value);
  float density() const { return (densityByte + 1) / 128.0f; }
  void sync(bool on);

  // --- Temporal anti-aliasing and upscaling (display_temporal.cpp) ---
  bool temporalAAOn = false, temporalUpscaleOn = false, dynamicResolutionOn = false;
  uint8_t temporalMode = 0;   // 0 the fixed half-resolution upscale, 1..6 the scale steps
  uint8_t temporalDebug = 0;  // the upscaler's debug view, 0..4
  float temporalScale = 0.5f;
  float dynamicTargetMs = 16.667f, dynamicMinScale = 0.5f, dynamicMaxScale = 1.0f;
  float dynamicHysteresisMs = 0.5f, dynamicRisePerSecond = 0.1f, dynamicFallPerSecond = 0.35f;
  double dynamicAccum[2] = {0, 0};
  int32_t dynamicCounter = 0;
  double dynamicChangeTime = 0;
  float mipBias = 0;  // the stages' first bias constant
  bool shadowJitter = true;
  float shadowFilterStep = 0;
  int32_t shadowMapSize = 2048;  // the shadow map's size in texels
  int32_t shadowMapTexels = 0;   // the created map's size (fitted to the texture limit); 0 before any
  int32_t shadowMapSize1 = 128;  // the second (one-channel) shadow map's
  uint8_t featureLevel = 0;
  bool temporalSupported = false;  // the renderer has a temporal pass
  bool rendering = false;          // the renderer is drawing a frame
  // What the temporal setters call in the renderer and the display state; unset: nothing.
  void (*temporalHistoryReset)() = nullptr;
  void (*defaultSamplerReset)() = nullptr;
  // The backend's default sampler is rebuilt from anisotropy, mipFilter and
  // minMipLevel at its next use; called when they change.
  void resetDefaultSampler() const {
    if (defaultSamplerReset) defaultSamplerReset();
  }

  bool temporalAA() const { return temporalAAOn; }
  bool temporalUpscale() const { return temporalUpscaleOn; }
  bool dynamicResolution() const { return dynamicResolutionOn; }
  void temporalAA(bool on);
  void temporalUpscale(bool on);
  void dynamicResolution(bool on);
  void temporalDebugMode(int mode);
  void dynamicScaleRange(float min, float max);
  bool temporalModeScale(int mode, float scale);
  bool temporalActive() const;
  void temporalReset();
  void temporalTechniques(bool reset);
  void shadowJitterUpdate();
  // The OV_VK_TEMPORAL_* switches, at the end of the display's creation.
  void temporalEnvironment();
  void temporalEnvironment(const struct TemporalEnvText& env);

  // --- Post effects, ambient values, colour lookup and fade (display_post.cpp) ---
  uint8_t antiAlias = 0;   // 0 off, 1 FXAA, 2 SMAA
  uint8_t edgeDetect = 0;
  uint8_t ssr = 0;         // screen-space reflections
  uint8_t ambientMode = 0; // 0 off, 1 on, 2 on above feature level 3 only
  float ambientPower = 1;  // occlusion counts as on only above 1/512
  bool gtao = false;
  float gtaoHistory = 0.92f;
  uint8_t gtaoQuality = 127;  // FractionToByte(0.5)
  bool screenSpaceInputs = false;  // mesh shaders give the screen-space effects their inputs
  Matrix3 envOrientation{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  void envMatrixUpdate();  // "EnvMatrix": the camera's axes combined with envOrientation
  float grassRangeStart = 50, grassRangeEnd = 60;
  float shadowRangeFraction = 1, shadowFadeFraction = 1;
  uint8_t motionResolution = 15;  // FractionToByte(1/16)
  bool toneMap = false, toneMapAvailable = false, toneMapActive = false;
  float toneMapTarget = 1;
  Vec2 screenBrightness{1, 1};
  bool screenBrightnessOn = false;
  uint8_t colorLUTMode = 0;  // 0 off
  bool colorLUT = false;     // a lookup image exists; no builder makes one on this backend
  bool fadeRequested = false, fadeDraw = false;
  float fadeAlpha = 0, fadeSpeed = 0;  // opacity, and opacity lost per second
  ImageRTRef fadeImage;
  // Plain inputs from the renderer: reflection reconstruction on with a history
  // weight above 0 and its ray-traced GI reflection switch set.
  bool reflectionGI = false;
  bool shadowMapPresent = false;
  // Every cached mesh re-chooses its shaders, then the world's hook and the
  // shader reset callback run; unset: nothing (no mesh cache yet).
  void (*meshShadersReset)() = nullptr;
  // Renderer seams: fatal while unbound (no renderer draws or owns targets yet).
  void (*rtCreateRenderPending)() = nullptr;       // re-evaluates the separate render targets
  void (*fadeSnapshotPending)(DisplayClass& d) = nullptr;  // copies the main target into fadeImage

  bool antiAliasMode(int mode);
  bool edgeDetectMode(int mode);
  bool ssrMode(int mode);
  void ambientUpdate();
  bool ambientActive() const;
  bool toneMapSolve();
  void motionRes(float value);
  float motionRes() const;
  bool shadowMapExists() const { return shadowMapPresent; }
  // RCAS sharpening in 0..1 ("Rcas"; renderer.cpp); -1 makes the next call apply.
  float sharpnessValue = 0;
  void sharpness(float value);
  float sharpness() const { return sharpnessValue; }
  void colorLUTUpdate();
  void fadeClear();
  void fadeFrame();
  // The fade image over the current target: alone at full opacity, else mixed
  // with a copy of the target ("Fade" + which views were linear), or "DrawA".
  void fadeDrawImage();
  void fadeUpdate();
  void fadeUpdate(float delta);

  float halfX() const { return screenRect.max.x; }
  float halfY() const { return screenRect.max.y; }

  // --- Conversions (nearest: halves away from zero) ---
  Vec2 pixelToScreen(const Vec2& pixel) const;  // render pixels
  Rect pixelToScreen(const RectI& pixels) const;
  Vec2 pixelToScreenSize(float size) const;
  Vec2 pixelToScreenSize(const VecI2& size) const;
  VecI2 screenToRenderPixelI(const Vec2& screen) const;
  VecI2 screenToPixelPos(const Vec2& screen) const;  // the inverse of pixelToScreen(Vec2)
  RectI screenToPixelI(const Rect& screen, const VecI2& targetSize) const;
  Rect screenToUV(const Rect& screen) const;
  Rect screenRectToUV(const Rect& screen) const { return screenToUV(screen); }
  Vec2 pixelToScreen(const VecI2& windowPoint) const;  // window points (the mouse)
  VecI2 screenToPixelI(const Vec2& screen) const;      // to window points
  RectI screenToWindowPixelI(const Rect& screen) const;
  Vec2 screenAlignedToPixel(const Vec2& screen) const;
  Vec2 screenAlignToPixelOffset(const Vec2& screen) const;
  void alignScreenToPixel(Vec2& screen) const;
  void alignScreenToPixel(Rect& screen) const;  // the top-left corner on a pixel corner, size kept
  void alignScreenXToPixel(float& x) const;
  void alignScreenYToPixel(float& y) const;

  // --- Aspect and screen ---
  void aspectRatioUpdate(bool force, bool quiet);
  void screenUpdate();

  // --- Viewport operations ---
  void viewportSet(const RectI& rect);  // clamped to the current target
  void viewportFov();
  void viewportApply();
  void viewRect(const Rect& screen);
  void setCoords(int eye);  // 0, 1: stereo eyes; 2: normal

  // The 20 floats of "Viewport" for the applied viewport and the given eye offset.
  void viewportValues(float out[20], float eyeOffset) const;
  Vec4 coordsValue() const;

  VecI2 target() const;  // the current target's size, else the resolution

 private:
  bool temporalNative() const;
  void temporalJitterIfNativeFlipped(bool was_native);
  void dynamicStamp();
};

extern DisplayClass D;

// The saved ramp from n samples of a gamma table that holds capacity: sample
// floor(i (n - 1) / 255) as 16 bits, or the identity i x 257 without two usable samples.
void GammaRampFromSamples(const float* samples, int n, int capacity, uint16_t out[256]);
// The exponent the saved ramp is raised to for a gamma adjustment.
float GammaExponent(float gamma);

}  // namespace OV
