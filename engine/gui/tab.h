// Tab (type 20): a button of a tab strip whose child list is the page shown
// while it is the strip's selected tab. It is stored exactly as a button.
#pragma once
#include "engine/gui/button.h"

namespace OV {

class Tab : public Button {
 public:
  GuiChildren children;  // the page

  Tab() { type = GO_TAB; }
  ~Tab() override;

  GuiObj& del() override;
  bool load(File& f) override;
  // Both are forwarded to the strip, the tab as the changed child.
  void clientRectChanged(const Rect* old_rect, const Rect* new_rect) override;
  void childRectChanged(const Rect* old_rect, const Rect* new_rect, GuiObj* child) override;
};

}  // namespace OV
