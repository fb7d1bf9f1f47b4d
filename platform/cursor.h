// The system cursor: its desktop location, visibility, shape and whether it
// follows the mouse. The location is the one the event pump last saw (or the
// system's at the start), so that queued events and warps agree with it.
#pragma once

namespace platform {

void CursorLocation(int& x, int& y);  // desktop points, origin top-left
void CursorNoteLocation(int x, int y);  // the pump's record of a movement
void CursorWarp(int x, int y);          // moves the system cursor there

bool CursorShown();
void CursorShow(bool show);
void CursorSetArrow();
void CursorSetNative(void* native_cursor);  // a cursor made by the interface code
// The system's own shapes, made once and kept; null without a display.
enum class CursorShape { PointingHand, IBeam, Crosshair, OpenHand, ResizeLeftRight, ResizeUpDown };
void* CursorSystemShape(CursorShape shape);
// false: the engine moves the cursor itself and the pointer stays inside the
// main window (the nearest this system has to decoupling it from the mouse).
void CursorFollowMouse(bool follow);
bool CursorFollowsMouse();

// The left button is held anywhere on the desktop, also while the window
// manager drags the window's edge (the window itself then sees no button event).
bool LeftMouseButtonDown();

}  // namespace platform
