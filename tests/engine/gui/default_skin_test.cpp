// The default skin as the build packs it into the engine archive: every
// reference its description sets resolves, its font covers the ranges it was
// made for, and the GUI manager's pictures are there, on the GPU device.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/file/cache.h"
#include "engine/file/pak_set.h"
#include "engine/gui/font.h"
#include "engine/gui/gui_skin.h"
#include "engine/gui/panel.h"
#include "engine/image/image.h"
#include "engine/misc/uid.h"
#include "tests/engine/render/batch_fixture.h"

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
  for (bool r : refs)
    if (!r) std::_Exit(3);
  if (!s.textStyle->font || s.textStyle->font != s.font() || !s.text->font) std::_Exit(4);
  if (!s.window.panel->panelImage || !s.description.panel->panelImage) std::_Exit(5);
  if (!s.button.normal->image.is()) std::_Exit(6);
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
