// WaterClass: the one water object (Water), drawn in the blend phase as the
// under-water pass. Its WaterMtrl base is the water's own material; beside
// it, the settings of the surface passes, the wave clock and origin, the
// under-water state, the surface grid and the cache of the material last
// bound. The renderer creates and deletes it.
#pragma once
#include <cstdint>

#include "engine/image/image_ptr.h"
#include "engine/math/vec.h"
#include "engine/math/vec2.h"
#include "engine/math/vec4.h"
#include "engine/memory/memc.h"
#include "engine/mesh/mesh_render.h"
#include "engine/render/blend_object.h"
#include "engine/scene/water_mtrl.h"

namespace OV {

class MeshBase;

// The volume the camera is under.
struct WaterUnderShape {
  enum : uint8_t { NONE = 0, BALL = 7, PLANE = 13 };
  uint8_t type = NONE;
  Vec pos{0, 0, 0};  // the ball's centre or a point of the plane
  Vec normal{0, 1, 0};
  float radius = 0;
};

struct Shader;
struct ShaderParam;

// What the water binds of the "Water" file: parameters, with the optional
// ones at the main shader's placeholder when the file lacks them, and the
// techniques indexed by the digits of their names.
struct WaterShaderPointers {
  ShaderParam *Material = nullptr, *UnderStep = nullptr, *OfsCol = nullptr, *OfsNrm = nullptr, *OfsBump = nullptr,
              *YMulAdd = nullptr, *PlanePos = nullptr, *PlaneNrm = nullptr, *BallPosRadius = nullptr,
              *BallX = nullptr, *BallY = nullptr, *Flow = nullptr, *ReflectMulAdd = nullptr, *Clamp = nullptr;
  ShaderParam *ColShallow = nullptr, *ColDepth = nullptr, *FoamColor = nullptr, *FoamAmount = nullptr,
              *FoamDepth = nullptr, *CausticScale = nullptr, *CausticIntensity = nullptr, *RiverFlow = nullptr,
              *DryNum = nullptr, *DryO = nullptr, *DryX = nullptr, *DryZ = nullptr, *DryPt = nullptr,
              *UnderDensity = nullptr, *MtrlId = nullptr, *RiverCol = nullptr, *RiverColShallow = nullptr,
              *RiverExt = nullptr, *WaveNum = nullptr, *Wave = nullptr, *WaveB = nullptr, *WaveP = nullptr,
              *WakeNum = nullptr, *WakeBox = nullptr, *WakeA = nullptr, *WakeB = nullptr, *WakeRipple = nullptr;
  ShaderParam *RipplePos = nullptr, *RippleRad = nullptr, *RippleDir = nullptr, *RippleLen = nullptr,
              *RippleNrm = nullptr, *RippleAlpha = nullptr, *RippleScaleOfs = nullptr;
  // Surfaces: Lake, River, Ocean.
  Shader *SurfacePlain[3] = {}, *BallPlain[2] = {};  // BallPlain by p
  Shader *Surface[3][7][2][2][2] = {};                // [surface][n][p][q][r]
  Shader *Ball[7][2][2][2][2] = {};                   // [n][p][q][r][last]
  Shader *Apply[3][2][2][2] = {};                     // [a][b][q][r]
  Shader *UnderPlane = nullptr, *UnderBall = nullptr, *Ripple = nullptr;
  Shader* WaterOnly = nullptr;  // bound last: the mark that the binding is done
};

class WaterClass : public WaterMtrl, public BlendObject {
 public:
  // The grid: 128 x 192 vertices over 0..1.
  static constexpr int GridX = 128, GridY = 192;

  // Makes the caches its references point into first, so they outlive it.
  WaterClass();

  uint8_t switches[3] = {0, 1, 0};
  float surfaceA = 1;
  const WaterMtrl* idMaterial = nullptr;  // the material for which "WaterMtrlId" is 1
  uint8_t switchB = 1;
  float surfaceB = 1;
  double waveTime = -1;  // seconds; negative: the application time
  double waveOriginX = 0, waveOriginZ = 0;
  float surfaceC = 0.5f;
  int32_t countA = 1;
  uint8_t switchC = 0;
  float underStep = 0;  // 0..1, "WaterUnderStep"
  Memc<Vec2> dryPoints;
  int32_t countB = 0;
  Vec4 vectorA{1, 1, 1, 0};
  WaterUnderShape underShape;
  MeshRender grid;
  WaterMtrlPtr underMaterial;
  ImagePtr environment;
  const WaterMtrl* lastSet = nullptr;  // not owned; cleared by the material when it goes
  WaterShaderPointers sh;

  void create();
  // Also drops the shader binding, whose pointers go with the display's shader files.
  void del();
  // Binds the "Water" file once the device exists; later calls return at once.
  void bindShader();
  // The under-water pass over every eye, last first; Renderer.eye ends at -1.
  // Draws nothing for a shape other than a ball or a plane. Under a capture
  // with OV_METAL_TRACE_WATER it also dumps the bound targets before and after.
  void drawUnderwater();
  // The blend phase's call.
  void drawBlend() override { drawUnderwater(); }
};
extern WaterClass Water;

// Drops the 1 x 1 white and flat-normal textures that stand in for missing maps.
void WaterDefaultTexturesDel();

// Where grid vertex (x, y) of the plane over 0..1 goes: y flipped, and the
// interior spread to -2.5..3.5 while the border ring keeps the unit square.
Vec2 WaterGridPosition(float x, float y);

// The CPU grid before optimising: a plane of GridX x GridY vertices over 0..1
// with its positions moved by WaterGridPosition. False when it is empty.
bool WaterGridBase(MeshBase& out);

}  // namespace OV
