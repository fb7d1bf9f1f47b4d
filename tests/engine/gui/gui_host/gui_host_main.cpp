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
bool update_gui = true, queue_calls = false;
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
  BuildTree();
  Print("Ready");
  return true;
}

void GuiShut() {
  char line[64];
  std::snprintf(line, sizeof(line), "Calls %d", calls_run);
  Print(line);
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
  if (std::strcmp(scenario, "tree") && std::strcmp(scenario, "calls")) {
    std::fprintf(stderr, "usage: ov_gui_host tree|calls [update]\n");
    return 2;
  }
  queue_calls = !std::strcmp(scenario, "calls");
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
