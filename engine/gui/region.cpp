#include "engine/gui/region.h"

#include <algorithm>

namespace OV {

GuiRegion::GuiRegion() {
  type = GO_REGION;
  view.parent = horizontal.parent = vertical.parent = this;
  vertical.vertical = 1;
}

GuiRegion::~GuiRegion() {
  children.clear();
  view.parent = horizontal.parent = vertical.parent = nullptr;  // they go after this body
}

namespace {

void FitBar(ScrollBar& bar, float page, float content) {
  bar.page = page;
  bar.length = std::max(content, page);
  bar.scrollable = bar.length > bar.page;
  bar.scroll(true, 0);  // clamps the offset (to 0 once nothing scrolls) and lays the bar out
}

}  // namespace

void GuiRegion::fitContent() {
  Vec2 extent(0, 0);
  for (int i = 0; i < children.elms(); ++i) {
    const GuiObj& c = *children[i];
    if (!c.visible) continue;
    if (c.rect.max.x > extent.x) extent.x = c.rect.max.x;  // a NaN edge counts as nothing
    if (-c.rect.min.y > extent.y) extent.y = -c.rect.min.y;
  }
  FitBar(horizontal, view.rect.w(), extent.x);
  FitBar(vertical, view.rect.h(), extent.y);
}

void GuiRegion::childRectChanged(const Rect*, const Rect*, GuiObj* child) {
  if (!isPart(child)) fitContent();
}

}  // namespace OV
