// Drawing windows: the fade composite's scale, the title kept clear of the bar
// buttons, the resize cursor for each set of edges (what reaches the batcher),
// and, on the renderer's real targets, a translucent window composited through
// the temporary target with its alpha and scale, nothing of the target around
// its area brought along.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/gpu/metal_pass.h"
#include "engine/gui/gui_manager.h"
#include "engine/gui/window.h"
#include "engine/input/mouse.h"
#include "engine/render/display.h"
#include "engine/render/temp_target.h"
#include "temp_folder.h"
#include "tests/engine/render/renderer_fixture.h"
#include "tests/support/gui_bytes.h"
#include "tests/support/srgb_reference.h"

using namespace OV;
using gui_bytes::Bytes;

namespace {

void ExpectRect(const Rect& got, const Rect& want, const char* what) {
  EXPECT_NEAR(got.min.x, want.min.x, 1e-5) << what;
  EXPECT_NEAR(got.min.y, want.min.y, 1e-5) << what;
  EXPECT_NEAR(got.max.x, want.max.x, 1e-5) << what;
  EXPECT_NEAR(got.max.y, want.max.y, 1e-5) << what;
}

}  // namespace

TEST(WindowDrawRules, FadeScaleRunsFromTheSettingToOneAndClampsIt) {
  struct Case {
    float progress, setting, want;
  };
  const Case cases[] = {
      {0, 0.85f, 0.85f},     {1, 0.85f, 1},     {0.5f, 0.85f, 0.925f},  // the default grows into place
      {0, 0, 0},             {0.25f, 0, 0.25f},                          // from nothing
      {0, 1.5f, 1.5f},       {0.5f, 1.5f, 1.25f},                        // shrinking into place
      {0, 3, 2},             {0, -1, 0},                                 // clamped to 0..2
      {0.3f, 1, 1},                                                      // 1: unscaled
  };
  for (const Case& c : cases)
    EXPECT_NEAR(WindowFadeScale(c.progress, c.setting), c.want, 1e-6) << c.progress << " at " << c.setting;
}

// The title's rectangle runs 0..1 across; the buttons' inner edge is at 0.2
// (buttons at the left) or 0.8 (at the right), the padding 0.05.
TEST(WindowDrawRules, TheTitleKeepsClearOfTheBarButtons) {
  const Rect full(0, 0.9f, 1, 1);
  struct Case {
    const char* what;
    bool right, buttons;
    float align, width;
    float min_x, max_x, align_out;
  };
  const Case cases[] = {
      {"left buttons, text from the left edge: starts past them", false, true, 1, 0.3f, 0.25f, 1, 1},
      {"left buttons, centred text clear of them: kept", false, true, 0, 0.4f, 0, 1, 0},
      {"left buttons, centred text under them: the edge moves", false, true, 0, 0.6f, 0.25f, 1, 0},
      {"left buttons, centred text wider than what is left: aligned left", false, true, 0, 0.9f, 0.25f, 1, 1},
      {"left buttons, right-aligned text wider than the rest", false, true, -1, 0.8f, 0.25f, 1, 1},
      {"right buttons, text from the left edge: kept", true, true, 1, 0.95f, 0, 1, 1},
      {"right buttons, centred text clear of them: kept", true, true, 0, 0.4f, 0, 1, 0},
      {"right buttons, right-aligned text: the edge moves", true, true, -1, 0.3f, 0, 0.75f, -1},
      {"right buttons, centred text wider than what is left", true, true, 0, 0.8f, 0, 0.75f, 1},
      {"no buttons shown: nothing moves", false, false, 1, 0.3f, 0, 1, 1},
      {"no buttons shown at the right: nothing moves", true, false, -1, 0.9f, 0, 1, -1},
  };
  for (const Case& c : cases) {
    const WindowTitle t = AvoidBarButtons(full, c.align, c.width, c.right, c.buttons, c.right ? 0.8f : 0.2f, 0.05f);
    EXPECT_NEAR(t.rect.min.x, c.min_x, 1e-6) << c.what;
    EXPECT_NEAR(t.rect.max.x, c.max_x, 1e-6) << c.what;
    EXPECT_EQ(t.rect.min.y, full.min.y) << c.what;
    EXPECT_EQ(t.rect.max.y, full.max.y) << c.what;
    EXPECT_EQ(t.alignX, c.align_out) << c.what;
  }
  // Just under the left-aligned threshold the text counts as aligned, not as running from the edge.
  const WindowTitle almost = AvoidBarButtons(full, 0.9999f, 0.1f, false, true, 0.2f, 0.05f);
  EXPECT_NEAR(almost.rect.min.x, 0.25f, 1e-6) << "its start (0.00001) lies left of the edge";
}

TEST(WindowDrawRules, EachEdgeSetHasItsCursor) {
  struct Case {
    uint8_t edges;
    const ImagePtr* want;
  };
  const Case cases[] = {
      {EDGE_RIGHT, &Gui.resizeX},
      {EDGE_LEFT, &Gui.resizeX},
      {EDGE_TOP, &Gui.resizeY},
      {EDGE_BOTTOM, &Gui.resizeY},
      {EDGE_TOP | EDGE_RIGHT, &Gui.resizeRU2},
      {EDGE_TOP | EDGE_LEFT, &Gui.resizeRD},
      {EDGE_BOTTOM | EDGE_RIGHT, &Gui.resizeRD2},
      {EDGE_BOTTOM | EDGE_LEFT, &Gui.resizeRU},
      {0, nullptr},
      {EDGE_LEFT | EDGE_RIGHT, nullptr},
      {EDGE_TOP | EDGE_BOTTOM, nullptr},
      {EDGE_ALL, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(WindowResizeCursor(c.edges), c.want) << int(c.edges);
}

namespace {

// An object that fills its rectangle with one colour.
struct Fill : GuiObj {
  Color colour{255, 255, 255, 255};
  void draw(const GuiContext& ctx) override {
    if (visible) ScreenRect(ctx, rect).draw(colour, true);
  }
};

GuiContext ScreenContext() {
  GuiContext ctx;
  ctx.clip = ctx.clientRect = D.screenRect;
  return ctx;
}

// A white "IMG" file in a folder, held through the "Image" cache.
struct WhiteImage {
  ov_test::TempFolder dir;
  ImagePtr make(int w, int h) {
    const std::string path = dir / "cursor.img";
    const Bytes bytes = gui_bytes::ImgFile(w, h, Bytes(size_t(w * h * 4), 0xFF), 3);
    FILE* out = fopen(path.c_str(), "wb");
    EXPECT_NE(out, nullptr);
    if (out) fwrite(bytes.data(), 1, bytes.size(), out), fclose(out);
    ImagePtr p;
    EXPECT_TRUE(p.get(Str(path.c_str())));
    return p;
  }
};

class WindowCursor : public ov_test::BatchTest {
 protected:
  Window window;
  void SetUp() override {
    BatchTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    window.setup();
    window.alpha = 1;
    window.setRect(Rect(-0.5f, -0.5f, 0.5f, 0.5f));
    window.show();
  }
  void TearDown() override {
    Gui.mouseHover = nullptr;
    Gui.resizeX.clear();
    window.del();
    BatchTest::TearDown();
  }
};

}  // namespace

// The right edge's cursor, twice as wide as high, 0.05 high centred on the
// pointer, its corner on a pixel; none when the window is not hovered.
TEST_F(WindowCursor, TheHoveredWindowDrawsItsEdgeCursorAtThePointer) {
  WhiteImage images;
  ASSERT_TRUE(images.dir.ok());
  Gui.resizeX = images.make(8, 4);
  window.activeEdges = EDGE_RIGHT;
  Mouse.position = Vec2(0.5f, 0.1f);

  window.draw(ScreenContext());
  EXPECT_TRUE(ov_test::Draws.empty()) << "not hovered: no cursor";

  Gui.mouseHover = &window;
  window.draw(ScreenContext());
  ASSERT_EQ(ov_test::Draws.size(), 1u);
  Rect b(1e9f, 1e9f, -1e9f, -1e9f);
  for (int i = 0; i < ov_test::Draws[0].draw.count; i++) b.include(ov_test::Draws[0].vertex<Vec2>(i));
  Vec2 corner(0.5f - 0.05f, 0.1f + 0.025f);
  D.alignScreenToPixel(corner);
  ExpectRect(b, Rect(corner.x, corner.y - 0.05f, corner.x + 0.1f, corner.y), "the cursor");

  ov_test::Draws.clear();
  window.activeEdges = EDGE_LEFT | EDGE_RIGHT;  // no such cursor
  window.draw(ScreenContext());
  EXPECT_TRUE(ov_test::Draws.empty());
}

// --- The composite, drawn for real ---

namespace {

// The 96 x 64 drawable on black; a window over pixels 24..72 x 16..48 whose
// child fills it white.
class WindowComposite : public ovtest::RendererTest {
 protected:
  Window window;
  Fill fill;
  float savedScale = 0;
  void SetUp() override {
    RendererTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Renderer.rtCreate());
    savedScale = Gui.windowFadeScale;
    window.setup();
    window.setRect(Screen(24, 16, 72, 48));
    window.children.add(fill, window);
    fill.rect = Rect(0, -window.client.h(), window.client.w(), 0);
    fill.visible = 1;
    window.show();
  }
  void TearDown() override {
    Gui.windowFadeScale = savedScale;
    window.del();
    RendererTest::TearDown();
  }
  static Rect Screen(float x0, float y0, float x1, float y1) {
    const float hx = D.halfX(), hy = D.halfY();
    using ovtest::H;
    using ovtest::W;
    return Rect(x0 * 2 * hx / W - hx, hy - y1 * 2 * hy / H, x1 * 2 * hx / W - hx, hy - y0 * 2 * hy / H);
  }
  std::vector<uint8_t> drawn() {
    Renderer.mainColor.clearCol(Vec4(0, 0, 0, 1));
    D.state.setBlend(BLEND_ALPHA);
    window.draw(ScreenContext());
    VI.flush();
    return ovtest::Pixels(MetalBoundColor(0));
  }
  static int Grey(const std::vector<uint8_t>& px, int x, int y) { return px[size_t(y * ovtest::W + x) * 4 + 1]; }
};

}  // namespace

// Every case's window covers 48 x 32 pixels about (48, 32); shown at scale s
// it covers 48s x 32s about the same centre, in grey sRGB(alpha) over black.
TEST_F(WindowComposite, ATranslucentWindowIsCompositedWithItsAlphaAndFadeScale) {
  // The temporary target holds red where the window will not draw: none of it may show.
  BeginTempTarget();
  FillRectColor(Color(255, 0, 0, 255), D.screenRect);
  EndTempTarget();

  struct Case {
    const char* what;
    float alpha, progress, scale;
    float s;  // the expected scale
  };
  const Case cases[] = {
      {"opaque: straight to the screen", 1, 1, 0.85f, 1},
      {"half its own alpha, fully faded in", 0.5f, 1, 0.85f, 1},
      {"half faded in, growing from 0.5", 1, 0.5f, 0.5f, 0.75f},
      {"faded in a quarter, shrinking from 1.5", 1, 0.25f, 1.5f, 1.375f},
      {"scale 1: unscaled whatever the progress", 0.8f, 0.25f, 1, 1},
  };
  for (const Case& c : cases) {
    window.alpha = c.alpha;
    window.fadeProgress = c.progress;
    window.effectiveAlpha = c.alpha * c.progress;
    Gui.windowFadeScale = c.scale;
    const std::vector<uint8_t> px = drawn();
    const int want = ovtest::LinearToSrgbByte(std::round(c.alpha * c.progress * 255) / 255);
    EXPECT_NEAR(Grey(px, 48, 32), want, 2) << c.what;
    // The shown edges, two pixels in and two out of each.
    const float half_w = 24 * c.s, half_h = 16 * c.s;
    const int x0 = int(std::lround(48 - half_w)), x1 = int(std::lround(48 + half_w));
    const int y0 = int(std::lround(32 - half_h)), y1 = int(std::lround(32 + half_h));
    EXPECT_NEAR(Grey(px, x0 + 2, 32), want, 2) << c.what;
    EXPECT_NEAR(Grey(px, x1 - 3, 32), want, 2) << c.what;
    EXPECT_NEAR(Grey(px, 48, y0 + 2), want, 2) << c.what;
    EXPECT_NEAR(Grey(px, 48, y1 - 3), want, 2) << c.what;
    EXPECT_EQ(Grey(px, x0 - 2, 32), 0) << c.what;
    EXPECT_EQ(Grey(px, x1 + 1, 32), 0) << c.what;
    EXPECT_EQ(Grey(px, 48, y0 - 2), 0) << c.what;
    EXPECT_EQ(Grey(px, 48, y1 + 1), 0) << c.what;
    int red = 0;
    for (size_t i = 0; i < px.size(); i += 4) red += px[i + 2] > px[i + 1] + 8;  // B8G8R8A8
    EXPECT_EQ(red, 0) << c.what << ": the target around the window's area was brought along";
  }
}

// A translucent window inside another: the one temporary target is taken, so
// the inner one draws straight into it and the outer composite carries both.
TEST_F(WindowComposite, ATranslucentWindowInsideAnotherDrawsIntoItsTarget) {
  Window inner;
  Fill inner_fill;
  inner_fill.colour = Color(0, 0, 255, 255);
  window.children.add(inner, window);
  inner.setup();
  inner.setRect(Rect(0, -window.client.h() / 2, window.client.w() / 2, 0));  // the outer's top-left quarter
  inner.children.add(inner_fill, inner);
  inner_fill.rect = Rect(0, -inner.client.h(), inner.client.w(), 0);
  inner_fill.visible = 1;
  inner.show();
  inner.alpha = inner.effectiveAlpha = 0.5f;
  window.alpha = window.effectiveAlpha = 0.5f;
  Gui.windowFadeScale = 1;

  const std::vector<uint8_t> px = drawn();
  EXPECT_EQ(Renderer.current.color[0], &Renderer.mainColor) << "the frame's target is bound again";
  const int half = ovtest::LinearToSrgbByte(std::round(0.5 * 255) / 255);
  auto at = [&px](int x, int y, int c) { return int(px[size_t(y * ovtest::W + x) * 4 + c]); };  // B8G8R8A8
  EXPECT_NEAR(at(60, 40, 1), half, 2) << "the outer window's white at its own alpha";
  EXPECT_NEAR(at(30, 20, 0), half, 2) << "the inner window's blue, opaque within the outer one";
  EXPECT_EQ(at(30, 20, 1), 0);
  EXPECT_EQ(at(10, 10, 1), 0) << "outside both: black";
  window.children.remove(&inner);
}
