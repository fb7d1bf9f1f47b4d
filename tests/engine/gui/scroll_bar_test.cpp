// Scroll bars: immediate and smooth scrolling with the change callback, the
// not-scrollable reset, and the slider's layout between the end buttons.
#include <gtest/gtest.h>

#include <vector>

#include "engine/gui/gui_manager.h"
#include "engine/gui/scroll_bar.h"

using namespace OV;

namespace {

// Drives a ScrollBar by hand, with no window or skin, and reads its offset, target and slider
// rectangle after each step. The fixture sets a content length of 3 and a page of 1, so the offset
// runs from 0 to 2. Record appends each callback to the global Changes, which SetUp empties
// because it outlives a single test. With immediate at 1 the callback runs inside scroll(); with 0
// it waits for Gui.callbacks.update().
struct Change {
  void* user;
  float now, old;
};
std::vector<Change> Changes;
void Record(void* user, float now, float old) { Changes.push_back({user, now, old}); }

class Bar : public ::testing::Test {
 protected:
  ScrollBar bar;
  int tag = 0;
  void SetUp() override {
    Changes.clear();
    bar.length = 3;
    bar.page = 1;
    bar.scrollable = 1;
    bar.immediate = 1;
    bar.user = &tag;
    bar.func = Record;
    bar.vertical = 1;
    bar.rect = Rect(0, -1, 0.05f, 0);
  }
};

TEST_F(Bar, ImmediateScrollClampsToTheContentAndReportsTheChange) {
  bar.scroll(true, 5);
  EXPECT_EQ(bar.offset, 2);
  ASSERT_EQ(Changes.size(), 1u);
  EXPECT_EQ(Changes[0].user, &tag);
  EXPECT_EQ(Changes[0].now, 2);
  EXPECT_EQ(Changes[0].old, 0);
  // The offset already sits at its limit of 2, so this step is clamped away entirely.
  bar.scroll(true, 1);
  EXPECT_EQ(Changes.size(), 1u) << "no change, no call";
  bar.scroll(true, -9);
  EXPECT_EQ(bar.offset, 0);
}

TEST_F(Bar, SmoothScrollsAddUpInTheTargetAndImmediateOnesCarryIt) {
  bar.scroll(false, 0.5f);
  bar.scroll(false, 0.5f);
  EXPECT_EQ(bar.smoothActive, 1);
  EXPECT_EQ(bar.target, 1);
  EXPECT_EQ(bar.offset, 0) << "a smooth scroll moves the bar elsewhere";
  EXPECT_TRUE(Changes.empty());
  // The step shifts offset and target alike, 0 to 0.5 and 1 to 1.5, so the smooth distance still
  // to go stays 1.
  bar.scroll(true, 0.5f);
  EXPECT_EQ(bar.offset, 0.5f);
  EXPECT_EQ(bar.target, 1.5f);
}

TEST_F(Bar, NotScrollableResetsTheOffsetAndCancelsSmoothScrolling) {
  bar.scroll(true, 1);
  bar.scroll(false, 1);
  bar.scrollable = 0;
  bar.scroll(true, 1);
  EXPECT_EQ(bar.offset, 0);
  EXPECT_EQ(bar.smoothActive, 0);
  ASSERT_EQ(Changes.size(), 2u);
  EXPECT_EQ(Changes[1].now, 0);
  EXPECT_EQ(Changes[1].old, 1);
}

TEST_F(Bar, QueuedChangeRunsWithTheManagersCalls) {
  bar.immediate = 0;
  bar.scroll(true, 1);
  EXPECT_TRUE(Changes.empty());
  Gui.callbacks.update();
  ASSERT_EQ(Changes.size(), 1u);
  EXPECT_EQ(Changes[0].now, 1);
  EXPECT_EQ(Changes[0].old, 0);
}

TEST_F(Bar, SliderLengthAndStartFollowPageAndOffset) {
  // No skin: no end buttons, the whole bar is the slider's room.
  bar.scroll(true, 1);  // offset 1 of 2
  EXPECT_EQ(bar.button1.visible, 0);
  EXPECT_NEAR(bar.slider.rect.h(), 1.0f / 3, 1e-6);
  // The room is 1 high and the slider 1/3, leaving 2/3 free; half of that puts the slider's top at
  // -1/3.
  EXPECT_NEAR(bar.slider.rect.max.y, -(1 - 1.0f / 3) * 0.5f, 1e-6) << "halfway down the room";
  EXPECT_EQ(bar.slider.vertical, 1);
  bar.page = 5;
  bar.layout();
  EXPECT_NEAR(bar.slider.rect.h(), 1, 1e-6) << "a page past the length fills the room";
  bar.length = 0;
  bar.layout();
  EXPECT_NEAR(bar.slider.rect.h(), 0.9f * bar.buttonSize, 1e-6) << "no content: the minimum length";
}

TEST_F(Bar, OnceTheApplicationIsDeletedLayoutLeavesTheBarAlone) {
  bar.layout();
  const Rect slider = bar.slider.rect;
  Gui.appDeleted = [] { return true; };
  // A page of 2 lowers the largest offset to 3 - 2 = 1.
  bar.page = 2;
  bar.scroll(true, 1);  // the offset still moves; the parts stay where they were
  EXPECT_EQ(bar.offset, 1);
  EXPECT_EQ(bar.slider.rect, slider);
  Gui.appDeleted = [] { return false; };
  bar.layout();
  EXPECT_NE(bar.slider.rect, slider) << "laid out again while the application lives";
  // Gui is global, so the hook is removed before other tests lay out their bars.
  Gui.appDeleted = nullptr;
}

}  // namespace
