// Window (type 19): a movable, resizable window with a title bar, three bar
// buttons, a skin panel, its own children and client area, and fading.
// ModalWindow catches every point outside itself with a background object and
// darkens the screen behind it; Dialog switches between the two.
//
// Map: Window (window.cpp: geometry, showing and fading, the frame;
// window_draw.cpp: drawing, the fade composite, the title, the resize cursor;
// window_file.cpp: the stored form, version 6 written, 0 to 6 read) |
// ModalWindow | Dialog
#pragma once
#include <cstdint>

#include "engine/gui/button.h"
#include "engine/gui/gui_text.h"
#include "engine/image/image_ptr.h"
#include "engine/memory/memx.h"

namespace OV {

enum WINDOW_FLAG : uint8_t { WIN_MOVABLE = 1, WIN_RESIZABLE = 2 };
enum WINDOW_EDGE : uint8_t { EDGE_RIGHT = 1, EDGE_LEFT = 2, EDGE_TOP = 4, EDGE_BOTTOM = 8, EDGE_ALL = 15 };

// The smallest a window gets on either axis.
inline constexpr float WindowMinSize = 0.045f;

struct SizeLimits {
  Vec2 min, max;
};

// Below this effective alpha a window draws through the temporary target.
inline constexpr float WindowOpaqueAlpha = 0.998046875f;
// A title aligned at least this far left runs rightward from its left edge.
inline constexpr float WindowTitleLeftAlign = 0.99997f;
// The resize cursor's height; it is centred on the pointer across and down.
inline constexpr float WindowResizeCursorHeight = 0.05f;

// The scale of a translucent window's composite about its area's centre:
// (1 - c) x progress + c, c the fade scale clamped to 0..2 (1: unscaled).
float WindowFadeScale(float fade_progress, float fade_scale);

// The title's rectangle (screen space) and x alignment once it keeps clear of
// the bar buttons, whose inner edge is inner; pad is the title's padding and
// width its text's width. Without shown buttons nothing changes.
struct WindowTitle {
  Rect rect;
  float alignX;
};
WindowTitle AvoidBarButtons(const Rect& rect, float align_x, float width, bool buttons_right, bool has_buttons,
                            float inner, float pad);

// The manager's resize cursor for a set of active edges (one edge or two
// meeting at a corner); null for any other set.
const ImagePtr* WindowResizeCursor(uint8_t edges);

// One axis of a pinch: the low and high edges lo, hi moved by the low and high
// sides' movements a, b, the size kept within min..max. A window that may move
// first moves by their common part.
void WindowResizeStep(float& lo, float& hi, bool may_move, bool low_resizable, bool high_resizable, float a, float b,
                      float min, float max);

class Window : public GuiWindowBase {
 public:
  enum { MINIMIZE = 0, MAXIMIZE = 1, CLOSE = 2 };
  uint8_t windowFlags = WIN_MOVABLE;
  uint8_t resizeEdges = EDGE_ALL;
  Str title;
  TextItems titleItems;
  Button buttons[3];  // minimise, maximise, close: children of the window, not in its list
  uint8_t bar = 1;
  uint8_t activeEdges = 0;
  float alpha = 0;
  float effectiveAlpha = 0;  // fadeProgress x alpha
  GuiSkinRef skin;           // null: the manager's

  Window();
  ~Window() override;

  const GuiSkin* usedSkin() const;
  // Types the window, adopts its buttons and gives them their looks and calls.
  Window& setup();
  Window& layoutBarButtons();
  Window& maximizeToggle();
  static void MaximizeToggle(void* window);

  // --- The window's own slots ---
  virtual SizeLimits sizeLimit() const;
  virtual Rect extendedRect() const;
  void fadeIn() override;
  virtual void fadeOut();
  virtual void fadeToggle();
  virtual void setFade(bool on);  // fadeIn when on, else fadeOut

  GuiObj& del() override;
  GuiObj& hide() override;
  GuiObj& show() override;
  GuiObj& setRect(const Rect& r) override;
  GuiObj& move(const Vec2& delta) override;
  GuiObj* test(const GuiContext& ctx, const Vec2& pos, GuiObj*& hit) override;
  void nearest(const GuiContext& ctx, NavSearch& search) override;
  void update(const GuiContext& ctx) override;
  void draw(const GuiContext& ctx) override;
  bool save(File& f) const override;
  bool load(File& f) override;
  // Follows the parent's edges it is docked to, then shrinks to fit.
  void clientRectChanged(const Rect* old_area, const Rect* new_area) override;

 protected:
  void resetWindow();
  void updateAlpha() { effectiveAlpha = fadeProgress * alpha; }
  const Panel* panel(bool active_look) const;
  Rect clientFor(const Rect& r) const;
  void updateFade();
  bool holdsMouse() const;  // the mouse's drag or resize is this window's
  void findEdges(const GuiContext& ctx);     // the resize edges under the pointer
  void pointerInput(const GuiContext& ctx);  // mouse resizing, the bar's double click, dragging
  void drag(const Rect& area, bool has_area);  // by the mouse and touches, a pinch with several
  void drawTitle(const GuiContext& ctx, const GuiContext& inside, const GuiSkin& s, bool active_look) const;
  void drawResizeCursor(const GuiContext& ctx) const;
  static Rect SizeRectOf(const Rect& client);  // the client area in its own space
};

class ModalWindow : public Window {
 public:
  GuiObj background;  // what a point outside the window hits

  GuiObj* test(const GuiContext& ctx, const Vec2& pos, GuiObj*& hit) override;
  void nearest(const GuiContext& ctx, NavSearch& search) override;
  void update(const GuiContext& ctx) override;
  void draw(const GuiContext& ctx) override;
};

class Dialog : public ModalWindow {
 public:
  uint8_t modal = 0;  // 1: behaves as a modal window
  Text text;
  Memx<Button> dialogButtons{32};

  GuiObj* test(const GuiContext& ctx, const Vec2& pos, GuiObj*& hit) override;
  void nearest(const GuiContext& ctx, NavSearch& search) override;
  void update(const GuiContext& ctx) override;
  void draw(const GuiContext& ctx) override;
};

}  // namespace OV
