// The default sampler with the display bound to the backend: a draw sampling
// through it after the display's filtering settings changed builds it afresh
// with the new settings, and only then. A 2x1 texture (black, white) stretched
// over the target shows the magnification filter: linear ramps between the two
// texel centres, nearest (anisotropy 0) steps at the middle.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/app/display_binding.h"
#include "engine/file/file_system.h"
#include "engine/gpu/metal_bind.h"
#include "engine/gpu/metal_material_table.h"
#include "engine/render/display.h"
#include "tests/engine/render/draw_fixture.h"
#include "tools/shaders/shader_assets.h"
#include "tools/shaders/shader_description.h"

using namespace OV;

namespace {

using ovtest::Size;

class DefaultSampler : public ovtest::DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    char tmpl[] = "/tmp/ov_sampler_XXXXXX";
    root_ = mkdtemp(tmpl);
    std::ofstream(root_ + "/s.vert") << "#version 450\n"
                                        "layout(location = 0) in vec2 Pos;\n"
                                        "layout(location = 0) out vec2 vUV;\n"
                                        "void main() { vUV = Pos / 64.0; gl_Position = vec4(Pos / 32.0 - 1.0, 0.0, 1.0); }\n";
    std::ofstream(root_ + "/s.frag") << "#version 450\n"
                                        "layout(set = 2, binding = 0) uniform texture2D MaterialTextures["
                                     << MetalMaterialSlots
                                     << "];\n"
                                        "layout(set = 1, binding = 160) uniform sampler SamplerRender;\n"
                                        "layout(location = 0) in vec2 vUV;\n"
                                        "layout(location = 0) out vec4 Out;\n"
                                        "void main() { Out = texture(sampler2D(MaterialTextures[1], SamplerRender), vUV); }\n";
    std::ofstream(root_ + "/s.txt") << "shader Sampled\n"
                                       "module vsS vertex s.vert\n"
                                       "module psS pixel s.frag\n"
                                       "  sampler 0 SamplerRender\n"
                                       "  material MaterialTextures\n"
                                       "technique DrawS\n"
                                       "  vertex vsS\n"
                                       "  pixel psS\n";
    ShaderDescription desc;
    std::string error, summary;
    ASSERT_TRUE(ReadShaderDescription(root_ + "/s.txt", desc, error)) << error;
    ASSERT_TRUE(MakeShaderAssets(desc, GlslTools(), root_ + "/out", summary, error)) << error;
    saved_path_ = DataPath();
    SetDataPath(Str((root_ + "/out").c_str()));
    ASSERT_TRUE(sampled_.load("Sampled"));
    const uint8_t texels[8] = {0, 0, 0, 255, 255, 255, 255, 255};
    const void* data[1] = {texels};
    ASSERT_TRUE(image_.createEx(2, 1, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1, 1, data));
    ASSERT_EQ(MetalMaterialTextureIndexFull(&image_), 1u);
    saved_ = {D.anisotropy, D.mipFilter, D.minMipLevel};
    BindDisplaySampler();
  }
  void TearDown() override {
    D.defaultSamplerReset = nullptr;
    D.anisotropy = saved_.anisotropy;
    D.mipFilter = saved_.mip_filter;
    D.minMipLevel = saved_.min_mip;
    if (MetalAvailable()) MetalFlush();
    image_.del();
    sampled_.del();
    SetDataPath(saved_path_);
    std::filesystem::remove_all(root_);
    DrawTest::TearDown();
  }

  // The red of row 0 at x after a draw over the whole target, and the sampler
  // states the draw made.
  struct Drawn {
    uint64_t samplers_made;
    int left, right;  // at x 24 and 40, a quarter of a texel either side of the middle
  };
  Drawn draw() {
    const uint64_t before = MetalBindCount.samplers;
    clear(0, 0, 0, 0);
    drawQuad(sampled_.getShader("DrawS"), 0, 0, Size, Size);
    const std::vector<uint8_t> px = pixels();
    return {MetalBindCount.samplers - before, px[24 * 4 + 2], px[40 * 4 + 2]};
  }

  std::string root_;
  Str saved_path_;
  ShaderFile sampled_;
  struct {
    uint8_t anisotropy;
    bool mip_filter;
    uint8_t min_mip;
  } saved_{};
};

TEST_F(DefaultSampler, AChangedAnisotropyRebuildsItForTheNextDraw) {
  D.anisotropy = 16;
  D.resetDefaultSampler();
  Drawn d = draw();
  EXPECT_EQ(d.samplers_made, 1u) << "the first use builds it";
  EXPECT_GT(d.left, 0) << "magnified linearly";
  EXPECT_LT(d.right, 255);

  d = draw();
  EXPECT_EQ(d.samplers_made, 0u) << "unchanged settings keep it";

  D.anisotropy = 0;
  EXPECT_EQ(draw().samplers_made, 0u) << "a setting the display was not told of changes nothing";
  D.resetDefaultSampler();
  d = draw();
  EXPECT_EQ(d.samplers_made, 1u) << "built afresh";
  EXPECT_EQ(d.left, 0) << "magnified by the nearest texel";
  EXPECT_EQ(d.right, 255);

  D.anisotropy = 16;
  D.resetDefaultSampler();
  d = draw();
  EXPECT_EQ(d.samplers_made, 1u);
  EXPECT_GT(d.left, 0) << "and back";
}

}  // namespace
