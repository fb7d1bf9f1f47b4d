// text_demo: the engine GUI's text on a real display with the default skin
// from the engine archive: a wrapped paragraph with colour changes, an inline
// panel, an emoji (from a small emoji archive it writes for itself), a
// selection and the caret. With OV_AUTO_QUIT=<file.png> it saves the first
// frame and quits; otherwise it runs until closed.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/app/display_binding.h"
#include "engine/app/entry.h"
#include "engine/app/harness_binding.h"
#include "engine/file/cache.h"
#include "engine/file/log.h"
#include "engine/file/pak_set.h"
#include "engine/gui/gui_skin.h"
#include "engine/gui/text_item.h"
#include "engine/gui/text_style.h"
#include "engine/input/keyboard.h"
#include "engine/render/display.h"
#include "tools/gui/gui_writer.h"
#include "tests/support/gui_bytes.h"
#include "tools/pak/pak_writer.h"

using namespace OV;

namespace {

GuiSkin* Skin = nullptr;
TextItems Items;
TextEdit Edit;
std::string EmojiFile, PanelFile;

std::string TempFile(const char* what, const std::vector<uint8_t>& bytes) {
  std::string path = "/tmp/ov_text_demo_" + std::to_string(getpid()) + what;
  FILE* out = fopen(path.c_str(), "wb");
  if (!out) return "";
  fwrite(bytes.data(), 1, bytes.size(), out);
  fclose(out);
  return path;
}

// The inline panel: a drawn frame as a nine-patch, its picture stored for the GPU.
void MakePanel() {
  const uint8_t blue[4] = {70, 110, 200, 255};
  ov_gui_writer::Bytes image;
  std::string error;
  if (!ov_gui_writer::DrawImage("frame", 32, blue, true, image, error)) return;
  gui_bytes::PimgRecipe r;
  r.flags[0] = 1;
  const float values[24] = {0.006f, 0.006f, 0.006f, 0.006f, 0.006f, 0.006f, 0.006f, 0.006f, 0.25f, 0.75f, 0.25f, 0.75f,
                            0.25f,  0.75f,  0.25f,  0.75f,  0, 0.012f, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 24; i++) r.values[i] = values[i];
  r.image = image;
  PanelFile = TempFile(".pimg", gui_bytes::PimgFile(1, r));
}

const char16_t* const Paragraph =
    u"Text styles wrap at spaces and keep their colour from line to line; ";

// A one-emoji archive: a yellow spot named by the surrogate pair of U+1F600.
void AddEmoji() {
  const uint8_t yellow[4] = {255, 210, 40, 255};
  ov_gui_writer::Bytes image;
  std::string error;
  if (!ov_gui_writer::DrawImage("spot", 64, yellow, true, image, error)) return;
  std::vector<pak_tool::Entry> files(1);
  files[0].name = u"\U0001F600";
  files[0].data = image;
  EmojiFile = TempFile(".pak", pak_tool::WritePak(files, 6));
  if (!EmojiFile.empty()) PakSet::addEmoji(Str(EmojiFile.c_str()));
}

void InitPre() {
  App.flags = AppWorkInBackground;
  App.name(u"text_demo");
  SetLogFile(EmptyStr);  // it works in a data folder: no log file there
  if (chdir(OV_SHADER_DATA_DIR) != 0) std::fprintf(stderr, "text_demo: no shader folder\n");
}

bool Init() {
  if (!Paks.add(Str(OV_ENGINE_PAK))) return false;
  AddEmoji();
  MakePanel();
  Skin = GuiSkinCache().get(UID(0xD98CAF40, 0x4006DEBF, 0x229D3F84, 0x2FAB95E9), nullptr, true);
  if (!Skin) return false;
  CurrentGuiSkin = Skin;
  Items.New().setColor(Color(255, 120, 90, 255));
  Items.New().setText(u"this part is red, ");
  Items.New().setKind(TEXT_ITEM_COLOR_RESET);
  Items.New().setText(u"then white again, with ");
  Items.New().setKind(TEXT_ITEM_PANEL).panel.get(Str(PanelFile.c_str()));
  Items.New().setText(u"an inline panel");
  Items.New().setKind(TEXT_ITEM_PANEL);
  Items.New().setText(u", an emoji \U0001F600 and accents: caf\u00E9, \u0141\u00F3d\u017A \u2014 all in DejaVu Sans.");
  Edit.cursor = 40, Edit.selection = 20;
  return true;
}

bool Update() { return true; }

bool Draw() {
  D.clearCol(Color(24, 28, 36, 255));
  TextStyle style = *Skin->text();
  style.edit = &Edit;
  style.size = {0.075f, 0.075f};
  Keyboard.caret_hidden = false;
  const Rect box(-0.9f, -0.8f, 0.9f, 0.8f);
  style.drawText(box, Paragraph, Items.data(), Items.elms(), true);
  return true;
}

void Shut() {
  Items.del();
  CurrentGuiSkin = nullptr;
  GuiSkinCache().release(Skin);
  GuiSkinCache().del();
  for (const std::string& f : {EmojiFile, PanelFile})
    if (!f.empty()) unlink(f.c_str());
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
