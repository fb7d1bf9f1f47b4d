// Joypads read through SDL: virtual controllers attached to SDL, their values
// set and carried by SDL's events through the platform's event pump.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/input/input_devices.h"
#include "engine/input/input_state.h"
#include "engine/input/joypad.h"
#include "engine/misc/time.h"
#include "platform/application.h"
#include "platform/event_pump.h"

using namespace OV;

namespace {

// The tests' clock, in nanoseconds. It moves only through Advance(), so the timing of repeats and
// double presses does not depend on how fast the tests run.
uint64_t ticks = 1;

// Runs the platform and the joypad code once for the whole suite and gives each test its own
// virtual controllers. A test attaches a controller, sets values on the SDL handle, and pumps;
// only then do the Joypads records and the InputDevices events show the change. Both are globals
// shared by the tests, so TearDown has to leave them empty.
class Joypads_ : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(platform::ApplicationStart(true));
    // One tick counts as 1e-9 seconds, the same scale that Advance() uses.
    Time.setTickSource([] { return ticks; }, 1e-9);
    InitJoypads();
  }
  static void TearDownTestSuite() {
    ShutJoypads();
    platform::ApplicationStop();
  }
  void TearDown() override {
    for (int index : attached_) SDL_JoystickDetachVirtual(index);
    for (SDL_Joystick* j : opened_) SDL_JoystickClose(j);
    attached_.clear();
    opened_.clear();
    // Pumped before the events are cleared, so that whatever the removal queues does not reach the
    // next test.
    Pump();
    InputDevices.events.clear();
  }

  // A controller with the given ids; returns its handle for setting values.
  // layout: the controller database's entry for it, without the GUID.
  SDL_Joystick* Attach(uint16_t vendor, uint16_t product, int buttons = 17, int axes = 4, int hats = 1,
                       const std::string& layout = "") {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = uint16_t(axes);
    d.nbuttons = uint16_t(buttons);
    d.nhats = uint16_t(hats);
    d.vendor_id = vendor;
    d.product_id = product;
    d.name = "Test Pad";
    int index = SDL_JoystickAttachVirtualEx(&d);
    EXPECT_GE(index, 0) << SDL_GetError();
    // SDL finds a mapping by the GUID at its start, so the device's own GUID is put in front of
    // the layout. This happens before the pump below, so the layout is known by the time the
    // engine handles the new controller.
    if (!layout.empty()) {
      char guid[64];
      SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
      EXPECT_GE(SDL_GameControllerAddMapping((guid + ("," + layout)).c_str()), 0) << SDL_GetError();
    }
    SDL_Joystick* j = SDL_JoystickOpen(index);
    attached_.push_back(index);
    opened_.push_back(j);
    // Carries the connection to the engine, so callers can use the new record in Joypads as soon
    // as this returns.
    Pump();
    return j;
  }
  void Detach(size_t which) {
    SDL_JoystickClose(opened_[which]);
    SDL_JoystickDetachVirtual(SDL_JoystickInstanceID(opened_[which]) >= 0 ? attached_[which] : -1);
    // The same slot leaves both lists, so that a position still names one controller in each.
    opened_.erase(opened_.begin() + long(which));
    attached_.erase(attached_.begin() + long(which));
    for (int& a : attached_) a = a > 0 ? a - 1 : a;  // SDL renumbers the devices after it
    Pump();
  }
  static void Pump() { platform::PumpPendingEvents(); }
  // Advance(0.02) adds 20,000,000 ticks. Nothing reacts until the next pump or update.
  static void Advance(double seconds) { ticks += uint64_t(seconds * 1e9); }
  // Drops the flags and events gathered so far, so a test sees only what comes next. Buttons stay
  // held: the repeat and focus tests below clear first and still expect a repeat or a release.
  static void Clear() {
    for (int i = 0; i < Joypads.elms(); ++i) Joypads[i].clear();
    InputDevices.events.clear();
  }

  // Parallel lists: entry n of each belongs to the n-th controller attached and still present.
  std::vector<int> attached_;
  std::vector<SDL_Joystick*> opened_;
};

TEST_F(Joypads_, ConnectedControllerBecomesARecord) {
  Attach(0x1234, 0x0001);
  ASSERT_EQ(Joypads.elms(), 1);
  Joypad& j = Joypads[0];
  EXPECT_EQ(j.index, 0);
  EXPECT_EQ(j.family, JOYPAD_GENERIC);
  EXPECT_STREQ(EncodeUTF8(j.name).text(), "Test Pad");
  EXPECT_STREQ(JoypadButtonName(j.family, 0), "A") << "a generic controller's first button is A";

  SDL_JoystickSetVirtualButton(opened_[0], 0, 1);
  Pump();
  EXPECT_EQ(j.buttons[0], INPUT_PUSHED | INPUT_ON);
  ASSERT_FALSE(InputDevices.events.elms() == 0);
  const InputEvent& e = InputDevices.events.last();
  EXPECT_EQ(e.device, INPUT_JOYPAD);
  EXPECT_EQ(e.index, 0);
  EXPECT_EQ(e.device_index, 0);
  // There is no Clear() between press and release, so the pushed flag is still there beside the
  // released one; only the "on" state is gone.
  SDL_JoystickSetVirtualButton(opened_[0], 0, 0);
  Pump();
  EXPECT_EQ(j.buttons[0], INPUT_PUSHED | INPUT_RELEASED);
}

TEST_F(Joypads_, MakersMapTheirButtonsToTheSamePositions) {
  struct Case {
    uint16_t vendor, product;
    // SDL counts buttons from 0, so HID button 1 is set as SDL button 0. On the first row that
    // button must come out as JB_X.
    int hid_button;  // 1-based
    int logical;     // -1: dropped
    uint8_t family;
  };
  const Case cases[] = {
      {1356, 0x05C4, 1, JB_X, JOYPAD_SONY},   // Square
      {1356, 0x05C4, 2, JB_A, JOYPAD_SONY},   // Cross
      {1356, 0x05C4, 3, JB_B, JOYPAD_SONY},   // Circle
      {1118, 2821, 7, JB_BACK, JOYPAD_GENERIC},
      {1118, 2821, 11, -1, JOYPAD_GENERIC},
      {1118, 2820, 11, 10, JOYPAD_GENERIC},   // another Microsoft product: identity
      {1406, 8201, 13, JB_HOME, JOYPAD_NINTENDO},
      {1406, 8198, 14, JB_START, JOYPAD_NINTENDO},
      {11720, 1, 3, -1, JOYPAD_GENERIC},
      {1133, 7, 1, JB_X, JOYPAD_GENERIC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.vendor << "/" << c.product << " HID " << c.hid_button);
    SDL_Joystick* sdl = Attach(c.vendor, c.product);
    ASSERT_EQ(Joypads.elms(), 1);
    Joypad& j = Joypads[0];
    EXPECT_EQ(j.family, c.family);
    // Removes anything the connection queued, so the event counts below come from this one button.
    Clear();
    SDL_JoystickSetVirtualButton(sdl, c.hid_button - 1, 1);
    Pump();
    if (c.logical < 0) {
      EXPECT_EQ(InputDevices.events.elms(), 0) << "a dropped button gives no input";
    } else {
      EXPECT_TRUE(j.on(c.logical));
      ASSERT_EQ(InputDevices.events.elms(), 1);
      EXPECT_EQ(InputDevices.events[0].index, c.logical);
    }
    // Detaches this case's controller so that the next one is again the only record, at index 0.
    // The lists are emptied too, so the fixture's own call at the end finds nothing left to
    // detach.
    TearDown();
  }
}

TEST_F(Joypads_, HatSwitchIsTheFourWayPad) {
  SDL_Joystick* sdl = Attach(0x1234, 2);
  Joypad& j = Joypads[0];
  // A diagonal is one hat value but holds two direction buttons at once.
  SDL_JoystickSetVirtualHat(sdl, 0, SDL_HAT_RIGHTUP);
  Pump();
  EXPECT_EQ(j.pad_x, 1);
  EXPECT_EQ(j.pad_y, 1);
  EXPECT_TRUE(j.on(JB_DPAD_RIGHT));
  EXPECT_TRUE(j.on(JB_DPAD_UP));
  // Goes straight from up-right to left without passing the centre, so both old directions must be
  // released in the same step that presses the new one.
  SDL_JoystickSetVirtualHat(sdl, 0, SDL_HAT_LEFT);
  Pump();
  EXPECT_EQ(j.pad_x, -1);
  EXPECT_EQ(j.pad_y, 0);
  EXPECT_TRUE(j.on(JB_DPAD_LEFT));
  EXPECT_FALSE(j.on(JB_DPAD_RIGHT) || j.on(JB_DPAD_UP));
  SDL_JoystickSetVirtualHat(sdl, 0, SDL_HAT_CENTERED);
  Pump();
  EXPECT_EQ(j.pad_x, 0);
  // Relies on the four direction buttons having consecutive values from JB_DPAD_LEFT to
  // JB_DPAD_UP.
  for (int b = JB_DPAD_LEFT; b <= JB_DPAD_UP; ++b) EXPECT_FALSE(j.on(b)) << b;
}

TEST_F(Joypads_, SticksMapToMinusOneToOneWithUpPositive) {
  SDL_Joystick* sdl = Attach(0x1234, 3);
  Joypad& j = Joypads[0];
  SDL_JoystickSetVirtualAxis(sdl, 0, SDL_JOYSTICK_AXIS_MAX);
  // SDL's vertical axes grow downwards, so the minimum means up and must read as +1. The range is
  // -32768 to 32767; the tolerance of 1e-4 covers the one-step difference between its ends.
  SDL_JoystickSetVirtualAxis(sdl, 1, SDL_JOYSTICK_AXIS_MIN);  // pushed up
  SDL_JoystickSetVirtualAxis(sdl, 3, SDL_JOYSTICK_AXIS_MAX);  // pulled down
  Pump();
  EXPECT_NEAR(j.left_x, 1, 1e-4);
  EXPECT_NEAR(j.left_y, 1, 1e-4);
  EXPECT_NEAR(j.right_y, -1, 1e-4);
  // No trigger was moved, so the stick values must not leak into one.
  EXPECT_EQ(j.left_trigger, 0);
}

// A raw Xbox pad on Linux lists its axes as the driver does (X, Y, the left
// trigger, the right stick, the right trigger); the controller database's
// layout for it (stood in for by the mapping added here) puts the right stick
// and the triggers where the engine reads them.
TEST_F(Joypads_, AxesFollowTheControllersLayout) {
  SDL_Joystick* sdl = Attach(0x045e, 0x028e, 11, 6, 1,
                             "Raw Xbox Pad,a:b0,b:b1,x:b2,y:b3,leftx:a0,lefty:a1,lefttrigger:a2,rightx:a3,righty:a4,"
                             "righttrigger:a5,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2");
  ASSERT_EQ(Joypads.elms(), 1);
  Joypad& j = Joypads[0];
  // `field` is a pointer to a Joypad member, so one loop can check a different value of the record
  // for each raw axis.
  struct Case {
    int rawAxis;
    Sint16 value;
    float Joypad::*field;
    float expected;
  };
  const Case cases[] = {
      {0, SDL_JOYSTICK_AXIS_MAX, &Joypad::left_x, 1},     {1, SDL_JOYSTICK_AXIS_MIN, &Joypad::left_y, 1},
      {2, SDL_JOYSTICK_AXIS_MAX, &Joypad::left_trigger, 1}, {3, SDL_JOYSTICK_AXIS_MIN, &Joypad::right_x, -1},
      {4, SDL_JOYSTICK_AXIS_MAX, &Joypad::right_y, -1},   {5, SDL_JOYSTICK_AXIS_MAX, &Joypad::right_trigger, 1},
  };
  // Axes are not put back between cases, so they pile up. Raw axis 3 is the vertical right stick
  // in the test above but the horizontal one here, because the added layout says rightx:a3.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rawAxis);
    SDL_JoystickSetVirtualAxis(sdl, c.rawAxis, c.value);
    Pump();
    EXPECT_NEAR(j.*c.field, c.expected, 1e-4);
  }
  // Checked again once all six axes are deflected: right_x must still hold the value from raw axis
  // 3, not that of the trigger on axis 2.
  EXPECT_NEAR(j.right_x, -1, 1e-4) << "the left trigger is not the right stick";
}

TEST_F(Joypads_, HeldButtonRepeatsAfterTheDelay) {
  SDL_Joystick* sdl = Attach(0x1234, 4);
  Joypad& j = Joypads[0];
  SDL_JoystickSetVirtualButton(sdl, 1, 1);
  Pump();
  Clear();
  struct Step {
    double advance;
    bool repeats;
  };
  // Time since the press runs 0.2, 0.22, 0.25, 0.28. The first repeat is thus due after more than
  // 0.2 and by 0.22 seconds; the next has not come 0.03 seconds later but has by 0.06.
  const Step steps[] = {{0.2, false}, {0.02, true}, {0.03, false}, {0.03, true}};
  for (const Step& s : steps) {
    Advance(s.advance);
    Joypads.update();
    EXPECT_EQ((j.buttons[JB_B] & INPUT_REPEAT) != 0, s.repeats) << s.advance;
    // Without this the repeat flag of one step would still be set when the next is checked.
    Clear();
  }
}

TEST_F(Joypads_, QuickSecondPressIsADouble) {
  SDL_Joystick* sdl = Attach(0x1234, 5);
  Joypad& j = Joypads[0];
  // Three presses, each 0.1 seconds after the last. The second is a double; the third counts as a
  // plain press again, although it follows just as closely.
  const uint8_t expect[] = {INPUT_PUSHED, INPUT_PUSHED | INPUT_DOUBLE, INPUT_PUSHED};
  for (uint8_t e : expect) {
    SDL_JoystickSetVirtualButton(sdl, 2, 1);
    Pump();
    EXPECT_EQ(j.buttons[JB_X] & (INPUT_PUSHED | INPUT_DOUBLE), e);
    SDL_JoystickSetVirtualButton(sdl, 2, 0);
    Pump();
    // Clears the flags of this press and release, so that the next check sees only its own press.
    Clear();
    Advance(0.1);
  }
}

TEST_F(Joypads_, RemovingTheFirstRenumbersTheRestAndTheirEvents) {
  Attach(0x1234, 6);
  SDL_Joystick* second = Attach(0x1234, 7);
  ASSERT_EQ(Joypads.elms(), 2);
  // The id stays with the controller, while index is its place in the list and changes when an
  // earlier one leaves.
  int32_t second_id = Joypads[1].id;
  // Queues an event under device index 1 before the removal, to be looked at again after it.
  SDL_JoystickSetVirtualButton(second, 0, 1);
  Pump();
  ASSERT_GE(InputDevices.events.elms(), 1);
  EXPECT_EQ(InputDevices.events.last().device_index, 1);
  Detach(0);
  ASSERT_EQ(Joypads.elms(), 1);
  EXPECT_EQ(Joypads[0].id, second_id);
  EXPECT_EQ(Joypads[0].index, 0);
  EXPECT_EQ(InputDevices.events.last().device_index, 0) << "queued events follow the renumbering";
}

TEST_F(Joypads_, LosingFocusReleasesHeldButtons) {
  SDL_Joystick* sdl = Attach(0x1234, 8);
  Joypad& j = Joypads[0];
  SDL_JoystickSetVirtualButton(sdl, 3, 1);
  SDL_JoystickSetVirtualHat(sdl, 0, SDL_HAT_DOWN);
  Pump();
  // Takes away the events of the presses, so the releases found below can only come from losing
  // the focus.
  Clear();
  // No pump follows: the releases must be queued by this call itself, although SDL still reports
  // the button and hat as held.
  Joypads.activate(false);
  EXPECT_FALSE(j.on(JB_Y));
  EXPECT_EQ(j.pad_y, 0);
  // Gathered over the whole queue, so the test does not depend on the order of the releases.
  bool released_y = false, released_down = false;
  for (const InputEvent& e : InputDevices.events) {
    released_y |= e.index == JB_Y && e.state == INPUT_RELEASED;
    released_down |= e.index == JB_DPAD_DOWN && e.state == INPUT_RELEASED;
  }
  EXPECT_TRUE(released_y);
  EXPECT_TRUE(released_down);
}

// A plain lookup that needs no controller, hence no fixture. Names go by position, so button 0 is
// "A", "B" or "Cross" depending on the family; 21 is past the last direction button and gives
// empty names.
TEST(JoypadNames, FamiliesNameTheirButtons) {
  struct Case {
    uint8_t family;
    int button;
    const char* name;
    const char16_t* short_name;
  };
  const Case cases[] = {
      {JOYPAD_GENERIC, 4, "Left Bumper", u"LB"}, {JOYPAD_NINTENDO, 0, "B", u"B"},
      {JOYPAD_NINTENDO, 10, "Minus", u"-"},     {JOYPAD_SONY, 0, "Cross", u"\u2715"},
      {JOYPAD_SONY, 8, "Left Stick", u"L3"},    {JOYPAD_SONY, 13, "Left SR", u"LeftSR"},
      {JOYPAD_GENERIC, 17, "Left", u"\u2BC7"},  {JOYPAD_GENERIC, 20, "Up", u"\u2BC5"},
      {JOYPAD_GENERIC, 21, "", u""},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(JoypadButtonName(c.family, c.button), c.name);
    // Wrapped in std::u16string so that the text is compared and not the pointers.
    EXPECT_EQ(std::u16string(JoypadButtonShortName(c.family, c.button)), std::u16string(c.short_name));
  }
}

}  // namespace
