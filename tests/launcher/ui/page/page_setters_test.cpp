// The setters: text skipping, escaping and truncation, the Play button and
// the offline modes, progress, pip, notice, account, window buttons, the
// drag-strip test and the splash cross-fade.
#include "engine/misc/time.h"
#include "page_fixture.h"

namespace ivn::page::test {
namespace {

// Counts the inner-RML writes of an element by watching a child it would lose.
bool Rewritten(Rml::Element* e) {
  // True when the first child is not the probe planted by an earlier call, so a setter has written
  // in between. An element with no children also counts as written.
  const bool fresh = e->GetNumChildren() == 0 || !e->GetChild(0)->HasAttribute("data-probe");
  // Planting the probe destroys the element's real content, so the text cannot be read back until
  // a setter writes again.
  e->SetInnerRML("<span data-probe=\"1\"></span>");
  return fresh;
}

TEST_F(PageTest, SetTextSkipsUnchangedTextsAndRetriesMissingElements) {
  Rml::Element* status = E("status");
  uiSetText("status", "Hello");
  EXPECT_EQ(Inner("status"), "Hello");
  // Called only to plant the probe. The element no longer holds "Hello", so the repeat below is
  // skipped because the setter remembers its last text, not because it compares the content.
  Rewritten(status);
  uiSetText("status", "Hello");  // unchanged: the element is not touched
  EXPECT_FALSE(Rewritten(status));
  uiSetText("status", "Hello!");
  EXPECT_EQ(Inner("status"), "Hello!");

  // A missing element leaves the cache alone, so the same text is tried again.
  uiSetText("late", "text");
  E("legal")->SetInnerRML("<span id=\"late\"></span>");
  uiSetText("late", "text");
  EXPECT_EQ(Inner("late"), "text");
}

TEST(PageTexts, EscapeRml) {
  struct Case {
    const char* in;
    const char* out;
  };
  // An ampersand that belongs to an entity just produced must not be escaped again: "<b>" gives
  // "&lt;b&gt;", not "&amp;lt;b&amp;gt;". Braces are escaped because "{{ }}" is RmlUi's data
  // binding syntax. Bytes of 0x80 and above pass through, even an invalid 0xFF.
  const Case cases[] = {
      {"plain", "plain"},
      {"<b>&\"x\"</b>", "&lt;b&gt;&amp;&quot;x&quot;&lt;/b&gt;"},
      {"{{ player }}", "&#123;&#123; player &#125;&#125;"},
      {"#{launcher.play.play}", "#&#123;launcher.play.play&#125;"},
      {"caf\xC3\xA9 \xE0\xB8\x81", "caf\xC3\xA9 \xE0\xB8\x81"},
      {"\xFF<", "\xFF&lt;"},
  };
  for (const Case& c : cases) EXPECT_EQ(uiEscapeRml(c.in), c.out) << c.in;
}

TEST(PageTexts, TruncateCountsCodePoints) {
  std::string n32, n33;
  // n32 is 64 bytes but 32 code points, so a cut that counted bytes would shorten it at a limit of
  // 32.
  for (int i = 0; i < 32; ++i) n32 += "\xC3\xA9";  // é, two bytes each
  n33 = n32 + "x";
  struct Case {
    std::string in;
    int count;
    std::string out;
  };
  // The ellipsis comes on top of the count: "abcd" at 3 keeps three letters and adds it, while
  // "abc" at 3 stays as it is. The literals with \x80 are split in two because a hex escape would
  // otherwise swallow the following "a" and "b" as digits.
  const Case cases[] = {
      {n32, 32, n32},
      {n33, 32, n32 + "\xE2\x80\xA6"},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc\xE2\x80\xA6"},
      {"", 0, ""},
      {"a", 0, "\xE2\x80\xA6"},
      {"\x80\x80" "ab", 1, "\x80\x80" "a\xE2\x80\xA6"},  // stray continuation bytes do not count
  };
  for (const Case& c : cases) EXPECT_EQ(uiTruncate(c.in, c.count), c.out) << c.in << " at " << c.count;
}

TEST_F(PageTest, NamesAndLabelsAreCutThenEscaped) {
  std::string name(33, 'n');
  uiSetAccount(name, true);
  EXPECT_EQ(Inner("account-name"), std::string(32, 'n') + "\xE2\x80\xA6");
  EXPECT_TRUE(Has("account", "signed-in"));
  // The order matters here: the name has 13 characters but 33 once escaped. Escaping first and
  // cutting at 32 would lose the last semicolon and leave a broken entity.
  uiSetAccount("<Aria & {Co}>", false);
  EXPECT_EQ(Inner("account-name"), "&lt;Aria &amp; &#123;Co&#125;&gt;");
  EXPECT_FALSE(Has("account", "signed-in"));
  uiSetStatusPip(2, std::string(41, 'p'));
  EXPECT_EQ(Inner("status-label"), std::string(40, 'p') + "\xE2\x80\xA6");
  EXPECT_TRUE(Has("status-pip", "degraded"));
  EXPECT_FALSE(Has("status-pip", "unknown"));
}

TEST_F(PageTest, PlayButtonStatesAndModeButtons) {
  struct Case {
    int state;
    const char* cls;
    bool beckon, disabled;
  };
  // All cases run on the same buttons, so each one also checks that the class of the state before
  // is gone. State 7 has no class of its own and leaves the Play button with none of the five.
  const Case cases[] = {
      {0, "ready", false, false}, {1, "update", false, false}, {2, "busy", false, true},
      {3, "error", false, false}, {4, "offline", true, false}, {7, nullptr, false, false},
  };
  for (const Case& c : cases) {
    uiSetPlayButton(c.state, "Label", "");
    for (const char* cls : {"ready", "update", "busy", "error", "offline"})
      EXPECT_EQ(Has("btn-play", cls), c.cls && std::string(cls) == c.cls) << c.state << " " << cls;
    for (const char* id : {"btn-tutorial", "btn-arena", "btn-citybuild"}) {
      EXPECT_EQ(Has(id, "beckon"), c.beckon) << c.state << " " << id;
      EXPECT_EQ(Has(id, "disabled"), c.disabled) << c.state << " " << id;
    }
  }
  uiSetOfflineModes(true);
  // State 0 gave no beckon in the table above, so here it comes from the offline flag, which has
  // to outlast later calls for the Play button.
  uiSetPlayButton(0, "Play", "");
  EXPECT_TRUE(Has("btn-arena", "beckon"));
  uiSetPlayButton(2, "Busy", "");
  EXPECT_FALSE(Has("btn-arena", "beckon")) << "busy outweighs the offer";
  uiSetOfflineModes(false);
}

TEST_F(PageTest, PlaySubFallsBackToTheDefault) {
  uiSetDefaultPlaySub("Version 1.2");
  uiSetPlayButton(0, "Play", "");
  EXPECT_EQ(Inner("play-sub"), "Version 1.2");
  uiSetPlayButton(0, "Play", "3 of 9");
  EXPECT_EQ(Inner("play-sub"), "3 of 9");
  // An empty text stands for the default in this setter as well, so "3 of 9" does not linger.
  uiSetPlaySub("");
  EXPECT_EQ(Inner("play-sub"), "Version 1.2");
  uiSetDefaultPlaySub("");
}

TEST_F(PageTest, ProgressFill) {
  struct Case {
    float fraction;
    bool hidden;
    const char* width;  // null: left as it was
  };
  // A full bar is 300dp wide and widths come out in whole dp: 0.9999 gives 299.97, shown as 300,
  // and 0.001 gives 0.3, shown as 0. Fractions above 1 stop at the full width, even 1e30, whose
  // product would not fit an int. A negative fraction hides the bar.
  const Case cases[] = {
      {0.5f, false, "150dp"},  {0.9999f, false, "300dp"}, {1.5f, false, "300dp"}, {0.f, false, "0dp"},
      {-1.f, true, nullptr},   {1e30f, false, "300dp"},   {0.001f, false, "0dp"},
  };
  for (const Case& c : cases) {
    // No fraction in the table yields 7dp, so finding it afterwards proves that the width was not
    // written.
    E("pfill")->SetProperty("width", "7dp");
    uiSetProgress(nullptr, c.fraction);
    EXPECT_EQ(Has("pbar", "hidden"), c.hidden) << c.fraction;
    EXPECT_EQ(E("pfill")->GetLocalProperty(Rml::PropertyId::Width)->ToString(), c.width ? c.width : "7dp")
        << c.fraction;
  }
  uiSetProgress("Downloading", 0.25f);
  EXPECT_EQ(Inner("status"), "Downloading");
  EXPECT_FALSE(Has("status", "error"));
  uiSetStatus(nullptr, true);
  EXPECT_EQ(Inner("status"), "");
  EXPECT_TRUE(Has("status", "error"));
}

TEST_F(PageTest, NoticeLevels) {
  struct Case {
    const char* level;
    const char* text;
    const char* cls;  // null: none of the three
    bool hidden;
  };
  // An unknown level still shows its text, only without a level class. An empty text or an empty
  // level hides the banner, yet the text is written in both cases.
  const Case cases[] = {
      {"info", "Hi", "info", false},       {"maintenance", "Down", "maintenance", false},
      {"offline", "Off", "offline", false}, {"warning", "Careful", nullptr, false},
      {"info", "", nullptr, true},          {"", "text", nullptr, true},
  };
  for (const Case& c : cases) {
    uiSetNotice(c.level, c.text);
    for (const char* cls : {"info", "maintenance", "offline"})
      EXPECT_EQ(Has("motd", cls), c.cls && std::string(cls) == c.cls) << c.level << " " << cls;
    EXPECT_EQ(Has("motd", "hidden"), c.hidden) << c.level;
    EXPECT_EQ(Inner("motd-text"), c.text) << c.level;
  }
}

TEST_F(PageTest, RememberAndWindowButtons) {
  uiSetRemember(true);
  EXPECT_TRUE(Has("remember", "checked"));
  uiShowWindowButtons(false);
  EXPECT_TRUE(Has("win-min", "hidden"));
  EXPECT_TRUE(Has("win-close", "hidden"));
  uiShowWindowButtons(true);
  EXPECT_FALSE(Has("win-close", "hidden"));
}

TEST_F(PageTest, DragStripOnlyOnPassiveContent) {
  Rml::Context* context = uiDocument()->GetContext();
  struct Case {
    const char* hover;
    bool drags;
  };
  const Case cases[] = {{"topbar", true}, {"title", true}, {"win-min", false}, {"account-name", false},
                        {"btn-play", false}, {nullptr, false}};
  for (const Case& c : cases) {
    // Sets the hovered element directly, so the result depends on neither layout nor a mouse
    // position.
    context->SetHoverElement(c.hover ? E(c.hover) : nullptr);
    EXPECT_EQ(uiHoverOnDragStrip(), c.drags) << (c.hover ? c.hover : "(none)");
  }
}

// Runs the splash on a clock moved by hand: the engine's time is set to 100 for each test and put
// back before the base fixture is torn down.
class SplashTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    saved_ = OV::Time.app_time;
    OV::Time.app_time = 100;
  }
  void TearDown() override {
    OV::Time.app_time = saved_;
    PageTest::TearDown();
  }
  static void Advance(double seconds) {
    // The time moves before the tick, so the fade sees the new time in this same call.
    OV::Time.app_time += seconds;
    uiTick();
  }
  static std::string Decorator(const char* id) {
    // Reads only what is set on the element itself. An empty result means that any decorator shown
    // comes from the style sheet.
    const Rml::Property* p = uiFind(id)->GetLocalProperty(Rml::PropertyId::Decorator);
    return p ? p->ToString() : "";
  }
  double saved_ = 0;
};

TEST_F(SplashTest, CrossFadeQueuesTheLastRequest) {
  uiShowSplash("/art/one.png");
  EXPECT_TRUE(Has("art2", "front"));
  EXPECT_TRUE(Has("art2", "art-in"));
  EXPECT_FALSE(Has("art", "front"));
  EXPECT_NE(Decorator("art2").find("//art/one.png"), std::string::npos);
  uiShowSplash("two.png");    // waits for the fade
  uiShowSplash("three.png");  // replaces the waiting one
  // The fade starts at 100, so the three steps reach 100.6, 100.9 and 101.2. The waiting request
  // may start only at the last of them.
  Advance(0.6);
  EXPECT_TRUE(Has("art2", "front"));
  Advance(0.3);
  EXPECT_TRUE(Has("art2", "front")) << "nothing starts before the fade has fully ended";
  Advance(0.3);
  EXPECT_TRUE(Has("art", "front"));
  EXPECT_TRUE(Has("art", "art-in"));
  EXPECT_NE(Decorator("art").find("three.png"), std::string::npos);
  EXPECT_EQ(Decorator("art").find("two.png"), std::string::npos);
  Advance(0.6);
  EXPECT_FALSE(Has("art2", "art-in")) << "the layer behind settles after 0.5 s";
}

TEST_F(SplashTest, EmptyPathFadesBackToTheShippedArt) {
  E("art")->SetProperty("decorator", "image(\"x.png\" cover)");
  // Had this call started a fade, "/a.png" would have to wait and would land on the other layer,
  // failing the check on "art2" below.
  uiShowSplash("");  // already the shipped art: nothing to do
  uiShowSplash("/a.png");
  // Together the two steps pass the end of the fade. Otherwise the next request would be queued
  // and "art" would not come to the front at once.
  Advance(0.6);
  Advance(0.6);
  ASSERT_TRUE(Has("art2", "front"));
  uiShowSplash("");
  EXPECT_TRUE(Has("art", "front"));
  // The decorator set by hand at the start is gone, so going back to the shipped art removes the
  // property from the layer.
  EXPECT_EQ(Decorator("art"), "");
}

TEST_F(PageTest, DecoratorPaths) {
  struct Case {
    const char* path;
    const char* decorator;
  };
  // RmlUi's default path joining strips one leading slash from an absolute path, so "/abs/p.png"
  // is given a second one. A path that already starts with two is left alone.
  const Case cases[] = {
      {"/abs/p.png", "image(\"//abs/p.png\" cover)"},
      {"//net/p.png", "image(\"//net/p.png\" cover)"},
      {"rel/p.png", "image(\"rel/p.png\" cover)"},
      {"a\"b\\c.png", "image(\"a\"b\\c.png\" cover)"},  // escaped on the way in, read back whole
  };
  for (const Case& c : cases) {
    uiSetDecoratorImage("news-banner-img", c.path);
    const Rml::Property* p = E("news-banner-img")->GetLocalProperty(Rml::PropertyId::Decorator);
    ASSERT_NE(p, nullptr) << c.path;
    EXPECT_EQ(p->ToString(), c.decorator) << c.path;
  }
  // With the property removed first, the null below shows that an empty path sets no decorator of
  // its own.
  E("news-banner-img")->RemoveProperty("decorator");
  uiSetDecoratorImage("news-banner-img", "");
  EXPECT_EQ(E("news-banner-img")->GetLocalProperty(Rml::PropertyId::Decorator), nullptr);
}

}  // namespace
}  // namespace ivn::page::test
