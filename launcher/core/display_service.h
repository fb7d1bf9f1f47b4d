// The display as the launcher core uses it: whether the GPU device exists,
// the windowed mode, vertical sync, the frame clear, the drawable size and
// the device's name.
// Until the renderer plugs in with setDisplayService, a display that is never
// created stands in (the headless case); it keeps what it was asked.
#pragma once
#include <cstdint>
#include <string>

namespace ivn {

struct ClearColor {
  uint8_t r = 0, g = 0, b = 0, a = 0;
};

class DisplayService {
 public:
  virtual ~DisplayService() = default;
  virtual bool created() const = 0;
  virtual bool mode(int width, int height, bool fullScreen) = 0;
  virtual void sync(bool on) = 0;
  virtual void clear(ClearColor color) = 0;
  virtual int width() const = 0;   // drawable pixels
  virtual int height() const = 0;
  virtual std::string deviceName() const = 0;  // the GPU's, once created; empty before
};

class AbsentDisplay : public DisplayService {
 public:
  bool created() const override { return false; }
  bool mode(int w, int h, bool fullScreen) override {
    modeWidth = w, modeHeight = h, modeFull = fullScreen;
    return false;
  }
  void sync(bool on) override { vsync = on; }
  void clear(ClearColor color) override {
    lastClear = color;
    ++clears;
  }
  int width() const override { return 0; }
  int height() const override { return 0; }
  std::string deviceName() const override { return {}; }

  int modeWidth = 0, modeHeight = 0;
  bool modeFull = false, vsync = false;
  ClearColor lastClear;
  int clears = 0;
};

void setDisplayService(DisplayService* display);  // null: the absent display
DisplayService& display();

}  // namespace ivn
