// Fills the display's GUI hooks (creation, deletion, screen changes) and the
// frame's GUI hooks (the drag image, the object under a point, the focused
// object's type, the deferred calls after the program's update) with the GUI
// manager. A program that shows the engine GUI calls it before the
// application is created; until then the frame runs without a GUI.
#pragma once

namespace OV {

void BindGuiServices();

}  // namespace OV
