// The click listener: the click table, bubbling to the document, and rows
// rebuilt while their click is still bubbling.
#include "launcher/core/downloads_panel.h"
#include "launcher/core/patch_flow.h"
#include "page_fixture.h"

namespace ivn::page::test {
namespace {

// Clicks elements of a running page and reads the result from open menus, element classes and the
// flow seams. SetUp starts the page through the base fixture and then puts recorders in the seams
// for links, minimising and the Downloads panel, so a click is counted without opening a link or
// touching a window. Tests that need Play or the panel fill lastCheck first and clear it at the
// end, since it outlives the fixture. Rows put in by hand need uiListenOnChildren before they can
// be clicked.
class ListenerTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    flowSeams().isAllowedLinkUrl = [this](const std::string& url) {
      links.push_back(url);
      return false;  // recorded, never opened
    };
    flowSeams().minimizeWindow = [this] { ++minimised; };
    // Unlike the other two recorders this one passes the call on, because the tier tests need the
    // real rows in the document.
    flowSeams().buildDownloads = [this](const DownloadsPanelModel& m) {
      ++panelBuilds;
      uiBuildDownloads(m);
    };
  }
  std::vector<std::string> links;
  int minimised = 0, panelBuilds = 0;
};

TEST_F(ListenerTest, PlayRunsAndTheClickClosesMenus) {
  lastCheckValid = true;
  lastCheck.tierNotChosen = true;  // Play then opens the Downloads panel
  uiOpenMenu("gear");
  Click(E("btn-play"));
  EXPECT_EQ(panelBuilds, 1);
  EXPECT_FALSE(uiIsMenuOpen("gear-menu")) << "the click bubbled to the document";
  lastCheckValid = false;
  lastCheck.tierNotChosen = false;
}

TEST_F(ListenerTest, MenuTogglesAndBackgroundClicks) {
  uiOpenMenu("gear");
  Click(E("account"));
  EXPECT_TRUE(uiIsMenuOpen("account-menu"));
  EXPECT_FALSE(uiIsMenuOpen("gear-menu"));
  Click(E("account"));
  EXPECT_FALSE(uiIsMenuOpen("account-menu"));
  // A click on the gear's label is the gear's: its menu stays open.
  Rml::Element* label = E("gear")->GetChild(0);
  // The target is a child of the gear, so the click has to be matched to the nearest ancestor that
  // has an action. Taken as a background click, it would close the menu instead.
  Click(label);
  EXPECT_TRUE(uiIsMenuOpen("gear-menu"));
  Click(E("news"));  // anywhere else closes it
  EXPECT_FALSE(uiIsMenuOpen("gear-menu"));
}

TEST_F(ListenerTest, MenuEntriesCloseTheMenusAndStopThere) {
  uiOpenMenu("gear");
  Rml::Element* minimise = nullptr;
  E("gear-languages")->SetInnerRML("<div class=\"menu-item\" data-action=\"minimize\">m</div>");
  // Must follow SetInnerRML, which replaces the children. The new ones have no listener until this
  // call.
  uiListenOnChildren(E("gear-languages"));
  minimise = E("gear-languages")->GetChild(0);
  Click(minimise);
  EXPECT_EQ(minimised, 1);
  EXPECT_FALSE(uiIsMenuOpen("gear-menu"));
  // The title bar button reaches the same seam as the menu entry, hence 2.
  Click(E("win-min"));
  EXPECT_EQ(minimised, 2);
}

TEST_F(ListenerTest, UnavailableRowsAndDisabledApplyDoNothing) {
  lastCheckValid = true;
  PatchTier low;
  low.name = "low";
  low.totalBytes = low.writeBytes = 1000;
  lastCheck.tiers = {low};
  lastCheck.freeBytes = -1;
  openDownloadsPanel();
  // Opening the panel builds it once. The count is the baseline: if it is still 1 after the
  // clicks, no row caused a rebuild.
  ASSERT_EQ(panelBuilds, 1);
  // Replaces the rows that the panel built with one of each unavailable kind, whatever the tiers
  // above would have given.
  E("dl-tiers")->SetInnerRML("<div class=\"dl-tier disabled\" data-tier=\"low\">x</div>"
                             "<div class=\"dl-voice locked\" data-lang=\"en\">y</div>");
  uiListenOnChildren(E("dl-tiers"));
  Click(E("dl-tiers")->GetChild(0));
  Click(E("dl-tiers")->GetChild(1));
  E("dl-apply")->SetClass("disabled", true);
  Click(E("dl-apply"));
  EXPECT_EQ(panelBuilds, 1);
  EXPECT_FALSE(Has("dl-overlay", "hidden"));
  // Closes the panel while lastCheck still holds the tiers it was built from.
  downloadsAction("cancel");
  lastCheckValid = false;
  lastCheck = PatchStatus{};
}

// A tier click rebuilds #dl-tiers (the row itself goes) while the click is
// still bubbling; the rest of the bubble must not touch the dropped row.
TEST_F(ListenerTest, TierClickRebuildsItsListMidBubble) {
  lastCheckValid = true;
  PatchTier low, high;
  low.name = "low";
  high.name = "high";
  low.totalBytes = low.writeBytes = 1000;
  high.totalBytes = high.writeBytes = 2000;
  lastCheck.tiers = {low, high};
  lastCheck.freeBytes = -1;
  openDownloadsPanel();
  Rml::Element* row = E("dl-tier-high");
  ASSERT_NE(row, nullptr);
  uiOpenMenu("gear");
  Click(row->GetChild(1));  // the name span inside the row
  // One build from opening the panel and one from the click.
  EXPECT_EQ(panelBuilds, 2);
  // The row is looked up again by id, because the pointer taken before the click belongs to the
  // element that was dropped.
  ASSERT_NE(E("dl-tier-high"), nullptr);
  EXPECT_TRUE(Has("dl-tier-high", "selected"));
  EXPECT_FALSE(uiIsMenuOpen("gear-menu")) << "the document still heard the click";
  downloadsAction("cancel");
  lastCheckValid = false;
  lastCheck = PatchStatus{};
}

TEST_F(ListenerTest, NewsLinks) {
  NewsContent c;
  c.bannerTitle = "B";
  c.bannerLink = "https://www.ironvale.invalid/banner";
  c.moreLink = "https://www.ironvale.invalid/more";
  // Each link ends in the index of its post, so a click on row 3 must record ".../3".
  for (int i = 0; i < 5; ++i) c.posts.push_back({"news", "", "T", "", "https://www.ironvale.invalid/" + std::to_string(i)});
  page::uiSetNews(c);
  Click(E("news-row-3"));
  Click(E("news-banner"));
  Click(E("news-more"));
  EXPECT_EQ(links, (std::vector<std::string>{"https://www.ironvale.invalid/3", "https://www.ironvale.invalid/banner",
                                             "https://www.ironvale.invalid/more"}));
  // An index that is no number, and then 9 where only 0 to 4 exist, must both be ignored. The
  // count of links stays at 3.
  E("news-row-3")->SetAttribute("data-idx", "three");
  Click(E("news-row-3"));
  E("news-row-2")->SetAttribute("data-idx", "9");
  Click(E("news-row-2"));
  EXPECT_EQ(links.size(), 3u);
}

TEST_F(ListenerTest, TabsSelectTheirKind) {
  Rml::Element* tabs = E("news-tabs");
  Click(tabs->GetChild(2));
  // Another kind is selected first, so the check for "news" further down cannot pass on a
  // selection left from the start.
  EXPECT_EQ(uiSelectedNewsKind(), "patch");
  Click(tabs->GetChild(0));
  EXPECT_EQ(uiSelectedNewsKind(), "news");
}

}  // namespace
}  // namespace ivn::page::test
