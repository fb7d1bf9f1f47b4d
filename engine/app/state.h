// State: the four callbacks the frame runs. The frame makes the requested State
// current at its first update and keeps it until shutdown; StateUpdate and
// StateDraw run it once per frame and StateShut ends it.
#pragma once

namespace OV {

struct State {
  bool (*draw)() = nullptr;
  bool (*update)() = nullptr;
  bool (*init)() = nullptr;
  void (*shut)() = nullptr;
};

extern State MainState;       // draw and update are the program's Draw and Update
extern State* StateRequested;  // initially the main State
extern State* StateCurrent;    // null before the first frame

bool StateUpdate();  // false ends the loop
bool StateDraw();    // false ends the loop
void StateShut();

// Drawing is due: the window is not minimised, the display is windowed or the
// application is active (or keeps drawing in the background), and a display exists.
bool StateDrawDue();

}  // namespace OV
