// Menus, the language list, the Downloads panel and the Esc chain.
#include "page_fixture.h"

namespace ivn::page::test {
namespace {

// Builds the small pieces of the page's menu and Downloads state, pushes them through the ui
// functions, and reads the result back as element classes and inner markup. The model made here
// has one tier in each state (plain, selected, unavailable) and one voice that is locked, so a
// single build reaches the main branches of the panel. Menus and the panel share one dismissal
// order, which the Esc tests walk from the top down, once through the page's own function and once
// through the core's interface.
DownloadsPanelModel Model() {
  DownloadsPanelModel m;
  m.title = "Choose your download";
  m.freeText = "120 GB free";
  m.voicesHeading = "Voices";
  m.note = "You can change this later.";
  m.applyLabel = "Apply";
  m.cancelLabel = "Cancel";
  m.showLanguage = true;
  m.languageLabel = "Language: English";
  m.languages = {{"en", "English"}, {"de", "Deutsch"}};
  m.currentLanguage = "en";
  m.applyEnabled = true;
  // The strings run id, name, description, size, badge and reason, then the selected and enabled
  // flags. An empty string leaves its span out of the row, which the exact markup below relies on.
  m.tiers = {{"low", "Low", "", "2 GB", "", "", false, true}, {"high", "High", "Sharp", "8 GB", "Best", "", true, true},
             {"full", "Full", "", "20 GB", "", "Not enough space", false, false}};
  m.voices = {{"en", "English", "1 GB", true, true}, {"fr", "Français", "1 GB", false, false}};
  return m;
}

TEST_F(PageTest, OpeningOneMenuClosesTheOthers) {
  uiSetMenuOpen("gear", "gear-menu", true);
  uiSetMenuOpen("dl-lang", "dl-lang-menu", true);
  uiOpenMenu("account");
  EXPECT_TRUE(uiIsMenuOpen("account-menu"));
  EXPECT_TRUE(Has("account", "open"));
  EXPECT_FALSE(uiIsMenuOpen("gear-menu"));
  EXPECT_FALSE(Has("gear", "open"));
  EXPECT_FALSE(uiIsMenuOpen("dl-lang-menu"));
  // An id that belongs to no menu still closes the open one, and asking about a menu that does not
  // exist answers false.
  uiOpenMenu("other");
  EXPECT_FALSE(uiIsMenuOpen("account-menu"));
  EXPECT_FALSE(uiIsMenuOpen("missing-menu"));
}

TEST_F(PageTest, LanguageEntriesMarkTheCurrentOneAndEscapeCodes) {
  // The second code would end the attribute and open a tag if it were written raw, so it must be
  // escaped in both data-action and id.
  uiBuildLanguageMenu({{"en", "English"}, {"x\"><b", "Evil"}}, "en");
  // (The library writes attributes back in name order.)
  EXPECT_EQ(Inner("gear-languages"),
            "<div class=\"menu-item lang current\" data-action=\"lang:en\" id=\"lang-en\">English \xE2\x9C\x93</div>"
            "<div class=\"menu-item lang\" data-action=\"lang:x&quot;&gt;&lt;b\" id=\"lang-x&quot;&gt;&lt;b\">Evil</div>");
  ASSERT_EQ(E("gear-languages")->GetNumChildren(), 2);
  // Escaping is only for the markup: the parsed attribute gives back the exact code, which is what
  // an action would be matched against.
  EXPECT_EQ(E("gear-languages")->GetChild(1)->GetAttribute("data-action", ""), "lang:x\"><b");
}

// The tier rows are blocks inside the inline #dl-tiers: each a row as wide as
// the panel, one below the other.
TEST_F(PageTest, DownloadsTierRowsTakeThePanelsWidth) {
  uiBuildDownloads(Model());
  const float width = E("dl-panel")->GetBox().GetSize(Rml::BoxArea::Content).x;
  // Holds the bottom edge of the row before. With a row at 100 that is 40 high, the next must
  // start beyond 140, so touching or overlapping rows fail.
  float below = 0;
  for (const char* id : {"dl-tier-low", "dl-tier-high", "dl-tier-full"}) {
    EXPECT_FLOAT_EQ(E(id)->GetBox().GetSize(Rml::BoxArea::Border).x, width) << id;
    EXPECT_GT(E(id)->GetAbsoluteOffset(Rml::BoxArea::Border).y, below) << id;
    below = E(id)->GetAbsoluteOffset(Rml::BoxArea::Border).y + E(id)->GetBox().GetSize(Rml::BoxArea::Border).y;
  }
}

TEST_F(PageTest, DownloadsPanelShowsTheModel) {
  uiOpenMenu("gear");
  uiBuildDownloads(Model());
  EXPECT_FALSE(uiIsMenuOpen("gear-menu")) << "the panel closes open menus";
  EXPECT_FALSE(Has("dl-overlay", "hidden"));
  EXPECT_EQ(Inner("dl-title"), "Choose your download");
  EXPECT_FALSE(Has("dl-lang", "hidden"));
  EXPECT_EQ(Inner("dl-tiers"),
            "<div class=\"dl-tier\" data-tier=\"low\" id=\"dl-tier-low\"><span class=\"radio\"></span>"
            "<span class=\"name\">Low</span><span class=\"sizes\">2 GB</span></div>"
            "<div class=\"dl-tier selected\" data-tier=\"high\" id=\"dl-tier-high\"><span class=\"radio\"></span>"
            "<span class=\"name\">High</span><span class=\"badge\">Best</span><span class=\"sizes\">8 GB</span>"
            "<span class=\"desc\">Sharp</span></div>"
            "<div class=\"dl-tier disabled\" data-tier=\"full\" id=\"dl-tier-full\"><span class=\"radio\"></span>"
            "<span class=\"name\">Full</span><span class=\"sizes\">20 GB</span>"
            "<span class=\"reason\">Not enough space</span></div>");
  EXPECT_TRUE(Has("dl-voice-en", "checked"));
  EXPECT_TRUE(Has("dl-voice-en", "locked"));
  EXPECT_EQ(Inner("dl-voices-head"), "Voices");
  EXPECT_TRUE(Has("dl-warn", "hidden"));
  EXPECT_FALSE(Has("dl-apply", "disabled"));
  EXPECT_EQ(E("dl-lang-menu")->GetNumChildren(), 2);

  // The second build runs over the first one's elements, so whatever it does not reset would show
  // here. Clearing the voices must blank the heading although voicesHeading still has its text.
  DownloadsPanelModel m = Model();
  m.voices.clear();
  m.warning = "Low on space";
  m.warningClass = "error";
  m.applyEnabled = false;
  m.cancelVisible = false;
  uiBuildDownloads(m);
  EXPECT_EQ(Inner("dl-voices-head"), "");
  EXPECT_FALSE(Has("dl-warn", "hidden"));
  EXPECT_TRUE(Has("dl-warn", "error"));
  EXPECT_TRUE(Has("dl-apply", "disabled"));
  EXPECT_TRUE(Has("dl-cancel", "hidden"));
  uiCloseDownloads();
  EXPECT_TRUE(Has("dl-overlay", "hidden"));
}

// Esc closes the topmost thing: a menu, then the panel (through the core's
// cancel), then nothing.
TEST_F(PageTest, EscChain) {
  struct Step {
    const char* open;  // "gear", "account", "dl-lang" or null
    bool result;
  };
  uiBuildDownloads(Model());
  int cancels = 0;
  // The seam plays the core's part: it counts the cancel and takes the panel down itself, so the
  // last step finds nothing left to close.
  flowSeams().closeDownloads = [&] {
    ++cancels;
    uiCloseDownloads();
  };
  // The panel is up from the start, under each menu. The first three steps must close just the
  // menu, the fourth takes the panel, and the fifth returns false; a cancel count of 1 shows that
  // no menu's Esc reached the panel.
  const Step steps[] = {{"gear", true}, {"account", true}, {"dl-lang", true}, {nullptr, true}, {nullptr, false}};
  for (const Step& s : steps) {
    if (s.open) uiSetMenuOpen(s.open, std::string(s.open) + "-menu", true);
    EXPECT_EQ(uiDismissTop(), s.result) << (s.open ? s.open : "panel");
    EXPECT_FALSE(uiIsMenuOpen("gear-menu") || uiIsMenuOpen("account-menu") || uiIsMenuOpen("dl-lang-menu"));
  }
  EXPECT_EQ(cancels, 1);
  EXPECT_TRUE(Has("dl-overlay", "hidden"));
}

TEST_F(PageTest, EscThroughTheCoresInterface) {
  uiOpenMenu("gear");
  EXPECT_TRUE(documentUi().dismissTop());
  EXPECT_FALSE(documentUi().dismissTop());
}

}  // namespace
}  // namespace ivn::page::test
