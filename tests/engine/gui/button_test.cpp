// Buttons and tabs: clicks by mouse, Enter and touches in each mode, the
// callback and its queue, disabling, set, the hover highlight, and the stored
// form of every version with its bad-input cases.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/base/text.h"
#include "engine/file/file.h"
#include "engine/gui/gui_manager.h"
#include "engine/gui/tab.h"
#include "engine/input/input_state.h"
#include "engine/input/key_names.h"
#include "engine/input/keyboard.h"
#include "engine/input/mouse.h"
#include "engine/input/touch.h"
#include "engine/misc/time.h"
#include "tests/support/button_bytes.h"

using namespace OV;
using button_bytes::Bytes;

namespace {

// Total of callback calls, shared by the tests through CountAct, which has no object to count in;
// SetUp sets it back to 0.
int Acts = 0;
void CountAct(void*) { ++Acts; }

// Puts one visible button on a fresh desktop and drives it through whole manager updates, with the
// input written straight into the global devices. The button is a member of the fixture, not
// allocated by the desktop.
class ButtonFrame : public ::testing::Test {
 protected:
  Desktop* desktop = nullptr;
  Button button;
  void SetUp() override {
    Gui.desktops.New().activate();
    desktop = Gui.desktop;
    Mouse.inside = true;
    Acts = 0;
    desktop->children.add(button, *desktop);
    button.rect = Rect(0, 0, 0.4f, 0.1f);
    button.visible = 1;
    // The last argument picks a direct call during the update, so Acts can be checked right after
    // a frame; with false the call waits in Gui.callbacks.
    button.func(CountAct, nullptr, true);
  }
  // The devices are globals that outlive the fixture, so what a test pressed is let go here. The
  // touch list is emptied because a touch may still point at the button, which dies with the
  // fixture.
  void TearDown() override {
    button.del();
    Gui.del();
    Mouse.inside = false;
    Mouse.buttons[0] = 0;
    Keyboard.state[KB_ENTER] = 0;
    Touches.testList().clear();
  }
  // One frame with the pointer at pos and the left button's state bits.
  void Frame(const Vec2& pos, uint8_t bits) {
    Mouse.position = pos;
    Mouse.buttons[0] = bits;
    Gui.update();
  }
};

// The button covers x 0 to 0.4 and y 0 to 0.1, so Over is its centre, while Outside misses it on
// both axes.
const Vec2 Over(0.2f, 0.05f), Outside(-0.5f, 0.5f);
// A press frame carries the held bit as well as the edge bit; a release frame carries its edge bit
// alone.
constexpr uint8_t Press = INPUT_ON | INPUT_PUSHED, Hold = INPUT_ON, Release = INPUT_RELEASED, Up = 0;

// One frame of input and what must hold once it has been processed.
struct Step {
  bool over;
  uint8_t bits;
  int acts;  // total after the frame
  uint8_t on;
};
struct ModeCase {
  const char* name;
  uint8_t mode;
  std::vector<Step> steps;
};

// The cases share one button, so the state a case can leave behind is set back before the next.
// Acts is a running total within a case: the continuous button goes 1, 2, 3 over its press and two
// held frames and stays at 3 on release.
TEST_F(ButtonFrame, MouseClicksTurnIntoStateAndActsByMode) {
  const ModeCase cases[] = {
      {"default acts once on release over it", BUTTON_DEFAULT,
       {{true, Press, 0, 1}, {true, Hold, 0, 1}, {true, Release, 1, 0}, {true, Up, 1, 0}}},
      {"default released outside never acts", BUTTON_DEFAULT,
       {{true, Press, 0, 1}, {false, Hold, 0, 0}, {false, Release, 0, 0}, {true, Up, 0, 0}}},
      {"default pressed outside and released over never acts", BUTTON_DEFAULT,
       {{false, Press, 0, 0}, {true, Hold, 0, 0}, {true, Release, 0, 0}}},
      {"continuous acts every held frame", BUTTON_CONTINUOUS,
       {{true, Press, 1, 1}, {true, Hold, 2, 1}, {true, Hold, 3, 1}, {true, Release, 3, 0}}},
      {"toggle flips on each press", BUTTON_TOGGLE,
       {{true, Press, 1, 1}, {true, Release, 1, 1}, {true, Press, 2, 0}, {true, Up, 2, 0}}},
      {"immediate acts on press and holds", BUTTON_IMMEDIATE,
       {{true, Press, 1, 1}, {true, Hold, 1, 1}, {true, Release, 1, 0}}},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Acts = 0;
    button.mode = c.mode;
    button.on = 0;
    // A case may end without a release frame, as the toggle one does, so the pressed object is
    // forgotten by hand.
    Gui.mousePressed = nullptr;
    int frame = 0;
    for (const Step& s : c.steps) {
      Frame(s.over ? Over : Outside, s.bits);
      EXPECT_EQ(Acts, s.acts) << "frame " << frame;
      EXPECT_EQ(button.on, s.on) << "frame " << frame;
      ++frame;
    }
  }
}

TEST_F(ButtonFrame, QueuedCallbackRunsThroughTheManagersCalls) {
  button.func(CountAct, nullptr, false);
  button.push();
  // Updates the button alone, which keeps the step that queues the call apart from the one that
  // runs it below.
  button.update(desktop->context());
  EXPECT_EQ(Acts, 0) << "queued, not called";
  EXPECT_EQ(button.pushed, 0) << "a push lives for one update";
  Gui.callbacks.update();
  EXPECT_EQ(Acts, 1);
}

TEST_F(ButtonFrame, EnterOnTheFocusedButtonActsOnceAndIsConsumed) {
  button.setKbFocus();
  ASSERT_TRUE(button.kbFocused());
  // Set once for all three frames: the first update takes away the pushed bit but leaves the key
  // held, which is what the continuous button later acts on.
  Keyboard.state[KB_ENTER] = INPUT_ON | INPUT_PUSHED;
  Frame(Outside, Up);
  EXPECT_EQ(Acts, 1);
  EXPECT_FALSE(Keyboard.pushed(KB_ENTER)) << "the press is eaten";
  Frame(Outside, Up);  // Enter still held: default mode does not act again
  EXPECT_EQ(Acts, 1);
  button.mode = BUTTON_CONTINUOUS;
  Frame(Outside, Up);
  EXPECT_EQ(Acts, 2) << "a continuous button acts while Enter is held";
  EXPECT_EQ(button.on, 1);
}

// Disabling clears the on state of a default button, which only means held down, while a toggle's
// is a lasting setting and survives.
TEST_F(ButtonFrame, DisabledButtonsIgnoreClicksAndKeepOnlyAToggle) {
  for (uint8_t mode : {BUTTON_DEFAULT, BUTTON_TOGGLE}) {
    button.mode = mode;
    button.on = 1;
    button.enabled(false);
    EXPECT_EQ(button.on, mode == BUTTON_TOGGLE ? 1 : 0) << int(mode);
    Frame(Over, Press);
    Frame(Over, Release);
    EXPECT_EQ(Acts, 0);
    // Enabled again so that disabling is a real change for the next mode too.
    button.enabled(true);
  }
}

// The calls build on each other: on is 1 after the quiet set, so setting true again changes
// nothing, and only the last call, from 1 to 0, reaches the callback.
TEST_F(ButtonFrame, SetActsOnlyOnToggleButtonsAndHonoursWhence) {
  button.set(true);
  EXPECT_EQ(button.on, 0) << "not a toggle button";
  button.mode = BUTTON_TOGGLE;
  button.set(true, 1);
  EXPECT_EQ(button.on, 1);
  EXPECT_EQ(Acts, 0) << "whence 1 is quiet";
  button.set(true, 0);
  EXPECT_EQ(Acts, 0) << "no change, no call";
  button.set(false, 2);
  EXPECT_EQ(Acts, 1);
}

// The numbers fit only a fall rate between about 3.33 and 10 a second: one step of 0.1 s must not
// pass 0, and three steps must reach it.
TEST_F(ButtonFrame, LitFollowsHoverAndFallsAtItsRate) {
  Time.delta = 0.1;
  Frame(Over, Up);
  EXPECT_FLOAT_EQ(button.lit, 1);
  Frame(Outside, Up);
  EXPECT_NEAR(button.lit, 1 - ButtonLitFallPerSecond * 0.1f, 1e-6);
  Frame(Outside, Up);
  Frame(Outside, Up);
  EXPECT_FLOAT_EQ(button.lit, 0) << "never below 0";
  // TearDown does not restore the frame time, so it is put back here for the tests that follow.
  Time.delta = 0;
}

// The mouse stays outside with its button up in each frame, so what happens comes from the touch
// alone. The touch is tied to the button by hand, and the same one is used for both clicks.
TEST_F(ButtonFrame, TouchClicksActOnReleaseOverTheButton) {
  Touch& t = Touches.testList().New();
  t.id = 1;
  t.gui_object = &button;
  t.position = Over;
  t.state = INPUT_ON | INPUT_PUSHED;
  Frame(Outside, Up);
  EXPECT_EQ(button.on, 1);
  EXPECT_EQ(Acts, 0);
  t.state = INPUT_RELEASED;
  Frame(Outside, Up);
  EXPECT_EQ(Acts, 1);
  t.state = INPUT_ON | INPUT_PUSHED;
  Frame(Outside, Up);
  t.position = Outside;
  t.state = INPUT_RELEASED;
  Frame(Outside, Up);
  EXPECT_EQ(Acts, 1) << "released away from it: no click";
}

TEST_F(ButtonFrame, HostilePointersNeverActOrCrash) {
  // NaN fails every ordered comparison, so a hit test must not take a point as inside merely
  // because no bound rejected it.
  Frame(Vec2(NAN, NAN), Press);
  Frame(Vec2(1e30f, -1e30f), Release);
  EXPECT_EQ(Acts, 0);
  Frame(Over, Press);
  button.del();  // deleted between the press and the release
  Frame(Over, Release);
  EXPECT_EQ(Acts, 0);
  // The manager must not keep a pointer to the deleted button, or a later frame would follow it.
  EXPECT_NE(Gui.mousePressed, &button);
}

TEST(ButtonText, WidthIsZeroWithoutALabelEvenWithPadding) {
  Button b;
  b.rect = Rect(0, 0, 1, 0.1f);
  EXPECT_EQ(b.textWidth(-1, true), 0);
}

// --- Stored form ---

bool Load(GuiObj& obj, const Bytes& bytes) {
  // The vector's size is the end of the file, which is what makes the shortened inputs below run
  // out while being read.
  File f(bytes.data(), int(bytes.size()));
  return obj.load(f);
}

// The state a failed load must leave. It is not all zeros: focusable and the text size are 1 and
// the colour is white. The rect, sound and text alignment are not looked at.
bool IsReset(const Button& b) {
  return b.type == GO_NONE && !b.visible && !b.text.is() && !b.items.elms() && b.mode == 0 && b.on == 0 &&
         b.focusable == 1 && b.textSize == 1 && b.imageColor == White;
}

// The values differ from those of a reset button, so a field that is dropped on saving or loading
// shows up as a mismatch.
TEST(ButtonFile, SavedButtonReadsBackTheSame) {
  Button b;
  b.visible = 1;
  b.rect = Rect(0.1f, 0.2f, 0.3f, 0.4f);
  b.mode = BUTTON_TOGGLE;
  b.sound = 0;
  b.imageColor = Color(1, 2, 3, 4);
  b.textAlign = -1;
  b.textSize = 0.5f;
  b.on = 1;
  b.focusable = 0;
  b.text = Str("Play");
  b.items.New().setKind(TEXT_ITEM_COLOR_RESET);
  b.look = 9;
  File out;
  out.openWriteMemBlocks(256);
  ASSERT_TRUE(b.save(out));
  // The same file is written and then read, so it has to be rewound first.
  out.pos(0);
  Button back;
  ASSERT_TRUE(back.load(out));
  EXPECT_EQ(back.type, GO_BUTTON);
  EXPECT_EQ(back.look, 0) << "the look is not stored";
  EXPECT_EQ(back.mode, BUTTON_TOGGLE);
  EXPECT_EQ(back.sound, 0);
  EXPECT_EQ(back.imageColor, Color(1, 2, 3, 4));
  EXPECT_EQ(back.textAlign, -1);
  EXPECT_EQ(back.textSize, 0.5f);
  EXPECT_EQ(back.on, 1);
  EXPECT_EQ(back.focusable, 0);
  EXPECT_STREQ(EncodeUTF8(back.text).text(), "Play");
  ASSERT_EQ(back.items.elms(), 1);
  EXPECT_EQ(back.items.data()[0].kind, TEXT_ITEM_COLOR_RESET);
  EXPECT_EQ(back.rect, b.rect);
}

// The same fields are written for each version, and the expectations show what each one reads: the
// text size from version 4, the sound from 6 and the items in 8. A field that a version lacks
// comes back as its default, 1 for both the size and the sound.
TEST(ButtonFile, EveryVersionReadsItsFields) {
  for (uint8_t v = 0; v <= 8; ++v) {
    SCOPED_TRACE(int(v));
    button_bytes::Fields f;
    f.mode = BUTTON_IMMEDIATE;
    f.focusable = 0;
    f.on = 1;
    f.textAlign = 0.5f;
    f.textSize = 0.75f;
    f.sound = 0;
    f.label = "Quit";
    // Versions 0 and 1 store b, g, r, a: these bytes are red.
    const uint8_t stored[4] = {0, 0, 255, 255};
    std::copy(stored, stored + 4, f.color);
    if (v == 8) f.items = {0, 1, TEXT_ITEM_TEXT, 2, 'h', 'i'};
    Button b;
    ASSERT_TRUE(Load(b, button_bytes::Button(v, f)));
    EXPECT_EQ(b.type, GO_BUTTON);
    EXPECT_EQ(b.mode, BUTTON_IMMEDIATE);
    EXPECT_EQ(b.focusable, 0);
    EXPECT_EQ(b.on, 1);
    EXPECT_EQ(b.textAlign, 0.5f);
    EXPECT_EQ(b.textSize, v <= 3 ? 1.0f : 0.75f);
    EXPECT_EQ(b.sound, v >= 6 ? 0 : 1);
    // The four stored bytes are the same throughout; from version 2 on they are r, g, b, a, so 0,
    // 0, 255, 255 turns from red to blue.
    EXPECT_EQ(b.imageColor, v <= 1 ? Color(255, 0, 0, 255) : Color(0, 0, 255, 255));
    EXPECT_STREQ(EncodeUTF8(b.text).text(), "Quit");
    EXPECT_EQ(b.items.elms(), v == 8 ? 1 : 0);
  }
}

TEST(ButtonFile, VersionZeroLabelStopsAtZeroOrThirtyTwoBytes) {
  button_bytes::Fields f;
  f.label = std::string(40, 'x');  // the field holds 32 without a terminator
  Button b;
  ASSERT_TRUE(Load(b, button_bytes::Button(0, f)));
  EXPECT_EQ(b.text.length(), 32);
}

// Tries each proper prefix of a good file, from no bytes to one short of the whole, so the input
// ends once at every point of the format. The button starts with a label, which proves that a
// failed load clears old content rather than leaving it half replaced.
TEST(ButtonFile, DamagedInputFailsAndLeavesTheButtonReset) {
  button_bytes::Fields f;
  f.label = "Go";
  f.items = {0, 1, TEXT_ITEM_TEXT, 1, 'x'};
  for (uint8_t v = 0; v <= 8; ++v) {
    const Bytes whole = button_bytes::Button(v, f);
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      Button b;
      b.text = Str("old");
      const Bytes part(whole.begin(), whole.begin() + long(cut));
      EXPECT_FALSE(Load(b, part)) << "version " << int(v) << " cut at " << cut;
      EXPECT_TRUE(IsReset(b)) << "version " << int(v) << " cut at " << cut;
    }
  }
  struct Bad {
    const char* name;
    Bytes body;
  };
  Bytes v8 = button_bytes::Body(8, f);
  Bytes bad_item = v8;
  bad_item[bad_item.size() - 2 - 3] = 9;  // the item's kind: above the last one
  // The first version is one above the newest, 8. The v1 count is 0x7FFFFFFF in little-endian
  // order, so a size multiplied from it would overflow an int; the v2 label claims 50 with a
  // single byte left.
  const Bad bad[] = {
      {"unknown version", {9, 0, 1, 255, 255, 255, 255}},
      {"five-byte version", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
      {"item kind above 8", bad_item},
      {"item count past the end", {8, 0, 1, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 128, 63, 0, 1, 0, 0, 0x7F}},
      {"v1 label count past the end", {1, 0, 0, 1, 0, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}},
      {"v2 label claims more than is left", {2, 0, 0, 1, 0, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 50, 0, 0, 0, 'a'}},
  };
  for (const Bad& c : bad) {
    // A good common part goes in front, so that loading gets as far as the button's own bytes and
    // fails there.
    Bytes bytes = gui_object_bytes::CommonBytes(4, {});
    bytes.insert(bytes.end(), c.body.begin(), c.body.end());
    Button b;
    b.text = Str("old");
    EXPECT_FALSE(Load(b, bytes)) << c.name;
    EXPECT_TRUE(IsReset(b)) << c.name;
  }
}

// --- Tab ---

TEST(TabFile, LoadsAsAButtonWithTheTabsTypeAndDelEmptiesThePage) {
  // The child belongs to the test, not to the tab, so the reset has to unlink it without
  // destroying it; its parent is read afterwards.
  Tab t;
  Button child;
  child.visible = 1;
  t.children.add(child, t);
  ASSERT_EQ(child.parent, &t);
  button_bytes::Fields f;
  f.label = "Audio";
  ASSERT_TRUE(Load(t, button_bytes::Button(8, f)));
  EXPECT_EQ(t.type, GO_TAB);
  EXPECT_EQ(t.children.elms(), 0) << "load resets the tab, its page too";
  EXPECT_EQ(child.parent, nullptr);
  Bytes cut = button_bytes::Button(8, f);
  // One byte short is enough to fail, and the tab, loaded a moment ago, must drop back to no type.
  cut.pop_back();
  EXPECT_FALSE(Load(t, cut));
  EXPECT_EQ(t.type, GO_NONE);
}

}  // namespace
