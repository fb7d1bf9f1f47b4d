// Scrollable region (type 11): a view and two scroll bars of its own over a
// child list. Its children lie in the view's space shifted by the bars: left
// by the horizontal bar's offset, up by the vertical one's. The view and the
// bars are the region's parts, not its children, and are never shifted.
#pragma once
#include "engine/gui/scroll_bar.h"

namespace OV {

class GuiRegion : public GuiContainer {
 public:
  GuiObj view;  // its rectangle is the view rectangle, in the region's parent space
  ScrollBar horizontal, vertical;

  GuiRegion();
  ~GuiRegion() override;
  bool isPart(const GuiObj* o) const { return o == &view || o == &horizontal || o == &vertical; }
  // The bars take the view's size as their page and the children's extent
  // (right of and below the view's left-top corner) as their length; an
  // offset past the new range is pulled back.
  void fitContent();
  // A child moved, came or went (removeChild calls it after the removal).
  void childRectChanged(const Rect* old_rect, const Rect* new_rect, GuiObj* child) override;
};

}  // namespace OV
