// NativeWindow: a thin handle for the main window. Coordinates are screen
// points, origin at the main screen's top-left corner, y downwards (the
// platform layer works in these already). Every operation on a null handle
// does nothing and gives zero values.
#pragma once

#include "engine/math/rect.h"
#include "engine/math/vec_int.h"

namespace platform {
struct Window;
}

namespace OV {

class NativeWindow {
 public:
  NativeWindow() = default;
  NativeWindow(platform::Window* w) : window_(w) {}

  platform::Window* handle() const { return window_; }
  explicit operator bool() const { return window_ != nullptr; }
  bool operator==(const NativeWindow& o) const { return window_ == o.window_; }

  VecI2 pos() const;               // the frame's top-left corner
  void setPos(int x, int y) const;
  void move(int dx, int dy) const;
  RectI rect(bool client) const;   // the frame, or the content, as (min, max)
  VecI2 size(bool client) const;
  void setSize(int w, int h, bool client) const;  // keeps the top edge
  void minimize() const;
  void activate() const;           // only App's own window: brings this process to the front
  bool maximized() const;
  bool minimized() const;

 private:
  platform::Window* window_ = nullptr;
};

}  // namespace OV
