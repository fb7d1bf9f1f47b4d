// ov_gui show <scene.gtre> [--screenshot <out.png>]: the scene on the display
// (show.cpp); the exit status of the run.
#pragma once

namespace ov_gui_writer {

int ShowCommand(int argc, char** argv);

}  // namespace ov_gui_writer
