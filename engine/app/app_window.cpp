// The main window: creation from the application's settings (style, size and
// place by the alignment rules inside the desktop work area), the borders,
// re-fitting after a display mode change, and release.
#include <cmath>

#include "engine/app/application.h"
#include "engine/app/frame_services.h"
#include "engine/base/str.h"
#include "engine/misc/init_step_log.h"
#include "engine/file/log.h"
#include "platform/window.h"

namespace OV {

// Display sizes are divided by the backing scale to get window units and multiplied to go back.
// Halves round away from zero, so odd sizes can shift: 1281 at scale 2 gives 641, then 1282.
static int RoundDiv(int v, float scale) { return int(std::lround(float(v) / scale)); }
static int RoundMul(int v, float scale) { return int(std::lround(float(v) * scale)); }
static int Min(int a, int b) { return a < b ? a : b; }

// Borders are kept as signed offsets of the frame's edges from the content's edges. A frame
// reaching 28 units above the content gives min.y = -28; no bottom border gives max.y = 0.
void Application::windowBorders() {
  RectI frame = window.rect(false), content = window.rect(true);
  window_border = RectI(frame.min.x - content.min.x, frame.min.y - content.min.y, frame.max.x - content.max.x,
                        frame.max.y - content.max.y);
  window_border_saved = window_border;
}

// The frame's top-left corner for a client of the given size, by the alignment.
static VecI2 AlignedPos(const Application& app, const MainMonitor& m, const VecI2& client) {
  const RectI& b = app.window_border_saved;
  int fw = client.x + b.max.x - b.min.x, fh = client.y + b.max.y - b.min.y;
  VecI2 p;
  if (app.x_align < 0)
    p.x = m.work.min.x + b.min.x + 1;
  else if (app.x_align == 0)
    p.x = (m.work.min.x + m.work.max.x + 1) / 2 - fw / 2;
  else
    p.x = m.work.max.x + b.max.x - fw - 1;
  // The vertical sign runs against the horizontal one: positive means the top, while negative
  // x_align means the left.
  if (app.y_align > 0)
    p.y = m.work.min.y;
  else if (app.y_align == 0)
    p.y = (m.work.min.y + m.work.max.y + 1) / 2 - fh / 2;
  else
    p.y = m.work.max.y + b.max.y - fh - 1;
  return p;
}

void Application::windowCreate() {
  if (LogInit) LogLine("Application.windowCreate");
  uint32_t style = 0;
  if (!(flags & AppNoTitleBar)) style |= platform::WINDOW_TITLED;
  if (!(flags & AppNoClose)) style |= platform::WINDOW_CLOSABLE;
  if (flags & AppMinimizable) style |= platform::WINDOW_MINIATURIZABLE;
  if (flags & (AppMaximizable | AppResizable)) style |= platform::WINDOW_RESIZABLE;
  // Saved so windowAdjust can put the same style back after full screen has replaced it.
  window_style = style;

  // The 512 by 256 size is temporary: the borders are measured on the existing window, and the
  // final placement below depends on them.
  window = NativeWindow(platform::WindowCreate(EncodeUTF8(name_).text(), 512, 256, style));
  if (!window) return;
  windowBorders();
  if (DisplayFull()) windowAdjust();

  MainMonitor m;
  DisplayMainMonitor(m);
  float scale = BackingScale();
  VecI2 res = DisplayResolution();
  // A zero resolution component stays zero here and marks a size not chosen; the branches below
  // fill it in.
  VecI2 size(RoundDiv(res.x, scale), RoundDiv(res.y, scale));
  VecI2 monitor = m.full.max - m.full.min;
  VecI2 def(Min(m.work_client.x, int(std::lround(monitor.x * 0.5))),
            Min(m.work_client.y, int(std::lround(monitor.y * 0.5))));
  bool full = DisplayFull();
  VecI2 pos(0, 0);
  // A size covering the monitor in both directions becomes full screen even if the display was not
  // set so.
  if ((size.x >= monitor.x && size.y >= monitor.y) || full) {
    full = true;
    if (!size.x) size.x = monitor.x;
    if (!size.y) size.y = monitor.y;
    // Leaves the place open, so windowAdjust aligns the window when full screen ends.
    window_pos.set(WindowPosNotChosen, WindowPosNotChosen);
    pos = m.full.min;
  } else {
    if (!size.x) size.x = def.x;
    if (!size.y) size.y = def.y;
    VecI2 maximised(Min(m.work_client.x, m.client.x + 1), Min(m.work_client.y, m.client.y + 1));
    if (size.x >= maximised.x && size.y >= maximised.y) {
      size = m.work_client;
      pos = m.work.min;
    } else {
      size.set(Min(size.x, m.client.x), Min(size.y, m.client.y));
      pos = AlignedPos(*this, m, size);
    }
    window_pos = pos;
  }
  DisplayModeSet(RoundMul(size.x, scale), RoundMul(size.y, scale), full ? 1 : 0);
  window.setPos(pos.x, pos.y);
  window.setSize(size.x, size.y, true);
}

void Application::windowAdjust() {
  if (!window) return;
  MainMonitor m;
  DisplayMainMonitor(m);
  float scale = BackingScale();
  VecI2 res = DisplayResolution();
  VecI2 size(RoundDiv(res.x, scale), RoundDiv(res.y, scale));
  if (DisplayFull()) {
    if (!(flags & AppNoTitleBar))
      platform::WindowSetStyle(window.handle(), platform::WINDOW_TITLED | platform::WINDOW_FULL_SIZE_CONTENT);
    window.setSize(size.x, size.y, true);
    window.setPos(m.full.min.x, m.full.min.y);
    return;
  }
  if (window_pos.x == WindowPosNotChosen && window_pos.y == WindowPosNotChosen)
    window_pos = AlignedPos(*this, m, size);
  if (!(flags & AppNoTitleBar)) platform::WindowSetStyle(window.handle(), window_style);
  window.setSize(size.x, size.y, true);
  VecI2 frame = window.size(false);
  // The clamp works on a copy, so window_pos keeps the wanted place. Right and bottom go first so
  // that left and top win for an oversized frame: work 0 to 1440 and frame width 1600 give -160,
  // then 0.
  VecI2 p = window_pos;
  if (p.x > m.work.max.x - frame.x) p.x = m.work.max.x - frame.x;
  if (p.x < m.work.min.x) p.x = m.work.min.x;
  if (p.y > m.work.max.y - frame.y) p.y = m.work.max.y - frame.y;
  if (p.y < m.work.min.y) p.y = m.work.min.y;
  window.setPos(p.x, p.y);
}

void Application::windowRelease() {
  // The member is emptied before the window is destroyed, so code that tests App.window no longer
  // sees the old handle.
  platform::Window* w = window.handle();
  window = NativeWindow();
  platform::WindowDestroy(w);
}

}  // namespace OV
