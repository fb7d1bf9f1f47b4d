/*
 * Links the global Gui to the display, which drives its creation, deletion and screen changes, and
 * to the frame, which calls it for dragging, picking, focus and deferred work.
 */
#include "engine/app/gui_binding.h"

#include "engine/app/application.h"
#include "engine/app/frame_services.h"
#include "engine/gui/gui_manager.h"
#include "engine/render/display.h"

namespace OV {

void BindGuiServices() {
  Gui.appDeleted = [] { return App.deleted; };
  // Sets single fields of D.app, so hooks placed there by other binders stay.
  D.app.guiCreate = [] { Gui.create(); };
  D.app.guiDel = [] { Gui.del(); };
  D.guiScreenChanged = [](float oldHalfX, float oldHalfY) { Gui.screenChanged(oldHalfX, oldHalfY); };
  GuiServices& g = Services.gui;
  g.draw_drag = [] { Gui.drawDrag(); };
  g.obj_at_pos = [](const Vec2& pos) { return Gui.objAtPos(pos); };
  g.keyboard_focus_type = [] { return Gui.keyboardFocusType(); };
  g.update_end = [] { Gui.frameEnd(); };
}

}  // namespace OV
