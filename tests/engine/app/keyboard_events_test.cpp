// The keyboard through the event pump: SDL key, text and modifier events pushed
// into SDL's queue, pumped, and read in the program's Update of the frame.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "engine/input/input_state.h"
#include "engine/input/key_names.h"
#include "engine/input/keyboard_layout.h"
#include "platform/key_codes.h"

using namespace OV;
using namespace apptest;

namespace {

// These tests push SDL events, run a frame and compare what it left in the shared record: state
// bits by key, queued key entries and input events. Events pushed before one Frame() call are
// handled in that same frame, so the place of the call decides which bits appear together.
// Keyboard, App and Services are global, so each test starts and ends with the keys released, and
// tests that loop over cases with held keys release them between rounds.
class KeyboardEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    MapKeyboardLayout(nullptr);  // the static table, whatever layout the machine has
    ReleaseAll();
  }
  // App.flags is not reset here; the tests that change it put it back at the end of each round.
  void TearDown() override {
    ReleaseAll();
    Keyboard.swap_ctrl_cmd = false;
    App.close_callback = nullptr;
    Services.display.toggle = nullptr;
  }
};

TEST_F(KeyboardEvents, PushRepeatAndRelease) {
  PushKey(SDL_SCANCODE_A, true);
  Frame();
  EXPECT_EQ(seen.keys[KB_A], INPUT_PUSHED | INPUT_FIRST | INPUT_ON);
  ASSERT_EQ(seen.key_events.size(), 1u);
  EXPECT_EQ(seen.key_events[0].key, KB_A);
  EXPECT_TRUE(seen.key_events[0].first());

  // The key is still down, so this is the held key's auto-repeat: the pushed and first bits of the
  // frame before must be gone while the on bit stays.
  PushKey(SDL_SCANCODE_A, true, 0, true);
  Frame();
  EXPECT_EQ(seen.keys[KB_A], INPUT_REPEAT | INPUT_ON) << "the first push's mark lasts one frame";
  ASSERT_EQ(seen.key_events.size(), 1u);
  EXPECT_FALSE(seen.key_events[0].first()) << "an auto-repeat is not a first press";
  // The input event carries the repeat bit alone; the on bit belongs to the key's state.
  ASSERT_EQ(seen.events.size(), 1u);
  EXPECT_EQ(seen.events[0].state, INPUT_REPEAT);

  PushKey(SDL_SCANCODE_A, false);
  Frame();
  EXPECT_EQ(seen.keys[KB_A], INPUT_RELEASED);
}

// The double uses up the press before it: the third press comes just as quickly after the second,
// yet counts as a new first one rather than another double.
TEST_F(KeyboardEvents, QuickSecondPressIsADoubleAndAThirdIsPlain) {
  const uint8_t expect[] = {INPUT_PUSHED | INPUT_FIRST, INPUT_PUSHED | INPUT_DOUBLE | INPUT_FIRST,
                            INPUT_PUSHED | INPUT_FIRST};
  for (uint8_t e : expect) {
    PushKey(SDL_SCANCODE_S, true);
    PushKey(SDL_SCANCODE_S, false);
    Frame();
    // The release falls in the same frame, so its bit is masked out. The on bit is not masked,
    // which also checks that the release has cleared it.
    EXPECT_EQ(seen.keys['S'] & ~INPUT_RELEASED, e);
  }
}

// SDL reports a press and its text as two events. The character must join the entry the key has
// queued, giving one entry and not two; the key is the capital code while the character keeps its
// case.
TEST_F(KeyboardEvents, KeyAndItsCharacterAreOneEvent) {
  PushKey(SDL_SCANCODE_D, true);
  PushText("d");
  Frame();
  ASSERT_EQ(seen.key_events.size(), 1u);
  EXPECT_EQ(seen.key_events[0].key, 'D');
  EXPECT_EQ(seen.key_events[0].c, u'd');
}

TEST_F(KeyboardEvents, TextWithoutAKeyAndMultipleUnits) {
  PushText("\xC3\xA9\xF0\x9F\x98\x80");  // é and an emoji (two UTF-16 units)
  Frame();
  ASSERT_EQ(seen.key_events.size(), 3u);
  EXPECT_EQ(seen.key_events[0].c, u'\u00e9');
  // The emoji is U+1F600: less 0x10000 that leaves 0xF600, whose upper ten bits 0x3D give 0xD800 +
  // 0x3D = 0xD83D and whose lower ten bits 0x200 give 0xDC00 + 0x200 = 0xDE00.
  EXPECT_EQ(seen.key_events[1].c, char16_t(0xD83D));
  EXPECT_EQ(seen.key_events[2].c, char16_t(0xDE00));
  for (const KeyEvent& e : seen.key_events) EXPECT_EQ(e.key, 0);
}

// Both texts are dropped whole: they neither add entries nor put a character into the arrow key's
// entry.
TEST_F(KeyboardEvents, PrivateUseAndControlUnitsAreNoText) {
  PushKey(SDL_SCANCODE_LEFT, true);
  PushText("\xEF\x9C\x82");  // U+F702, the left arrow's private-use unit
  PushText("\x7F");
  Frame();
  ASSERT_EQ(seen.key_events.size(), 1u);
  EXPECT_EQ(seen.key_events[0].key, KB_LEFT);
  EXPECT_EQ(seen.key_events[0].c, 0);
}

// No text event is pushed here, so the character has to be derived from the key and shift: A gives
// 'a', with shift 'A', and not the control code 1.
TEST_F(KeyboardEvents, ControlChordsQueueTheLetterItself) {
  struct Case {
    Uint16 mod;
    SDL_Scancode key;
    char16_t expect;
  };
  const Case cases[] = {
      {KMOD_LCTRL, SDL_SCANCODE_A, u'a'},
      {KMOD_LCTRL | KMOD_LSHIFT, SDL_SCANCODE_A, u'A'},
      {KMOD_RCTRL, SDL_SCANCODE_5, u'5'},
  };
  for (const Case& c : cases) {
    if (c.mod & KMOD_LCTRL) PushKey(SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
    if (c.mod & KMOD_RCTRL) PushKey(SDL_SCANCODE_RCTRL, true, KMOD_RCTRL);
    if (c.mod & KMOD_LSHIFT) PushKey(SDL_SCANCODE_LSHIFT, true, c.mod);
    PushKey(c.key, true, c.mod);
    Frame();
    bool found = false;
    // The modifiers are pressed as keys too, so the entry is looked up by its key code. The static
    // table applies because SetUp selected it, and the found flag keeps a missing entry from
    // passing unnoticed.
    for (const KeyEvent& e : seen.key_events)
      if (e.key == StaticNativeKeys[platform::KeyCodeFromScancode(c.key)]) {
        found = true;
        EXPECT_EQ(e.c, c.expect);
        EXPECT_TRUE(e.flags & KeyEvent::CTRL);
      }
    EXPECT_TRUE(found);
    ReleaseAll();
  }
}

// Each press reports its modifier twice, as a key and as a flag. The exact comparison shows that
// the two count as one push, with no double or repeat bit, and on the side that was pressed.
TEST_F(KeyboardEvents, ModifierFlagsBringTheModifierKeysInLine) {
  struct Case {
    SDL_Scancode sc;
    Uint16 mod;
    uint8_t key;
  };
  const Case cases[] = {
      {SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, KB_LSHIFT}, {SDL_SCANCODE_RSHIFT, KMOD_RSHIFT, KB_RSHIFT},
      {SDL_SCANCODE_LCTRL, KMOD_LCTRL, KB_LCTRL},    {SDL_SCANCODE_RCTRL, KMOD_RCTRL, KB_RCTRL},
      {SDL_SCANCODE_LALT, KMOD_LALT, KB_LALT},       {SDL_SCANCODE_RALT, KMOD_RALT, KB_RALT},
      {SDL_SCANCODE_LGUI, KMOD_LGUI, KB_LWIN},       {SDL_SCANCODE_RGUI, KMOD_RGUI, KB_RWIN},
      {SDL_SCANCODE_CAPSLOCK, KMOD_CAPS, KB_CAPS},
  };
  for (const Case& c : cases) {
    PushKey(c.sc, true, c.mod);
    Frame();
    EXPECT_EQ(seen.keys[c.key], INPUT_PUSHED | INPUT_FIRST | INPUT_ON) << int(c.key);
    EXPECT_EQ(seen.keys[KB_SHIFT] | seen.keys[KB_CTRL] | seen.keys[KB_ALT], 0)
        << "the generic codes are never pushed";
    PushKey(c.sc, false, 0);
    Frame();
    EXPECT_EQ(seen.keys[c.key], INPUT_RELEASED) << int(c.key);
  }
}

TEST_F(KeyboardEvents, SwapSettingExchangesControlAndCommand) {
  Keyboard.swap_ctrl_cmd = true;
  // The event carries the control flag as well as the key, so the exchange has to hold for both,
  // or left control would still show as on.
  PushKey(SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
  Frame();
  EXPECT_TRUE(seen.keys[KB_LWIN] & INPUT_ON);
  EXPECT_FALSE(seen.keys[KB_LCTRL] & INPUT_ON);
}

TEST_F(KeyboardEvents, AltF4ClosesUnlessShiftOrAppNoClose) {
  static int closes = 0;
  App.close_callback = [] { ++closes; };
  struct Case {
    Uint16 extra_mod;
    uint32_t flags;
    int expect;
  };
  // Plain Alt+F4 closes once; shift, the AppNoClose flag or control each stop it.
  const Case cases[] = {{0, 0, 1}, {KMOD_LSHIFT, 0, 0}, {0, AppNoClose, 0}, {KMOD_LCTRL, 0, 0}};
  for (const Case& c : cases) {
    closes = 0;
    uint32_t saved = App.flags;
    App.flags |= c.flags;
    Uint16 mod = KMOD_LALT | c.extra_mod;
    PushKey(SDL_SCANCODE_LALT, true, KMOD_LALT);
    if (c.extra_mod & KMOD_LSHIFT) PushKey(SDL_SCANCODE_LSHIFT, true, mod);
    if (c.extra_mod & KMOD_LCTRL) PushKey(SDL_SCANCODE_LCTRL, true, mod);
    PushKey(SDL_SCANCODE_F4, true, mod);
    Frame();
    EXPECT_EQ(closes, c.expect) << "mod " << c.extra_mod << " flags " << c.flags;
    if (c.expect) {
      EXPECT_FALSE(seen.keys[KB_F4] & INPUT_PUSHED) << "the shortcut consumes F4";
    }
    App.flags = saved;
    ReleaseAll();
  }
  // The callback takes the place of the quit, so even the case that closes must leave no quit
  // request.
  EXPECT_FALSE(App.quit_requested);
}

TEST_F(KeyboardEvents, AltEnterTogglesFullScreenOnlyWithAppFullToggle) {
  static int toggles = 0;
  Services.display.toggle = [](bool) { ++toggles; };
  // The first round adds no flag, so it relies on the test program running without AppFullToggle.
  for (uint32_t flags : {0u, uint32_t(AppFullToggle)}) {
    toggles = 0;
    uint32_t saved = App.flags;
    App.flags |= flags;
    PushKey(SDL_SCANCODE_LALT, true, KMOD_LALT);
    PushKey(SDL_SCANCODE_RETURN, true, KMOD_LALT);
    Frame();
    EXPECT_EQ(toggles, flags ? 1 : 0);
    App.flags = saved;
    ReleaseAll();
  }
}

// One push and 299 repeats reach a single frame. The key queue stops at its limit, but the state
// is still updated, so it holds the first push's bits together with the repeat bit.
TEST_F(KeyboardEvents, FullQueueDropsEntriesButNotStates) {
  PushKey(SDL_SCANCODE_G, true);
  for (int i = 0; i < 299; ++i) PushKey(SDL_SCANCODE_G, true, 0, true);
  Frame();
  EXPECT_EQ(seen.events.size(), 300u) << "every push still makes an input event";
  EXPECT_EQ(seen.key_events.size(), size_t(KeyboardClass::QueueLimit));
  EXPECT_EQ(seen.keys['G'], INPUT_PUSHED | INPUT_FIRST | INPUT_REPEAT | INPUT_ON);
}

}  // namespace
