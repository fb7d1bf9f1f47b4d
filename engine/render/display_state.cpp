/*
 * Maps blend and stencil modes to their factors and settings, and writes what the setters receive
 * into context 0. The 2D clip follows one path: clip and clipAllow decide whether the scissor is
 * on, and updateScissorRect turns the clip rectangle into pixels using the screenHalf and
 * targetSize of that moment. The blend colour is held twice, as given and as converted by
 * ShaderColor, so a change of colour space has to convert it again. create looks parameters and
 * buffers up by name, so the main shader must be loaded before it runs.
 */
#include "engine/render/display_state.h"

#include <cmath>

#include "engine/base/exit.h"
#include "engine/base/str.h"
#include "engine/gpu/metal_bind.h"
#include "engine/math/srgb.h"
#include "engine/render/shader_param.h"

namespace OV {

// --- Tables ---

// clang-format off
const BlendFactors BlendModeTable[BLEND_NUM] = {
    {false, BF_ONE,          BF_ZERO,            BF_ONE,           BF_ZERO},             // NONE
    {true,  BF_SRC_ALPHA,    BF_INV_SRC_ALPHA,   BF_INV_DST_ALPHA, BF_ONE},              // ALPHA
    {true,  BF_ONE,          BF_INV_SRC_ALPHA,   BF_INV_DST_ALPHA, BF_ONE},              // PREMUL
    {true,  BF_ONE,          BF_ONE,             BF_ONE,           BF_ONE},              // ADD
    {true,  BF_DST_COLOR,    BF_ZERO,            BF_DST_ALPHA,     BF_ZERO},             // MUL
    {true,  BF_ONE,          BF_ONE,             BF_ZERO,          BF_ONE},              // ADD_KEEP_A
    {true,  BF_SRC_ALPHA,    BF_ONE,             BF_ZERO,          BF_ONE},              // ADD_ALPHA_KEEP_A
    {true,  BF_SRC_ALPHA,    BF_INV_SRC_ALPHA,   BF_ZERO,          BF_INV_SRC_ALPHA},    // ALPHA_FADE_A
    {true,  BF_SRC_ALPHA,    BF_INV_SRC_ALPHA,   BF_CONST_ALPHA,   BF_INV_SRC_ALPHA},    // ALPHA_FACTOR_A
    {true,  BF_ONE,          BF_INV_SRC_ALPHA,   BF_ZERO,          BF_INV_SRC_ALPHA},    // PREMUL_FADE_A
    {true,  BF_SRC_ALPHA,    BF_ONE,             BF_CONST_ALPHA,   BF_INV_SRC_ALPHA},    // ADD_ALPHA_FACTOR_A
    {true,  BF_SRC_ALPHA,    BF_INV_SRC_ALPHA,   BF_CONST_ALPHA,   BF_INV_SRC_ALPHA},    // ALPHA_FACTOR_A_ALL
    {true,  BF_SRC_ALPHA,    BF_INV_SRC_ALPHA,   BF_ZERO,          BF_ONE},              // ALPHA_KEEP_A
    {true,  BF_CONST_COLOR,  BF_INV_CONST_COLOR, BF_CONST_ALPHA,   BF_INV_CONST_ALPHA},  // FACTOR
    {true,  BF_CONST_COLOR,  BF_INV_SRC_COLOR,   BF_ONE,           BF_INV_SRC_ALPHA},    // FACTOR_COVER
    {true,  BF_CONST_COLOR,  BF_INV_SRC_COLOR,   BF_ZERO,          BF_INV_SRC_ALPHA},    // FACTOR_COVER_FADE_A
    {true,  BF_ZERO,         BF_ONE,             BF_ONE,           BF_ZERO},             // ALPHA_ONLY
    {true,  BF_INV_DST_COLOR, BF_ZERO,           BF_INV_DST_ALPHA, BF_ZERO},             // SCREEN
};

// The second target of modes 7, 8 and 10 accumulates instead of fading.
constexpr BlendFactors SecondTargetAccumulate = {true, BF_INV_DST_COLOR, BF_ONE, BF_INV_DST_ALPHA, BF_ONE};

// Rows follow the order of StencilMode. The masks confine each mode to its own bits: SET_2 with
// reference 2 turns a stored 1 into 3, and TEST_4 passes on 6 but not on 3. The TEST rows have
// write mask 0 and so leave the plane unchanged.
const StencilSettings StencilModeTable[STENCIL_NUM] = {
    {STENCIL_CMP_NONE,   0,   0,   STENCIL_PASS_NONE,    -1},  // NONE
    {STENCIL_CMP_ALWAYS, 255, 255, STENCIL_PASS_REPLACE, -1},  // SET_ALL
    {STENCIL_CMP_ALWAYS, 1,   1,   STENCIL_PASS_REPLACE, -1},  // SET_1
    {STENCIL_CMP_EQUAL,  1,   0,   STENCIL_PASS_KEEP,    -1},  // TEST_1
    {STENCIL_CMP_ALWAYS, 2,   2,   STENCIL_PASS_REPLACE, -1},  // SET_2
    {STENCIL_CMP_EQUAL,  2,   0,   STENCIL_PASS_KEEP,    -1},  // TEST_2
    {STENCIL_CMP_EQUAL,  4,   0,   STENCIL_PASS_KEEP,     4},  // TEST_4
    {STENCIL_CMP_ALWAYS, 8,   8,   STENCIL_PASS_REPLACE, -1},  // SET_8
    {STENCIL_CMP_EQUAL,  8,   0,   STENCIL_PASS_KEEP,    -1},  // TEST_8
    {STENCIL_CMP_ALWAYS, 16,  16,  STENCIL_PASS_REPLACE, -1},  // SET_16
    {STENCIL_CMP_EQUAL,  16,  0,   STENCIL_PASS_KEEP,    -1},  // TEST_16
};
// clang-format on

const BlendFactors& BlendModeFactors(BlendMode mode, int attachment) {
  // Only attachment 1 differs; attachment 2 and up use the table row in these modes too. The mode
  // indexes the table unchecked, so it must be below BLEND_NUM.
  bool accumulates = mode == BLEND_ALPHA_FADE_A || mode == BLEND_ALPHA_FACTOR_A || mode == BLEND_ADD_ALPHA_FACTOR_A;
  if (attachment == 1 && accumulates) return SecondTargetAccumulate;
  return BlendModeTable[mode];
}

// --- Contexts ---

DisplayStateContext DisplayStateContexts[DisplayStateContextsMax];
int DisplayStateContextCount = 1;
SamplerToken SamplerTokens[SamplerTokenCount];

namespace {
// Its constructor runs during static initialisation, after the contexts defined above it in this
// file, so MetalState is set before main starts. Static initialisers in other source files can't
// count on it, as their order is not fixed.
struct PointBackendAtContext0 {
  PointBackendAtContext0() {
    for (int i = 0; i < DisplayStateContextsMax; i++) DisplayStateContexts[i].index = i;
    MetalState = &DisplayStateContexts[0];
  }
} PointBackend;
}  // namespace

// --- Setters ---

void DisplayState::setBlend(BlendMode mode) {
  context().blend = mode;
  // The listener is called on every set, even when the mode is the same as before.
  if (blendListener) blendListener(mode);
}

// Meant for a pair of calls: keep the result and hand it to setBlend afterwards, as the screen
// fade does. Both go through setBlend, so the listener hears of each.
BlendMode DisplayState::swapBlend(BlendMode mode) {
  BlendMode previous = BlendMode(context().blend);
  setBlend(mode);
  return previous;
}

void DisplayState::setBlendColor(const Color& color) {
  DisplayStateContext& c = context();
  if (c.blendColor == color) return;
  c.blendColor = color;
  // The converted copy depends on the colour space in force now; setLinearColor renews it when
  // that changes.
  c.blendColorLinear = ShaderColor(color);
}

void DisplayState::depthWrite(bool on) { context().depthWrite = on; }
void DisplayState::depth(bool on) {
  if (!depthLocked) context().depthTest = on;
}
// Sets the test directly, past the lock that makes depth do nothing. Locks are not counted, so one
// depthUnlock ends them all, and it leaves the test as it was. Depth writing is not affected.
void DisplayState::depthLock(bool on) {
  context().depthTest = on;
  depthLocked = true;
}
void DisplayState::depthUnlock() { depthLocked = false; }
void DisplayState::setScissor(bool on) { context().scissor = on; }
void DisplayState::viewport(const RectI& rect) { context().viewport = rect; }

void DisplayState::setMatrixOffset(int index) {
  DisplayStateContext& c = context();
  // An unchanged index returns before the buffers are touched.
  if (c.matrixOffset == index) return;
  c.matrixOffset = index;
  // A matrix takes 48 bytes, as 256 of them make the 12288 that create checks, so index 3 starts
  // at byte 144. Current and previous matrices move together, or an object would be paired with
  // another one's previous position.
  for (const char* name : {"ObjMatrix", "ObjMatrixPrev"})
    if (ShaderBuffer* b = FindShaderBuffer(name)) b->uploadMin = index * 48;
}

void DisplayState::setSampler(const SamplerToken* token, int slot) {
  if (slot == 2) sampler2D = token;
  // The index is the token's distance from the start of SamplerTokens, so a token must be null or
  // an element of that array: &SamplerTokens[2] gives 2.
  MetalSetSampler(token ? int(token - SamplerTokens) : METAL_SAMPLER2D_NONE, slot);
}

void DisplayState::setLinearColor(bool linear) {
  linearColor = linear;
  // Has to come before ShaderColor below, which converts by this setting. An all-zero colour is
  // passed over, since zero is the same in both spaces.
  SetShaderColorLinear(linear);
  DisplayStateContext& c = context();
  if (c.blendColor != Color(0, 0, 0, 0)) c.blendColorLinear = ShaderColor(c.blendColor);
}

// --- The 2D clip ---

RectI ScreenToPixelI(const Rect& rect, const VecI2& size, const Vec2& screen_half) {
  // Screen x runs from -screen_half.x to +screen_half.x, so neither half may be zero. With half
  // sizes 1.6 and 0.9 on 1920 x 1080, x = 0 gives 960 and y = 0.45 gives 270. Rectangles sharing
  // an edge round it to the same pixel, so they meet without a gap.
  auto px = [&](float x) { return int32_t(std::lround((x + screen_half.x) * size.x / (2 * screen_half.x))); };
  auto py = [&](float y) { return int32_t(std::lround((screen_half.y - y) * size.y / (2 * screen_half.y))); };
  return RectI(px(rect.min.x), py(rect.max.y), px(rect.max.x), py(rect.min.y));
}

void DisplayState::updateScissorRect() {
  RectI r = ScreenToPixelI(clipRect, targetSize, screenHalf);
  // A reversed rectangle, or one so thin that both edges round to the same pixel, becomes all
  // zeros.
  bool empty = !(r.min.x < r.max.x && r.min.y < r.max.y);
  context().scissorRect = empty ? RectI(0, 0, 0, 0) : r;
}

void DisplayState::clip(const Rect* rect) {
  DisplayStateContext& c = context();
  if (!rect) {
    clipOn = false;
    c.scissor = false;
    return;
  }
  // The same rectangle returns without new pixel values, so after targetSize or screenHalf changes
  // under an unchanged clip, clipAllow(true) is what recomputes them.
  if (clipOn && clipRect == *rect) return;
  clipOn = true;
  clipRect = *rect;
  // While clipping is not allowed the rectangle is still kept and converted, but the scissor stays
  // off.
  c.scissor = clipAllowed;
  updateScissorRect();
}

void DisplayState::clipAllow(bool allow) {
  clipAllowed = allow;
  DisplayStateContext& c = context();
  // Disallowing leaves clipOn and clipRect alone, so allowing again brings the same clip back.
  c.scissor = clipOn && clipAllowed;
  if (c.scissor) updateScissorRect();
}

// --- Creation ---

void DisplayState::create() {
  ShaderParam* view = GetShaderParam("ViewMatrix");
  ShaderParam* view_prev = GetShaderParam("ViewMatrixPrev");
  // These point into the parameters' own storage, so they hold only as long as those parameters
  // keep it.
  viewMatrix = view->data;
  viewMatrixPrev = view_prev->data;
  for (const ShaderExpectedSize& e : ShaderExpectedSizes) {
    // The buffer flag matters because FurVel is checked as both kinds: 4096 bytes as a buffer and
    // 3072 as a parameter.
    int size = e.buffer ? GetShaderBuffer(e.name)->size : GetShaderParam(e.name)->gpu_size;
    if (size == e.size) continue;
    Str message = Str("Unexpected size of '") + e.name + "'\nFile: \"Engine/Source/Graphics/Display State\"\nLine: ";
    message += int32_t(e.line);
    Exit(message);
  }
  bindBuffers();
}

// The slots are bound in reverse order; the state itself is kept, and the
// colour space re-applied so the blend colour's linear copy follows it.
void DisplayState::bindBuffers() {
  for (int i = 7; i >= 0; i--) GetShaderBuffer(ShaderBufferSlots[i].name)->bindSlot(ShaderBufferSlots[i].slot);
  setLinearColor(linearColor);
}

void DisplayState::del() {
  // Only the pointers are cleared; nothing is released here. The token addresses stay valid, so
  // code may go on holding them.
  for (SamplerToken& t : SamplerTokens) t.state = nullptr;
  sampler2D = nullptr;
}

}  // namespace OV
