// The news panel: stored posts and rows shown, the placeholder, the banner,
// dates, tabs, and hostile feed texts.
#include "page_fixture.h"

#include "engine/misc/time.h"

namespace ivn::page::test {
namespace {

// Feeds made-up posts to the page with uiSetNews and checks the rows, banner and tabs it builds
// from them. The selected tab decides which kind of post is listed, so tests that change it go
// back to "news" at their end. The underline tests set the engine's clock by hand and step it with
// uiUpdate, which makes each point of the glide repeatable.
NewsContent Posts(int n, const std::string& kind = "news") {
  NewsContent c;
  for (int i = 0; i < n; ++i)
    c.posts.push_back({kind, "2024-05-17T10:00:00Z", "Post " + std::to_string(i), "", "https://x/" + std::to_string(i)});
  return c;
}

// Counts by class because the placeholder is a child of the same list; each bool adds 0 or 1.
int Rows() {
  Rml::Element* list = uiFind("news-list");
  int rows = 0;
  for (int i = 0; i < list->GetNumChildren(); ++i) rows += list->GetChild(i)->IsClassSet("news-row");
  return rows;
}

TEST_F(PageTest, StoredPostsAndRowLimits) {
  NewsContent c = Posts(40);
  page::uiSetNews(c);
  EXPECT_EQ(Rows(), 8) << "without a banner picture";
  // The links follow the rows on show, 8 here, not the posts handed in.
  EXPECT_EQ(uiNewsRowLinks().size(), 8u);
  c.bannerImage = "/cache/banner.png";
  page::uiSetNews(c);
  EXPECT_EQ(Rows(), 5) << "with a banner picture";
  EXPECT_FALSE(Has("news", "no-banner"));
  EXPECT_FALSE(Has("news-banner-img", "empty"));
  // Only 30 of the 40 are kept: with every post of one kind, the 31st never shows.
  NewsContent mixed;
  // Posts 0 to 29 are news and 30 to 39 are patch. The cut to 30 comes before the choice by kind,
  // so the patch tab is empty; choosing first would have given it 8 rows.
  for (int i = 0; i < 40; ++i) mixed.posts.push_back({i < 30 ? "news" : "patch", "", "P", "", ""});
  page::uiSetNews(mixed);
  uiSelectNewsTab("patch");
  EXPECT_EQ(Rows(), 0);
  EXPECT_EQ(Inner("news-list").find("news-empty") != std::string::npos, true);
  uiSelectNewsTab("news");
}

TEST_F(PageTest, RowMarkupCarriesIndexKindDateAndTitle) {
  NewsContent c = Posts(1);
  page::uiSetNews(c);
  EXPECT_EQ(Inner("news-list"),
            "<div class=\"news-row kind-news\" data-idx=\"0\" id=\"news-row-0\"><div class=\"date\">May 17</div>"
            "<div class=\"title\">Post 0</div></div>");
}

TEST_F(PageTest, PlaceholderFollowsTheEmptyText) {
  page::uiSetNews(Posts(3));
  // None of the three posts is a notice, so the list falls back to the placeholder.
  uiSelectNewsTab("notice");
  uiSetNewsEmptyText("Nothing here");
  EXPECT_EQ(Inner("news-list"), "<div class=\"news-empty\">Nothing here</div>");
  uiSelectNewsTab("news");
  // New placeholder text must not replace rows that are showing.
  uiSetNewsEmptyText("Changed while rows show");
  EXPECT_EQ(Rows(), 3);
  // SetUp does not reset this text, so it is put back here for the tests that follow.
  uiSetNewsEmptyText(i18n::Tr("launcher.news.fetching"));
}

TEST_F(PageTest, BannerWithoutTitleWelcomes) {
  NewsContent c;
  page::uiSetNews(c);
  EXPECT_EQ(Inner("news-banner-title"), "Welcome to Ironvale");
  EXPECT_EQ(Inner("news-banner-kicker"), "");
  EXPECT_TRUE(Has("news", "no-banner"));
  EXPECT_TRUE(Has("news-banner-img", "empty"));
  EXPECT_TRUE(Has("news-more", "hidden"));
  // A title is enough to bring the kicker; no picture is needed for it.
  c.bannerTitle = "Season two";
  c.moreLink = "https://www.ironvale.invalid/news";
  page::uiSetNews(c);
  EXPECT_EQ(Inner("news-banner-title"), "Season two");
  EXPECT_EQ(Inner("news-banner-kicker"), "Featured");
  EXPECT_FALSE(Has("news-more", "hidden"));
}

TEST(NewsDates, IsoDatesAreFormattedOthersCut) {
  // A plain TEST runs no fixture SetUp, so the catalog is loaded here.
  LoadEnglishAndMountEngine();
  struct Case {
    const char* date;
    const char* text;
  };
  // ISO dates lose the year, any time part and the day's leading zero. Other text longer than six
  // characters keeps its first six and gains an ellipsis, so "Yesterday" becomes "Yester…", while
  // "soon" fits as it is. Slashes do not count as ISO.
  const Case cases[] = {
      {"2024-05-17T10:00:00Z", "May 17"},
      {"2024-12-01", "Dec 1"},
      {"Yesterday", "Yester\xE2\x80\xA6"},
      {"soon", "soon"},
      {"2024/05/17", "2024/0\xE2\x80\xA6"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(uiNewsDateText(c.date), c.text) << c.date;
}

TEST_F(PageTest, TabsChangeOnlyForTheThreeKinds) {
  page::uiSetNews(Posts(2, "patch"));
  // The match is exact, case included. A refused kind leaves the earlier choice, "news" from
  // SetUp, in place.
  for (const char* kind : {"other", "", "NEWS"}) {
    uiSelectNewsTab(kind);
    EXPECT_EQ(uiSelectedNewsKind(), "news") << kind;
  }
  uiSelectNewsTab("patch");
  EXPECT_EQ(Rows(), 2);
  Rml::Element* tabs = E("news-tabs");
  for (int i = 0; i < tabs->GetNumChildren(); ++i)
    EXPECT_EQ(tabs->GetChild(i)->IsClassSet("active"), tabs->GetChild(i)->GetAttribute("data-kind", "") == "patch");
  uiSelectNewsTab("news");
}

TEST_F(PageTest, UnderlineIsPlacedInWholePixels) {
  // Each value goes to the nearest pixel: 10.4 to 10 and 59.6 to 60, where cutting would give 59.
  uiPlaceTabUnderline(10.4f, 59.6f);
  EXPECT_EQ(E("tab-underline")->GetLocalProperty(Rml::PropertyId::Left)->ToString(), "10px");
  EXPECT_EQ(E("tab-underline")->GetLocalProperty(Rml::PropertyId::Width)->ToString(), "60px");
}

// The underline lands under the active tab once the page is laid out, then
// glides to each newly chosen tab, starting from where it is.
class UnderlineTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // The clock is global and outlives the page, so it is saved here and restored in TearDown.
    saved_ = OV::Time.app_time;
    OV::Time.app_time = 50;
  }
  void TearDown() override {
    OV::Time.app_time = saved_;
    PageTest::TearDown();
  }
  static void Frame(double seconds) {
    OV::Time.app_time += seconds;
    uiUpdate();
  }
  static Rml::Element* Tab(const char* kind) {
    Rml::Element* tabs = uiFind("news-tabs");
    for (int i = 0; i < tabs->GetNumChildren(); ++i)
      if (tabs->GetChild(i)->GetAttribute("data-kind", "") == kind) return tabs->GetChild(i);
    return nullptr;
  }
  // Rounds to the nearest pixel, as the underline does, so the two can be compared as integers.
  static int TabLeft(const char* kind) { return int(Tab(kind)->GetOffsetLeft() + 0.5f); }
  static int TabWidth(const char* kind) {
    return int(Tab(kind)->GetBox().GetSize(Rml::BoxArea::Border).x + 0.5f);
  }
  // Reads the "10px" form: stoi stops at the unit. An element without its own value for the
  // property gives -1, which no placed underline has.
  static int Underline(Rml::PropertyId id) {
    const Rml::Property* p = uiFind("tab-underline")->GetLocalProperty(id);
    return p ? std::stoi(p->ToString()) : -1;
  }

 private:
  double saved_ = 0;
};

TEST_F(UnderlineTest, GlidesToTheActiveTab) {
  // Lays the page out without moving the clock; the first placement is immediate, with no glide.
  Frame(0);
  float left = 0, width = 0;
  ASSERT_TRUE(uiActiveTabBox(left, width));
  ASSERT_GT(TabWidth("news"), 0);
  EXPECT_EQ(Underline(Rml::PropertyId::Left), TabLeft("news"));
  EXPECT_EQ(Underline(Rml::PropertyId::Width), TabWidth("news"));
  ASSERT_GT(TabLeft("patch"), TabLeft("news"));

  uiSelectNewsTab("patch");
  Frame(0.09);  // halfway in time, most of the way by the ease-out curve
  const int mid = Underline(Rml::PropertyId::Left);
  EXPECT_GT(mid, TabLeft("news"));
  EXPECT_LT(mid, TabLeft("patch"));

  // A new choice mid-glide starts from the point reached, not the old target.
  uiSelectNewsTab("notice");
  // One millisecond in, the underline has hardly moved, so it must still be within 2 pixels of the
  // point reached.
  Frame(0.001);
  EXPECT_NEAR(Underline(Rml::PropertyId::Left), mid, 2);
  Frame(1);
  EXPECT_EQ(Underline(Rml::PropertyId::Left), TabLeft("notice"));
  EXPECT_EQ(Underline(Rml::PropertyId::Width), TabWidth("notice"));

  // At rest it stays put until the next tab change.
  uiFind("tab-underline")->SetProperty("left", "3px");
  Frame(1);
  EXPECT_EQ(Underline(Rml::PropertyId::Left), 3);
  uiSelectNewsTab("news");
}

// Feed texts are data: markup, braces and a 10 KB title show as text.
TEST_F(PageTest, HostileFeedTextsStayText) {
  NewsContent c;
  c.bannerTitle = "<div id=\"btn-play\">#{launcher.play.play}</div>";
  // The kind tries to break out of an attribute and the title tries to add a second element with
  // the id "gear".
  c.posts.push_back({"news\" onclick=\"x", "<b>", "{{evil}} </div><div id=\"gear\">", "", ""});
  c.posts.push_back({"news", "", std::string(10240, 'w'), "", ""});
  page::uiSetNews(c);
  EXPECT_EQ(Inner("news-banner-title"),
            "&lt;div id=&quot;btn-play&quot;&gt;#&#123;launcher.play.play&#125;&lt;/div&gt;");
  EXPECT_EQ(uiDocument()->GetElementById("news-list")->GetNumChildren(), 1) << "the kind with a quote is not 'news'";
  // With a valid kind the post is listed, so its title now really passes through the row markup.
  c.posts[0].kind = "news";
  page::uiSetNews(c);
  EXPECT_EQ(Rows(), 2);
  Rml::ElementList gears;
  uiDocument()->GetElementsByTagName(gears, "div");
  int gearCount = 0;
  // The page has its own "gear" div; a title parsed as markup would make the count 2.
  for (Rml::Element* e : gears) gearCount += e->GetId() == "gear";
  EXPECT_EQ(gearCount, 1);
  // Child 1 is the title even for this post with no date, since the date div is still written. The
  // 10240 letters are cut to 120 plus an ellipsis.
  const std::string second = uiFind("news-row-1")->GetChild(1)->GetInnerRML();
  EXPECT_EQ(second, std::string(120, 'w') + "\xE2\x80\xA6");
}

}  // namespace
}  // namespace ivn::page::test
