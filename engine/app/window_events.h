// The engine's answers to the window system: the application delegate
// (activation), the window delegate (minimise, move, close), the view (mouse,
// wheel, drawing, resizes, dropped files) and the application's own event
// dispatch (movement, keys, modifier flags, typed characters).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace OV {

void InstallWindowDelegate();

// --- The handlers, one per notification (the event pump calls them) ---
void OnAppActive(bool active);
void OnTerminate();
void OnMiniaturized(bool minimized);
void OnWindowMoved();
bool OnWillResize(int w, int h);
void OnFrameSizeChanged(int pixel_w, int pixel_h);
void OnShouldClose();
void OnDrawRect();
void OnMouseMoved(int dx, int dy);
void OnMouseButton(int button, bool down);
void OnScrollWheel(float dx, float dy);
void OnMouseInside(bool inside);
void OnKeyDown(int code);
void OnKeyUp(int code);
void OnCharacters(const char* utf8);
void OnModifierFlags(uint32_t flags);
void OnKeyboardLayoutChanged();
void OnFilesDropped(const std::vector<std::string>& paths, int x, int y);

// The application-is-active flag the delegate keeps.
bool AppIsActive();

// Set when a resize by the window's edge was refused; every pump clears it.
bool ResizeRefused();
void ClearResizeRefused();

}  // namespace OV
