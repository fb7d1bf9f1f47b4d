// The draw step's rules on a real device: the blend table against the display
// state's factors, depth-stencil records and the stencil reference, state
// reuse, the preparation trace and summary lines, binding faults, constant
// upload sizes, samplers, tessellated techniques and the line notice.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "engine/file/file.h"
#include "engine/file/file_system.h"
#include "engine/gpu/metal_bind.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_image_texture.h"
#include "engine/gpu/metal_memory.h"
#include "engine/gpu/metal_pipeline.h"
#include "engine/gpu/metal_stage_file.h"
#include "engine/gpu/metal_stage_key.h"
#include "engine/gpu/metal_material_table.h"
#include "engine/gpu/metal_zero_texture.h"
#include "engine/image/image_type.h"
#include "tests/engine/render/draw_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/shdr_writer.h"
#include "tools/shaders/shader_assets.h"
#include "tools/shaders/shader_description.h"

using namespace OV;

namespace {

using ovtest::DrawTest;
using ovtest::Size;

// Gives the expected side of the blend comparison. The array is indexed by the enumerator's value,
// so its fourteen entries must stay in the order of BlendFactor; a factor inserted in the middle
// of that enum would shift the ones after it.
VkBlendFactor ToVulkan(BlendFactor f) {
  constexpr VkBlendFactor map[] = {
      VK_BLEND_FACTOR_ZERO,           VK_BLEND_FACTOR_ONE,
      VK_BLEND_FACTOR_SRC_COLOR,      VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR,
      VK_BLEND_FACTOR_SRC_ALPHA,      VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
      VK_BLEND_FACTOR_DST_COLOR,      VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR,
      VK_BLEND_FACTOR_DST_ALPHA,      VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
      VK_BLEND_FACTOR_CONSTANT_COLOR, VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR,
      VK_BLEND_FACTOR_CONSTANT_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA,
  };
  return map[f];
}

// Compares the backend's table with the display state's factors for each mode on four attachments,
// so a mode added to one table but not the other shows up here.
TEST(BlendTable, EveryModeAndAttachmentBlendsAsTheDisplayStateSays) {
  for (int mode = 0; mode < BLEND_NUM; mode++)
    for (int attachment = 0; attachment < 4; attachment++) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " attachment " << attachment);
      const BlendFactors& want = BlendModeFactors(BlendMode(mode), attachment);
      const MetalBlendAttachment got = MetalBlendFor(uint8_t(mode), attachment);
      EXPECT_EQ(got.enable, want.enable ? VK_TRUE : VK_FALSE);
      EXPECT_EQ(got.src_color, ToVulkan(want.src_color));
      EXPECT_EQ(got.dst_color, ToVulkan(want.dst_color));
      EXPECT_EQ(got.src_alpha, ToVulkan(want.src_alpha));
      EXPECT_EQ(got.dst_alpha, ToVulkan(want.dst_alpha));
    }
  // The second target of modes 7, 8 and 10 accumulates.
  for (int mode : {7, 8, 10}) {
    // These factors are written out rather than looked up, so they still catch a mistake made in
    // both tables at once. Attachment 0 of the same modes keeps source alpha, which shows that the
    // attachment index matters.
    EXPECT_EQ(MetalBlendFor(uint8_t(mode), 1).src_color, VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR);
    EXPECT_EQ(MetalBlendFor(uint8_t(mode), 0).src_color, VK_BLEND_FACTOR_SRC_ALPHA);
  }
}

// The codes are what vertex layouts carry in their attributes: the fixture uses 103 for a pair of
// floats and 37 for a four-byte colour. A code outside the list ends the program instead of being
// passed on.
TEST(VertexFormats, TheElevenCodesPassThroughAndOthersEndTheProgram) {
  for (uint32_t code : {37u, 38u, 41u, 77u, 83u, 92u, 97u, 100u, 103u, 106u, 109u})
    EXPECT_EQ(uint32_t(MetalVertexFormat(code)), code);
  EXPECT_DEATH(MetalVertexFormat(44), "Metal vertex format is not implemented: 44");
}

// Sets up opaque white drawing, so a test can judge what passed the depth or stencil rules by
// counting white pixels. A depth target exists just in the tests that call withDepth.
class DrawStateTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    setColor(1, 1, 1, 1);
    context_.blend = BLEND_NONE;
  }
  // The flush comes first because submitted work may still use the depth target, and both steps
  // must precede the base TearDown, which takes the device away. A test that shut the device down
  // itself skips them.
  void TearDown() override {
    if (MetalAvailable()) {
      MetalFlush();
      MetalDeleteTexture(depth_);
    }
    DrawTest::TearDown();
  }
  // Colour and a D32S8X24 depth target, colour cleared to black, stencil to `stencil`.
  void withDepth(int stencil) {
    // The targets are bound before the clears, since MetalClearDepth names no texture and acts on
    // the bound depth target.
    depth_ = MetalNewRenderTarget(IMAGE_D32S8X24, Size, Size);
    ASSERT_NE(depth_, nullptr);
    MetalTexture* c[4] = {target_, nullptr, nullptr, nullptr};
    MetalBindTargets(c, depth_);
    clear(0, 0, 0, 0);
    MetalClearDepth(stencil);
  }
  // Alpha is ignored, and the B, G, R order does not matter because the three bytes are compared
  // with the same value. White stays 255 through the sRGB encoding, so the comparison can be
  // exact.
  int whitePixels() {
    int n = 0;
    std::vector<uint8_t> px = pixels();
    for (size_t i = 0; i < px.size(); i += 4) n += px[i] == 255 && px[i + 1] == 255 && px[i + 2] == 255;
    return n;
  }
  MetalTexture* depth_ = nullptr;
};

// Stencil is dynamic with respect to the pipeline: two modes need two depth-stencil records but
// one pipeline. The left half passes and the right half fails, which leaves 32 * 64 = 2048 white
// pixels.
TEST_F(DrawStateTest, StencilModesShareAPipelineAndModeSixTestsAgainstFour) {
  withDepth(4);
  Shader* t = technique("Draw2D");
  context_.stencil = STENCIL_TEST_4;
  context_.stencilRef = 1;  // mode 6 ignores it: 4 & 4 == 4 passes
  drawQuad(t, 0, 0, 32, 64);
  context_.stencil = STENCIL_TEST_2;
  context_.stencilRef = 2;  // 4 & 2 != 2 & 2: nothing drawn
  drawQuad(t, 32, 0, 64, 64);
  // The target was cleared to black, so a rejected right half adds nothing to the count.
  EXPECT_EQ(whitePixels(), 32 * 64);
  EXPECT_EQ(MetalPipelineCount.created, 1u);
  EXPECT_TRUE(MetalDepthStencilBuilt(0, false, STENCIL_TEST_4));
  EXPECT_TRUE(MetalDepthStencilBuilt(0, false, STENCIL_TEST_2));
}

// With testing off, the compare function and the write flag are both dropped from the record,
// giving (0, false, 0) even though the context asks for DEPTH_GREATER with writes. The pass is
// still marked as written, because that mark follows the requested write.
TEST_F(DrawStateTest, DepthTestingOffWritesNoDepthButThePassCountsAsWritten) {
  withDepth(0);
  context_.depthTest = false;
  context_.depthWrite = true;
  context_.depthCompare = DEPTH_GREATER;
  drawQuad(technique("Draw2D"), 0, 0, 8, 8);
  EXPECT_TRUE(MetalPassDepthWritten());
  EXPECT_TRUE(MetalDepthStencilBuilt(0, false, 0));
  // This has to be checked before the second draw, which builds exactly this record once testing
  // is on.
  EXPECT_FALSE(MetalDepthStencilBuilt(DEPTH_GREATER, true, 0));
  context_.depthTest = true;
  drawQuad(technique("Draw2D"), 0, 0, 8, 8);
  EXPECT_TRUE(MetalDepthStencilBuilt(DEPTH_GREATER, true, 0));
}

// Follows two counters through four identical draws. If the first draw sets N states, the totals
// go N, N, 2N, 3N, while the reuses stay at N after the second draw.
TEST_F(DrawStateTest, WithStateReuseOffEveryDrawSetsEveryState) {
  clear(0, 0, 0, 0);
  Shader* t = technique("Draw2D");
  drawQuad(t, 0, 0, 8, 8);
  // Taken as the cost of one full draw, which holds because the counter starts at zero for the
  // test; the multiples below depend on it.
  const uint32_t sets = MetalPipelineCount.state_sets;
  drawQuad(t, 0, 0, 8, 8);
  EXPECT_EQ(MetalPipelineCount.state_sets, sets) << "the same draw again sets nothing";
  EXPECT_EQ(MetalPipelineCount.state_reuses, sets);
  // With the switch off, the draw repeats its sets although nothing has changed, and it must not
  // count them as reuses either.
  MetalSwitch.state_reuse = 0;
  drawQuad(t, 0, 0, 8, 8);
  EXPECT_EQ(MetalPipelineCount.state_sets, 2 * sets);
  EXPECT_EQ(MetalPipelineCount.state_reuses, sets);
  // The switch is global, so it is turned on again before the last step; otherwise the new pass
  // would not be what causes the sets.
  MetalSwitch.state_reuse = 1;
  // A new pass sets everything again.
  MetalEndPass();
  // State bound in a command buffer's earlier pass is not relied on: ending the pass forgets it,
  // so reuse being on saves nothing for the first draw of the next one.
  drawQuad(t, 0, 0, 8, 8);
  EXPECT_EQ(MetalPipelineCount.state_sets, 3 * sets);
}

// Checks the log text field by field, so a change to the format of either line has to be made here
// as well. The keys are worked out again from the stage code instead of being copied from the log.
TEST_F(DrawStateTest, ThePreparationTraceAndSummaryLinesAreExact) {
  ovtest::LogCapture log;
  MetalSwitch.trace_preparation = 1;
  clear(0, 0, 0, 0);
  Shader* t = technique("Draw2D");
  context_.blend = BLEND_PREMUL;
  // The second quad differs in its vertices alone, so it reuses the first one's pipeline: one
  // METAL_PIPELINE line, and reused_pipelines=1 in the summary.
  drawQuad(t, 0, 0, 8, 8);
  drawQuad(t, 8, 8, 16, 16);
  // The binding words are part of the stage key, so they must be the technique's own; an empty
  // span would give a different key.
  const std::span<const uint32_t> words(reinterpret_cast<const uint32_t*>(t->binding_pairs.data()),
                                        size_t(t->binding_pairs.elms()));
  // Rebuilds the key of a stage from the code that the technique points to, with variant 0, as an
  // untessellated stage has.
  auto key = [&](int stage) {
    const Mems<uint8_t>& code = file_.code[stage][t->code[stage]].code;
    return std::string(EncodeUTF8(MetalStageKey({code.data(), size_t(code.elms())}, words, 0, 0)).text());
  };
  // Read after the draws and before anything ends the frame, so it is the number that the trace
  // and the summary both report.
  const std::string frame = std::to_string(MetalFrameNumber());
  // The stride of 8 and the attribute 0:0:103:0 come from the pos_ layout that drawQuad uses, and
  // the last format is that of the fixture's target.
  EXPECT_TRUE(log.has("METAL_PIPELINE frame=" + frame + " key=Draw2D vs=" + key(ST_VS) + " ps=" + key(ST_PS) +
                      " stride=8 rate=0 alpha=2 clip=0 formats=0,0,0,0," + std::to_string(VK_FORMAT_B8G8R8A8_SRGB) +
                      ", bias=0,0,0,0, attrs=0:0:103:0,"))
      << log.text();
  EXPECT_EQ(log.count("METAL_PIPELINE "), 1u);
  // The summary is written at shutdown, so the test has to shut the device down itself. Everything
  // made on the device goes first; TearDown then finds no device and skips its own release.
  releaseAll();
  file_.del();
  ShaderMapsDel();  // the constant buffers' GPU side goes before the device
  MetalShutdown();
  // Two stages from one library, the vertex and the pixel stage of Draw2D, both loaded in the
  // single frame that drew.
  EXPECT_TRUE(log.has("METAL_PREPARATION libraries=1 stages=2 pipelines=1 reused_pipelines=1 last_stage_frame=" +
                      frame + " last_pipeline_frame=" + frame + " runtime_source_compiles=0"))
      << log.text();
}

// Changes the declared size and the upload minimum by hand and measures how many bytes the next
// draw uploads.
TEST_F(DrawStateTest, ConstantsUploadTheLargerOfTheDeclaredSizeAndTheUploadMinimum) {
  clear(0, 0, 0, 0);
  Shader* t = technique("Draw2D");
  // A draw comes first because it loads the technique's stages, whose bindings are edited below.
  // It also uploads the Color constants, so they do not disturb the later counts.
  drawQuad(t, 0, 0, 8, 8);
  MetalBinding* declared = nullptr;  // the vertex stage's "Viewport"
  for (MetalBinding& b : t->program->stages.vertex[0].bindings)
    if (b.kind == METAL_BIND_BUFFER) declared = &b;
  ASSERT_NE(declared, nullptr);
  ShaderBuffer* viewport = FindShaderBuffer("Viewport");
  struct Case {
    int32_t declared, upload_min;
    uint64_t uploaded;
  };
  // The larger value wins in both directions: 16 declared with a minimum of 100 uploads 100, while
  // 64 declared with a minimum of 48 uploads 64. A size of 24 shows that the count is not rounded
  // up to a multiple of 16.
  const Case cases[] = {{16, 0, 16}, {16, 100, 100}, {64, 48, 64}, {24, 0, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.declared << " declared, " << c.upload_min << " minimum");
    declared->size = c.declared;
    viewport->uploadMin = c.upload_min;
    // Unchanged contents could be served by the copy already uploaded, and the difference would
    // then be 0 whatever the sizes.
    viewport->cpu[0] ^= 1;  // a new copy each time
    const uint64_t before = MetalBindCount.uniform_bytes;
    drawQuad(t, 0, 0, 8, 8);
    // The match is exact, so the unchanged Color buffer must add no bytes of its own.
    EXPECT_EQ(MetalBindCount.uniform_bytes - before, c.uploaded);
  }
}

// Each case runs in a death test's child process, so the targets, images and sizes it changes are
// gone before the next case, and the cases can share one draw and one vertex buffer.
TEST_F(DrawStateTest, BindingFaultsEndTheProgram) {
  Shader* tex = technique("Draw2DTexCol");
  Image target_image;
  ASSERT_TRUE(target_image.createEx(Size, Size, 1, IMAGE_R8G8B8A8, IMAGE_RT, 1, 1, nullptr));
  Image depth_image;
  ASSERT_TRUE(depth_image.createEx(Size, Size, 1, IMAGE_D32, IMAGE_DS, 1, 1, nullptr));
  Image cube;
  ASSERT_TRUE(cube.createEx(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_CUBE, 1, 1, nullptr));
  // Three equal vertices make a triangle without area. That is enough, since the faults are raised
  // while resources are bound, before any pixel matters.
  std::vector<ovtest::Vertex2DTexCol> v(3, {0, 0, 0, 0, 255, 255, 255, 255});
  MetalBuffer* b = buffer(v);
  auto draw = [&] {
    context_.immediateFormat = &texCol_;
    MetalDrawImmediate(b, 0, 3, 20, 0, tex);
  };
  struct Case {
    const char* what;
    std::function<void()> run;
    const char* message;
  };
  const Case cases[] = {
      {"sampling the colour target",
       [&] {
         // The same texture is attached for writing and read by the shader in one draw, which is a
         // feedback loop.
         bindTarget(MetalImageTexture(target_image));
         FindShaderImage("Img")->set(&target_image);
         draw();
       },
       "Metal shader cannot sample an attached color target: Img"},
      {"sampling writable depth",
       [&] {
         MetalTexture* c[4] = {target_, nullptr, nullptr, nullptr};
         MetalBindTargets(c, MetalImageTexture(depth_image));
         // Writes must be on for this fault: with depth writes off, sampling the bound depth is
         // allowed and gets a read-only pass.
         context_.depthTest = context_.depthWrite = true;
         FindShaderImage("Img")->set(&depth_image);
         draw();
       },
       "Metal shader cannot sample writable depth: Img"},
      {"a cube where a 2D image is declared",
       [&] {
         // The cube holds the same pixel format as an ordinary 2D image, so what is refused is its
         // shape and not its format.
         FindShaderImage("Img")->set(&cube);
         draw();
       },
       "Metal shader texture has incompatible storage: Img"},
      {"a constant buffer smaller than declared",
       [&] {
         // setColor fills eight floats, or 32 bytes, in this buffer; shrinking its size to 16
         // leaves less than the shader declares.
         FindShaderBuffer("Color")->size = 16;
         draw();
       },
       "Metal shader buffer too small: Color"},
      {"an integer cube", [] { MetalZeroTexture(true, true, false); },
       "Metal integer cube/volume resources are not implemented."},
      {"a 2D sampler the backend does not have",
       [&] {
         // Slot 2 is the one that takes 2D sampler tokens. The bad token is reported when the
         // sampler is fetched, so both calls are needed.
         MetalSetSampler(7, 2);
         MetalSampler(2);
       },
       "Metal: unsupported 2D sampler."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DEATH(c.run(), c.message);
  }
  // The images are locals, so the slot must not point at one of them when they are destroyed.
  FindShaderImage("Img")->set(nullptr);
}

// Sampling the bound depth target with depth writes off runs in a pass that
// keeps depth read-only (the validation layer checks the layouts); a draw that
// writes depth afterwards gets the writable pass back.
TEST_F(DrawStateTest, TheBoundDepthIsSampledThroughAReadOnlyPass) {
  Shader* tex = technique("Draw2DTexCol");
  // One depth value everywhere makes the expected picture a single colour, so one wrong texel or
  // layout shows up as a miss.
  std::vector<float> values(size_t(Size) * Size, 0.25f);
  const void* data[1] = {values.data()};
  Image depth_image;
  ASSERT_TRUE(depth_image.createEx(Size, Size, 1, IMAGE_D32, IMAGE_DS, 1, 1, data));
  MetalTexture* c[4] = {target_, nullptr, nullptr, nullptr};
  MetalBindTargets(c, MetalImageTexture(depth_image));
  clear(0, 0, 0, 1);

  const float s = float(Size);
  // Two triangles cover the whole target with texture coordinates from 0 to 1; the white vertex
  // colour leaves the sampled value unchanged.
  std::vector<ovtest::Vertex2DTexCol> v = {
      {0, 0, 0, 0, 255, 255, 255, 255}, {s, 0, 1, 0, 255, 255, 255, 255}, {0, s, 0, 1, 255, 255, 255, 255},
      {s, 0, 1, 0, 255, 255, 255, 255}, {s, s, 1, 1, 255, 255, 255, 255}, {0, s, 0, 1, 255, 255, 255, 255}};
  MetalBuffer* b = buffer(v);
  context_.blend = BLEND_NONE;
  // Depth writes must be off for the pass to keep depth read-only while the shader samples it.
  context_.depthTest = false;
  context_.depthWrite = false;
  FindShaderImage("Img")->set(&depth_image);
  MetalSetSampler(METAL_SAMPLER2D_POINT, 2);  // depth formats filter only by point here
  context_.immediateFormat = &texCol_;
  MetalDrawImmediate(b, 0, 6, 20, 0, tex);
  EXPECT_TRUE(MetalPassDepthReadOnly());

  // Returns the number of wrong pixels in B, G, R, A order. A readback of the wrong size counts as
  // one miss, so an empty result cannot pass as a perfect one.
  auto red_everywhere = [&](uint8_t red) {
    const std::vector<uint8_t> out = pixels();
    int misses = out.size() == size_t(Size) * Size * 4 ? 0 : 1;
    for (size_t i = 0; i + 3 < out.size(); i += 4)
      misses += out[i] != 0 || out[i + 1] != 0 || out[i + 2] != red || out[i + 3] != 255;
    return misses;
  };
  // A depth of 0.25 encodes as 1.055 * 0.25^(1/2.4) - 0.055, about 0.537, and 0.537 * 255 rounds
  // to 137. Green and blue read as 0 and alpha as 1 from a single-channel depth image.
  EXPECT_EQ(red_everywhere(137), 0) << "depth 0.25 as red, sRGB";

  // A depth clear still pending runs before the read-only pass, which cannot clear.
  MetalClearDepth(-1);
  // Nothing is rebound here, so the draw itself has to notice the pending clear and run it first;
  // sampling the old contents would give 137 again.
  MetalDrawImmediate(b, 0, 6, 20, 0, tex);
  EXPECT_EQ(red_everywhere(0), 0) << "the cleared depth (0) is sampled";

  // The depth image has to leave the slot before writes are turned on, or the next draw would end
  // the program for sampling writable depth.
  FindShaderImage("Img")->set(nullptr);
  context_.depthTest = context_.depthWrite = true;
  MetalDrawImmediate(b, 0, 6, 20, 0, tex);
  EXPECT_FALSE(MetalPassDepthReadOnly()) << "writing depth needs the writable pass";
  // The depth image is a local that is still bound as a target. Pending work has to finish and the
  // backend has to let go of it before its destructor runs.
  MetalFlush();
  MetalForgetTarget(MetalImageTexture(depth_image));
  // The sampler token is backend state and not part of the fixture's context, so it is put back by
  // hand.
  MetalSetSampler(METAL_SAMPLER2D_NONE, 2);
  context_.depthTest = context_.depthWrite = false;
  context_.blend = BLEND_PREMUL;
}

// Both are cached by kind: a repeated request must return the same object, and different kinds
// must not share one, apart from the overlap named below.
TEST_F(DrawStateTest, ZeroTexturesAndSamplersAreMadeOnceOfTheirKind) {
  struct Case {
    bool cube, integer, volume;
    VkFormat format;
    uint32_t layers;
    int depth;
  };
  // A cube needs six layers, one for each face, while the volume keeps a single layer and a depth
  // of 1.
  const Case cases[] = {
      {false, false, false, VK_FORMAT_R8G8B8A8_UNORM, 1, 1},
      {false, true, false, VK_FORMAT_R32_UINT, 1, 1},
      {true, false, false, VK_FORMAT_R8G8B8A8_UNORM, 6, 1},
      {false, false, true, VK_FORMAT_R8G8B8A8_UNORM, 1, 1},
  };
  MetalTexture* seen[4] = {};
  for (int i = 0; i < 4; i++) {
    const Case& c = cases[i];
    MetalTexture* t = MetalZeroTexture(c.cube, c.integer, c.volume);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->format, c.format) << i;
    EXPECT_EQ(t->layers, c.layers) << i;
    EXPECT_EQ(t->width, 1);
    EXPECT_EQ(MetalZeroTexture(c.cube, c.integer, c.volume), t);
    // Compares with the kinds made before it, which covers every pair once the loop ends.
    for (int j = 0; j < i; j++) EXPECT_NE(seen[j], t);
    seen[i] = t;
  }
  // The volume one wins over cube, cube over integer.
  EXPECT_EQ(MetalZeroTexture(true, false, true), seen[3]);

  // Each 2D token has its own sampler; none and linear clamp share one.
  MetalSetSampler(METAL_SAMPLER2D_NONE, 2);
  // Kept as the first variant, so the loop below also checks that no other token shares this
  // sampler.
  VkSampler none = MetalSampler(2);
  MetalSetSampler(METAL_SAMPLER2D_LINEAR_CLAMP, 2);
  EXPECT_EQ(MetalSampler(2), none);
  std::vector<VkSampler> variants = {none};
  // Relies on the tokens being consecutive from POINT to ANISO_CLAMP. Linear clamp is skipped
  // because it has just been shown to equal the first variant and would fail the comparison.
  for (int token = METAL_SAMPLER2D_POINT; token <= METAL_SAMPLER2D_ANISO_CLAMP; token++) {
    if (token == METAL_SAMPLER2D_LINEAR_CLAMP) continue;
    MetalSetSampler(token, 2);
    VkSampler s = MetalSampler(2);
    // A second fetch with the token unchanged must not create another sampler.
    EXPECT_EQ(MetalSampler(2), s);
    for (VkSampler other : variants) EXPECT_NE(other, s) << token;
    variants.push_back(s);
  }
  MetalSetSampler(METAL_SAMPLER2D_POINT, 1);  // another slot is ignored
  // The loop ended on ANISO_CLAMP, so finding it still current proves that the call for slot 1
  // changed nothing.
  EXPECT_EQ(MetalCurrentSampler2D(), METAL_SAMPLER2D_ANISO_CLAMP);
  // Slot 2 is left out because the loop above covers it; the others have samplers without a token
  // being set.
  for (int index : {0, 1, 3, 4, 5, 6}) EXPECT_NE(MetalSampler(index), VkSampler(VK_NULL_HANDLE));
  MetalSetSampler(METAL_SAMPLER2D_NONE, 2);
}

// Smoothing is requested for two draws but noted once, and the request must not stop the lines
// from being drawn.
TEST_F(DrawStateTest, LineSmoothingIsNotedOnceAndTheLinesAreDrawn) {
  ovtest::LogCapture log;
  clear(0, 0, 0, 0);
  context_.lineSmooth = true;
  context_.immediateFormat = &pos_;
  // At y = 10.5 the line runs through the pixel centres of row 10, so it covers exactly that row
  // from x = 0 to 64.
  std::vector<float> line = {0, 10.5f, 64, 10.5f};
  Shader* t = technique("Draw2D");
  MetalDrawImmediate(buffer(line), 0, 2, 8, METAL_PRIM_LINES, t);
  MetalDrawImmediate(buffer(line), 0, 2, 8, METAL_PRIM_LINES, t);
  EXPECT_EQ(log.count("Metal: line smoothing is not available on this backend; skipping."), 1u);
  // Both lines fall on the same row, so the count is 64 and not 128.
  EXPECT_EQ(whitePixels(), Size);
}

// --- Tessellated techniques: their sub-stages load, drawing them ends the program ---

class TessellationTest : public DrawStateTest {
 protected:
  // Builds a shader file in memory with two techniques and points the data path at an empty
  // temporary folder, so the stage records found there are just those a test places. The base
  // SetUp runs first, while Main is still reachable.
  void SetUp() override {
    DrawStateTest::SetUp();
    char tmpl[] = "/tmp/ov_tess_XXXXXX";
    // mkdtemp overwrites the X characters in place, so the template must be a writable array.
    root_ = mkdtemp(tmpl);
    std::filesystem::create_directories(root_ + "/Shader/Metal");
    saved_path_ = DataPath();
    SetDataPath(Str(root_.c_str()));
    shdr::ShaderFileDesc d;
    d.buffer_links = {{}};
    d.image_links = {{}};
    d.rw_image_links = {{}};
    // The code bytes are arbitrary and are never run. They differ between stages so that each
    // stage gets a key of its own.
    d.code[ST_VS] = {{1, 2, 3, 4}};
    d.code[ST_HS] = {{5, 6, 7, 8}};
    d.code[ST_DS] = {{9, 10, 11, 12}};
    // Has a hull stage but no domain stage, the combination that the backend refuses.
    shdr::Technique hull_only{"HullOnly", {}, {}, {}};
    hull_only.stages[ST_VS].code = 0;
    hull_only.stages[ST_HS].code = 0;
    shdr::Technique tess{"Tess", {}, {}, {}};
    tess.stages[ST_VS].code = 0;
    tess.stages[ST_HS].code = 0;
    tess.stages[ST_DS].code = 0;
    d.techniques = {hull_only, tess};
    shdr::Bytes bytes = shdr::Write(d);
    // The file reads from the bytes in memory, so they have to outlive it.
    File f(bytes.data(), int(bytes.size()));
    Str fatal;
    ASSERT_TRUE(tess_file_.read(f, "TessFile", fatal)) << EncodeUTF8(fatal).text();
  }
  // The shader file goes while the device still exists, and the data path is restored before the
  // folder it named is removed.
  void TearDown() override {
    tess_file_.del();
    SetDataPath(saved_path_);
    std::filesystem::remove_all(root_);
    DrawStateTest::TearDown();
  }
  // A stage record for the key of code with variant (and extra), on Main's "vs2D".
  void place(int stage, uint8_t variant, int extra_stage) {
    // The key must be built from the same inputs that the loader uses: the stage's code, its
    // variant and, for a hull or domain stage, the code of the stage it is paired with. If one
    // differs, the record is written under a name that is never looked up.
    std::span<const uint8_t> code(tess_file_.code[stage][0].code.data(), 4);
    std::span<const uint8_t> extra;
    if (extra_stage >= 0) extra = {tess_file_.code[extra_stage][0].code.data(), 4};
    // A null pointer stands for no paired stage, which is different from passing an empty span.
    Str key = MetalStageKey(code, {}, 0, variant, extra_stage >= 0 ? &extra : nullptr);
    MetalStageFile s;
    s.library = "Main";
    s.function = "vs2D";
    s.vertex_input_mask = 1;
    s.variant = variant;
    File f;
    // The key is the file name, so the record needs no index to be found.
    ASSERT_TRUE(f.openWrite(Str(root_.c_str()) + "/Shader/Metal/" + key + ".stage"));
    ASSERT_TRUE(MetalWriteStageFile(f, s));
  }
  std::string root_;
  Str saved_path_;
  ShaderFile tess_file_;
};

// No stage records are placed, and still the message is about the missing domain stage: the
// pairing is checked before any record is looked up.
TEST_F(TessellationTest, AHullStageWithoutADomainStageEndsTheProgram) {
  context_.immediateFormat = &pos_;
  // Six floats make three vertices of two floats each, matching the stride of 8.
  std::vector<float> v(6, 0.0f);
  EXPECT_DEATH(MetalDrawImmediate(buffer(v), 0, 3, 8, 0, tess_file_.getShader("HullOnly")),
               "Metal tessellation needs both hull and domain stages: HullOnly");
}

// Goes from missing records to loaded ones. The draw fails both times but with another message,
// which shows that the stages are loaded before the draw is refused.
TEST_F(TessellationTest, SubStagesLoadFirstAndTheDrawIsRefused) {
  context_.immediateFormat = &pos_;
  std::vector<float> v(6, 0.0f);
  MetalBuffer* b = buffer(v);
  Shader* t = tess_file_.getShader("Tess");
  // The failed lookup happens in the child process, so it leaves no trace on the technique that is
  // loaded below.
  EXPECT_DEATH(MetalDrawImmediate(b, 0, 3, 8, 0, t), "Metal prepared shader missing or incompatible: Tess key=");
  // The vertex code is needed in two variants. The hull record is keyed with the vertex code and
  // the domain record with the hull code, so swapping the last arguments would make the lookup
  // miss.
  place(ST_VS, 2, -1);
  place(ST_VS, 1, -1);
  place(ST_HS, 3, ST_VS);
  place(ST_DS, 4, ST_HS);
  const uint64_t loaded = MetalStagesLoaded;
  // Loaded directly and not through a draw, because a draw would end the program before the
  // counter could be read.
  MetalLoadTechniqueStages(*t);
  EXPECT_EQ(MetalStagesLoaded, loaded + 4);
  EXPECT_TRUE(t->program->stages.tessellated);
  EXPECT_NE(t->program->stages.tess[0], nullptr);
  EXPECT_DEATH(MetalDrawImmediate(b, 0, 3, 8, 0, t), "Metal tessellated drawing is not implemented: Tess");
  EXPECT_EQ(MetalPipelineCount.created, 0u);
}

// --- A stage that reads the material texture table (set 2) ---

TEST_F(DrawStateTest, AStageReadsItsTexturesOutOfTheMaterialTable) {
  // Writes GLSL sources and a description, builds them with the shader tool and draws with the
  // result, so the whole path from a material declaration to the bound table is covered.
  char tmpl[] = "/tmp/ov_material_XXXXXX";
  const std::string root = mkdtemp(tmpl);
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before the tool reads it. The shader maps coordinates itself, x = 0 to -1, 32 to 0 and 64 to
  // 1, and needs no Viewport constants.
  std::ofstream(root + "/mat.vert") << "#version 450\n"
                                       "layout(location = 0) in vec2 Pos;\n"
                                       "void main() { gl_Position = vec4(Pos / 32.0 - 1.0, 0.0, 1.0); }\n";
  // The array is declared with MetalMaterialSlots entries so that it matches the backend's table.
  // The shader adds slots 1 and 2, so an empty slot that did not read as zero would change the
  // colour.
  std::ofstream(root + "/mat.frag") << "#version 450\n"
                                       "layout(set = 2, binding = 0) uniform texture2D MaterialTextures["
                                    << MetalMaterialSlots
                                    << "];\n"
                                       "layout(set = 1, binding = 160) uniform sampler SamplerPoint;\n"
                                       "layout(location = 0) out vec4 Out;\n"
                                       "void main() { Out = texelFetch(sampler2D(MaterialTextures[1], SamplerPoint), "
                                       "ivec2(0), 0) + texelFetch(sampler2D(MaterialTextures[2], SamplerPoint), ivec2(0), 0); }\n";
  std::ofstream(root + "/mat.txt") << "shader Mat\n"
                                      "module vsMat vertex mat.vert\n"
                                      "module psMat pixel mat.frag\n"
                                      "  sampler 0 SamplerPoint\n"
                                      "  material MaterialTextures\n"
                                      "technique DrawMat\n"
                                      "  vertex vsMat\n"
                                      "  pixel psMat\n";
  ShaderDescription desc;
  std::string error, summary;
  ASSERT_TRUE(ReadShaderDescription(root + "/mat.txt", desc, error)) << error;
  ASSERT_TRUE(MakeShaderAssets(desc, GlslTools(), root + "/out", summary, error)) << error;
  const Str saved = DataPath();
  // Only the tool's output folder becomes the data root, so the sources beside it are not visible
  // to the load.
  SetDataPath(Str((root + "/out").c_str()));
  {
    ShaderFile mat;
    ASSERT_TRUE(mat.load("Mat"));
    const uint8_t texel[4] = {10, 200, 30, 255};
    const void* data[1] = {texel};
    ASSERT_TRUE(image_.createEx(1, 1, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1, 1, data));
    // The shader reads slot 1 by a fixed index, so the image has to land exactly there.
    ASSERT_EQ(MetalMaterialTextureIndexFull(&image_), 1u);  // slot 2 stays empty: the zero texture
    clear(0, 0, 0, 0);
    drawQuad(mat.getShader("DrawMat"), 0, 0, 32, 32);
    MetalEndPass();  // a new pass binds the table again
    // Drawn in a second pass, so a table left unbound after MetalEndPass would spoil this quad but
    // not the first.
    drawQuad(mat.getShader("DrawMat"), 32, 32, 64, 64);
    const std::vector<uint8_t> out = pixels();
    for (int y = 0; y < Size; y++)
      for (int x = 0; x < Size; x++) {
        const uint8_t* p = &out[size_t(y * Size + x) * 4];
        // True in the top left and bottom right quarters, where x and y lie on the same side of
        // 32; the other two quarters must still hold the clear colour.
        const bool drawn = (x < 32) == (y < 32);
        // The texel is linear and the target encodes on write, so 10 is stored as 56 and, in the
        // next check, 200 as 229.
        ASSERT_EQ(p[2], drawn ? ovtest::SrgbByte(10) : 0) << x << "," << y;  // R of B, G, R, A
        ASSERT_EQ(p[1], drawn ? ovtest::SrgbByte(200) : 0) << x << "," << y;
      }
    // The draws may still be using the image, so they are finished before it is deleted.
    MetalFlush();
    image_.del();
  }
  SetDataPath(saved);
  std::filesystem::remove_all(root);
}

}  // namespace

// A texture released by a mid-frame flush frees its view's handle value, which
// the driver hands to the next view it makes. A set written for the old view
// must not serve the new one: the draw samples what is bound now.
// The driver's own handles: the validation layer would hand out fresh ones.
class DrawWithDriverHandles : public DrawStateTest {
 protected:
  // gtest runs the constructor before SetUp, so the flag is already in place when the base SetUp
  // runs.
  DrawWithDriverHandles() { validation_ = false; }
};

// Draws a red texture, frees it, then draws a green one whose view has the same handle value if
// the driver allows it. A descriptor set cache keyed on the handle alone would find the old set.
TEST_F(DrawWithDriverHandles, ASetIsNotReusedForANewTextureThatGotAFreedHandle) {
  Shader* tex = technique("Draw2DTexCol");
  const float s = float(Size);
  std::vector<ovtest::Vertex2DTexCol> v = {
      {0, 0, 0, 0, 255, 255, 255, 255}, {s, 0, 1, 0, 255, 255, 255, 255}, {0, s, 0, 1, 255, 255, 255, 255},
      {s, 0, 1, 0, 255, 255, 255, 255}, {s, s, 1, 1, 255, 255, 255, 255}, {0, s, 0, 1, 255, 255, 255, 255}};
  MetalBuffer* b = buffer(v);
  context_.immediateFormat = &texCol_;
  context_.blend = BLEND_NONE;
  // Fills a 4x4 image with one opaque colour, so neither filtering nor the texture coordinates
  // affect the result.
  auto solid = [](Image& image, uint8_t r, uint8_t g) {
    std::vector<uint8_t> texels(4 * 4 * 4);
    for (size_t i = 0; i < texels.size(); i += 4) texels[i] = r, texels[i + 1] = g, texels[i + 2] = 0, texels[i + 3] = 255;
    const void* data[1] = {texels.data()};
    return image.createEx(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1, 1, data);
  };
  clear(0, 0, 0, 1);
  Image red;
  ASSERT_TRUE(solid(red, 255, 0));
  FindShaderImage("Img")->set(&red);
  MetalDrawImmediate(b, 0, 6, 20, 0, tex);
  // Kept just as a number to compare with; the view behind it is destroyed below.
  const VkImageView freed = MetalImageTexture(red)->view;

  FindShaderImage("Img")->set(nullptr);
  // Deleting the image only retires its texture; the handle becomes free at the flush, so the slot
  // is emptied first and the flush comes last.
  red.del();
  MetalFlush();  // the retired texture goes now, in the same frame slot
  // Images made until one's view takes the freed value (the driver's allocator decides).
  std::vector<std::unique_ptr<Image>> made;
  Image* green = nullptr;
  // Stops at the first match or after 16 images. They stay alive in the vector, because destroying
  // one would hand its handle to the next and the search could go round the same value.
  for (int i = 0; i < 16 && !green; i++) {
    made.push_back(std::make_unique<Image>());
    ASSERT_TRUE(solid(*made.back(), 0, 255));
    if (MetalImageTexture(*made.back())->view == freed) green = made.back().get();
  }
  const bool same_handle = green != nullptr;
  // Without a match the last image is used. The colour and the new set are still checked, but not
  // the case of the reused handle.
  if (!green) green = made.back().get();
  FindShaderImage("Img")->set(green);
  const uint64_t sets = MetalBindCount.sets;
  MetalDrawImmediate(b, 0, 6, 20, 0, tex);
  // Exactly one set more: fewer would mean that the old one was reused.
  EXPECT_EQ(MetalBindCount.sets, sets + 1) << "a set written for the new view";
  const std::vector<uint8_t> out = pixels();
  ASSERT_EQ(out.size(), size_t(Size) * Size * 4);
  // The bytes are B, G, R, so green reads as 0, 255, 0, and a stale red view would give 0, 0, 255.
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 255);
  EXPECT_EQ(out[2], 0);
  FindShaderImage("Img")->set(nullptr);
  // The images in the vector are destroyed when the test returns, so the draw that samples them
  // has to finish first.
  MetalFlush();
  // Reported rather than failed, since which handle comes back is the driver's choice and not the
  // backend's.
  if (!same_handle) std::cout << "[ note ] the driver gave the new view another handle\n";
}

// The notice of an image slot left empty names the draw that samples it, not
// the draw before.
TEST_F(DrawStateTest, TheUnboundImageNoticeNamesTheDrawsOwnTechnique) {
  ovtest::LogCapture log;
  // Another technique is drawn first on purpose: if the notice were written before the current
  // technique is recorded, it would name Draw2D.
  drawQuad(technique("Draw2D"), 0, 0, 8, 8);
  const float s = float(Size);
  std::vector<ovtest::Vertex2DTexCol> v = {
      {0, 0, 0, 0, 255, 255, 255, 255}, {s, 0, 1, 0, 255, 255, 255, 255}, {0, s, 0, 1, 255, 255, 255, 255}};
  // An empty slot is not fatal; the draw goes on with the zero texture and leaves the notice.
  FindShaderImage("Img")->set(nullptr);
  context_.immediateFormat = &texCol_;
  MetalDrawImmediate(buffer(v), 0, 3, 20, 0, technique("Draw2DTexCol"));
  EXPECT_TRUE(log.has("Metal unbound shader image samples zero: Img (shader Draw2DTexCol)")) << log.text();
}
