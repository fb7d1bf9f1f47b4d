// The main window. Coordinates are screen points with the origin at the
// top-left corner of the main screen and y growing downwards. The frame is the
// window with its borders; the content is its client area. Style bits keep the
// values of the system window style mask the engine stores.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

struct Window;  // opaque handle; every call accepts null and then does nothing

inline constexpr uint32_t WINDOW_TITLED = 1u << 0;
inline constexpr uint32_t WINDOW_CLOSABLE = 1u << 1;
inline constexpr uint32_t WINDOW_MINIATURIZABLE = 1u << 2;
inline constexpr uint32_t WINDOW_RESIZABLE = 1u << 3;
inline constexpr uint32_t WINDOW_FULL_SIZE_CONTENT = 1u << 15;

struct WindowRect {
  int x = 0, y = 0, w = 0, h = 0;
};
struct WindowBorders {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// Created hidden with a content of w x h points; Show makes it visible.
Window* WindowCreate(const char* title_utf8, int w, int h, uint32_t style);
void WindowDestroy(Window* window);
Window* MainWindow();  // the last created window that still exists, else null

void WindowSetTitle(Window* window, const char* title_utf8);
std::string WindowTitle(Window* window);
void WindowSetStyle(Window* window, uint32_t style);  // borderless without WINDOW_TITLED

WindowRect WindowContent(Window* window);
WindowBorders WindowBorderSizes(Window* window);  // 0 where the window manager tells none
WindowRect WindowFrame(Window* window);           // the content grown by the borders
void WindowSetFramePos(Window* window, int x, int y);  // the frame's top-left corner
void WindowSetContentSize(Window* window, int w, int h);  // keeps the top edge
// The content size the program set last or the event pump accepted last. A size
// change to anything else came from the user or the window manager.
void WindowKnownContentSize(Window* window, int& w, int& h);
void WindowAcceptContentSize(Window* window, int w, int h);

void WindowShow(Window* window);
void WindowHide(Window* window);
bool WindowVisible(Window* window);
void WindowRaise(Window* window);  // key window, brought to the front
void WindowMinimize(Window* window);
void WindowRestore(Window* window);
bool WindowMinimized(Window* window);
bool WindowMaximized(Window* window);
bool WindowHasFocus(Window* window);
float WindowAlpha(Window* window);  // 1 when the window has none of its own
void WindowSetAlpha(Window* window, float alpha);

// The content view's size in backing pixels and the pixels per point.
void WindowPixelSize(Window* window, int& w, int& h);
float WindowBackingScale(Window* window);

}  // namespace platform
