// panel_demo: a panel over a busy picture on the real display: stripes of
// colour behind, in front a panel whose backdrop is the picture blurred and
// tinted, with a drop shadow, a bar along its top, a white border and gold
// decorations at its sides and corners. With OV_AUTO_QUIT=<png> (and
// OV_AUTO_QUIT_FRAME) it saves the frame and quits; OV_DEMO_DATA_DIR is the
// folder of the shader files. Run it headless with --headless.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/app/display_binding.h"
#include "engine/app/entry.h"
#include "engine/app/frame_services.h"
#include "engine/app/harness_binding.h"
#include "engine/base/env.h"
#include "engine/file/log.h"
#include "engine/gpu/metal_bind.h"
#include "engine/gui/panel.h"
#include "engine/image/image.h"
#include "engine/render/display.h"
#include "engine/render/image_draw.h"
#include "engine/render/vtx_ind_batch.h"

using namespace OV;

namespace {

// The shadow image, and a folder for the decoration images, which the panel
// takes as counted references from the "Image" cache like any it loads.
struct Looks {
  Image shadow;
  std::string folder;
  Panel panel;
} L;

// Texels of w x h from a function of the texel's centre in 0..1.
template <typename F>
std::vector<uint8_t> Texels(int w, int h, F texel) {
  std::vector<uint8_t> px(size_t(w * h * 4));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      Color c = texel((x + 0.5f) / w, (y + 0.5f) / h);
      uint8_t* p = &px[size_t((y * w + x) * 4)];
      p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
    }
  return px;
}

// An "IMG" file of R8G8B8A8 texels for the device (version 2, mode 0, one mip).
bool SaveImg(const std::string& path, int w, int h, const std::vector<uint8_t>& px) {
  std::vector<uint8_t> b = {'I', 'M', 'G', 0, 2};
  for (int v : {w, h, 1})
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
  b.insert(b.end(), {uint8_t(IMAGE_R8G8B8A8), uint8_t(IMAGE_2D), 1});
  b.insert(b.end(), px.begin(), px.end());
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
  return fclose(f) == 0 && ok;
}

bool MakeLooks() {
  // The GUI shadow: dark, fading out from the middle.
  std::vector<uint8_t> shadow = Texels(32, 32, [](float u, float v) {
    float d = std::max(std::fabs(u - 0.5f), std::fabs(v - 0.5f)) * 2;
    return Color(0, 0, 0, uint8_t(255 * std::clamp(1.2f - d, 0.0f, 1.0f)));
  });
  const void* data[1] = {shadow.data()};
  if (!L.shadow.createEx(32, 32, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1, 1, data)) return false;
  GuiShadowImage = &L.shadow;

  char folder[] = "/tmp/panel_demo_XXXXXX";
  if (!mkdtemp(folder)) return false;
  L.folder = folder;
  const std::string corner = L.folder + "/corner.img", side = L.folder + "/side.img";
  bool ok = SaveImg(corner, 16, 16, Texels(16, 16, [](float u, float v) {  // a diamond
              return std::fabs(u - 0.5f) + std::fabs(v - 0.5f) < 0.5f ? WHITE : TRANSPARENT;
            }));
  ok = ok && SaveImg(side, 8, 32, Texels(8, 32, [](float u, float v) {  // a rounded rod
         return std::fabs(u - 0.5f) < 0.35f && std::fabs(v - 0.5f) < 0.45f ? WHITE : TRANSPARENT;
       }));
  Panel& p = L.panel;
  ok = ok && p.topCornerImage.get(Str(corner.c_str())) && p.sideImage.get(Str(side.c_str()));
  p.bottomCornerImage = p.topCornerImage;  // drawn upside down at the bottom
  p.decorationColor = Color(255, 205, 110, 255);
  p.sideWidth = 0.04f, p.sideOffset = Vec2(0.012f, 0);
  p.topCornerSize = p.bottomCornerSize = 0.08f;
  p.topCornerOffset = Vec2(-0.04f, -0.04f);
  p.bottomCornerOffset = Vec2(-0.04f, 0.04f);
  return ok;
}

void Background() {
  D.clear(Color(20, 20, 24, 255));
  D.state.setBlend(BLEND_NONE);
  const Color stripes[] = {Color(230, 60, 50), Color(250, 200, 40), Color(40, 170, 90), Color(40, 110, 230),
                           Color(240, 240, 240)};
  const float w = 2 * D.halfX();
  for (int i = 0; i < 24; i++) {
    float x0 = -D.halfX() + w * i / 24, x1 = -D.halfX() + w * (i + 1) / 24;
    Rect(x0, -D.halfY(), x1, D.halfY()).draw(stripes[i % 5]);
  }
  VI.end();
  D.state.setBlend(BLEND_ALPHA);
}

void InitPre() {
  App.flags = AppWorkInBackground;
  App.name(u"panel_demo");
  SetLogFile(EmptyStr);  // it works in a data folder: no log file there
  if (const char* dir = EnvGet("OV_DEMO_DATA_DIR")) (void)!chdir(dir);
}

bool Init() {
  Panel& p = L.panel;
  p.shadowOpacity = 200;
  p.shadowSize = 0.06f;
  p.blurColor = Color(10, 20, 60, 255);      // a blue tint on the blurred copy
  p.centerColor = Color(235, 240, 255, 230);  // nearly opaque over the sharp picture
  p.barColor = Color(30, 50, 110, 235);
  p.barSize = 0.1f;
  p.borderColor = WHITE;
  p.borderSize = 0.008f;
  return true;
}

bool Update() { return true; }

bool Draw() {
  if (!L.shadow.is() && !MakeLooks()) return false;
  Background();
  L.panel.draw(Rect(-0.55f, -0.35f, 0.55f, 0.4f));
  VI.end();
  return true;
}

void Shut() {
  GuiShadowImage = nullptr;
  L.shadow.del();
  L.panel.reset();  // before the display goes
  if (!L.folder.empty()) {
    for (const char* file : {"/corner.img", "/side.img"}) remove((L.folder + file).c_str());
    rmdir(L.folder.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  BindDisplayServices();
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
