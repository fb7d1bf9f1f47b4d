// The renderer: the one global RendererClass owns the main targets (the
// window's drawable as mainColor, its depth, the colour-grading pair, the
// shadow maps, eye adaptation), binds targets for everything that draws, lends
// pooled targets and keeps per-view temporal contexts across frames.
//
// Map: subsystem hooks | RendererClass (members in declaration order, life,
//      targets, frame, small services) | reflection switches
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/image/image_rt.h"
#include "engine/math/rect.h"
#include "engine/math/vec2.h"
#include "engine/math/vec_int.h"
#include "engine/memory/map.h"
#include "engine/memory/memx.h"

namespace OV {

struct Shader;
struct ShaderParam;

// --- Subsystem hooks ---
// The steps of creation and deletion that belong to subsystems not built in
// this engine yet (materials, lights, fur, unit meshes, draw lists, sky,
// clouds, water, environment, global illumination, particles, atmosphere,
// weather). Each runs at its place in the order; unset, it does nothing.
struct RendererSubsystems {
  // Creation, in order: the default material's position techniques (vertex
  // flags 0x1 and 0x1801), lights, materials, fur, the three unit meshes,
  // draw lists, sky, clouds, water.
  void (*defaultPositions)(Shader* out[2]) = nullptr;
  void (*createLights)() = nullptr;
  void (*initMaterials)() = nullptr;
  void (*furInit)() = nullptr;
  void (*createUnitMeshes)() = nullptr;
  void (*reserveDrawLists)() = nullptr;
  void (*skyCreate)() = nullptr;
  void (*cloudsCreate)() = nullptr;
  void (*waterCreate)() = nullptr;
  // Deletion, in order: environment state, global illumination, sky and
  // astronomical objects, clouds, water, draw lists, unit meshes, particles
  // and the mesh cache, materials, lights; after the targets: atmosphere, fog
  // and weather.
  void (*environmentStateDel)() = nullptr;
  void (*globalIlluminationDel)() = nullptr;
  void (*skyDel)() = nullptr;
  void (*cloudsDel)() = nullptr;
  void (*waterDel)() = nullptr;
  void (*delDrawLists)() = nullptr;
  void (*deleteUnitMeshes)() = nullptr;
  void (*shutParticlesAndMeshes)() = nullptr;
  void (*shutMaterials)() = nullptr;
  void (*delLights)() = nullptr;
  void (*atmosphereAndWeatherDel)() = nullptr;
  // Targets the subsystems keep per view, dropped with the renderer's targets.
  void (*clearViewTargets)() = nullptr;
  // After the targets went: an applied environment is undone and its capture
  // references emptied.
  void (*environmentRestore)() = nullptr;
};
extern RendererSubsystems RendererHooks;

class RendererClass {
 public:
  // Per-view temporal histories, one per owner pointer.
  struct Context {
    struct Sub {  // one per viewport rectangle
      bool used = false;  // used this frame
      int32_t historyIndex = -1, frameIndex = 0;
      float viewMatrix[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};  // identity axes, no position
      ImageRTRef targets[8];
    };
    ImageRTRef history[3];  // the last frame's
    ImageRTRef written[3];  // this frame's
    Map<RectI, Sub> subs;
  };

  // What setTargets bound last.
  struct Bound {
    ImageRT* color[4] = {};
    ImageRT* depth = nullptr;
    ImageRT* depthCopy = nullptr;
  };

  struct StatPair {
    float average = 0, sum = 0;
  };

  // --- Members in declaration order ---
  bool temporalCapable = true;
  // "Material", "Highlight", "VtxUVScale": the main shader's, so they follow it
  // to its placeholders when it goes.
  ShaderParam*& material;
  ShaderParam*& highlight;
  ShaderParam*& vtxUVScale;
  bool statsEnabled = false;
  uint8_t switchA = 0, switchB = 0;
  // 2D text is depth-tested against the scene at "FontDepth" (and writes no
  // depth): set while the GUI is drawn into the 3D scene; nothing sets it yet.
  bool depth2D = false;
  bool stereo = false;
  int32_t eye = 0;
  int32_t eyeCount = 1;
  VecI2 rtSize{0, 0};
  Vec2 screenPerPixel{1, 1}, pixelPerScreen{1, 1};
  Shader* defaultPosition[2] = {};
  Image scratch[2];
  Image envDfg;  // "EnvDFG"
  Image noise;   // "ImgNoise"
  ImageRT shadowMap;   // depth atlas, 2s x 3s
  ImageRT shadowMap1;  // one channel, 2c x 3c
  ImageRT eyeAdaptation;
  ImageRT mainColor;   // the window's drawable
  ImageRTC& mainDepth;  // the pool's main depth target
  ImageRT renderColor, renderDepth;  // while colour grading is on
  Bound current;
  ImageRT *colorTarget, *depthTarget;  // where the scene is drawn
  ImageRT *curColor, *curDepth;        // the current main target
  ImageRT *uiColor, *uiDepth;          // where the interface is drawn
  static constexpr int TemporaryCount = 35, FrameScratch = 6;
  ImageRTRef temporaries[TemporaryCount];
  Memx<ImageRTC>& rtPool;
  Map<const void*, Context> contexts;
  int32_t shadowMapSize = 0;  // the effective size; 0: no shadows
  // Statistics.
  int32_t statFrames = 0, statEvents = 0;
  double statNextUpdate = 0;
  StatPair stats[15];
  StatPair eventStat;

  RendererClass();
  ~RendererClass();
  RendererClass(const RendererClass&) = delete;
  RendererClass& operator=(const RendererClass&) = delete;

  // --- Life ---
  void create();
  void del();

  // --- Targets ---
  bool rtCreate();
  void rtDel();
  void rtClean();
  void rtCleanPool();
  bool rtCreateRender();
  void createShadowMaps();
  void setTargets(ImageRT* color0, ImageRT* color1, ImageRT* color2, ImageRT* color3, ImageRT* depth,
                  bool customViewport);
  void setMainTargets();
  void unbindTarget(const ImageRT& target);

  // --- Frame ---
  void frameEnd();
  void updateStats();
  void updateStats(double now);

  // --- Small services ---
  ImageRTRef copyColorTarget();
  Rect pixelToScreen(const RectI& pixels) const;
  void updateRTScale();
  Rect eyeRect();
  void endPass();
  bool screenshot(const Str& path, bool alpha);

 private:
  void chooseInterfaceTarget();
  void retarget(ImageRT* oldColor, ImageRT* oldDepth);
};

extern RendererClass Renderer;

// The display stores a viewport of the bound target and the display state applies it.
void ApplyTargetViewport(const RectI& pixels);

// --- Reflection switches (the environment read once) ---
bool GIRaytraceReflect();       // OV_GI_RAYTRACE_REFLECT: a non-zero integer
int ReflectionReconMode();      // OV_VK_REFLECTION_RECON: 2 temporal, 1 spatial, 0 legacy or off
bool ReflectionReconEnabled();  // mode != 0
float ReflectionHistoryWeight();  // OV_VK_REFLECTION_HISTORY in 0..0.98 (0.92 unset); 0 in mode 1
// The same rules on given texts (null: unset).
int ReflectionReconModeOf(const char* text);
float ReflectionHistoryWeightOf(const char* text, int mode);
bool GIRaytraceReflectOf(const char* text);

// RCAS constants of a sharpness in 0..1: e = 2^(value - 1) as a float, e as a
// half (truncated) in both halves of a word, then two zero words.
void RcasConstants(float value, uint32_t out[4]);

}  // namespace OV
