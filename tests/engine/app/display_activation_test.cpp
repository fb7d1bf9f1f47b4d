// The display's part of the application's activation change, with the real
// display binding: becoming active brings the colour lookup up to date (a
// changed lookup mode has the renderer re-evaluate its separate targets);
// losing the focus, and frames without a change, do not.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "engine/gpu/metal_device.h"

using namespace OV;
using namespace apptest;

namespace {

int reevaluations = 0;

// The display binding's activation hook alone: the test program's frame keeps
// its other hooks (it draws nothing). A headless device makes the display count as made.
class DisplayActivation : public ::testing::Test {
 protected:
  void SetUp() override {
    MetalCreateOptions o;
    o.width = 64;
    o.height = 48;
    MetalCreate(o);
    ASSERT_TRUE(MetalAvailable());
    BindDisplayActivation();
    saved_reevaluate_ = D.rtCreateRenderPending;
    D.rtCreateRenderPending = [] { ++reevaluations; };
    reevaluations = 0;
  }
  void TearDown() override {
    Services.display.activated = nullptr;
    D.rtCreateRenderPending = saved_reevaluate_;
    D.colorLUTMode = 0;
    MetalShutdown();
  }
  void (*saved_reevaluate_)() = nullptr;
};

TEST_F(DisplayActivation, BecomingActiveUpdatesTheColourLookupOnce) {
  ASSERT_NE(Services.display.activated, nullptr) << "the display binds the activation hook";
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  Frame();
  ASSERT_TRUE(App.active);
  ASSERT_TRUE(App.initialised);
  reevaluations = 0;

  D.colorLUTMode = D.colorLUTMode == 1 ? 2 : 1;
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  Frame();
  EXPECT_EQ(reevaluations, 0) << "losing the focus";
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  Frame();
  EXPECT_EQ(reevaluations, 1) << "the lookup follows the new mode";
  Frame();
  EXPECT_EQ(reevaluations, 1) << "a frame without a change";

  // Unchanged settings: the update finds nothing to rebuild.
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  Frame();
  EXPECT_EQ(reevaluations, 1);
}

}  // namespace
