// ov_gui_host: runs the engine with the GUI manager bound and a State whose
// update and draw run Gui.update and Gui.draw over a small tree, and prints to
// standard output, one line each:
//   "Ready", "Hover <name>" and "Press <name>" whenever the hovered or pressed
//   object changes ("none" for null), "Mouse <x>,<y>" with each hover change,
//   "Calls <n>" for deferred calls that ran, "Shut" and "log: <line>" for the
//   engine log.
//
// The scenario is the first argument:
//   tree   two buttons "left" and "right" on the desktop and a window "win"
//          holding a button "inner"; "right" has its maximum corner on a
//          pixel centre so that a pointer placed there is on its edge
//   calls  the tree, and every frame the program queues one deferred call;
//          with "update" as the second argument the State runs Gui.update,
//          without it only the frame's after-update hook runs the calls
//   controls  a real window "dialog" (its close button at -0.25,0.85), a
//          button "ok" holding the keyboard focus, and tab strip of two tabs
//          whose second page holds a button "page"; prints "Act ok" when the
//          button acts, "Tab <i>" when the selection changes and "Window
//          hidden" when the window goes
// OV_HOST_FRAMES=N ends the run in frame N (default 60). The test-input
// switches (OV_TEST_MOUSE_SEQUENCE, OV_TEST_MOUSE_BUTTON_SEQUENCE) move and
// press the pointer.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/app/application.h"
#include "engine/app/entry.h"
#include "engine/app/frame_services.h"
#include "engine/app/gui_binding.h"
#include "engine/app/harness_binding.h"
#include "engine/app/state.h"
#include "engine/base/env.h"
#include "engine/file/log.h"
#include "engine/gui/gui_manager.h"
#include "engine/gui/tabs.h"
#include "engine/gui/window.h"
#include "engine/input/input_host.h"
#include "engine/input/mouse.h"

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
bool update_gui = true, queue_calls = false, controls = false;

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
    Print("Window hidden");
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
  return frame < frames_to_run;
}

bool GuiDraw() {
  Gui.draw();
  return true;
}

bool own_gui = false;  // created here, not by a display

bool GuiInit() {
  own_gui = !Gui.desktop;
  if (own_gui) Gui.create();  // no display: the GUI comes up without a device
  if (controls) BuildControls();
  else BuildTree();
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
  if (own_gui) Gui.del();
  Print("Shut");
}

State GuiState;

void InitPre() { App.flags = AppWorkInBackground; }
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
  if (std::strcmp(scenario, "tree") && std::strcmp(scenario, "calls") && std::strcmp(scenario, "controls")) {
    std::fprintf(stderr, "usage: ov_gui_host tree|calls [update]|controls\n");
    return 2;
  }
  queue_calls = !std::strcmp(scenario, "calls");
  controls = !std::strcmp(scenario, "controls");
  update_gui = !queue_calls || (argc > 2 && !std::strcmp(argv[2], "update"));
  if (const char* v = EnvGet("OV_HOST_FRAMES")) frames_to_run = std::atoi(v);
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
