// Fonts as ov_gui writes them with its defaults (soft pages) and with --gpu:
// without a device both load with soft pages and dump; with the device every
// page is uploaded at load, and drawn text shows its ink. Zero-advance Thai
// marks, whose ink lies left of the pen, keep it in their cells and draw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/file/file.h"
#include "engine/gui/font.h"
#include "engine/gui/text_style.h"
#include "engine/image/image_gpu.h"
#include "tests/engine/render/scene_fixture.h"
#include "tools/gui/gui_writer.h"

using namespace OV;

namespace {

constexpr const char* DejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* NotoSansThai = "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf";

ov_gui_writer::Bytes Written(const char* face, int height, std::vector<std::pair<char32_t, char32_t>> ranges,
                             bool gpu_pages) {
  ov_gui_writer::FontOptions o;
  o.face = face;
  o.pixelHeight = height;
  o.ranges = std::move(ranges);
  o.gpuPages = gpu_pages;
  ov_gui_writer::Bytes bytes;
  std::string error;
  EXPECT_TRUE(ov_gui_writer::WriteFont(o, bytes, error)) << error;
  return bytes;
}

bool Load(Font& font, const ov_gui_writer::Bytes& bytes) {
  File f(bytes.data(), int(bytes.size()));
  return font.load(f);
}

TEST(ToolFont, BothPageModesLoadAndDumpWithoutADevice) {
  ASSERT_FALSE(ImageGpuCreated());
  for (bool gpu : {false, true}) {
    SCOPED_TRACE(gpu ? "--gpu" : "default");
    const ov_gui_writer::Bytes bytes = Written(DejaVuSans, 20, {{'A', 'Z'}}, gpu);
    auto font = std::make_unique<Font>();
    ASSERT_TRUE(Load(*font, bytes));
    ASSERT_EQ(font->images.elms(), 1);
    EXPECT_TRUE(font->images[0].soft()) << "read soft: there is no device to hold it";
    EXPECT_EQ(font->glyphs.elms(), 26);
    std::string words, error;
    ASSERT_TRUE(ov_gui_writer::Dump(bytes, words, error)) << error;
    EXPECT_NE(words.find("page 0 512 x 512 R8G8\n"), std::string::npos) << words;
  }
}

// The lit pixels (red above 64) of a read-back target: their rows, columns and count.
struct Ink {
  int top = INT32_MAX, bottom = -1, left = INT32_MAX, right = -1, count = 0;
  float centre() const { return 0.5f * float(left + right); }
};

Ink InkIn(const std::vector<uint8_t>& out, int x0, int y0, int x1, int y1) {
  Ink ink;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) {
      if (out[size_t(y * ov_test::SceneSize + x) * 4 + 2] <= 64) continue;
      ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
      ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
      ink.count++;
    }
  return ink;
}

using ToolFontDraw = ov_test::SceneTest;

// ก alone, with the below mark U+0E38 and with the above mark U+0E34, one font
// pixel a screen pixel, each in a box of its own: the marks add ink below the
// base's bottom and above its top, centred over the base.
TEST_F(ToolFontDraw, DefaultPagesAreUploadedAndThaiMarksShow) {
  const ov_gui_writer::Bytes bytes = Written(NotoSansThai, 20, {{0x20, 0x7E}, {0x0E01, 0x0E3A}}, false);
  auto font = std::make_unique<Font>();
  ASSERT_TRUE(Load(*font, bytes));
  for (int i = 0; i < font->images.elms(); i++) EXPECT_FALSE(font->images[i].soft()) << "page " << i;

  clear({0, 0, 0, 1});
  D.state.setBlend(BLEND_ALPHA);
  TextStyle style;
  style.font = font.get();
  style.spacing = 1;
  style.shadow = 0;
  style.color = Color(255, 255, 255, 255);
  style.align = {1, -1};  // from the top left
  const float unit = 2.0f / ov_test::SceneSize;
  style.size = {20 * unit, 20 * unit};
  const char16_t* texts[] = {u"\u0E01", u"\u0E01\u0E38", u"\u0E01\u0E34"};
  const int top = 100, box = 60;
  for (int i = 0; i < 3; i++) {
    const float x = float(20 + i * box);
    style.drawText(Screen(x, float(top), x + 40, float(top + 30)), texts[i]);
  }
  const std::vector<uint8_t> out = pixels();
  Ink ink[3];
  for (int i = 0; i < 3; i++) ink[i] = InkIn(out, i * box, top - 30, (i + 1) * box, top + 60);
  ASSERT_GT(ink[0].count, 20) << "the base draws";
  for (int i : {1, 2}) {
    SCOPED_TRACE(i == 1 ? "U+0E38 below" : "U+0E34 above");
    EXPECT_GT(ink[i].count, ink[0].count + 5) << "the mark adds ink";
  }
  EXPECT_GE(ink[1].bottom, ink[0].bottom + 3) << "U+0E38 hangs below the base";
  EXPECT_EQ(ink[1].top, ink[0].top);
  EXPECT_LE(ink[2].top, ink[0].top - 3) << "U+0E34 sits above the base";
  EXPECT_EQ(ink[2].bottom, ink[0].bottom);
  const Ink below = InkIn(out, box, ink[0].bottom + 2, 2 * box, top + 60);
  const Ink above = InkIn(out, 2 * box, top - 30, 3 * box, ink[0].top - 1);
  const float base_centre = ink[0].centre();
  EXPECT_NEAR(below.centre() - box, base_centre, 2.5f) << "U+0E38 under the base's middle";
  EXPECT_NEAR(above.centre() - 2 * box, base_centre, 2.5f) << "U+0E34 over the base's middle";
  MetalFlush();
}

}  // namespace
