// The GUI manager's default focus mark drawn for real: the skin's focus colour
// as a one-pixel outline on the object's rectangle, nothing without a skin or
// with a transparent focus colour.
#include <gtest/gtest.h>

#include "engine/gui/gui_manager.h"
#include "tests/engine/render/scene_fixture.h"

namespace {

class FocusMark : public ov_test::SceneTest {
 protected:
  // Whether the green channel is lit at the middles of the rectangle's sides and nowhere else tested.
  void expectOutline(bool drawn) {
    const std::vector<uint8_t> out = pixels();
    auto lit = [&](int x, int y) { return out[size_t(y * ov_test::SceneSize + x) * 4 + 1] > 0; };
    for (auto [x, y] : {std::pair{70, 40}, {70, 87}, {40, 60}, {103, 60}}) EXPECT_EQ(lit(x, y), drawn) << x << "," << y;
    for (auto [x, y] : {std::pair{70, 64}, {70, 41}, {39, 60}, {104, 60}}) EXPECT_FALSE(lit(x, y)) << x << "," << y;
  }
};

TEST_F(FocusMark, TheSkinsFocusColourOutlinesTheRectangle) {
  clear({0, 0, 0, 1});
  OV::GuiSkin skin;
  skin.focusColor = OV::Color(0, 255, 0, 255);
  OV::GuiObj obj;
  OV::Gui.drawFocus(obj, Screen(40, 40, 104, 88), &skin);
  expectOutline(true);
}

TEST_F(FocusMark, NoSkinOrATransparentColourDrawsNothing) {
  clear({0, 0, 0, 1});
  OV::GuiSkin skin;
  skin.focusColor = OV::Color(0, 255, 0, 0);
  OV::GuiObj obj;
  OV::Gui.drawFocus(obj, Screen(40, 40, 104, 88), &skin);
  OV::Gui.drawFocus(obj, Screen(40, 40, 104, 88), nullptr);
  expectOutline(false);
}

}  // namespace
