// The main window and its event pump with a real window: placement by the
// alignment rules, the title, activation and minimising, resizes, dropped
// files, the pump's waits and the refusal of edge drags.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app_fixture.h"
#include "engine/app/frame_services.h"
#include "engine/app/window_events.h"
#include "platform/window.h"

#if OV_TEST_XTEST
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#endif

using namespace OV;
using apptest::Frame;
using apptest::PushWindowEvent;

namespace {

// Drives the shared App and its real window: a test pushes events into SDL's queue or changes the
// window, lets Frame or the pump handle them, and compares App's fields, the window and the
// display resolution. Recreate builds a new window for a size and an alignment, and the AppWindow
// fixture uses it after each test to return to a known window. Callbacks, the monitor function and
// most flags are shared state that the fixture does not reset, so a test that changes them has to
// put them back itself.
MainMonitor Monitor() {
  MainMonitor m;
  DisplayMainMonitor(m);
  return m;
}

// A new window for the requested resolution and alignment.
void Recreate(VecI2 requested, int x_align, int y_align) {
  // The old window goes first, and the alignment and size are set before windowCreate, because the
  // placement is worked out at creation.
  App.windowRelease();
  App.x_align = x_align;
  App.y_align = y_align;
  Services.display.requested = requested;
  // Keeps a full-screen case from carrying over into the next window.
  Services.display.requested_full = false;
  App.windowCreate();
  // A few frames let the pump take in the events that a new window causes.
  for (int i = 0; i < 3; ++i) Frame();
}

class AppWindow : public ::testing::Test {
 protected:
  // GoogleTest calls this even after a fatal assertion ended the test early. Background work is
  // switched on again and the wait set to 0 because the pump of an inactive window could otherwise
  // block in a later test.
  void TearDown() override {
    Recreate(VecI2(640, 360), 0, 0);
    App.flags |= AppWorkInBackground;
    App.background_wait = 0;
  }
};

TEST_F(AppWindow, TitleIsTheApplicationName) {
  EXPECT_EQ(platform::WindowTitle(App.window.handle()), "app test");
  App.name(u"Zażółć");
  // The name is UTF-16 and the title UTF-8, so each of the four Polish letters takes two bytes.
  EXPECT_EQ(platform::WindowTitle(App.window.handle()), "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87");
  // The fixture does not restore the name, so the test does.
  App.name(u"app test");
}

// Horizontally -1, 0 and 1 mean left, centre and right of the work area. Vertically 1 is the top
// and -1 the bottom. The outer frame is held against the work area, the client size against the
// request.
TEST_F(AppWindow, RequestedSizeIsPlacedByTheAlignment) {
  MainMonitor m = Monitor();
  struct Case {
    int x_align, y_align;
  };
  const Case cases[] = {{-1, 1}, {0, 0}, {1, -1}, {-1, -1}, {1, 1}};
  const VecI2 size(320, 200);
  for (const Case& c : cases) {
    Recreate(size, c.x_align, c.y_align);
    SCOPED_TRACE(testing::Message() << "alignment " << c.x_align << "/" << c.y_align);
    RectI frame = App.window.rect(false);
    EXPECT_EQ(App.window.size(true), size);
    EXPECT_EQ(App.window_pos, frame.min) << "the chosen position is stored";
    EXPECT_FALSE(DisplayFull());
    if (c.x_align < 0) {
      EXPECT_NEAR(frame.min.x, m.work.min.x, 1);
    }
    if (c.x_align > 0) {
      EXPECT_NEAR(frame.max.x, m.work.max.x, 1);
    }
    if (c.x_align == 0) {
      // Each integer halving can drop half a pixel, so the two centres may differ by one.
      EXPECT_NEAR((frame.min.x + frame.max.x) / 2, (m.work.min.x + m.work.max.x) / 2, 1);
    }
    if (c.y_align > 0) {
      EXPECT_EQ(frame.min.y, m.work.min.y);
    }
    if (c.y_align < 0) {
      EXPECT_NEAR(frame.max.y, m.work.max.y, 1);
    }
    if (c.y_align == 0) {
      EXPECT_NEAR((frame.min.y + frame.max.y) / 2, (m.work.min.y + m.work.max.y) / 2, 1);
    }
  }
}

// A monitor 1365 pixels wide asks for (1365 + 1) / 2 = 683, rounded up, and the work area's client
// size caps the result in each direction.
TEST_F(AppWindow, ZeroResolutionIsHalfTheMonitorCentred) {
  MainMonitor m = Monitor();
  Recreate(VecI2(0, 0), 0, 0);
  VecI2 monitor = m.full.max - m.full.min;
  VecI2 expect(std::min(m.work_client.x, (monitor.x + 1) / 2), std::min(m.work_client.y, (monitor.y + 1) / 2));
  EXPECT_EQ(App.window.size(true), expect);
  EXPECT_EQ(DisplayResolution(), expect) << "the display is given the chosen size";
  RectI frame = App.window.rect(false);
  EXPECT_NEAR((frame.min.x + frame.max.x) / 2, (m.work.min.x + m.work.max.x) / 2, 1);
}

TEST_F(AppWindow, ResolutionOfTheMonitorStartsFullScreen) {
  MainMonitor m = Monitor();
  Recreate(m.full.max - m.full.min, 0, 0);
  EXPECT_TRUE(DisplayFull());
  // Full screen involves no placement, so both coordinates hold the marker value.
  EXPECT_EQ(App.window_pos, VecI2(WindowPosNotChosen, WindowPosNotChosen));
  EXPECT_EQ(App.window.rect(false).min, m.full.min);
  Services.display.requested_full = false;
}

// A monitor whose work area leaves a panel at the top and a dock at the bottom.
bool PanelledMonitor(MainMonitor& m) {
  m.full = RectI(0, 0, 1000, 800);
  m.work = RectI(0, 30, 1000, 760);
  m.client = VecI2(1000, 800);
  // The work area is 760 - 30 = 730 high, and the client size equals it because this monitor
  // describes a window without borders.
  m.work_client = VecI2(1000, 730);
  return true;
}

TEST_F(AppWindow, SizeReachingTheWorkAreaIsMaximisedIntoIt) {
  // Has to be in place before Recreate, which places the window by this monitor instead of the
  // real one.
  Services.display.main_monitor = PanelledMonitor;
  struct Case {
    VecI2 requested;
    VecI2 client;
    VecI2 frame_min;
    bool full;
  };
  // The height 790 reaches past the work area and is cut to 730, but only the exact 800 gives full
  // screen. The centred case lands at x = (1000 - 600) / 2 = 200 and y = 30 + (730 - 400) / 2 =
  // 195.
  const Case cases[] = {
      {{1000, 730}, {1000, 730}, {0, 30}, false},  // the work-area client: maximised
      {{1000, 790}, {1000, 730}, {0, 30}, false},  // taller than the work area, not the monitor
      {{1000, 800}, {1000, 800}, {0, 0}, true},    // the monitor itself: full screen
      {{600, 400}, {600, 400}, {200, 195}, false}, // centred in the work area
  };
  for (const Case& c : cases) {
    Recreate(c.requested, 0, 0);
    SCOPED_TRACE(testing::Message() << c.requested.x << "x" << c.requested.y);
    EXPECT_EQ(App.window.size(true), c.client);
    EXPECT_EQ(DisplayFull(), c.full);
    if (c.full)
      EXPECT_EQ(App.window_pos, VecI2(WindowPosNotChosen, WindowPosNotChosen));
    else
      EXPECT_EQ(App.window_pos, c.frame_min);
  }
  // Without this, TearDown would place its window by the made-up monitor.
  Services.display.main_monitor = nullptr;
  Services.display.requested_full = false;
}

TEST_F(AppWindow, ProgramResizeBecomesTheDisplayResolution) {
  App.window.setSize(400, 300, true);
  VecI2 expect(400, 300);
  // The window system may answer a resize late, so this polls for at least half a second in all
  // and stops as soon as the size has arrived.
  for (int i = 0; i < 50 && DisplayResolution() != expect; ++i) {
    SDL_Delay(10);
    Frame();
  }
  EXPECT_EQ(DisplayResolution(), expect);
  EXPECT_EQ(App.pending_resize, VecI2(-1, -1)) << "the pump applies and clears it";
}

#if OV_TEST_XTEST
// The left button held on the X server, as while the window manager drags the
// window's edge; released when it goes out of scope.
class HeldLeftButton {
 public:
  // Opens a connection of its own to the X server. If that fails or the server lacks XTest,
  // display_ stays or becomes null and usable() tells the caller to skip.
  HeldLeftButton() {
    display_ = XOpenDisplay(nullptr);
    int event, error, major, minor;
    if (display_ && !XTestQueryExtension(display_, &event, &error, &major, &minor)) {
      XCloseDisplay(display_);
      display_ = nullptr;
    }
  }
  // Lets go of the button before closing the connection, so that a test that ends early does not
  // leave it pressed on the server for the tests that follow.
  ~HeldLeftButton() {
    if (!display_) return;
    set(false);
    XCloseDisplay(display_);
  }
  bool usable() const { return display_ != nullptr; }
  // Needs a usable() object. Repeating the current state sends nothing, so the destructor can ask
  // for a release whether or not the button is down.
  void set(bool down) {
    if (down == down_) return;
    down_ = down;
    XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
    // Waits until the server has handled the press or release; otherwise the resize that follows
    // could overtake it.
    XSync(display_, False);
  }

 private:
  Display* display_ = nullptr;
  bool down_ = false;
};
#endif

// A resize the program did not ask for stands for the window manager's: SDL is
// told directly, past the platform layer.
VecI2 UserResize(VecI2 size) {
  SDL_Window* sdl = reinterpret_cast<SDL_Window*>(App.window.handle());
  SDL_SetWindowSize(sdl, size.x, size.y);
  // Runs all 30 rounds without an early exit: a refused resize may take effect for a moment before
  // the window goes back, and only the settled size counts.
  for (int i = 0; i < 30; ++i) {
    SDL_Delay(10);
    Frame();
  }
  return App.window.size(true);
}

TEST_F(AppWindow, EdgeDragResizesOnlyWithAppResizable) {
#if OV_TEST_XTEST
  if (std::string(SDL_GetCurrentVideoDriver()) != "x11") GTEST_SKIP() << "needs an X server";
  HeldLeftButton button;
  if (!button.usable()) GTEST_SKIP() << "the X server has no XTest";
  struct Case {
    const char* name;
    bool resizable;
    bool button_held;
    bool resized;
  };
  const Case cases[] = {
      {"edge drag without AppResizable is refused", false, true, false},
      {"a resize with the button up goes through (zoom, window manager)", false, false, true},
      {"AppResizable allows the edge drag", true, true, true},
  };
  const uint32_t saved = App.flags;
  for (const Case& c : cases) {
    // AppMaximizable is set in all three cases, so AppResizable is the only one of the two flags
    // that differs.
    App.flags = (saved & ~uint32_t(AppResizable)) | AppMaximizable | (c.resizable ? uint32_t(AppResizable) : 0u);
    const VecI2 before = App.window.size(true);
    const VecI2 resolution = DisplayResolution();
    button.set(c.button_held);
    for (int i = 0; i < 5; ++i) SDL_Delay(10), Frame();
    // The size is read anew for each case. From 640x360 the refused case stays as it is, the
    // second then goes to 600x330 and the third to 560x300.
    const VecI2 wanted = before - VecI2(40, 30);
    const VecI2 after = UserResize(wanted);
    button.set(false);
    for (int i = 0; i < 5; ++i) SDL_Delay(10), Frame();
    if (c.resized) {
      EXPECT_EQ(after, wanted) << c.name;
      EXPECT_EQ(DisplayResolution(), wanted) << c.name;
    } else {
      EXPECT_EQ(after, before) << c.name << ": the window goes back to its size";
      EXPECT_EQ(DisplayResolution(), resolution) << c.name;
    }
    EXPECT_FALSE(ResizeRefused()) << c.name << ": every pump clears the refusal";
  }
  App.flags = saved;

  // With the button held a resize the program asks for still goes through.
  App.flags &= ~uint32_t(AppResizable);
  button.set(true);
  App.window.setSize(360, 240, true);
  for (int i = 0; i < 30; ++i) SDL_Delay(10), Frame();
  button.set(false);
  EXPECT_EQ(App.window.size(true), VecI2(360, 240));
  EXPECT_EQ(DisplayResolution(), VecI2(360, 240));
  // TearDown sets only the background flag, so the others are put back here.
  App.flags = saved;
#else
  GTEST_SKIP() << "built without XTest";
#endif
}

TEST_F(AppWindow, ActivationAndMinimisingFollowTheDelegates) {
  static int activated = 0, deactivated = 0;
  // The callbacks capture nothing and count in statics, which keep their values when the test is
  // repeated in one process.
  activated = deactivated = 0;
  App.activate_callback = [] { ++activated; };
  App.deactivate_callback = [] { ++deactivated; };
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  Frame();
  // The focus event above only brings the window into a known active state; a call it may have
  // caused is not to be counted.
  activated = deactivated = 0;

  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  Frame();
  EXPECT_FALSE(App.active);
  EXPECT_EQ(deactivated, 1);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  Frame();
  EXPECT_TRUE(App.active);
  EXPECT_EQ(activated, 1);

  PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
  Frame();
  EXPECT_TRUE(App.minimized());
  EXPECT_FALSE(App.active) << "a minimised window is not active";
  // Restoring alone makes the window active again, without a separate focus event.
  PushWindowEvent(SDL_WINDOWEVENT_RESTORED);
  Frame();
  EXPECT_FALSE(App.minimized());
  EXPECT_TRUE(App.active);

  // App outlives the test, so the counters must not stay hooked up.
  App.activate_callback = App.deactivate_callback = nullptr;
}

TEST_F(AppWindow, ActivationBeforeInitialisedCallsNoCallback) {
  static int calls = 0;
  calls = 0;
  App.activate_callback = App.deactivate_callback = [] { ++calls; };
  // Takes the focus away first, so that the later gain is a real change of activation.
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  Frame();
  App.initialised = false;  // as before the first activation change
  calls = 0;
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  Frame();
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(App.initialised);
  // Both events are handled in one frame, and each counts as a change of its own, which gives two
  // calls.
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  Frame();
  EXPECT_EQ(calls, 2);
  App.activate_callback = App.deactivate_callback = nullptr;
}

TEST_F(AppWindow, DroppedFilesReachTheDropCallback) {
  static std::vector<std::string> names;
  static int drops = 0;
  names.clear();
  drops = 0;
  App.drop_callback = [](Memc<Str>& dropped, GuiObj*, const Vec2&) {
    ++drops;
    for (const Str& s : dropped) names.push_back(EncodeUTF8(s).text());
  };
  const char* files[] = {"/tmp/a.pak", "/tmp/\xC5\xBC\xC3\xB3\xC5\x82w.png"};
  for (const char* f : files) {
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    // SDL expects whoever receives a drop event to release the name with SDL_free, so it has to
    // come from SDL's allocator and not be a literal.
    e.drop.file = SDL_strdup(f);
    SDL_PushEvent(&e);
  }
  // This event closes the batch; the names before it are gathered into one callback.
  SDL_Event done{};
  done.type = SDL_DROPCOMPLETE;
  SDL_PushEvent(&done);
  Frame();
  EXPECT_EQ(drops, 1) << "one drop, one call with all its names";
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], files[0]);
  EXPECT_EQ(names[1], files[1]);
  App.drop_callback = nullptr;
}

TEST_F(AppWindow, CloseRequestFollowsAppNoClose) {
  struct Case {
    uint32_t flags;
    bool quits;
  };
  for (Case c : {Case{AppNoClose, false}, Case{0, true}}) {
    uint32_t saved = App.flags;
    App.flags = (App.flags & ~uint32_t(AppNoClose)) | c.flags;
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    // Runs the pump alone and sets quit_requested back before another frame can start.
    App.pumpEvents();
    EXPECT_EQ(App.quit_requested, c.quits) << "flags " << c.flags;
    App.quit_requested = false;
    App.flags = saved;
  }
}

// Measures how long one pump blocks while the window is inactive. The lower bounds catch a pump
// that returns too early; the upper bounds are wide, to allow for a busy machine.
TEST_F(AppWindow, InactivePumpWaitsByTheBackgroundRules) {
  struct Case {
    const char* name;
    bool work_in_background;
    int background_wait;
    int activate_after_ms;  // the activation that ends an unlimited wait; -1 none
    int min_ms, max_ms;
  };
  const Case cases[] = {
      {"background work without wait runs at once", true, 0, -1, 0, 150},
      {"a background wait ends at its deadline", true, 200, -1, 150, 1500},
      {"without background work it waits until active", false, 0, 300, 250, 3000},
      {"a negative background wait waits until active", true, -1, 300, 250, 3000},
  };
  for (const Case& c : cases) {
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    Frame();
    ASSERT_FALSE(App.active);
    App.flags = c.work_in_background ? App.flags | AppWorkInBackground : App.flags & ~uint32_t(AppWorkInBackground);
    App.background_wait = c.background_wait;
    std::thread pusher;
    // The pump blocks this thread, so another one must wake it. With 300 ms the unrelated event
    // comes at about 150 ms and the focus at 300 ms; a pump that returned on the first would fall
    // short of the 250 ms minimum.
    if (c.activate_after_ms >= 0)
      pusher = std::thread([ms = c.activate_after_ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms / 2));
        SDL_Event other{};
        other.type = SDL_USEREVENT;  // an event that does not activate keeps the pump waiting
        SDL_PushEvent(&other);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms / 2));
        PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
      });
    auto t0 = std::chrono::steady_clock::now();
    App.pumpEvents();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // Destroying a std::thread that is still joinable ends the program, so it is joined before the
    // checks.
    if (pusher.joinable()) pusher.join();
    EXPECT_GE(ms, c.min_ms) << c.name;
    EXPECT_LE(ms, c.max_ms) << c.name;
    EXPECT_FALSE(App.quit_requested) << c.name;
    // The next case starts with a Frame on an inactive window, which would wait without end under
    // the settings just tested.
    App.flags |= AppWorkInBackground;
    App.background_wait = 0;
  }
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  Frame();
}

}  // namespace
