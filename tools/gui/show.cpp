// ov_gui show: a GTRE scene drawn by the engine GUI with the default skin
// from the engine archive, over black, the last window on the desktop holding
// the keyboard (it shows active while the program is). In a window until it is closed, or,
// with --screenshot, its second frame (the GUI updated twice) saved as a PNG
// and the program ended; without a display it draws offscreen.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/app/application.h"
#include "engine/app/display_binding.h"
#include "engine/app/entry.h"
#include "engine/app/gui_binding.h"
#include "engine/file/file.h"
#include "engine/file/pak_set.h"
#include "engine/gui/gui_manager.h"
#include "engine/render/display.h"
#include "engine/render/renderer.h"
#include "tools/gui/gui_show.h"
#include "tools/gui/gui_writer.h"

namespace ov_gui_writer {

using namespace OV;

namespace {

constexpr int ShotFrame = 2;

struct Show {
  std::string tree, shot, pak = OV_ENGINE_PAK, data = OV_SHADER_DATA_DIR;
  Bytes bytes;
  GuiTree objects;
  int frame = 0;
  bool saved = false;
} S;

void InitPre() {
  App.flags = AppWorkInBackground;
  App.name(u"ov_gui show");
  if (chdir(S.data.c_str()) != 0) fprintf(stderr, "ov_gui: no shader folder %s\n", S.data.c_str());
  // Before the display: its GUI manager loads the default skin from here.
  if (!Paks.add(Str(S.pak.c_str()))) fprintf(stderr, "ov_gui: cannot read the engine archive %s\n", S.pak.c_str());
}

bool Init() {
  File f(S.bytes.data(), int(S.bytes.size()));
  std::string error;
  if (!ReadGuiTree(f, S.objects, error)) {
    fprintf(stderr, "ov_gui: %s: %s\n", S.tree.c_str(), error.c_str());
    return false;
  }
  if (!Gui.desktop) {
    fprintf(stderr, "ov_gui: the GUI has no desktop\n");
    return false;
  }
  S.objects.place(*Gui.desktop);
  // The last window on the desktop takes the keyboard, as a program's newest.
  for (size_t i = S.objects.objects.size(); i-- > 0;)
    if (S.objects.parents[i] < 0 && S.objects.objects[i]->type == GO_WINDOW) {
      S.objects.objects[i]->activate();
      break;
    }
  return true;
}

bool Update() {
  Gui.update();
  return S.shot.empty() || S.frame < ShotFrame;
}

bool Draw() {
  D.clear(Color(0, 0, 0, 255));
  Gui.draw();
  if (!S.shot.empty() && ++S.frame == ShotFrame) S.saved = Renderer.screenshot(Str(S.shot.c_str()), false);
  return true;
}

void Shut() { S.objects.clear(); }

}  // namespace

int ShowCommand(int argc, char** argv) {
  if (argc != 3 && !(argc == 5 && !strcmp(argv[3], "--screenshot"))) {
    fprintf(stderr, "ov_gui: show takes a scene file and at most --screenshot <out.png>\n"
                    "usage: ov_gui show <scene.gtre> [--screenshot <out.png>]\n");
    return 2;
  }
  S.tree = argv[2];
  if (argc == 5) S.shot = argv[4];
  std::ifstream in(S.tree, std::ios::binary);
  if (!in) return fprintf(stderr, "ov_gui: cannot read %s\n", S.tree.c_str()), 1;
  S.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  BindDisplayServices();
  BindGuiServices();
  ProgramCallbacks program;
  program.InitPre = InitPre;
  program.Init = Init;
  program.Update = Update;
  program.Draw = Draw;
  program.Shut = Shut;
  PlugProgram(program);
  const char* args[] = {argv[0], nullptr};
  const int status = ApplicationMain(1, args);
  if (status != 0) return status;
  if (!S.shot.empty() && !S.saved) return fprintf(stderr, "ov_gui: the screenshot was not saved\n"), 1;
  return 0;
}

}  // namespace ov_gui_writer
