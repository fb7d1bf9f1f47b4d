// The display state: its mode tables against the blend, stencil and depth
// rules, the setters, the 2D clip, and the checks made at display creation.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "engine/file/file.h"
#include "engine/math/srgb.h"
#include "engine/render/display_state.h"
#include "engine/render/shader.h"
#include "tests/support/shdr_writer.h"

using namespace OV;

namespace {

// --- Blend modes: the table evaluated against each mode's formula ---

struct Sample {
  // Source colour, target colour and blend constant, with alpha at index 3 in each.
  float src[4], dst[4], k[4];
};

// Gives the weight a factor has for one channel. The alpha factors read index 3 whatever the
// channel, while the colour factors follow ch and so read alpha when ch is 3.
float Factor(BlendFactor f, const Sample& s, int ch) {
  const float* src = s.src;
  const float* dst = s.dst;
  const float* k = s.k;
  switch (f) {
    case BF_ZERO: return 0;
    case BF_ONE: return 1;
    case BF_SRC_COLOR: return src[ch];
    case BF_INV_SRC_COLOR: return 1 - src[ch];
    case BF_SRC_ALPHA: return src[3];
    case BF_INV_SRC_ALPHA: return 1 - src[3];
    case BF_DST_COLOR: return dst[ch];
    case BF_INV_DST_COLOR: return 1 - dst[ch];
    case BF_DST_ALPHA: return dst[3];
    case BF_INV_DST_ALPHA: return 1 - dst[3];
    case BF_CONST_COLOR: return k[ch];
    case BF_INV_CONST_COLOR: return 1 - k[ch];
    case BF_CONST_ALPHA: return k[3];
    case BF_INV_CONST_ALPHA: return 1 - k[3];
  }
  // A factor without a case yields NaN, which fails every EXPECT_NEAR it reaches instead of
  // passing as a plausible number.
  return NAN;
}

// What the table makes of one channel (0..2 colour, 3 alpha).
float Blend(const BlendFactors& b, const Sample& s, int ch) {
  // With blending off the factors are not consulted, and the source replaces the target in all
  // four channels.
  if (!b.enable) return s.src[ch];
  bool alpha = ch == 3;
  // Source and target are weighted separately and added. Channel 3 uses its own pair of factors,
  // which is how a mode can blend colour while keeping or fading alpha.
  return s.src[ch] * Factor(alpha ? b.src_alpha : b.src_color, s, ch) +
         s.dst[ch] * Factor(alpha ? b.dst_alpha : b.dst_color, s, ch);
}

using Formula = std::function<float(const float* src, const float* dst, const float* k, int ch)>;

TEST(DisplayStateTables, BlendModesFollowTheirFormulas) {
  // Colour formula (ch 0..2) and alpha formula (ch 3) of each mode, as written.
  struct Row {
    BlendMode mode;
    Formula colour, alpha;
  };
  // Plain source alpha, used by the two modes that write alpha unblended: BLEND_NONE and
  // BLEND_ALPHA_ONLY.
  auto sA = [](const float* s, const float*, const float*, int) { return s[3]; };
  const Row rows[] = {
      {BLEND_NONE, [](auto s, auto, auto, int c) { return s[c]; }, sA},
      {BLEND_ALPHA, [](auto s, auto d, auto, int c) { return s[c] * s[3] + d[c] * (1 - s[3]); },
       [](auto s, auto d, auto, int) { return s[3] * (1 - d[3]) + d[3]; }},
      {BLEND_PREMUL, [](auto s, auto d, auto, int c) { return s[c] + d[c] * (1 - s[3]); },
       [](auto s, auto d, auto, int) { return s[3] * (1 - d[3]) + d[3]; }},
      {BLEND_ADD, [](auto s, auto d, auto, int c) { return s[c] + d[c]; },
       [](auto s, auto d, auto, int) { return s[3] + d[3]; }},
      {BLEND_MUL, [](auto s, auto d, auto, int c) { return s[c] * d[c]; },
       [](auto s, auto d, auto, int) { return s[3] * d[3]; }},
      {BLEND_ADD_KEEP_A, [](auto s, auto d, auto, int c) { return s[c] + d[c]; },
       [](auto, auto d, auto, int) { return d[3]; }},
      {BLEND_ADD_ALPHA_KEEP_A, [](auto s, auto d, auto, int c) { return s[c] * s[3] + d[c]; },
       [](auto, auto d, auto, int) { return d[3]; }},
      {BLEND_ALPHA_FADE_A, [](auto s, auto d, auto, int c) { return s[c] * s[3] + d[c] * (1 - s[3]); },
       [](auto s, auto d, auto, int) { return d[3] * (1 - s[3]); }},
      {BLEND_ALPHA_FACTOR_A, [](auto s, auto d, auto, int c) { return s[c] * s[3] + d[c] * (1 - s[3]); },
       [](auto s, auto d, auto k, int) { return s[3] * k[3] + d[3] * (1 - s[3]); }},
      {BLEND_PREMUL_FADE_A, [](auto s, auto d, auto, int c) { return s[c] + d[c] * (1 - s[3]); },
       [](auto s, auto d, auto, int) { return d[3] * (1 - s[3]); }},
      {BLEND_ADD_ALPHA_FACTOR_A, [](auto s, auto d, auto, int c) { return s[c] * s[3] + d[c]; },
       [](auto s, auto d, auto k, int) { return s[3] * k[3] + d[3] * (1 - s[3]); }},
      {BLEND_ALPHA_FACTOR_A_ALL, [](auto s, auto d, auto, int c) { return s[c] * s[3] + d[c] * (1 - s[3]); },
       [](auto s, auto d, auto k, int) { return s[3] * k[3] + d[3] * (1 - s[3]); }},
      {BLEND_ALPHA_KEEP_A, [](auto s, auto d, auto, int c) { return s[c] * s[3] + d[c] * (1 - s[3]); },
       [](auto, auto d, auto, int) { return d[3]; }},
      {BLEND_FACTOR, [](auto s, auto d, auto k, int c) { return s[c] * k[c] + d[c] * (1 - k[c]); },
       [](auto s, auto d, auto k, int) { return s[3] * k[3] + d[3] * (1 - k[3]); }},
      {BLEND_FACTOR_COVER, [](auto s, auto d, auto k, int c) { return s[c] * k[c] + d[c] * (1 - s[c]); },
       [](auto s, auto d, auto, int) { return s[3] + d[3] * (1 - s[3]); }},
      {BLEND_FACTOR_COVER_FADE_A, [](auto s, auto d, auto k, int c) { return s[c] * k[c] + d[c] * (1 - s[c]); },
       [](auto s, auto d, auto, int) { return d[3] * (1 - s[3]); }},
      {BLEND_ALPHA_ONLY, [](auto, auto d, auto, int c) { return d[c]; }, sA},
      {BLEND_SCREEN, [](auto s, auto d, auto, int c) { return s[c] * (1 - d[c]); },
       [](auto s, auto d, auto, int) { return s[3] * (1 - d[3]); }},
  };
  // A mode added to the enum fails here until it gets a row. The count alone doesn't show that
  // each mode appears once, so a new row needs its own mode.
  ASSERT_EQ(sizeof(rows) / sizeof(rows[0]), size_t(BLEND_NUM));
  // The values are mostly uneven so that swapped factors give a different result; the second
  // sample adds the limits 1 and 0 in the source colour.
  const Sample samples[] = {{{0.2f, 0.5f, 0.9f, 0.3f}, {0.7f, 0.1f, 0.4f, 0.6f}, {0.25f, 0.75f, 0.5f, 0.8f}},
                            {{1, 0, 0.5f, 0.9f}, {0.3f, 0.8f, 0.2f, 0.1f}, {0.6f, 0.1f, 0.9f, 0.35f}}};
  for (const Row& r : rows) {
    EXPECT_EQ(BlendModeTable[r.mode].enable, r.mode != BLEND_NONE) << int(r.mode);
    for (const Sample& s : samples)
      for (int ch = 0; ch < 4; ch++) {
        const Formula& f = ch < 3 ? r.colour : r.alpha;
        // BLEND_ALPHA on the first sample: red is 0.2 x 0.3 + 0.7 x 0.7 = 0.55, and alpha is 0.3 x
        // 0.4 + 0.6 = 0.72.
        EXPECT_NEAR(Blend(BlendModeFactors(r.mode, 0), s, ch), f(s.src, s.dst, s.k, ch), 1e-6f)
            << "mode " << int(r.mode) << " channel " << ch;
      }
  }
}

TEST(DisplayStateTables, SecondTargetOfFadingModesAccumulates) {
  const Sample s = {{0.2f, 0.5f, 0.9f, 0.3f}, {0.7f, 0.1f, 0.4f, 0.6f}, {0.25f, 0.75f, 0.5f, 0.8f}};
  for (int m = 0; m < BLEND_NUM; m++) {
    // These three modes change the meaning of alpha on the first target, so the second one gets
    // different factors. The other modes, BLEND_PREMUL_FADE_A and BLEND_ALPHA_FACTOR_A_ALL among
    // them, blend both targets alike.
    bool special = m == BLEND_ALPHA_FADE_A || m == BLEND_ALPHA_FACTOR_A || m == BLEND_ADD_ALPHA_FACTOR_A;
    for (int ch = 0; ch < 4; ch++) {
      float got = Blend(BlendModeFactors(BlendMode(m), 1), s, ch);
      // The accumulating form is the same for colour and alpha: red 0.2 x 0.3 + 0.7 = 0.76, alpha
      // 0.3 x 0.4 + 0.6 = 0.72.
      float want = special ? s.src[ch] * (1 - s.dst[ch]) + s.dst[ch] : Blend(BlendModeTable[m], s, ch);
      EXPECT_NEAR(got, want, 1e-6f) << "mode " << m << " channel " << ch;
    }
    // The addresses are compared, so target 0 has to return the table entry itself, not an equal
    // copy.
    EXPECT_EQ(&BlendModeFactors(BlendMode(m), 0), &BlendModeTable[m]);
  }
}

TEST(DisplayStateTables, StencilModes) {
  // The rows stand in enum order, since the index is the mode. Modes that mark a bit use REPLACE
  // with equal read and write masks; modes that test a bit have a write mask of 0, so testing
  // can't alter the stencil. Only row 6 carries a fixed reference, 4.
  struct Row {
    StencilCompare compare;
    int read, write;
    StencilPass pass;
    int reference;
  } rows[STENCIL_NUM] = {
      {STENCIL_CMP_NONE, 0, 0, STENCIL_PASS_NONE, -1},       {STENCIL_CMP_ALWAYS, 255, 255, STENCIL_PASS_REPLACE, -1},
      {STENCIL_CMP_ALWAYS, 1, 1, STENCIL_PASS_REPLACE, -1},  {STENCIL_CMP_EQUAL, 1, 0, STENCIL_PASS_KEEP, -1},
      {STENCIL_CMP_ALWAYS, 2, 2, STENCIL_PASS_REPLACE, -1},  {STENCIL_CMP_EQUAL, 2, 0, STENCIL_PASS_KEEP, -1},
      {STENCIL_CMP_EQUAL, 4, 0, STENCIL_PASS_KEEP, 4},       {STENCIL_CMP_ALWAYS, 8, 8, STENCIL_PASS_REPLACE, -1},
      {STENCIL_CMP_EQUAL, 8, 0, STENCIL_PASS_KEEP, -1},      {STENCIL_CMP_ALWAYS, 16, 16, STENCIL_PASS_REPLACE, -1},
      {STENCIL_CMP_EQUAL, 16, 0, STENCIL_PASS_KEEP, -1},
  };
  for (int m = 0; m < STENCIL_NUM; m++) {
    const StencilSettings& s = StencilModeTable[m];
    EXPECT_EQ(s.compare, rows[m].compare) << m;
    EXPECT_EQ(s.read_mask, rows[m].read) << m;
    EXPECT_EQ(s.write_mask, rows[m].write) << m;
    EXPECT_EQ(s.pass, rows[m].pass) << m;
    EXPECT_EQ(s.reference, rows[m].reference) << m;
  }
  // Pins the last mode to the last of the eleven rows.
  EXPECT_EQ(STENCIL_TEST_16, 10);
}

TEST(DisplayStateTables, NumbersTheEngineRelyOn) {
  EXPECT_EQ(BLEND_SCREEN, 17);
  EXPECT_EQ(BLEND_NUM, 18);
  // The position in this array is the number each depth mode must have, so reordering the enum
  // fails even though its names still compile.
  const int depth[] = {DEPTH_ALWAYS, DEPTH_EQUAL, DEPTH_GREATER, DEPTH_GREATER_EQUAL, DEPTH_LESS};
  for (int i = 0; i < 5; i++) EXPECT_EQ(depth[i], i);
  const struct {
    float constant, slope;
  } bias[4] = {{0, 0}, {0, -2}, {1, 1}, {-1, 0}};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(MetalDepthBias[i].constant, bias[i].constant) << i;
    EXPECT_EQ(MetalDepthBias[i].slope, bias[i].slope) << i;
  }
  // The slot number must equal the position in the table, so moving an entry without renumbering
  // it fails.
  const char* slots[8] = {"Frame", "Camera", "ObjMatrix", "ObjMatrixPrev", "Mesh", "Material", "Viewport", "Color"};
  for (int i = 0; i < 8; i++) {
    EXPECT_STREQ(ShaderBufferSlots[i].name, slots[i]);
    EXPECT_EQ(ShaderBufferSlots[i].slot, i);
  }
  // A name may stand for a parameter, a buffer or both, and the flag tells them apart: FurVel is
  // 3072 bytes as a parameter but 4096 as a buffer. The sizes are multiples of 256: 256 x 48 =
  // 12288, 256 x 12 = 3072 and 256 x 16 = 4096.
  const struct {
    const char* name;
    bool buffer;
    int size;
  } sizes[6] = {{"ViewMatrix", false, 12288}, {"ViewMatrixPrev", false, 12288}, {"FurVel", false, 3072},
                {"ObjMatrix", true, 12288},   {"ObjMatrixPrev", true, 12288},   {"FurVel", true, 4096}};
  for (int i = 0; i < 6; i++) {
    EXPECT_STREQ(ShaderExpectedSizes[i].name, sizes[i].name);
    EXPECT_EQ(ShaderExpectedSizes[i].buffer, sizes[i].buffer);
    EXPECT_EQ(ShaderExpectedSizes[i].size, sizes[i].size);
  }
}

// --- Contexts and setters ---

class DisplayStateTest : public ::testing::Test {
 protected:
  // The contexts and the shader maps are global, so each test starts with a fresh context 0 and no
  // parameters or buffers registered by an earlier shader file.
  void SetUp() override {
    saved = DisplayStateContexts[0];
    DisplayStateContexts[0] = DisplayStateContext();
    ShaderMapsDel();
  }
  void TearDown() override {
    DisplayStateContexts[0] = DisplayStateContext();
    // The colour-space flag is kept outside the context, so resetting the context wouldn't undo a
    // test that switched to linear colour.
    SetShaderColorLinear(false);
    ShaderMapsDel();
  }
  // The context the setters of state write to, so a test can call a setter and then check the
  // stored field.
  DisplayStateContext& c() { return DisplayStateContexts[0]; }
  DisplayStateContext saved;
  DisplayState state;
};

TEST_F(DisplayStateTest, BackendReadsContextZeroWithItsDefaults) {
  // The backend reads through this pointer, so it must be the very object the setters change. The
  // assertion stops the test before the checks below go through a wrong pointer.
  ASSERT_EQ(MetalState, &DisplayStateContexts[0]);
  EXPECT_EQ(MetalState->blend, BLEND_ALPHA);
  EXPECT_EQ(MetalState->depthCompare, DEPTH_GREATER);
  EXPECT_TRUE(MetalState->depthWrite);
  EXPECT_TRUE(MetalState->depthClip);
  EXPECT_FALSE(MetalState->depthTest);
  EXPECT_EQ(MetalState->blendColorLinear.x, 1.0f);
  EXPECT_EQ(MetalState->immediateFormat, nullptr);
  // Context 0 was just replaced by a default one in SetUp, so its index also shows that a default
  // context carries 0.
  for (int i = 0; i < DisplayStateContextsMax; i++) EXPECT_EQ(DisplayStateContexts[i].index, i);
}

TEST_F(DisplayStateTest, SettersStore) {
  BlendMode seen = BLEND_NONE;
  // The listener captures nothing, so it reaches the local variable through a static pointer,
  // which is aimed anew on every run.
  static BlendMode* heard;
  heard = &seen;
  state.blendListener = [](BlendMode m) { *heard = m; };
  state.setBlend(BLEND_ADD);
  EXPECT_EQ(c().blend, BLEND_ADD);
  EXPECT_EQ(seen, BLEND_ADD);
  // The swap returns the mode it replaces, so a caller can restore it later.
  EXPECT_EQ(state.swapBlend(BLEND_PREMUL), BLEND_ADD);
  EXPECT_EQ(c().blend, BLEND_PREMUL);
  state.setBlend(BLEND_PREMUL);
  EXPECT_EQ(seen, BLEND_PREMUL) << "the listener hears every call";

  state.depth(true);
  EXPECT_TRUE(c().depthTest);
  // The lock also sets the value: depth testing was on, and it is off after this call and stays
  // off through the depth(true) that follows.
  state.depthLock(false);
  state.depth(true);
  EXPECT_FALSE(c().depthTest) << "a locked depth test ignores depth()";
  state.depthUnlock();
  state.depth(true);
  EXPECT_TRUE(c().depthTest);

  state.viewport(RectI(0, 0, 640, 480));
  EXPECT_EQ(c().viewport, RectI(0, 0, 640, 480));
  // Only the address of the token is compared, so it needs no contents.
  SamplerToken point;
  state.setSampler(&point, 0);
  EXPECT_EQ(state.sampler2D, nullptr) << "only slot 2 selects the 2D sampler";
  state.setSampler(&point, 2);
  EXPECT_EQ(state.sampler2D, &point);
}

TEST_F(DisplayStateTest, BlendColorFollowsTheColourSpace) {
  state.setLinearColor(false);
  state.setBlendColor(Color(128, 0, 255, 51));
  // The factor is 1 / 255: 128 becomes about 0.502 and the alpha of 51 becomes 0.2.
  EXPECT_FLOAT_EQ(c().blendColorLinear.x, 128 * 0.003921569f);
  EXPECT_FLOAT_EQ(c().blendColorLinear.w, 51 * 0.003921569f);
  // Changing the colour space must convert the colour already set, because the backend reads the
  // converted value. Alpha stays a plain fraction in both spaces.
  state.setLinearColor(true);
  EXPECT_FLOAT_EQ(c().blendColorLinear.x, SRGBToLinearTable[128]) << "recomputed with the linear table";
  EXPECT_FLOAT_EQ(c().blendColorLinear.w, 51 * 0.003921569f);
  EXPECT_EQ(c().blendColorLinear.z, 1.0f);
}

TEST_F(DisplayStateTest, ClipSetsTheScissorInTargetPixels) {
  state.targetSize = VecI2(200, 100);
  // Screen x runs from -2 to 2 and y from -1 to 1, with y pointing up. On a 200 x 100 target, x
  // maps to (x + 2) / 4 x 200 and y to (1 - y) / 2 x 100, so the left half covers pixels 0 to 100
  // across and the full height.
  state.screenHalf = Vec2(2, 1);  // a 2:1 screen
  Rect left(-2, -1, 0, 1);
  state.clip(&left);
  EXPECT_TRUE(state.clipOn);
  EXPECT_TRUE(c().scissor);
  EXPECT_EQ(c().scissorRect, RectI(0, 0, 100, 100));

  // A marker value: if the repeated clip recomputed the scissor, this rectangle would be
  // overwritten.
  c().scissorRect = RectI(1, 1, 1, 1);
  state.clip(&left);
  EXPECT_EQ(c().scissorRect, RectI(1, 1, 1, 1)) << "the same clip again changes nothing";

  // x from -1 to 1 gives 50 to 150. The upper edge y = 1 gives 0 and y = 0.5 gives 25, so the two
  // y values change places.
  Rect top(-1, 0.5f, 1, 1);
  state.clip(&top);
  EXPECT_EQ(c().scissorRect, RectI(50, 0, 150, 25)) << "the top edge gives the smaller y";

  // The width of 0.001 is 0.05 of a pixel, so both sides fall on pixel 100. The scissor stays on
  // with an empty rectangle; switching it off would draw everywhere.
  Rect sliver(0, 0, 0.001f, 0.5f);
  state.clip(&sliver);
  EXPECT_EQ(c().scissorRect, RectI(0, 0, 0, 0)) << "no pixels: nothing is drawn";

  state.clip(nullptr);
  EXPECT_FALSE(state.clipOn);
  EXPECT_FALSE(c().scissor);
}

TEST_F(DisplayStateTest, ClipAllowKeepsTheClip) {
  state.targetSize = VecI2(100, 100);
  Rect r(-1, -1, 0, 0);
  state.clip(&r);
  // Only the scissor goes off; the clip is remembered for the time clipping is allowed again.
  state.clipAllow(false);
  EXPECT_FALSE(c().scissor);
  EXPECT_TRUE(state.clipOn);
  // Changing the target size doesn't move the scissor by itself. Allowing the clip again
  // recomputes it: on 200 x 200 pixels, x from -1 to 0 becomes 0 to 100 and y from 0 down to -1
  // becomes 100 to 200.
  state.targetSize = VecI2(200, 200);
  state.clipAllow(true);
  EXPECT_TRUE(c().scissor);
  EXPECT_EQ(c().scissorRect, RectI(0, 100, 100, 200)) << "recomputed for the current target";
  state.clip(nullptr);
  state.clipAllow(true);
  EXPECT_FALSE(c().scissor) << "no clip, no scissor";
  state.clipAllow(false);
  // The permission outranks the order of calls: a clip set after the ban turns no scissor on
  // either.
  state.clip(&r);
  EXPECT_FALSE(c().scissor) << "a clip while clipping is not allowed";
}

// --- Creation against the main shader's declarations ---

shdr::ShaderFileDesc StateFile(int view_size = 12288) {
  // Describes a shader file with the eight slotted buffers and the parameters whose sizes are
  // checked at creation. view_size changes the size of ViewMatrix alone, so a test can break one
  // check and keep the rest valid.
  shdr::ShaderFileDesc d;
  const char* names[8] = {"Frame", "Camera", "ObjMatrix", "ObjMatrixPrev", "Mesh", "Material", "Viewport", "Color"};
  // The slot is the position in the list, matching ShaderBufferSlots; the sizes that matter are
  // replaced below.
  for (int i = 0; i < 8; i++) d.buffers.push_back({names[i], 64, int8_t(i), {}});
  d.buffers[2].size = d.buffers[3].size = 12288;
  // Room for two matrix arrays of 12288 bytes and 64 bytes more. ViewMatrix starts at 0 and
  // ViewMatrixPrev at 12288, so the arrays don't overlap.
  d.buffers[1].size = 2 * 12288 + 64;
  d.buffers[1].params.push_back({"ViewMatrix", 12288, view_size, 256, {{0, 0, 48}}, 48, 48, {}});
  d.buffers[1].params.push_back({"ViewMatrixPrev", 12288, 12288, 256, {{0, 12288, 48}}, 48, 48, {}});
  // FurVel has to exist twice, as a parameter inside Fur and as a buffer of its own, because both
  // sizes are expected. Neither buffer has a slot, hence -1.
  d.buffers.push_back({"Fur", 4096, -1, {{"FurVel", 3072, 3072, 256, {{0, 0, 12}}, 16, 12, {}}}});
  d.buffers.push_back({"FurVel", 4096, -1, {}});
  return d;
}

// Encodes the description and reads it back through the real loader, which registers the buffers
// and parameters that GetShaderBuffer and GetShaderParam find by name. A failed assertion here
// leaves only this helper, not the test that called it.
void LoadState(const shdr::ShaderFileDesc& d, ShaderFile& f) {
  shdr::Bytes bytes = shdr::Write(d);
  File in(bytes.data(), int(bytes.size()));
  Str fatal;
  ASSERT_TRUE(f.read(in, "Main", fatal)) << EncodeUTF8(fatal).text();
}

TEST_F(DisplayStateTest, CreateChecksSizesAndBindsTheSlots) {
  ShaderFile f;
  LoadState(StateFile(), f);
  // The file has to be loaded first: create looks up its parameters and buffers by name.
  state.create();
  EXPECT_EQ(state.viewMatrix, GetShaderParam("ViewMatrix")->data);
  // The previous matrices are the second array in Camera, so their pointer lies 12288 bytes into
  // the buffer's memory.
  EXPECT_EQ(state.viewMatrixPrev, GetShaderBuffer("Camera")->cpu + 12288);
  // One matrix takes 48 bytes, so offset 1 makes the upload start at byte 48. Current and previous
  // matrices move together, or an object would be paired with another one's earlier position.
  state.setMatrixOffset(1);
  EXPECT_EQ(GetShaderBuffer("ObjMatrix")->uploadMin, 48);
  EXPECT_EQ(GetShaderBuffer("ObjMatrixPrev")->uploadMin, 48);
  EXPECT_EQ(c().matrixOffset, 1);
}

TEST_F(DisplayStateTest, CreateEndsTheProgramOnAnUnexpectedSize) {
  ShaderFile f;
  // 12240 is 12288 - 48, one matrix short, so even a small mismatch ends the program.
  LoadState(StateFile(12240), f);
  EXPECT_DEATH(state.create(),
               "Unexpected size of 'ViewMatrix'\nFile: \"Engine/Source/Graphics/Display State\"\nLine: 852");
}

TEST_F(DisplayStateTest, BindingNeedsEverySlottedBuffer) {
  shdr::ShaderFileDesc d = StateFile();
  // The slot number stays 7 and only the name changes, which shows that the lookup goes by name.
  d.buffers[7].name = "Colour";
  ShaderFile f;
  LoadState(d, f);
  // bindBuffers is called directly, so the failure comes from the binding and not from the size
  // checks in create. The pattern is a regular expression, so the final dot is escaped to match
  // only a dot.
  EXPECT_DEATH(state.bindBuffers(), "Shader Buffer \"Color\" not found\\.");
}

}  // namespace
