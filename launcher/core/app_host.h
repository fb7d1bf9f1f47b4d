// The application frame as the launcher core uses it: the application's
// flags, name, callbacks and arguments, the desktop, the window and the
// per-frame input state. main.cpp binds it to the engine's App; tests use
// their own host. Before any host is bound, a StoredAppHost (values kept, no
// window, no input) answers.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/base/str.h"
#include "engine/math/rect.h"
#include "engine/math/vec_int.h"

namespace ivn {

// Application flags the launcher sets (the engine's bit values).
inline constexpr uint32_t AppNoTitleBar = 0x1;
inline constexpr uint32_t AppMinimizable = 0x4;
inline constexpr uint32_t AppWorkInBackground = 0x80;
inline constexpr uint32_t AppHeadless = 0x8000;
inline constexpr uint32_t AppNoDisplay = 0x10000;
inline constexpr uint32_t AppMetalRetina = 0x10000000;

class AppHost {
 public:
  virtual ~AppHost() = default;

  // --- Application ---
  virtual uint32_t flags() const = 0;
  virtual void addFlags(uint32_t bits) = 0;
  virtual void setBackgroundWait(int ms) = 0;
  virtual void setAlignment(int x, int y) = 0;
  virtual void setName(const OV::Str& name) = 0;
  virtual void setCloseCallback(void (*callback)()) = 0;
  virtual void hide() = 0;
  virtual std::vector<OV::Str> arguments() const = 0;  // without the program path
  virtual OV::VecI2 desktopSize() const = 0;
  virtual OV::RectI desktopWorkArea() const = 0;

  // --- Window (screen coordinates, origin top-left) ---
  virtual bool hasWindow() const = 0;
  virtual OV::VecI2 windowPos() const = 0;
  virtual void setWindowPos(int x, int y) = 0;
  virtual OV::RectI windowRect(bool client) const = 0;
  virtual OV::VecI2 windowPointSize() const = 0;
  virtual bool windowMinimized() const = 0;
  virtual void minimizeWindow() = 0;  // asks the window system to iconify the window

  // --- Input of this frame ---
  virtual uint8_t escState() const = 0;          // 2: pushed in this frame
  virtual uint8_t mouseButtonState() const = 0;  // first button: 1 down, 2 pushed
  virtual OV::VecI2 mousePos() const = 0;        // in the window
  virtual OV::VecI2 cursorPos() const = 0;       // on the screen
};

// Keeps what it is told; no window and no input.
class StoredAppHost : public AppHost {
 public:
  uint32_t flags() const override { return flagBits; }
  void addFlags(uint32_t bits) override { flagBits |= bits; }
  void setBackgroundWait(int ms) override { backgroundWait = ms; }
  void setAlignment(int x, int y) override { alignX = x, alignY = y; }
  void setName(const OV::Str& text) override { name = text; }
  void setCloseCallback(void (*callback)()) override { closeCallback = callback; }
  void hide() override { hidden = true; }
  std::vector<OV::Str> arguments() const override { return args; }
  OV::VecI2 desktopSize() const override { return desktop; }
  OV::RectI desktopWorkArea() const override { return workArea; }

  bool hasWindow() const override { return false; }
  OV::VecI2 windowPos() const override { return {0, 0}; }
  void setWindowPos(int, int) override {}
  OV::RectI windowRect(bool) const override { return OV::RectI(0, 0, 0, 0); }
  OV::VecI2 windowPointSize() const override { return {0, 0}; }
  bool windowMinimized() const override { return false; }
  void minimizeWindow() override { ++minimizeRequests; }

  uint8_t escState() const override { return 0; }
  uint8_t mouseButtonState() const override { return 0; }
  OV::VecI2 mousePos() const override { return {0, 0}; }
  OV::VecI2 cursorPos() const override { return {0, 0}; }

  uint32_t flagBits = 0;
  int backgroundWait = 0;
  int alignX = -1, alignY = 1;
  OV::Str name;
  void (*closeCallback)() = nullptr;
  bool hidden = false;
  int minimizeRequests = 0;
  std::vector<OV::Str> args;
  OV::VecI2 desktop{0, 0};
  OV::RectI workArea{0, 0, 0, 0};
};

// Null puts the process-wide StoredAppHost back.
void setAppHost(AppHost* host);
AppHost& appHost();

}  // namespace ivn
