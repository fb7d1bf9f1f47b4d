// The page's answer to the idle frame's question: nothing changed once it has
// settled, and a tab switch, a hover and a progress update each change it in
// the next frame; the tab underline's glide keeps it changing until it lands.
#include <functional>

#include "engine/input/mouse.h"
#include "engine/misc/time.h"

#include "launcher/ui/page/page_state.h"
#include "page_fixture.h"

namespace ivn::page::test {
namespace {

class PageChanges : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    saved_ = OV::Time.app_time;
    OV::Time.app_time = 50;
    PointAt(2, 2);
  }
  void TearDown() override {
    OV::Time.app_time = saved_;
    PageTest::TearDown();
  }
  // One frame as the engine runs it, 1/60 s after the last: tick, update, the question, render.
  static bool Frame() {
    OV::Time.app_time += 1.0 / 60;
    uiTick();
    uiUpdate();
    const bool changed = uiPageChanged();
    uiRender();
    return changed;
  }
  // Frames until one reports no change; how many it took, or -1 after ten
  // seconds of the page's clock.
  static int Settle() {
    for (int n = 0; n < 600; ++n)
      if (!Frame()) return n;
    return -1;
  }
  static void HoverOver(Rml::Element* e) {
    const Rml::Vector2f at = e->ComputeAbsoluteOffset(Rml::BoxArea::Border);
    const Rml::Vector2f size = e->GetBox().GetSize();
    PointAt(int(at.x + size.x / 2), int(at.y + size.y / 2));
  }
  // The pointer as the window's events leave it; the next tick hands it to the page.
  static void PointAt(int x, int y) { OV::Mouse.window_pixel.set(x, y); }
  static Rml::Element* FirstRow() {
    Rml::Element* list = uiFind("news-list");
    for (int i = 0; list && i < list->GetNumChildren(); ++i)
      if (list->GetChild(i)->IsClassSet("news-row")) return list->GetChild(i);
    return nullptr;
  }
  double saved_ = 0;
};

NewsContent ChangedPosts(int n) {
  NewsContent c;
  for (int i = 0; i < n; ++i)
    c.posts.push_back({"news", "2024-05-17T10:00:00Z", "Post " + std::to_string(i), "", "https://x/" + std::to_string(i)});
  return c;
}

TEST_F(PageChanges, ASettledPageIsUnchangedAndEachActionChangesTheNextFrame) {
  page::uiSetNews(ChangedPosts(4));
  Page().context->SetDimensions({1280, 760});
  ASSERT_GE(Settle(), 0) << "the page never settles";
  EXPECT_FALSE(Frame()) << "an idle frame";
  EXPECT_FALSE(Frame());

  struct Case {
    const char* name;
    std::function<void()> act;
  } cases[] = {
      {"a progress update", [] { uiSetProgress("Downloading", 0.25f); }},
      {"a second progress update", [] { uiSetProgress("Downloading", 0.5f); }},
      {"a tab switch", [] { uiSelectNewsTab("patch"); }},
      {"a tab switch back", [] { uiSelectNewsTab("news"); }},
      {"a hover", [] {
         Rml::Element* row = FirstRow();
         ASSERT_TRUE(row);
         HoverOver(row);
       }},
      {"the hover's end", [] { PointAt(2, 2); }},
      {"a status text", [] { uiSetStatus("Checking", false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();
    EXPECT_TRUE(Frame());
    if (c.name == std::string("a hover")) {
      EXPECT_TRUE(FirstRow()->IsPseudoClassSet("hover"));
    }
    EXPECT_GE(Settle(), 0) << "the page never settles again";
    EXPECT_FALSE(Frame());
  }
}

// The glide of the underline under the tabs lasts several frames; each of
// them draws (the last may land on the pixels the one before reached).
TEST_F(PageChanges, TheUnderlineGlideChangesEveryFrameUntilItLands) {
  Page().context->SetDimensions({1280, 760});
  ASSERT_GE(Settle(), 0);
  uiSelectNewsTab("notice");
  int frames = 0, changed = 0;
  while (Page().underlineAnimating && frames < 600) {
    const bool gliding = Page().underlineAnimating;
    changed += Frame() && gliding;
    ++frames;
  }
  EXPECT_GT(frames, 2) << "the glide took a frame or two";
  EXPECT_GE(changed, frames - 1);
  EXPECT_GE(Settle(), 0);
  uiSelectNewsTab("news");
  Settle();
}

}  // namespace
}  // namespace ivn::page::test
