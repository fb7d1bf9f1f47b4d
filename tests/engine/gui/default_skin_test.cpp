// The default skin as the build packs it into the engine archive: every
// reference its description sets resolves, its font covers the ranges it was
// made for, and the GUI manager's pictures are there, on the GPU device; a
// look drawn from it on the device shows its picture texel for texel.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/file/cache.h"
#include "engine/file/pak_set.h"
#include "engine/gui/font.h"
#include "engine/gui/gui_skin.h"
#include "engine/gui/panel.h"
#include "engine/image/image.h"
#include "engine/misc/uid.h"
#include "engine/gui/emoji.h"
#include "engine/gui/panel_image.h"
#include "tests/engine/render/scene_fixture.h"

using namespace OV;

namespace {

// Exits 0 when the skin loads whole, else with the number of the first check that failed.
[[noreturn]] void LoadDefaultSkin() {
  if (!Paks.add(Str(OV_ENGINE_PAK))) std::_Exit(1);
  GuiSkin* skin = GuiSkinCache().get(UID(0xD98CAF40, 0x4006DEBF, 0x229D3F84, 0x2FAB95E9), nullptr, true);
  if (!skin) std::_Exit(2);
  const GuiSkin& s = *skin;
  const bool refs[] = {
      bool(s.font), bool(s.textStyle), bool(s.text),
      bool(s.button.normal), bool(s.button.on), bool(s.button.disabled), bool(s.button.disabledOn),
      bool(s.button.textStyle), bool(s.imageButton.normal),
      bool(s.description.panel), bool(s.description.textStyle),
      bool(s.inputMethod.panel), bool(s.inputMethod.textStyle),
      bool(s.tabs[0].normal), bool(s.tabs[1].on), bool(s.tabs[1].textStyle), bool(s.tabs[2].normal),
      bool(s.scrollBar.background), bool(s.scrollBar.firstEnd.normal), bool(s.scrollBar.middle.normal),
      bool(s.scrollBar.lastEnd.normal),
      bool(s.window.panelWithBar), bool(s.window.activePanelWithBar), bool(s.window.panel),
      bool(s.window.activePanel), bool(s.window.titleTextStyle), bool(s.window.activeTitleTextStyle),
  };
  // The window bar's minimise, maximise and close buttons: a look for each state and a mark.
  for (const SkinImageButton& b : s.window.button)
    if (!b.normal || !b.on || !b.image || !b.normal->image.texture || !b.image->texture || b.image->w() <= 0)
      std::_Exit(9);
  for (bool r : refs)
    if (!r) std::_Exit(3);
  if (!s.textStyle->font || s.textStyle->font != s.font() || !s.text->font) std::_Exit(4);
  if (!s.window.panel->panelImage || !s.description.panel->panelImage) std::_Exit(5);
  if (!s.button.normal->image.is() || !s.button.normal->image.texture) std::_Exit(6);
  const Font& f = *s.font();
  for (char16_t c : {u'A', u'\u00E9', u'\u0141', u'\u017F', u'\u2014', u'\u2026', u'\uFFFD'})
    if (f.charToGlyph[c] == Font::NoGlyph || f.glyphs[f.charToGlyph[c]].chr != c) std::_Exit(7);
  for (const char16_t* name : {u"Gui/shadow.img", u"Gui/drag.img", u"Gui/resize_x.img", u"Gui/resize_y.img",
                               u"Gui/resize_ru.img", u"Gui/resize_rd.img"}) {
    Image* image = ImageCache().get(name, nullptr, true);
    if (!image || image->w() <= 0 || !image->texture) std::_Exit(8);
  }
  std::_Exit(0);
}

}  // namespace

// On the GPU device: the font's pages and the pictures are stored for it.
class DefaultSkinDeathTest : public ov_test::BatchTest {};

TEST_F(DefaultSkinDeathTest, LoadsFromTheEngineArchiveWithEveryReference) {
  EXPECT_EXIT(LoadDefaultSkin(), ::testing::ExitedWithCode(0), "");
}

// --- A look on the display ---

namespace {

// The button's normal look: a 32-pixel frame of (70, 90, 130), opaque, with
// a two-pixel border at half that colour and its corners cut on the diagonal,
// under a nine-patch whose borders are the picture's outer 8 texels.
constexpr int Frame = 32;
constexpr uint8_t Fill[3] = {70, 90, 130};

// The texel (x, y) of the frame as RGBA, from the description of its drawing.
std::array<int, 4> FrameTexel(int x, int y) {
  const int edge = std::min({x, y, Frame - 1 - x, Frame - 1 - y});
  const int corner = std::min(x, Frame - 1 - x) + std::min(y, Frame - 1 - y);
  if (corner < 2) return {0, 0, 0, 0};
  if (edge < 2 || corner < 4) return {Fill[0] / 2, Fill[1] / 2, Fill[2] / 2, 255};
  return {Fill[0], Fill[1], Fill[2], 255};
}

// A texture coordinate of the nine-patch at distance d into a span of
// length n whose two borders are b long: 0..0.25 over the first border,
// 0.75..1 over the last, the middle stretched between.
double PatchCoord(double d, double n, double b) {
  if (d < b) return 0.25 * d / b;
  if (d > n - b) return 0.75 + 0.25 * (d - (n - b)) / b;
  return 0.25 + 0.5 * (d - b) / (n - 2 * b);
}

class DefaultSkinLook : public ov_test::SceneTest {
 protected:
  // Eight times the screen's scale: a pixel is 1/1024 of a screen unit, so
  // the look's 0.012-unit borders span about 12 pixels and show their texels.
  static constexpr float Scale = 8;
  void SetUp() override {
    SceneTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    D.screenScale = Scale;
    D.screenUpdate();
    ASSERT_TRUE(Paks.add(Str(OV_ENGINE_PAK)));
    skin.get(UID(0xD98CAF40, 0x4006DEBF, 0x229D3F84, 0x2FAB95E9).asText());
    ASSERT_TRUE(skin);
  }
  void TearDown() override {
    MetalFlush();
    skin.clear();
    GuiSkinCache().del();
    PanelCache().del();
    PanelImageCache().del();
    ShutText();
    ImageCache().del();
    Paks.del();
    D.screenScale = 1;
    D.screenUpdate();
    SceneTest::TearDown();
  }
  // Pixel x (from the left) and y (from the top) in screen units.
  static float ScreenX(float x) { return (x / (ov_test::SceneSize / 2.0f) - 1) / Scale; }
  static float ScreenY(float y) { return (1 - y / (ov_test::SceneSize / 2.0f)) / Scale; }
  GuiSkinRef skin;
};

}  // namespace

TEST_F(DefaultSkinLook, AButtonLookFromTheArchiveShowsItsFrame) {
  const PanelImage* look = skin->button.normal();
  ASSERT_NE(look, nullptr);
  ASSERT_NE(look->image.texture, nullptr) << "the picture is stored on the device";
  ASSERT_EQ(look->image.w(), Frame);
  const float border = look->settings.topLeftWidth;  // the same on every side
  ASSERT_GT(border, 0);
  clear({0, 0, 0, 1});
  D.state.setBlend(BLEND_ALPHA);
  D.state.setSampler(&SamplerTokens[METAL_SAMPLER2D_POINT], 2);
  const int x0 = 40, y0 = 60, x1 = 200, y1 = 120;  // pixels
  look->draw(Rect(ScreenX(x0), ScreenY(y1), ScreenX(x1), ScreenY(y0)));
  const std::vector<uint8_t> out = pixels();

  // Each pixel's centre picks one texel; centres within a hundredth of a
  // texel of a texel's edge are left out, where the driver may round either way.
  const double unit = ov_test::SceneSize / 2.0 * Scale;  // pixels a screen unit
  const double b = border * unit, w = x1 - x0, h = y1 - y0;
  int checked = 0, misses = 0, border_pixels = 0, clear_pixels = 0;
  for (int y = y0 - 2; y < y1 + 2; y++)
    for (int x = x0 - 2; x < x1 + 2; x++) {
      std::array<int, 4> want = {0, 0, 0, 0};
      if (x >= x0 && x < x1 && y >= y0 && y < y1) {
        const double tx = PatchCoord(x + 0.5 - x0, w, b) * Frame, ty = PatchCoord(y + 0.5 - y0, h, b) * Frame;
        const double fx = tx - std::floor(tx), fy = ty - std::floor(ty);
        if (fx < 0.01 || fx > 0.99 || fy < 0.01 || fy > 0.99) continue;
        want = FrameTexel(int(tx), int(ty));
      }
      border_pixels += want[3] && want[0] == Fill[0] / 2;
      clear_pixels += x >= x0 && x < x1 && y >= y0 && y < y1 && !want[3];
      const uint8_t* px = &out[size_t(y * ov_test::SceneSize + x) * 4];  // B, G, R, A
      const int got[3] = {px[2], px[1], px[0]};
      checked++;
      for (int c = 0; c < 3; c++) {
        const int expected = want[3] ? ovtest::LinearToSrgbByte(want[c] / 255.0) : 0;
        if (std::abs(got[c] - expected) > 1 && ++misses <= 8)
          ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << got[c] << " instead of "
                        << expected;
      }
    }
  EXPECT_EQ(misses, 0);
  EXPECT_GT(checked, int(w * h) * 9 / 10);
  // The frame's border and its cut corners are on the screen, not only its fill.
  EXPECT_GT(border_pixels, 2 * int(w + h));
  EXPECT_GT(clear_pixels, 0);
}
