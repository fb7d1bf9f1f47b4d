// Scroll bars: smooth and immediate scrolling and the layout of the slider
// and the end buttons by the skin's scroll-bar looks.
#include "engine/gui/scroll_bar.h"

#include <algorithm>

#include "engine/gui/gui_manager.h"
#include "engine/gui/panel_image.h"

namespace OV {

namespace {

float Clamp(float v, float max) { return std::clamp(v, 0.0f, max); }

bool LookShown(const SkinImageButton& look) { return look.normal || look.image; }

}  // namespace

void ScrollBar::QueuedChange(void* p) {
  auto* bar = static_cast<ScrollBar*>(p);
  if (bar->func) bar->func(bar->user, bar->offset, bar->queuedOld_);
}

ScrollBar& ScrollBar::scroll(bool immediate_move, float delta) {
  const float max = maxOffset();
  if (!immediate_move) {
    const float base = smoothActive ? target : offset;
    smoothActive = 1;
    target = Clamp(base + delta, max);
    return *this;
  }
  const float old = offset;
  float now = 0;
  if (scrollable) {
    now = Clamp(old + delta, max);
    target = Clamp(target + (now - old), max);  // a running smooth scroll keeps its distance
  } else {
    smoothActive = 0;
  }
  if (now != old) {
    offset = now;
    if (func) {
      if (immediate) {
        func(user, now, old);
      } else {
        queuedOld_ = old;
        Gui.callbacks.add(QueuedChange, this);
      }
    }
  }
  return layout();
}

ScrollBar& ScrollBar::layout() {
  if (Gui.appDeleted && Gui.appDeleted()) return *this;  // the skins went with the application
  const GuiSkin* own = skin ? skin() : Gui.skin();
  const GuiSkin* second = button2.skin ? button2.skin() : Gui.skin();
  const SkinImageButton* first_look = own ? (vertical ? &own->scrollBar.lastEnd : &own->scrollBar.firstEnd) : nullptr;
  const SkinImageButton* second_look = second ? (vertical ? &second->scrollBar.firstEnd : &second->scrollBar.lastEnd) : nullptr;
  const bool show1 = first_look && LookShown(*first_look), show2 = second_look && LookShown(*second_look);
  button1.visible = show1;
  button2.visible = show2;
  const int n = int(show1) + int(show2);

  const float total = vertical ? rect.h() : rect.w();
  const float s = n ? std::min(total / float(n), buttonSize) : 0;
  const float room = total - float(n) * s;
  const float share = length > 0 ? std::clamp(page / length, 0.0f, 1.0f) * room : 0;
  const float slider_len = std::max(share, std::min(0.9f * buttonSize, room));
  const float range = length - page;
  const float start = (show1 ? s : 0) + (range > 0 ? offset / range : 0) * (room - slider_len);

  // Along the axis from its start: a vertical bar from its top down, a horizontal one from its left.
  auto span = [this](float from, float len) {
    if (vertical) return Rect(rect.min.x, rect.max.y - from - len, rect.max.x, rect.max.y - from);
    return Rect(rect.min.x + from, rect.min.y, rect.min.x + from + len, rect.max.y);
  };
  slider.rect = span(start, slider_len);
  button1.rect = span(0, show1 ? s : 0);
  button2.rect = span(total - (show2 ? s : 0), show2 ? s : 0);
  slider.vertical = button1.vertical = button2.vertical = vertical;
  return *this;
}

}  // namespace OV
