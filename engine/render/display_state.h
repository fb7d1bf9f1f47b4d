// The display's per-draw state: blend mode and constant colour, depth test,
// write, comparison, clip and bias, stencil mode and reference, culling and
// winding, wireframe, the viewport, the scissor and the 2D clip that sets it,
// the object-matrix offset and the 2D sampler. Setters only store; the draw
// path reads context 0 through MetalState. Also the fixed constant-buffer
// slots and the matrix-array sizes the engine writes.
//
// Map: modes and their tables | buffer slots and sizes | contexts | DisplayState
#pragma once
#include <cstdint>

#include "engine/gpu/metal_draw_state.h"
#include "engine/math/color.h"
#include "engine/math/rect.h"
#include "engine/math/vec2.h"

namespace OV {

class ImageRT;

// --- Blend modes ---
enum BlendMode : uint8_t {
  BLEND_NONE,
  BLEND_ALPHA,
  BLEND_PREMUL,
  BLEND_ADD,
  BLEND_MUL,
  BLEND_ADD_KEEP_A,
  BLEND_ADD_ALPHA_KEEP_A,
  BLEND_ALPHA_FADE_A,
  BLEND_ALPHA_FACTOR_A,
  BLEND_PREMUL_FADE_A,
  BLEND_ADD_ALPHA_FACTOR_A,
  BLEND_ALPHA_FACTOR_A_ALL,
  BLEND_ALPHA_KEEP_A,
  BLEND_FACTOR,
  BLEND_FACTOR_COVER,
  BLEND_FACTOR_COVER_FADE_A,
  BLEND_ALPHA_ONLY,
  BLEND_SCREEN,
  BLEND_NUM,
};

// Factors of result = src x S + dst x D (the operation is always addition).
enum BlendFactor : uint8_t {
  BF_ZERO,
  BF_ONE,
  BF_SRC_COLOR,
  BF_INV_SRC_COLOR,
  BF_SRC_ALPHA,
  BF_INV_SRC_ALPHA,
  BF_DST_COLOR,
  BF_INV_DST_COLOR,
  BF_DST_ALPHA,
  BF_INV_DST_ALPHA,
  BF_CONST_COLOR,      // K
  BF_INV_CONST_COLOR,  // 1 - K
  BF_CONST_ALPHA,      // Ka
  BF_INV_CONST_ALPHA,  // 1 - Ka
};

struct BlendFactors {
  bool enable;
  BlendFactor src_color, dst_color, src_alpha, dst_alpha;
};
// Colour attachment 0 (and every attachment in modes other than 7, 8, 10).
extern const BlendFactors BlendModeTable[BLEND_NUM];
// What attachment `attachment` of a multi-target pass blends with.
const BlendFactors& BlendModeFactors(BlendMode mode, int attachment);

// --- Stencil modes (only where the depth target has a stencil plane) ---
enum StencilMode : uint8_t {
  STENCIL_NONE,
  STENCIL_SET_ALL,
  STENCIL_SET_1,
  STENCIL_TEST_1,
  STENCIL_SET_2,
  STENCIL_TEST_2,
  STENCIL_TEST_4,
  STENCIL_SET_8,
  STENCIL_TEST_8,
  STENCIL_SET_16,
  STENCIL_TEST_16,
  STENCIL_NUM,
};
enum StencilCompare : uint8_t { STENCIL_CMP_NONE, STENCIL_CMP_ALWAYS, STENCIL_CMP_EQUAL };
enum StencilPass : uint8_t { STENCIL_PASS_NONE, STENCIL_PASS_KEEP, STENCIL_PASS_REPLACE };
struct StencilSettings {
  StencilCompare compare;
  uint8_t read_mask, write_mask;
  StencilPass pass;
  int16_t reference;  // -1: the context's stencilRef
};
extern const StencilSettings StencilModeTable[STENCIL_NUM];

// --- Depth comparisons (reversed depth: greater is nearer) ---
enum DepthCompare : uint8_t {
  DEPTH_ALWAYS,
  DEPTH_EQUAL,
  DEPTH_GREATER,
  DEPTH_GREATER_EQUAL,
  DEPTH_LESS,
  DEPTH_NUM,
};

// --- Constant-buffer slots and the sizes the engine writes ---
struct ShaderBufferSlot {
  const char* name;
  int slot;
};
inline constexpr ShaderBufferSlot ShaderBufferSlots[8] = {
    {"Frame", 0}, {"Camera", 1}, {"ObjMatrix", 2}, {"ObjMatrixPrev", 3},
    {"Mesh", 4},  {"Material", 5}, {"Viewport", 6}, {"Color", 7},
};
constexpr int MaxObjMatrixes = 256;  // per draw

struct ShaderExpectedSize {
  const char* name;
  bool buffer;  // a shader buffer, else a parameter
  int size;
  int line;     // of the check, as its message reports it
};
inline constexpr ShaderExpectedSize ShaderExpectedSizes[6] = {
    {"ViewMatrix", false, 12288, 852}, {"ViewMatrixPrev", false, 12288, 853}, {"FurVel", false, 3072, 854},
    {"ObjMatrix", true, 12288, 856},   {"ObjMatrixPrev", true, 12288, 857},   {"FurVel", true, 4096, 858},
};

// --- Contexts ---
struct DisplayStateContext : MetalDrawState {
  int32_t index = 0;
};
constexpr int DisplayStateContextsMax = 16;
extern DisplayStateContext DisplayStateContexts[DisplayStateContextsMax];
extern int DisplayStateContextCount;  // in use: 1 on this backend

// The standard samplers, named by their address. Tokens 0..5 are the ones the
// backend samples with (point, linear wrap, linear clamp, wrap u, wrap v,
// anisotropic clamp: MetalSampler2DToken); the rest are refused there.
struct SamplerToken {
  void* state = nullptr;  // the backend's sampler, made on first use
};
constexpr int SamplerTokenCount = 12;
extern SamplerToken SamplerTokens[SamplerTokenCount];

// --- The display object's part ---
class DisplayState {
 public:
  bool depthLocked = false;
  bool clipOn = false;
  bool clipAllowed = true;
  bool linearColor = true;
  Rect clipRect{0, 0, 0, 0};
  // Screen space of the current target, as the display sets them: half the
  // screen's width and height in screen units and the target's pixel size.
  Vec2 screenHalf{1, 1};
  VecI2 targetSize{0, 0};
  const SamplerToken* sampler2D = nullptr;
  uint8_t* viewMatrix = nullptr;      // CPU bytes of "ViewMatrix"
  uint8_t* viewMatrixPrev = nullptr;  // and of "ViewMatrixPrev"
  void (*blendListener)(BlendMode mode) = nullptr;  // the atmosphere's per-mode factor
  // While set, 2D drawing goes into this layer, whose alpha keeps how much of
  // what lies behind still shows (cleared to 1, composited later): text then
  // blends with the modes that fade that alpha, 15 for 14 and 7 for 1. Set
  // by the renderer around such a layer; nothing draws one yet.
  const ImageRT* alphaLayer = nullptr;

  DisplayStateContext& context() const { return DisplayStateContexts[0]; }

  void setBlend(BlendMode mode);
  BlendMode swapBlend(BlendMode mode);  // the previous mode
  void setBlendColor(const Color& color);
  void depthWrite(bool on);
  void depth(bool on);  // left alone while depth is locked
  void depthLock(bool on);
  void depthUnlock();
  void setScissor(bool on);
  void viewport(const RectI& rect);
  void setMatrixOffset(int index);
  void setSampler(const SamplerToken* token, int slot);  // slot 2: the 2D sampler
  void setLinearColor(bool linear);

  void clip(const Rect* rect);  // null: no clip
  void clipAllow(bool allow);

  // Once at display creation, after the main shader has loaded: the matrix
  // array sizes are checked (fatal on a mismatch) and the slots bound.
  void create();
  void bindBuffers();
  void init() {}
  void del();  // sampler tokens zeroed

 private:
  void updateScissorRect();
};

// Screen rectangle to pixels of a target of size: the top edge gives the
// smaller y.
RectI ScreenToPixelI(const Rect& rect, const VecI2& size, const Vec2& screen_half);

}  // namespace OV
