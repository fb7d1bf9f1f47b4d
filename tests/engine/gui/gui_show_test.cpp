// ov_gui show on a small scene, without a display (offscreen): a window with
// its title and bar buttons, tabs, wrapped text and two buttons, and a message
// box; the screenshot against the reference picture in reference/, and
// against what the default skin says its looks are. The tree's reader holds
// bad files off with an error.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/text.h"
#include "engine/file/file.h"
#include "engine/gui/button.h"
#include "engine/gui/gui_text.h"
#include "engine/gui/tabs.h"
#include "engine/gui/window.h"
#include "engine/image/image.h"
#include "temp_folder.h"
#include "tests/engine/gui/write_bytes.h"
#include "tests/support/srgb_reference.h"
#include "tools/gui/gui_writer.h"
#include "host_process.h"

using namespace OV;
using ov_gui_writer::Bytes;

namespace {

void MakeWindow(Window& w, const Rect& r, const char16_t* title, bool all_buttons) {
  w.setup();
  w.alpha = 1;
  w.rect = r;
  w.client = Rect(r.min.x, r.min.y, r.max.x, r.max.y - 0.08f);  // a bar 0.08 high
  w.title = Str(title);
  for (int i = 0; i < 3; i++) w.buttons[i].visible = all_buttons || i == Window::CLOSE;
  w.layoutBarButtons();
  w.show();
}

void MakeButton(Button& b, const Rect& r, const char16_t* label) {
  b.rect = r;
  b.text = Str(label);
  b.visible = 1;
}

void MakeText(Text& t, const Rect& r, const char16_t* text) {
  t.rect = r;
  t.text = Str(text);
  t.wrap = 1;
  t.visible = 1;
}

// The scene: object, parent (index, -1 the desktop).
struct Scene {
  Window win, box;
  Tabs tabs;
  Text text, boxText;
  Button ok, cancel, boxOk;

  Scene() {
    MakeWindow(win, Rect(-0.9f, -0.55f, 0.35f, 0.9f), u"Settings", true);
    tabs.visible = 1;
    for (const char16_t* label : {u"General", u"Video", u"Sound"}) tabs.New(Str(label));
    tabs.setRect(Rect(0.03f, -0.13f, 1.0f, -0.03f));
    tabs.set(0, 1);
    MakeText(text, Rect(0.03f, -0.8f, 1.2f, -0.18f),
             u"Text objects wrap their lines at the width of their rectangle, word by word, in the skin's text "
             u"style.");
    MakeButton(ok, Rect(0.5f, -1.32f, 0.83f, -1.2f), u"OK");
    MakeButton(cancel, Rect(0.87f, -1.32f, 1.2f, -1.2f), u"Cancel");
    MakeWindow(box, Rect(0.45f, -0.45f, 1.25f, 0.2f), u"Message", false);
    MakeText(boxText, Rect(0.04f, -0.3f, 0.76f, -0.04f), u"The settings are saved.");
    MakeButton(boxOk, Rect(0.25f, -0.53f, 0.55f, -0.41f), u"OK");
  }
  Bytes bytes() const {
    Bytes out;
    std::string error;
    EXPECT_TRUE(ov_gui_writer::WriteGuiTree({{&win, -1},
                                             {&tabs, 0},
                                             {&text, 0},
                                             {&ok, 0},
                                             {&cancel, 0},
                                             {&box, -1},
                                             {&boxText, 5},
                                             {&boxOk, 5}},
                                            out, error))
        << error;
    return out;
  }
};

// R, G, B of a pixel of an R8G8B8A8 picture.
struct Rgb {
  int r, g, b;
};
Rgb At(const Image& png, int x, int y) {
  const Vec4 c = png.colorF(x, y);
  return {int(std::lround(c.x * 255)), int(std::lround(c.y * 255)), int(std::lround(c.z * 255))};
}
int Brightest(const Rgb& c) { return std::max({c.r, c.g, c.b}); }

// A skin colour (linear bytes, as its pictures hold them) at alpha a over
// black, as the sRGB target shows it.
Rgb Shown(int r, int g, int b, double a = 1) {
  return {ovtest::LinearToSrgbByte(r / 255.0 * a), ovtest::LinearToSrgbByte(g / 255.0 * a),
          ovtest::LinearToSrgbByte(b / 255.0 * a)};
}

void ExpectNear(const Rgb& got, const Rgb& want, const char* what) {
  EXPECT_TRUE(std::abs(got.r - want.r) <= 1 && std::abs(got.g - want.g) <= 1 && std::abs(got.b - want.b) <= 1)
      << what << ": " << got.r << " " << got.g << " " << got.b << " instead of " << want.r << " " << want.g << " "
      << want.b;
}

// What the default skin says the scene looks like, at the pixels of a
// 512 x 384 picture (a screen unit is 192 pixels, x from -4/3, y from 1 down).
// Neither window is active (an offscreen program is not), so both show the
// window look and their bar buttons disabled.
void ExpectTheSkinsLooks(const Image& png) {
  ASSERT_EQ(png.w(), 512);
  ASSERT_EQ(png.h(), 384);
  // The window panel's picture fill (40, 44, 52) at alpha 235, inside both windows.
  ExpectNear(At(png, 160, 200), Shown(40, 44, 52, 235 / 255.0), "the settings window's fill");
  ExpectNear(At(png, 371, 230), Shown(40, 44, 52, 235 / 255.0), "the message box's fill");
  // A button's normal look (70, 90, 130), opaque, beside its label.
  ExpectNear(At(png, 186, 276), Shown(70, 90, 130), "the OK button's fill");
  ExpectNear(At(png, 395, 260), Shown(70, 90, 130), "the message box's OK button");
  // The bar buttons: the look's fill at the disabled alpha (127) over the
  // window's, the mark at the centre (240 at that alpha) far brighter.
  const Rgb bar_fill = At(png, 85, 27), close_mark = At(png, 91, 27);
  EXPECT_GT(Brightest(close_mark), Brightest(bar_fill) + 50) << "the close button's cross";
  EXPECT_GT(Brightest(At(png, 350, 161)), Brightest(At(png, 344, 161)) + 50) << "the message box's close cross";
  EXPECT_GT(Brightest(bar_fill), Brightest(At(png, 160, 200))) << "the bar button's look over the window";
  // The title in white over the bar.
  int title = 0;
  for (int y = 18; y < 36; y++)
    for (int x = 150; x < 250; x++) title += Brightest(At(png, x, y)) > 200;
  EXPECT_GT(title, 100) << "the title's pixels";
  // The selected tab has the "on" look; the other two the normal one.
  const Rgb first = At(png, 92, 44), second = At(png, 155, 44), third = At(png, 216, 44);
  EXPECT_EQ(Brightest(second), Brightest(third));
  EXPECT_NE(first.b - first.r, second.b - second.r) << "the selected tab's look";
  // The text wraps into two lines within its rectangle (x 89..314): the
  // first runs nearly to the edge, the second, below it, ends in the middle.
  int first_row = -1, last_row = -1, long_rows = 0, short_rows_below = 0, beyond = 0;
  for (int y = 62; y < 100; y++) {
    int last = -1;
    for (int x = 86; x < 320; x++)  // the window's edge at 323
      if (Brightest(At(png, x, y)) > 160) last = x, beyond += x > 316;
    if (last < 0) continue;
    if (first_row < 0) first_row = y;
    last_row = y;
    if (last >= 290) long_rows++;
    else if (long_rows && last < 250) short_rows_below++;
  }
  EXPECT_GE(last_row - first_row, 12) << "two lines of text";
  EXPECT_GT(long_rows, 2) << "the first line reaches the rectangle's right side";
  EXPECT_GT(short_rows_below, 2) << "the second line holds what did not fit";
  EXPECT_EQ(beyond, 0) << "nothing past the rectangle";
}

}  // namespace

TEST(GuiShow, TheSceneMatchesItsReferenceAndTheSkinsLooks) {
  ov_test::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  const std::string tree = dir / "scene.gtre", shot = dir / "scene.png";
  ASSERT_TRUE(gui_test::WriteBytes(tree, Scene().bytes()));
  HostProcess p({"DISPLAY=", "WAYLAND_DISPLAY=", "OV_METAL_VALIDATION=1"}, {"show", tree, "--screenshot", shot},
                OV_GUI_TOOL);
  p.start();
  const HostRun r = p.finish(60000);
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(r.err.find("Vulkan validation"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("not loaded"), std::string::npos) << r.out;

  Image got, want;
  ASSERT_TRUE(got.importPNG(DecodeUTF8(shot.c_str())));
  ExpectTheSkinsLooks(got);
  const std::string reference = std::string(OV_GUI_REFERENCE_DIR) + "/show_scene.png";
  if (!want.importPNG(DecodeUTF8(reference.c_str()))) {
    std::filesystem::copy_file(shot, "/tmp/ov_gui_show_scene.png", std::filesystem::copy_options::overwrite_existing);
    FAIL() << "no reference " << reference << "; this run's picture: /tmp/ov_gui_show_scene.png";
  }
  ASSERT_EQ(got.w(), want.w());
  ASSERT_EQ(got.h(), want.h());
  // The same device draws the same pixels; a little room for a driver's rounding.
  int off = 0;
  for (int y = 0; y < got.h(); y++)
    for (int x = 0; x < got.w(); x++) {
      const Rgb a = At(got, x, y), b = At(want, x, y);
      if (std::abs(a.r - b.r) > 2 || std::abs(a.g - b.g) > 2 || std::abs(a.b - b.b) > 2) off++;
    }
  if (off > got.w() * got.h() / 1000) {
    const std::string kept = "/tmp/ov_gui_show_scene.png";
    std::filesystem::copy_file(shot, kept, std::filesystem::copy_options::overwrite_existing);
    ADD_FAILURE() << off << " pixels off the reference; this run's picture: " << kept;
  }
}

TEST(GuiTreeFile, WrittenTreesReadBackAndBadOnesAreRefused) {
  const Bytes good = Scene().bytes();
  {
    ov_gui_writer::GuiTree tree;
    File f(good.data(), int(good.size()));
    std::string error;
    ASSERT_TRUE(ov_gui_writer::ReadGuiTree(f, tree, error)) << error;
    ASSERT_EQ(tree.objects.size(), 8u);
    EXPECT_EQ(tree.parents, (std::vector<int>{-1, 0, 0, 0, 0, -1, 5, 5}));
    EXPECT_EQ(tree.objects[0]->type, GO_WINDOW);
    EXPECT_EQ(std::string(Str8(static_cast<Window&>(*tree.objects[0]).title).text()), "Settings");
    EXPECT_EQ(static_cast<Tabs&>(*tree.objects[1]).elms(), 3);
    EXPECT_EQ(static_cast<Text&>(*tree.objects[2]).wrap, 1);
  }
  struct Case {
    const char* what;
    size_t at;
    int byte;  // -1: cut the file at `at`
    const char* error;
  } cases[] = {
      {"magic", 0, 'X', "not a GUI tree"},
      {"version", 4, 1, "unknown version"},
      {"count beyond the bytes", 5, 0x7F, "exceeds the file"},
      {"a kind a tree does not hold", 6, GO_DESKTOP, "kind"},
      {"the first object's parent after it", 7, 1, "parent"},
      {"cut inside the last object", good.size() - 4, -1, "does not load"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = good;
    if (c.byte < 0) bad.resize(c.at);
    else bad[c.at] = uint8_t(c.byte);
    ov_gui_writer::GuiTree tree;
    File f(bad.data(), int(bad.size()));
    std::string error;
    EXPECT_FALSE(ov_gui_writer::ReadGuiTree(f, tree, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_TRUE(tree.objects.empty());
  }
  // A parent that is not a window.
  Scene s;
  Bytes out;
  std::string error;
  EXPECT_FALSE(ov_gui_writer::WriteGuiTree({{&s.ok, -1}, {&s.cancel, 0}}, out, error));
}
