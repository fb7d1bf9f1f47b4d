// The display state text drawing runs under: its blend modes for normal and
// sub-pixel fonts, faded when the display draws into an alpha layer, and
// depth-tested text when the renderer asks for it (the depth-tested font
// technique, depth writing off, and everything restored after the last line).
// Then, on the GPU device with a depth target, depth-tested text shows only
// in front of what the target's depth holds and leaves that depth alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/gui/font.h"
#include "engine/gui/text_item.h"
#include "engine/gui/text_style.h"
#include "engine/image/image_rt.h"
#include "engine/render/renderer.h"
#include "engine/render/shader_param.h"
#include "temp_folder.h"
#include "tests/engine/gui/text_fonts.h"
#include "tests/engine/render/scene_fixture.h"

using namespace OV;
using gui_bytes::Bytes;

namespace {

// The state each draw went out with.
struct DrawnState {
  Shader* technique;
  BlendMode blend;
  bool depthTest, depthWrite;
};
std::vector<DrawnState> Drawn;

void RecordState(const ImmediateDraw& d) {
  const DisplayStateContext& c = D.state.context();
  Drawn.push_back({d.technique, BlendMode(c.blend), c.depthTest, c.depthWrite});
}

class TextDrawState : public ov_test::BatchTest {
 protected:
  void SetUp() override {
    BatchTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    OV::ImmediateDrawHook = RecordState;
    Drawn.clear();
  }
  void TearDown() override {
    D.state.alphaLayer = nullptr;
    Renderer.depth2D = false;
    D.state.setBlend(BLEND_ALPHA);
    BatchTest::TearDown();
  }
};

}  // namespace

TEST_F(TextDrawState, BlendAndDepthFollowTheLayerAndTheRenderersFlag) {
  ov_test::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  const std::string picture = dir / "picture.img";
  const Bytes img = gui_bytes::ImgFile(2, 2, Bytes(16, 0x80));
  FILE* out = fopen(picture.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  fwrite(img.data(), 1, img.size(), out);
  fclose(out);
  TextItems items;
  ASSERT_TRUE(items.New().setKind(TEXT_ITEM_IMAGE).image.get(Str(picture.c_str())));  // drawn as a plain image
  items.New().setText(u"b");

  const ImageRT layer;
  struct Case {
    bool subPixel, layer, depth;
    BlendMode glyphs, images, after;  // the blend of glyph draws, of image draws, and after the text
  } cases[] = {
      {false, false, false, BLEND_ALPHA, BLEND_ALPHA, BLEND_ALPHA},
      {true, false, false, BLEND_FACTOR_COVER, BLEND_ALPHA, BLEND_ALPHA},
      {false, true, false, BLEND_ALPHA_FADE_A, BLEND_ALPHA_FADE_A, BLEND_ALPHA_FADE_A},  // set, not restored
      {true, true, false, BLEND_FACTOR_COVER_FADE_A, BLEND_ALPHA_FADE_A, BLEND_ALPHA},
      {false, false, true, BLEND_ALPHA, BLEND_ALPHA, BLEND_ALPHA},
      {true, true, true, BLEND_FACTOR_COVER_FADE_A, BLEND_ALPHA_FADE_A, BLEND_ALPHA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sub-pixel " << c.subPixel << ", layer " << c.layer << ", depth " << c.depth);
    text_fonts::Options o;
    o.subPixel = c.subPixel;
    std::unique_ptr<Font> font = text_fonts::Load(text_fonts::Letters(6, {}), o);
    TextStyle style;
    style.font = font.get();
    style.size = {0.16f, 0.16f};
    style.align = {1, -1};
    D.state.setBlend(BLEND_ALPHA);
    D.state.alphaLayer = c.layer ? &layer : nullptr;
    Renderer.depth2D = c.depth;
    Drawn.clear();
    style.drawText(Rect(-0.5f, -0.5f, 0.5f, 0.5f), u"a", items.data(), items.elms());

    Shader* glyphs = MainShader.fontTechnique(c.subPixel, c.depth);
    ASSERT_NE(glyphs, MainShader.fontTechnique(c.subPixel, !c.depth));
    int glyph_draws = 0, image_draws = 0;
    for (const DrawnState& d : Drawn) {
      const bool glyph = d.technique == glyphs;
      (glyph ? glyph_draws : image_draws)++;
      EXPECT_EQ(d.blend, glyph ? c.glyphs : c.images) << (glyph ? "glyphs" : "image");
      EXPECT_EQ(d.depthTest, c.depth);
      EXPECT_EQ(d.depthWrite, !c.depth);
    }
    EXPECT_EQ(glyph_draws, 2);  // 'a', then 'b' after the image
    EXPECT_EQ(image_draws, 1);
    const DisplayStateContext& after = D.state.context();
    EXPECT_EQ(after.blend, c.after);
    EXPECT_FALSE(after.depthTest);
    EXPECT_TRUE(after.depthWrite);
    EXPECT_FALSE(D.state.depthLocked);
  }
}

// --- On the device, against a depth target ---

namespace {

class TextDepthScene : public ov_test::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    depth_ = MetalNewRenderTarget(IMAGE_D32, ov_test::SceneSize, ov_test::SceneSize);
    ASSERT_NE(depth_, nullptr);
    MetalTexture* colour[4] = {target_, nullptr, nullptr, nullptr};
    MetalBindTargets(colour, depth_);
    // One glyph of full coverage and no shadow, 8 x 8 at one font pixel a screen pixel.
    std::vector<uint8_t> page(8 * 8 * 2, 0);
    for (size_t i = 0; i < page.size(); i += 2) page[i] = 255;
    const void* data[1] = {page.data()};
    font_ = std::make_unique<Font>();
    font_->height = 8;
    font_->images.setNum(1);
    ASSERT_TRUE(font_->images[0].createEx(8, 8, 1, IMAGE_R8G8, IMAGE_2D, 1, 1, data));
    font_->glyphs.setNum(1);
    Font::Glyph& g = font_->glyphs[0];
    g = {};
    g.chr = u'a', g.width = 8, g.height = 8, g.widthPadded = 8, g.heightPadded = 8;
    for (int i = 0; i < 8; i++) g.leftGap[i] = g.rightGap[i] = 255;
    g.texRect = Rect(0, 0, 1, 1);
    font_->buildCharMap();
    style_.font = font_.get();
    style_.spacing = 1;
    style_.space = 0;
    style_.shadow = 0;
    style_.align = {1, -1};
    const float unit = 2.0f / ov_test::SceneSize;
    style_.size = {8 * unit, 8 * unit};
    Renderer.depth2D = true;
  }
  void TearDown() override {
    Renderer.depth2D = false;
    MetalFlush();
    font_.reset();
    MetalTexture* colour[4] = {target_, nullptr, nullptr, nullptr};
    MetalBindTargets(colour, nullptr);
    MetalForgetTarget(depth_);
    MetalDeleteTexture(depth_);
    SceneTest::TearDown();
  }
  // The glyph at pixel (x, y) in colour at depth z.
  void drawAt(int x, int y, const Color& colour, float z) {
    style_.color = colour;
    MainShader.FontDepth->set(z);
    style_.drawText(Screen(float(x), float(y), float(x + 8), float(y + 8)), u"a");
    MetalFlush();
  }
  // The pixel (x, y) as R, G, B.
  std::vector<int> at(int x, int y) {
    const std::vector<uint8_t> out = pixels();
    const uint8_t* p = &out[size_t(y * ov_test::SceneSize + x) * 4];
    return {p[2], p[1], p[0]};
  }
  MetalTexture* depth_ = nullptr;
  std::unique_ptr<Font> font_;
  TextStyle style_;
};

}  // namespace

TEST_F(TextDepthScene, TextShowsOnlyInFrontAndWritesNoDepth) {
  clear({0, 0, 0, 1});
  MetalClearDepth(0);  // depth 0: the far plane (greater is nearer)
  D.state.setBlend(BLEND_ALPHA);
  const std::vector<int> black = {0, 0, 0}, red = {255, 0, 0}, green = {0, 255, 0};
  drawAt(16, 16, Color(255, 0, 0, 255), 0);  // at the far plane itself: not in front of it
  EXPECT_EQ(at(20, 20), black);
  drawAt(16, 16, Color(255, 0, 0, 255), 0.5f);
  EXPECT_EQ(at(20, 20), red);
  // Had the red glyph written its depth, a farther one would not show over it.
  drawAt(16, 16, Color(0, 255, 0, 255), 0.25f);
  EXPECT_EQ(at(20, 20), green);
  EXPECT_EQ(at(30, 20), black);  // beside the glyph
  EXPECT_FALSE(D.state.context().depthTest);
}
