// ScrollBar (type 12): a slider between two end buttons over a content of
// `length` of which `page` shows; `offset` says where the page starts.
#pragma once
#include <cstdint>

#include "engine/gui/button.h"

namespace OV {

class ScrollBar : public GuiFocusable {
 public:
  Button slider, button1, button2;  // button1 at the axis's start (top, or left)
  uint8_t smoothActive = 0, vertical = 0, scrollable = 0, immediate = 0;
  float target = 0, offset = 0, page = 0, length = 0, buttonSize = 0.05f;
  void* user = nullptr;
  void (*func)(void* user, float new_offset, float old_offset) = nullptr;
  GuiSkinRef skin;  // null: the manager's

  ScrollBar() { type = GO_SCROLLBAR; }

  float maxOffset() const { return length - page > 0 ? length - page : 0; }
  // immediate 0 heads `target` by delta (moved there elsewhere); 1 moves `offset` now.
  ScrollBar& scroll(bool immediate_move, float delta);
  ScrollBar& layout();  // nothing once the application has been deleted

 private:
  float queuedOld_ = 0;  // the offset a queued change call reports as old
  static void QueuedChange(void* bar);  // queued with the bar as user: dropped when it goes
};

}  // namespace OV
