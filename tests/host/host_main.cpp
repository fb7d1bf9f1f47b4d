// ov_host: runs the engine's life cycle with simple program callbacks and
// prints what happens, one line each, to standard output:
//   "InitPre", "Init", "Cwd <folder>", "Update <frame>", "Draw <frame>", "Shut", "Arg <i> <bytes>",
//   "UserCall main=<0|1> frame=<frame>", "Close", and "log: <line>" for the engine log.
//
// Behaviour by environment:
//   OV_HOST_FRAMES=N       Update returns false in frame N (default 3)
//   OV_HOST_INIT_FAIL=1    Init returns false
//   OV_HOST_FLAGS=N        App flags set in InitPre (decimal or 0x hex), added
//                          to AppWorkInBackground; default AppWorkInBackground
//   OV_HOST_DISPLAY=1      plugs a display that exists and presents nothing, so frames draw
//   OV_HOST_THREAD_CALL=1  another thread queues a user call during Init
//   OV_HOST_CLOSE_CALLBACK=1 installs a close callback that prints "Close"
//   OV_HOST_CLOSE_AT=N     pushes a window close request before frame N's pump
//   OV_HOST_FRAME_MS=N     each Update sleeps N milliseconds
//   OV_HOST_RUN_MS=N       Update returns false once N ms have passed since the first one
//   OV_HOST_HARNESS=1      binds the test-input, automatic-quit and start-up profile hooks
//   OV_HOST_INPUT=1        each Update also prints "Input <frame> pos=<x>,<y> buttons=<mask>
//                          keys=<codes held,> wheel=<y> text=<typed UTF-16 units,>
//                          pressed=<key codes of the frame's key events, in order,>"
//   OV_HOST_SCREENSHOT=M   with OV_HOST_DISPLAY, a renderer whose screenshot requests are
//                          "done" (complete one frame later), "refuse"d or "never" complete;
//                          each request prints "Screenshot <path>"
//   OV_HOST_GPU=1          binds the real display (the GPU backend; headless with --headless);
//                          Init prints "Window <x> <y> <w> <h>", the window's content on the screen
//                          Each Draw clears to (11,13,18,255) and draws OV_HOST_TRIANGLES=N
//                          triangles of tests/host/triangle_scene.h (default 0) through the batcher
//   OV_HOST_STOP_FILE=P    Update returns false once the file P exists
//   OV_HOST_READY_FILE=P   the fifth Draw creates the file P (frames are being presented)
//   OV_HOST_DATA_DIR=P     InitPre makes P the working folder (where the shader files are)
//   OV_HOST_OUTSIDE_RESIZE=WxH,WxH...  every fifth Update sets the window's next size itself,
//                          behind the engine's back (as a window manager or xdotool would)
//   OV_HOST_SYNC=1         with OV_HOST_DISPLAY, a present with sync on that returns at once
//   OV_HOST_DRAW_ON_CHANGE=1 plugs the program's Changed: frames draw only when something changed
//   OV_HOST_CHANGE_AT=N    Changed reports a change in frame N (as a progress update would)
//   OV_HOST_MOTION_AT=N    pushes a mouse motion before frame N's pump (as a hover would)
//   OV_HOST_WAKE_AT=N      in frame N another thread asks for a redraw 30 ms later
#include <SDL.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "engine/app/application.h"
#include "engine/app/display_binding.h"
#include "engine/app/entry.h"
#include "engine/app/frame_services.h"
#include "engine/app/harness_binding.h"
#include "engine/app/redraw.h"
#include "engine/base/env.h"
#include "engine/input/keyboard.h"
#include "engine/input/mouse.h"
#include "engine/file/log.h"
#include "engine/misc/lock.h"
#include "engine/misc/time.h"
#include "engine/gpu/metal_bind.h"
#include "engine/image/image.h"
#include "engine/render/display.h"
#include "engine/render/vtx_ind_batch.h"
#include "platform/window.h"
#include "tests/host/triangle_scene.h"

using namespace OV;

namespace {

int frames_to_run = 3;
int frame = 0;
int close_at = -1;
int change_at = -1;
int motion_at = -1;
int wake_at = -1;
const char* outside_resize = nullptr;
int run_ms = -1;
double first_update = -1;
uint64_t main_thread = 0;

const char* screenshot_mode = "";
const char* stop_file = nullptr;
const char* ready_file = nullptr;
bool gpu = false;
int triangles = 0;
Image scene_texture;
std::vector<ov_test::SceneTriangle> scene;
int screenshot_frame = -1;

int EnvInt(const char* name, int fallback) {
  const char* v = EnvGet(name);
  return v && *v ? int(std::strtol(v, nullptr, 0)) : fallback;
}

void Print(const Str& line) {
  std::fputs(EncodeOSName(line).text(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void InitPre() {
  Print("InitPre");
  App.flags = AppWorkInBackground | uint32_t(EnvInt("OV_HOST_FLAGS", 0));
  App.x_align = App.y_align = 0;
  App.name(u"ov_host \u00e9");
  if (const char* dir = EnvGet("OV_HOST_DATA_DIR")) {
    if (chdir(dir) != 0) Print("Data folder missing");
  }
  for (int i = 0; i < App.cmd_line.elms(); ++i) Print(Str("Arg ") + int32_t(i) + " " + App.cmd_line[i]);
}

void UserCall(void*) {
  Print(Str("UserCall main=") + int32_t(CurrentThreadId() == main_thread) + " frame=" + int32_t(frame));
}

bool Init() {
  Print("Init");
  char cwd[4096];
  if (getcwd(cwd, sizeof(cwd))) std::printf("Cwd %s\n", cwd);
  if (EnvInt("OV_HOST_GPU", 0)) {
    const RectI r = App.window.rect(true);
    std::printf("Window %d %d %d %d\n", r.min.x, r.min.y, r.max.x - r.min.x, r.max.y - r.min.y);
  }
  if (EnvInt("OV_HOST_CLOSE_CALLBACK", 0)) App.close_callback = [] { Print("Close"); };
  if (EnvInt("OV_HOST_THREAD_CALL", 0)) {
    std::thread t([] { App.user_calls.add(UserCall, nullptr); });
    t.join();
  }
  return !EnvInt("OV_HOST_INIT_FAIL", 0);
}

void PrintInput() {
  int mask = 0;
  for (int b = 0; b < 3; ++b) mask |= Mouse.on(b) << b;
  Str keys, text;
  for (int k = 1; k < 256; ++k)
    if (Keyboard.on(uint8_t(k))) keys += Str() + int32_t(k) + ",";
  Str pressed;
  for (;;) {
    if (!Keyboard.current.is()) {
      if (!Keyboard.queued()) break;
      Keyboard.nextEvent();
      continue;
    }
    if (Keyboard.current.c) text += Str() + int32_t(Keyboard.current.c) + ",";
    if (Keyboard.current.key) pressed += Str() + int32_t(Keyboard.current.key) + ",";
    Keyboard.nextEvent();
  }
  Print(Str("Input ") + int32_t(frame) + " pos=" + RealToStr(Mouse.position.x, 3) + "," +
        RealToStr(Mouse.position.y, 3) + " buttons=" + int32_t(mask) + " keys=" + keys +
        " wheel=" + RealToStr(Mouse.wheel.y, 3) + " text=" + text + " pressed=" + pressed);
}

bool Update() {
  ++frame;
  Print(Str("Update ") + int32_t(frame));
  if (EnvInt("OV_HOST_INPUT", 0)) PrintInput();
  TimeClass::sleep(EnvInt("OV_HOST_FRAME_MS", 0));
  if (outside_resize && frame % 5 == 0) {
    int w = 0, h = 0;
    const char* at = outside_resize;
    for (int skip = frame / 5 - 1; skip > 0 && at; --skip) at = std::strchr(at, ',') ? std::strchr(at, ',') + 1 : nullptr;
    if (at && std::sscanf(at, "%dx%d", &w, &h) == 2) {
      platform::WindowSetContentSize(App.window.handle(), w, h);
      Print(Str("Outside resize ") + int32_t(w) + "x" + int32_t(h));
    }
  }
  if (frame + 1 == motion_at) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = e.motion.y = 10;
    SDL_PushEvent(&e);
  }
  if (frame == wake_at)
    std::thread([] {
      TimeClass::sleep(30);
      RedrawRequest();
    }).detach();
  if (frame + 1 == close_at) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
  }
  if (stop_file && access(stop_file, F_OK) == 0) return false;
  if (run_ms >= 0) {
    if (first_update < 0) first_update = Time.currentTime();
    if ((Time.currentTime() - first_update) * 1000 >= run_ms) return false;
  }
  return frame < frames_to_run;
}

void DrawTriangles() {
  if (!scene_texture.is()) {
    uint8_t texels[4][4][4];
    ov_test::SceneTexels(texels);
    const void* data[1] = {texels};
    scene_texture.createEx(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1, 1, data);
    scene = ov_test::MakeTriangleScene(triangles, D.resolution.x, D.resolution.y);
  }
  D.clear(Color(11, 13, 18, 255));
  D.state.setBlend(BLEND_PREMUL);
  D.state.setSampler(&SamplerTokens[METAL_SAMPLER2D_POINT], 2);
  VI.image(&scene_texture);
  for (const ov_test::SceneTriangle& t : scene) {
    Vtx2DTexCol v[3];
    const Vec2 uv((t.texel % 4 + 0.5f) / 4, (t.texel / 4 + 0.5f) / 4);
    for (int i = 0; i < 3; i++)
      v[i] = {D.pixelToScreen(Vec2(float(t.x[i]), float(t.y[i]))), uv,
              Color(t.colour[0], t.colour[1], t.colour[2], t.colour[3])};
    VI.triangle(v[0], v[1], v[2]);
  }
  VI.end();
}

bool Draw() {
  Print(Str("Draw ") + int32_t(frame));
  if (gpu) DrawTriangles();
  if (frame == 5 && ready_file) std::fclose(std::fopen(ready_file, "w"));
  return true;
}

void Shut() {
  scene_texture.del();  // before the display goes
  Print("Shut");
}

}  // namespace

int main(int argc, char** argv) {
  main_thread = CurrentThreadId();
  frames_to_run = EnvInt("OV_HOST_FRAMES", 3);
  close_at = EnvInt("OV_HOST_CLOSE_AT", -1);
  change_at = EnvInt("OV_HOST_CHANGE_AT", -1);
  motion_at = EnvInt("OV_HOST_MOTION_AT", -1);
  wake_at = EnvInt("OV_HOST_WAKE_AT", -1);
  outside_resize = EnvGet("OV_HOST_OUTSIDE_RESIZE");
  run_ms = EnvInt("OV_HOST_RUN_MS", -1);
  SetLogFile(EmptyStr);
  LogCallback = [](const Str& line) {
    Str text = line;
    while (text.last() == '\n' || text.last() == '\r') text.removeLast(1);
    Print(Str("log: ") + text);
  };
  if (EnvInt("OV_HOST_DISPLAY", 0)) {
    Services.display.create = [] { return true; };
    Services.display.created = [] { return true; };
    if (EnvInt("OV_HOST_SYNC", 0)) {
      Services.display.flip = [] {};
      Services.display.sync_on = [] { return true; };
    }
  }
  if (const char* m = EnvGet("OV_HOST_SCREENSHOT")) {
    screenshot_mode = m;
    Services.renderer.screenshot = [](const Str& path, bool) {
      Print(Str("Screenshot ") + path);
      screenshot_frame = frame;
      return std::strcmp(screenshot_mode, "refuse") != 0;
    };
    Services.metal.screenshot_done = [] {
      return !std::strcmp(screenshot_mode, "done") && screenshot_frame >= 0 && frame > screenshot_frame;
    };
  }
  stop_file = EnvGet("OV_HOST_STOP_FILE");
  ready_file = EnvGet("OV_HOST_READY_FILE");
  triangles = EnvInt("OV_HOST_TRIANGLES", 0);
  gpu = EnvInt("OV_HOST_GPU", 0) != 0;
  if (gpu) BindDisplayServices();
  if (EnvInt("OV_HOST_HARNESS", 0)) BindHarnessServices();
  ProgramCallbacks program;
  program.InitPre = InitPre;
  program.Init = Init;
  program.Update = Update;
  program.Draw = Draw;
  program.Shut = Shut;
  if (EnvInt("OV_HOST_DRAW_ON_CHANGE", 0)) program.Changed = [] { return frame == change_at; };
  PlugProgram(program);
  return ApplicationMain(argc, argv);
}
