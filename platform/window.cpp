/*
 * Wraps SDL windows behind the opaque Window handle, which is the SDL_Window pointer under another
 * type. WindowCreate needs SDL's video part running; it makes the new window the main one and
 * records its content size. That record serves the main window alone and lets a size change made
 * by the program be told from one made by the user. SDL places windows by their content, so the
 * frame functions convert with the borders from WindowBorderSizes. The shared state is plain
 * statics without a lock, so calls belong on one thread.
 */
#include "platform/window.h"

#include <SDL.h>

#include "platform/sdl_window.h"

namespace platform {

static Window* main_window = nullptr;
static int known_w = 0, known_h = 0;  // of the main window

// Only the titled and resizable bits have an effect here; the window starts hidden until
// WindowShow.
static Uint32 SdlFlags(uint32_t style) {
  Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
  if (!(style & WINDOW_TITLED)) flags |= SDL_WINDOW_BORDERLESS;
  if (style & WINDOW_RESIZABLE) flags |= SDL_WINDOW_RESIZABLE;
  return flags;
}

Window* WindowCreate(const char* title_utf8, int w, int h, uint32_t style) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return nullptr;
  // A window that can take a GPU surface where the video driver has them; a
  // driver or machine without Vulkan still gets its window.
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool surfaces = driver && (!SDL_strcmp(driver, "x11") || !SDL_strcmp(driver, "wayland"));
  SDL_Window* sdl = nullptr;
  // The first pass asks for a Vulkan-capable window, the second for a plain one. Where surfaces is
  // false the first pass is already plain, and the break below ends the loop after that single
  // try.
  for (Uint32 gpu : {surfaces ? Uint32(SDL_WINDOW_VULKAN) : 0u, 0u}) {
    sdl = SDL_CreateWindow(title_utf8 ? title_utf8 : "", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                           w < 1 ? 1 : w, h < 1 ? 1 : h, SdlFlags(style) | gpu);
    if (sdl || !gpu) break;
  }
  if (!sdl) return nullptr;
  main_window = reinterpret_cast<Window*>(sdl);
  // Asks SDL rather than keeping w and h, as the window may have got another size than requested.
  SDL_GetWindowSize(sdl, &known_w, &known_h);
  return main_window;
}

void WindowDestroy(Window* window) {
  if (!window) return;
  // Cleared before the window goes, so MainWindow never hands out the destroyed handle.
  if (window == main_window) main_window = nullptr;
  SDL_DestroyWindow(SdlWindow(window));
}

Window* MainWindow() { return main_window; }

void WindowSetTitle(Window* window, const char* title_utf8) {
  if (window) SDL_SetWindowTitle(SdlWindow(window), title_utf8 ? title_utf8 : "");
}

std::string WindowTitle(Window* window) {
  if (!window) return {};
  const char* title = SDL_GetWindowTitle(SdlWindow(window));
  return title ? title : "";
}

void WindowSetStyle(Window* window, uint32_t style) {
  if (!window) return;
  SDL_SetWindowBordered(SdlWindow(window), (style & WINDOW_TITLED) ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowResizable(SdlWindow(window), (style & WINDOW_RESIZABLE) ? SDL_TRUE : SDL_FALSE);
}

WindowRect WindowContent(Window* window) {
  WindowRect r;
  if (!window) return r;
  SDL_GetWindowPosition(SdlWindow(window), &r.x, &r.y);
  SDL_GetWindowSize(SdlWindow(window), &r.w, &r.h);
  return r;
}

WindowBorders WindowBorderSizes(Window* window) {
  WindowBorders b;
  if (!window) return b;
  // SDL's order is top, left, bottom, right, unlike the members of WindowBorders. On failure a
  // fresh zeroed value is returned.
  if (SDL_GetWindowBordersSize(SdlWindow(window), &b.top, &b.left, &b.bottom, &b.right) != 0) return {};
  return b;
}

// Content at (104, 130) sized 800 x 600 with borders of 4 left, right and bottom and 30 on top
// gives a frame at (100, 100) sized 808 x 634. Null gives all zeros.
WindowRect WindowFrame(Window* window) {
  WindowRect r = WindowContent(window);
  WindowBorders b = WindowBorderSizes(window);
  r.x -= b.left;
  r.y -= b.top;
  r.w += b.left + b.right;
  r.h += b.top + b.bottom;
  return r;
}

void WindowSetFramePos(Window* window, int x, int y) {
  if (!window) return;
  WindowBorders b = WindowBorderSizes(window);
  // The inverse of WindowFrame's shift: frame x 100 with a left border of 4 puts the content at
  // 104.
  SDL_SetWindowPosition(SdlWindow(window), x + b.left, y + b.top);
}

void WindowSetContentSize(Window* window, int w, int h) {
  if (!window) return;
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  // Recorded before SDL is asked, so a size event caused by this call already matches the known
  // size and isn't taken for the user's.
  WindowAcceptContentSize(window, w, h);
  // SDL keeps the content's top-left corner, which keeps the top edge.
  SDL_SetWindowSize(SdlWindow(window), w, h);
}

// Gives 0 x 0 for a window other than the main one, since no size is recorded for it.
void WindowKnownContentSize(Window* window, int& w, int& h) {
  w = h = 0;
  if (!window || window != main_window) return;
  w = known_w;
  h = known_h;
}

void WindowAcceptContentSize(Window* window, int w, int h) {
  if (!window || window != main_window) return;
  known_w = w;
  known_h = h;
}

void WindowShow(Window* window) {
  if (window) SDL_ShowWindow(SdlWindow(window));
}
void WindowHide(Window* window) {
  if (window) SDL_HideWindow(SdlWindow(window));
}
bool WindowVisible(Window* window) {
  return window && (SDL_GetWindowFlags(SdlWindow(window)) & SDL_WINDOW_SHOWN) &&
         !(SDL_GetWindowFlags(SdlWindow(window)) & SDL_WINDOW_HIDDEN);
}
void WindowRaise(Window* window) {
  if (window) SDL_RaiseWindow(SdlWindow(window));
}
void WindowMinimize(Window* window) {
  if (window) SDL_MinimizeWindow(SdlWindow(window));
}
void WindowRestore(Window* window) {
  if (window) SDL_RestoreWindow(SdlWindow(window));
}
bool WindowMinimized(Window* window) {
  return window && (SDL_GetWindowFlags(SdlWindow(window)) & SDL_WINDOW_MINIMIZED);
}
bool WindowMaximized(Window* window) {
  return window && (SDL_GetWindowFlags(SdlWindow(window)) & SDL_WINDOW_MAXIMIZED);
}
bool WindowHasFocus(Window* window) {
  return window && (SDL_GetWindowFlags(SdlWindow(window)) & SDL_WINDOW_INPUT_FOCUS);
}

float WindowAlpha(Window* window) {
  float alpha = 1;
  // A failed query counts as fully opaque.
  if (!window || SDL_GetWindowOpacity(SdlWindow(window), &alpha) != 0) return 1;
  return alpha;
}
void WindowSetAlpha(Window* window, float alpha) {
  if (window) SDL_SetWindowOpacity(SdlWindow(window), alpha);
}

void WindowPixelSize(Window* window, int& w, int& h) {
  w = h = 0;
  if (window) SDL_GetWindowSizeInPixels(SdlWindow(window), &w, &h);
}

// Pixels per point, taken from the widths alone: 1600 pixels over 800 points give 2. A zero width
// falls back to 1, which also avoids dividing by zero.
float WindowBackingScale(Window* window) {
  if (!window) return 1;
  int w = 0, h = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(SdlWindow(window), &w, &h);
  SDL_GetWindowSizeInPixels(SdlWindow(window), &pw, &ph);
  return w > 0 && pw > 0 ? float(pw) / float(w) : 1.0f;
}

}  // namespace platform
