// The gamepad tests' fixture: SDL virtual controllers whose values travel as
// SDL events through the platform's pump into the engine's joypads, a fixed
// frame clock, the display's screen space over an 800x600 drawable (no
// device), a document context, and a recording of the pointer input the pad
// hands the page.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/display_binding.h"
#include "engine/app/frame_services.h"
#include "engine/input/input_devices.h"
#include "engine/input/input_host.h"
#include "engine/input/joypad.h"
#include "engine/input/keyboard.h"
#include "engine/input/mouse.h"
#include "engine/misc/time.h"
#include "engine/render/display.h"
#include "launcher/ui/pad/virtual_mouse.h"
#include "platform/application.h"
#include "platform/cursor.h"
#include "platform/event_pump.h"
#include "rml/context.h"
#include "rml/core.h"

namespace padtest {

using namespace ivn::pad;


inline Rml::Context* document_context = nullptr;

// --- The recording context (fixed storage: recording allocates nothing) ---
struct Event {
  char kind;  // 'm' move, 'd' down, 'u' up, 'w' wheel
  int a = 0, b = 0;
  float wheel = 0;
};

class Recorder : public PadPointerTarget {
 public:
  Rml::Context* documentContext() override { return document_context; }
  void mouseMove(int x, int y) override { add({'m', x, y, 0}); }
  void mouseButtonDown(int button) override { add({'d', button, 0, 0}); }
  void mouseButtonUp(int button) override { add({'u', button, 0, 0}); }
  void mouseWheel(float delta) override { add({'w', 0, 0, delta}); }

  void clear() { count = 0; }
  // Button and wheel events without the moves, as "d0 u0 w…".
  std::string buttons() const {
    std::string s;
    for (int i = 0; i < count; ++i) {
      const Event& e = events[i];
      if (e.kind == 'm' && e.a != -1000) continue;
      if (!s.empty()) s += ' ';
      if (e.kind == 'm') s += "off";
      else s += std::string(1, e.kind) + std::to_string(e.a);
    }
    return s;
  }
  const Event* lastMove() const {
    for (int i = count - 1; i >= 0; --i)
      if (events[i].kind == 'm') return &events[i];
    return nullptr;
  }

  Event events[256];
  int count = 0;

 private:
  void add(const Event& e) {
    if (count < 256) events[count++] = e;
  }
};

inline uint64_t ticks = 1;
inline bool app_active = true;
inline float backing_scale = 1;

constexpr int kAxisMax = 32767, kAxisMin = -32768;

class Pad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(platform::ApplicationStart(true));
    OV::Time.setTickSource([] { return ticks; }, 1e-9);
    OV::InputConfig.resolution = [] { return OV::VecI2(800, 600); };
    OV::InputConfig.app_active = [] { return app_active; };
    OV::Services.metal.backing_scale = [] { return backing_scale; };
    // Window points and screen positions convert as the display converts them.
    OV::D.resolution = OV::D.monitorSize = OV::VecI2(800, 600);
    OV::D.fullScreen = OV::D.deviceReady = true;
    OV::D.aspectRatioUpdate(true, true);
    OV::BindDisplayInput();
    OV::Mouse.create();
    OV::InitJoypads();
    ASSERT_TRUE(Rml::Initialise());
    document_context = Rml::CreateContext("pad", {800, 600});
    ASSERT_NE(document_context, nullptr);
  }
  static void TearDownTestSuite() {
    Rml::Shutdown();
    document_context = nullptr;
    OV::ShutJoypads();
    OV::InputConfig.pixel_to_screen = nullptr;
    OV::InputConfig.screen_to_pixel = nullptr;
    OV::InputConfig.draw_image = nullptr;
    OV::D.deviceReady = false;
    platform::ApplicationStop();
  }
  void SetUp() override {
    app_active = true;
    backing_scale = 1;
    resetControllerState();
    MoveRealMouse(400, 300);
    Frame();
  }
  void TearDown() override {
    padMouseShutdown(&context_);
    for (SDL_Joystick* j : opened_) SDL_JoystickClose(j);
    for (size_t i = attached_.size(); i-- > 0;) SDL_JoystickDetachVirtual(attached_[i]);
    attached_.clear();
    opened_.clear();
    platform::PumpPendingEvents();
    Frame();
  }

  // A controller at rest: sticks centred, triggers released.
  SDL_Joystick* Attach() {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = 6;
    d.nbuttons = 17;
    d.nhats = 1;
    d.vendor_id = 0x1234;
    d.product_id = uint16_t(0x10 + attached_.size());
    d.name = "Test Pad";
    int index = SDL_JoystickAttachVirtualEx(&d);
    EXPECT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* j = SDL_JoystickOpen(index);
    attached_.push_back(index);
    opened_.push_back(j);
    SDL_JoystickSetVirtualAxis(j, 4, kAxisMin);
    SDL_JoystickSetVirtualAxis(j, 5, kAxisMin);
    platform::PumpPendingEvents();
    return j;
  }
  static void Button(SDL_Joystick* j, int b, bool on) { SDL_JoystickSetVirtualButton(j, b, on ? 1 : 0); }
  static void Axis(SDL_Joystick* j, int a, int v) { SDL_JoystickSetVirtualAxis(j, a, int16_t(v)); }
  static void MoveRealMouse(int x, int y) { platform::CursorNoteLocation(x, y); }

  // One frame of the launcher: input, the controller state, the pad step,
  // then the end-of-frame clear. Returns the step's back flag.
  bool Frame(double dt = 1.0 / 60) {
    ticks += uint64_t(dt * 1e9);
    OV::Time.setFixedDelta(dt);
    OV::Time.update();
    SDL_JoystickUpdate();
    platform::PumpPendingEvents();
    OV::Joypads.update();
    OV::Mouse.update();
    if (hook_) hook_();
    state_ = controllerState();
    bool back = padVirtualMouseStep(&context_, state_, state_.controller_mode, false);
    OV::Joypads.clear();
    OV::Mouse.clear();
    OV::Keyboard.clear();
    OV::InputDevices.events.clear();
    return back;
  }
  // A stick push that switches controller mode on, then rest.
  void Wake(SDL_Joystick* j) {
    Axis(j, 0, kAxisMax);
    Frame();
    Axis(j, 0, 0);
    Frame();
    ASSERT_TRUE(state_.controller_mode);
    context_.clear();
  }

  Recorder context_;
  ControllerState state_;
  void (*hook_)() = nullptr;
  std::vector<int> attached_;
  std::vector<SDL_Joystick*> opened_;
};

}  // namespace padtest
