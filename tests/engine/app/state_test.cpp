// StateUpdate, StateDraw and StateShut with States of the test's own and a
// display stand-in that records what the draw did, in order.
#include <gtest/gtest.h>

#include <string>

#include "app_fixture.h"
#include "engine/app/frame_services.h"
#include "engine/app/state.h"

using namespace OV;

namespace {

// Drives StateUpdate, StateDraw and StateShut by hand with States whose callbacks append a word
// here, so one string comparison pins both what ran and in which order. The display, image and GUI
// hooks are replaced by ones that record in the same way. Each test clears StateCurrent and
// requests its own State; a StateUpdate must come before StateDraw, as it makes the requested
// State current. The string is global because the callbacks are lambdas without captures.
std::string trace;

class States : public ::testing::Test {
 protected:
  void SetUp() override {
    trace.clear();
    saved_requested_ = StateRequested;
    saved_current_ = StateCurrent;
    saved_display_.create = Services.display.create;
    // Without a display StateDraw has nothing to do and succeeds, so the drawing tests need this
    // to answer true.
    Services.display.created = [] { return true; };
    Services.display.flip = [] { trace += "flip "; };
    Services.images.apply_stream_sets = [] { trace += "streams "; };
    Services.images.update_image_streams = [] { trace += "stream-update "; };
    Services.gui.draw_drag = [] { trace += "drag "; };
  }
  void TearDown() override {
    // Comes first, while the test's State is still current and the hooks are still set; the saved
    // pointers go back only afterwards.
    StateShut();
    StateRequested = saved_requested_;
    StateCurrent = saved_current_;
    Services.display.created = nullptr;
    Services.display.flip = nullptr;
    Services.images.apply_stream_sets = nullptr;
    Services.images.update_image_streams = nullptr;
    Services.gui.draw_drag = nullptr;
    // Reset here and not in the test, so that it also happens when an ASSERT leaves the test
    // early.
    App.minimised = false;
  }
  State* saved_requested_ = nullptr;
  State* saved_current_ = nullptr;
  DisplayServices saved_display_;
  // A case that leaves its State current hands TearDown's StateShut this one,
  // which is still alive then; a local of the case body would be gone.
  State state_;
};

TEST_F(States, RequestedStateBecomesCurrentWithItsInit) {
  State s;
  s.init = [] { trace += "init "; return true; };
  s.update = [] { trace += "update "; return true; };
  s.shut = [] { trace += "shut "; };
  StateCurrent = nullptr;
  StateRequested = &s;
  EXPECT_TRUE(StateUpdate());
  EXPECT_TRUE(StateUpdate());
  EXPECT_EQ(trace, "init update update ") << "init runs once, when the State becomes current";
  Services.gui.update_end = [] { trace += "gui-calls "; };
  Services.sound.update = [] { trace += "sound "; };
  trace.clear();
  EXPECT_TRUE(StateUpdate());
  EXPECT_EQ(trace, "update gui-calls sound ") << "the GUI's deferred calls follow the program's update";
  // TearDown does not clear these two hooks, so they must be taken out here or later tests would
  // record their words too.
  Services.gui.update_end = nullptr;
  Services.sound.update = nullptr;
  // Puts the earlier text back so that the next comparison shows "shut" added after it.
  trace = "init update update ";
  StateShut();
  EXPECT_EQ(trace, "init update update shut ");
  EXPECT_EQ(StateCurrent, nullptr);
}

TEST_F(States, FailuresOfUpdate) {
  struct Case {
    const char* name;
    State state;
    // True only for the first case, the only one of the three with a shut callback.
    bool expect_shut_at_end;
  };
  State init_fails;
  init_fails.init = [] { return false; };
  init_fails.update = [] { trace += "update "; return true; };
  init_fails.shut = [] { trace += "shut "; };
  State no_update;
  State update_false;
  update_false.update = [] { return false; };
  const Case cases[] = {
      {"init returns false", init_fails, true},
      {"no update callback", no_update, false},
      {"update returns false", update_false, false},
  };
  for (const Case& c : cases) {
    trace.clear();
    // The table is const, while StateRequested needs a State that can be changed, so each round
    // works on a copy.
    State s = c.state;
    StateCurrent = nullptr;
    StateRequested = &s;
    EXPECT_FALSE(StateUpdate()) << c.name;
    EXPECT_EQ(trace.find("update"), std::string::npos) << c.name;
    // Must run before `s` goes out of scope, or StateCurrent could be left pointing at a dead
    // State.
    StateShut();
    EXPECT_EQ(trace.find("shut") != std::string::npos, c.expect_shut_at_end)
        << c.name << ": a State whose init failed is still shut";
  }
  StateCurrent = nullptr;
  StateRequested = nullptr;
  EXPECT_FALSE(StateUpdate()) << "no State at all";
}

TEST_F(States, DrawRunsUnderTheDisplayLockInOrder) {
  // Static, so that the draw lambda can write it without a capture.
  static bool locked_in_draw = false;
  State& s = state_;
  s.update = [] { return true; };
  s.draw = [] {
    trace += "draw ";
    locked_in_draw = Services.display.lock->heldByCaller();
    return false;  // the result is not used
  };
  StateCurrent = nullptr;
  StateRequested = &s;
  ASSERT_TRUE(StateUpdate());
  EXPECT_TRUE(StateDraw());
  // The stream sets are applied before the program draws, the dragged item is drawn over its
  // output, and the flip comes last. The false from draw stops none of it.
  EXPECT_EQ(trace, "streams draw drag flip ");
  EXPECT_TRUE(locked_in_draw);
  // The lock must be given back by the time StateDraw returns.
  EXPECT_FALSE(Services.display.lock->heldByCaller());
}

TEST_F(States, MinimisedWindowDrawsNothingButStreamsAdvance) {
  State& s = state_;
  s.update = [] { return true; };
  s.draw = [] { trace += "draw "; return true; };
  StateCurrent = nullptr;
  StateRequested = &s;
  ASSERT_TRUE(StateUpdate());
  App.minimised = true;
  EXPECT_TRUE(StateDraw());
  // Neither draw nor flip runs, and the streams take the other hook, update_image_streams instead
  // of apply_stream_sets.
  EXPECT_EQ(trace, "stream-update ");
}

TEST_F(States, MissingDrawCallbackFailsOnlyWhenDrawingIsDue) {
  State& s = state_;
  s.update = [] { return true; };
  StateCurrent = nullptr;
  StateRequested = &s;
  ASSERT_TRUE(StateUpdate());
  EXPECT_FALSE(StateDraw());
  // The State still has no draw callback; only the missing display turns the failure into success.
  Services.display.created = nullptr;  // no display: nothing is due
  EXPECT_TRUE(StateDraw());
}

}  // namespace
