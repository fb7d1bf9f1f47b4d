// Desktop: the root of a GUI tree. It covers the screen, holds the top-level
// objects in its child list (first = bottom-most) and answers which object
// lies under a screen point. Its own update and draw are the base's: the
// manager's per-frame pass updates and draws its children.
#pragma once
#include "engine/gui/gui_obj_kinds.h"

namespace OV {

class Desktop : public GuiContainer {
 public:
  Desktop();
  ~Desktop() override;

  GuiObj& del() override;
  void update(const GuiContext&) override {}  // the manager's pass updates the children
  void draw(const GuiContext&) override {}
  GuiObj* objAtPos(const Vec2& pos);  // the deepest visible object under pos, else itself or null
  GuiContext context() const;         // what the desktop hands its children
};

}  // namespace OV
