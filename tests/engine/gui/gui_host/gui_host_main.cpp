// ov_gui_host: runs the engine with the GUI manager bound and a State whose
// update and draw run Gui.update and Gui.draw over a small tree, and prints to
// standard output, one line each:
//   "Ready", "Hover <name>" and "Press <name>" whenever the hovered or pressed
//   object changes ("none" for null), "Mouse <x>,<y>" with each hover change,
//   "Corner <x>,<y>" for the tree's edge point (the pixel that holds 0.8,0.2),
//   "Calls <n>" for deferred calls that ran, "Shut" and "log: <line>" for the
//   engine log.
//
// The scenario is the first argument:
//   tree   on the display (the pointer's positions are its screen space):
//          two buttons "left" and "right" on the desktop and a window "win"
//          holding a button "inner"; "right" has its maximum corner on a
//          pixel centre so that a pointer placed there is on its edge
//   calls  the tree without a display, and every frame the program queues one deferred call;
//          with "update" as the second argument the State runs Gui.update,
//          without it only the frame's after-update hook runs the calls
//   controls  on the display (drawn on the device, with the default skin
//          from the engine archive): a real window "dialog"
//          (its close button at -0.25,0.85), a
//          button "ok" holding the keyboard focus, and tab strip of two tabs
//          whose second page holds a button "page"; prints "Act ok" when the
//          button acts, "Tab <i>" when the selection changes and "Window
//          hidden" when the window goes
//   windows  on the display (drawn on the device): a resizable window "win"
//          fading in from the first frame, its client area (below a title
//          bar 0.1 high) filled white over black; from frame
//          OV_HOST_MODAL_FRAME a modal window "modal" in the screen's lower
//          left. Prints "Window x0,y0,
//          x1,y1" whenever the window's rectangle changes and "Modal hidden"
//          when the modal window goes.
// On the display, OV_HOST_SHOTS=f1,f2,... saves those frames as
// OV_HOST_SHOT_DIR/frame<f>.png; OV_HOST_DATA_DIR is the folder of the
// shader files.
// OV_HOST_FRAMES=N ends the run in frame N (default 60). OV_HOST_UNTIL_HIDDEN=S
// (controls) ends it five frames after the window goes, or after S seconds:
// frames are not paced, so real input from outside needs a run that waits
// for it. The test-input
// switches (OV_TEST_MOUSE_SEQUENCE, OV_TEST_MOUSE_BUTTON_SEQUENCE) move and
// press the pointer.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/app/application.h"
#include "engine/app/display_binding.h"
#include "engine/app/entry.h"
#include "engine/app/frame_services.h"
#include "engine/app/gui_binding.h"
#include "engine/app/harness_binding.h"
#include "engine/app/state.h"
#include "engine/base/env.h"
#include "engine/file/log.h"
#include "engine/file/pak_set.h"
#include "engine/gui/gui_manager.h"
#include "engine/gui/tabs.h"
#include "engine/gui/window.h"
#include "engine/input/input_host.h"
#include "engine/input/mouse.h"
#include "engine/render/display.h"
#include "engine/render/renderer.h"

using namespace OV;

namespace {

struct Named : GuiFocusable {
  const char* name = "";
  Named() {
    type = GO_BUTTON;
    focusable = 1;
  }
};
struct NamedWindow : GuiWindowBase {
  const char* name = "";
  NamedWindow() { type = GO_WINDOW; }
};

Named left_button, right_button, inner;
NamedWindow window;
int frames_to_run = 60, frame = 0, calls_run = 0;
// OV_HOST_UNTIL_HIDDEN: seconds to wait for the window to go (0: count frames), the frame it went.
double until_hidden = 0;
int hidden_frame = -1;
std::chrono::steady_clock::time_point run_start;
bool update_gui = true, queue_calls = false, controls = false, windows = false;

void Print(const char* line);

// --- The controls scenario ---
Window dialog;
Button ok, page;
Tabs tabs;
int shown_tab = -1;
bool dialog_shown = true;

void BuildControls() {
  Desktop& d = *Gui.desktop;
  d.children.add(dialog, d);
  dialog.setup();
  dialog.alpha = 1;
  dialog.setRect(Rect(-0.3f, 0.3f, 0.3f, 0.9f));
  dialog.client = Rect(-0.3f, 0.3f, 0.3f, 0.8f);  // a title bar 0.1 high
  for (Button& b : dialog.buttons) b.visible = 1;
  dialog.layoutBarButtons();
  dialog.show();
  d.children.add(ok, d);
  ok.rect = Rect(0.4f, -0.2f, 0.8f, 0.2f);
  ok.visible = 1;
  ok.func([](void*) { std::puts("Act ok"), std::fflush(stdout); }, nullptr, true);
  ok.setKbFocus();
  d.children.add(tabs, d);
  tabs.visible = 1;
  tabs.New(Str("one"));
  Tab& second = tabs.New(Str("two"));
  tabs.setRect(Rect(-0.8f, -0.6f, 0, -0.5f));
  second.children.add(page, second);
  page.rect = Rect(0.4f, -0.9f, 0.8f, -0.6f);
  page.visible = 1;
}

const char* ControlName(const GuiObj* o) {
  if (o == &ok) return "ok";
  if (o == &page) return "page";
  if (o == &dialog) return "dialog";
  if (o == &dialog.buttons[Window::CLOSE]) return "close";
  for (int i = 0; i < tabs.elms(); ++i)
    if (o == &tabs.tab(i)) return i ? "tab1" : "tab0";
  return nullptr;
}

void ReportControls() {
  char line[64];
  if (tabs.selected != shown_tab) {
    shown_tab = tabs.selected;
    std::snprintf(line, sizeof(line), "Tab %d", shown_tab);
    Print(line);
  }
  if (dialog_shown && !dialog.visible) {
    dialog_shown = false;
    hidden_frame = frame;
    Print("Window hidden");
  }
}
// --- The windows scenario ---
// A white fill over its parent's client area; points on it hit the window.
struct Fill : GuiObj {
  GuiObj* test(const GuiContext&, const Vec2&, GuiObj*&) override { return nullptr; }
  void draw(const GuiContext& ctx) override {
    if (visible) ScreenRect(ctx, rect).draw(Color(255, 255, 255, 255), true);
  }
};
Window win;
Fill win_fill;
ModalWindow modal;
int modal_frame = -1;
bool modal_shown = false;
Rect shown_rect(0, 0, 0, 0);
std::vector<int> shot_frames;
std::string shot_dir;

void BuildWindows() {
  Desktop& d = *Gui.desktop;
  d.children.add(win, d);
  win.setup();
  win.alpha = 1;
  win.windowFlags = WIN_MOVABLE | WIN_RESIZABLE;
  win.setRect(Rect(-0.5f, 0, 0.3f, 0.6f));
  win.client = Rect(-0.5f, 0, 0.3f, 0.5f);  // a title bar 0.1 high
  win.children.add(win_fill, win);
  win_fill.rect = Rect(0, -0.5f, 0.8f, 0);
  win_fill.visible = 1;
  win.fadeIn();  // from 0
  d.children.add(modal, d);
  modal.setup();
  modal.alpha = 1;
  modal.setRect(Rect(-1.5f, -0.9f, -1, -0.4f));
  if (const char* v = EnvGet("OV_HOST_MODAL_FRAME")) modal_frame = std::atoi(v);
}

void ReadShots() {
  if (const char* v = EnvGet("OV_HOST_SHOTS"))
    for (const char* c = v; *c;) {
      shot_frames.push_back(std::atoi(c));
      while (*c && *c != ',') ++c;
      if (*c) ++c;
    }
  if (const char* v = EnvGet("OV_HOST_SHOT_DIR")) shot_dir = v;
}

void ReportWindows() {
  if (frame == modal_frame) {
    modal.show();
    modal_shown = true;
  }
  char line[128];
  if (!(win.rect == shown_rect)) {
    shown_rect = win.rect;
    std::snprintf(line, sizeof(line), "Window %.4f,%.4f,%.4f,%.4f", win.rect.min.x, win.rect.min.y, win.rect.max.x,
                  win.rect.max.y);
    Print(line);
  }
  if (modal_shown && !modal.visible) {
    modal_shown = false;
    Print("Modal hidden");
  }
}

const GuiObj* shown_hover = reinterpret_cast<const GuiObj*>(1);  // nothing printed yet
const GuiObj* shown_press = reinterpret_cast<const GuiObj*>(1);

void Print(const char* line) {
  std::fputs(line, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

const char* NameOf(const GuiObj* o) {
  if (!o) return "none";
  if (o == Gui.desktop) return "desktop";
  if (o == &window) return window.name;
  if (o == &win) return "win";
  if (o == &modal) return "modal";
  if (o == &modal.background) return "background";
  if (const char* name = ControlName(o)) return name;
  for (const Named* n : {&left_button, &right_button, &inner})
    if (o == n) return n->name;
  return "other";
}

template <typename T>
void Place(T& obj, GuiObj& parent, const Rect& r, const char* name) {
  parent.childList()->add(obj, parent);
  obj.rect = r;
  obj.visible = 1;
  obj.name = name;
}

// The screen point of the pixel that holds p: where an injected pointer lands.
Vec2 OnPixel(const Vec2& p) { return PixelToScreen(ScreenToPixel(p)); }

void BuildTree() {
  Desktop& d = *Gui.desktop;
  Place(left_button, d, Rect(-0.8f, -0.2f, -0.4f, 0.2f), "left");
  const Vec2 corner = OnPixel(Vec2(0.8f, 0.2f));
  Place(right_button, d, Rect(0.4f, -0.2f, corner.x, corner.y), "right");
  char line[64];
  std::snprintf(line, sizeof(line), "Corner %.4f,%.4f", corner.x, corner.y);
  Print(line);
  Place(window, d, Rect(-0.3f, 0.3f, 0.3f, 0.9f), "win");
  window.client = window.rect;
  window.level = 1;
  Place(inner, window, Rect(0.1f, -0.4f, 0.5f, -0.1f), "inner");  // on the screen -0.2..0.2, 0.5..0.8
}

void QueuedCall(void*) { ++calls_run; }

bool GuiUpdate() {
  ++frame;
  if (queue_calls) Gui.callbacks.add(QueuedCall, nullptr);
  if (update_gui) Gui.update();
  if (controls) ReportControls();
  if (windows) ReportWindows();
  if (Gui.mouseHover != shown_hover) {
    shown_hover = Gui.mouseHover;
    char line[128];
    std::snprintf(line, sizeof(line), "Hover %s", NameOf(shown_hover));
    Print(line);
    std::snprintf(line, sizeof(line), "Mouse %.4f,%.4f", Mouse.position.x, Mouse.position.y);
    Print(line);
  }
  if (Gui.mousePressed != shown_press) {
    shown_press = Gui.mousePressed;
    char line[128];
    std::snprintf(line, sizeof(line), "Press %s", NameOf(shown_press));
    Print(line);
  }
  if (until_hidden > 0) {
    if (hidden_frame >= 0) return frame < hidden_frame + 5;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - run_start).count() < until_hidden;
  }
  return frame < frames_to_run;
}

bool GuiDraw() {
  if (windows || controls) D.clear(Color(0, 0, 0, 255));
  Gui.draw();
  for (int f : shot_frames)
    if (f == frame && !Renderer.screenshot(Str((shot_dir + "/frame" + std::to_string(f) + ".png").c_str()), false))
      Print("Screenshot refused");
  return true;
}

bool own_gui = false;  // created here, not by a display

bool GuiInit() {
  own_gui = !Gui.desktop;
  if (own_gui) Gui.create();  // no display: the GUI comes up without a device
  if (controls) BuildControls();
  else if (windows) BuildWindows();
  else BuildTree();
  if (controls || windows) ReadShots();
  Print("Ready");
  return true;
}

void GuiShut() {
  char line[64];
  std::snprintf(line, sizeof(line), "Calls %d", calls_run);
  Print(line);
  if (controls) {
    page.del();
    tabs.del();
    ok.del();
    dialog.del();
  }
  if (windows) {
    modal.del();
    win.del();
  }
  if (own_gui) Gui.del();
  Print("Shut");
}

State GuiState;

void InitPre() {
  App.flags = AppWorkInBackground;
  if (const char* dir = EnvGet("OV_HOST_DATA_DIR")) (void)!chdir(dir);
  // The controls are drawn with the default skin: the display's GUI manager loads it from here.
  if (controls && !Paks.add(Str(OV_ENGINE_PAK))) Print("No engine archive");
}
bool Init() {
  StateRequested = &GuiState;
  return true;
}
bool Update() { return false; }
bool Draw() { return true; }
void Shut() {}

}  // namespace

int main(int argc, char** argv) {
  const char* scenario = argc > 1 ? argv[1] : "tree";
  if (std::strcmp(scenario, "tree") && std::strcmp(scenario, "calls") && std::strcmp(scenario, "controls") &&
      std::strcmp(scenario, "windows")) {
    std::fprintf(stderr, "usage: ov_gui_host tree|calls [update]|controls|windows\n");
    return 2;
  }
  queue_calls = !std::strcmp(scenario, "calls");
  controls = !std::strcmp(scenario, "controls");
  windows = !std::strcmp(scenario, "windows");
  if (!queue_calls) BindDisplayServices();
  update_gui = !queue_calls || (argc > 2 && !std::strcmp(argv[2], "update"));
  if (const char* v = EnvGet("OV_HOST_FRAMES")) frames_to_run = std::atoi(v);
  if (const char* v = EnvGet("OV_HOST_UNTIL_HIDDEN")) until_hidden = std::atof(v);
  run_start = std::chrono::steady_clock::now();
  SetLogFile(EmptyStr);
  LogCallback = [](const Str& line) {
    Str text = line;
    while (text.last() == '\n' || text.last() == '\r') text.removeLast(1);
    std::printf("log: %s\n", EncodeOSName(text).text());
    std::fflush(stdout);
  };
  GuiState.update = GuiUpdate;
  GuiState.draw = GuiDraw;
  GuiState.init = GuiInit;
  GuiState.shut = GuiShut;
  BindGuiServices();
  BindHarnessServices();
  ProgramCallbacks program;
  program.InitPre = InitPre;
  program.Init = Init;
  program.Update = Update;
  program.Draw = Draw;
  program.Shut = Shut;
  PlugProgram(program);
  return ApplicationMain(argc, argv);
}
