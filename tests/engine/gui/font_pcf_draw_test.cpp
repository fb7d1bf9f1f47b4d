// A font made by ov_gui's writer from a PCF face of xfonts-base, drawn on the
// software device under the validation layer through the font technique and
// read back: each glyph's cell, point-sampled one texel a pixel, shows white
// exactly where Pillow's PCF reader finds the face's bitmap ink, black
// elsewhere (shadow off). Then a sentence through TextStyle::drawText at one
// font pixel a screen pixel: the ink lies at each pen position the peer's
// advances give, on the baseline the face's ascent puts below the line's top.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "engine/file/file.h"
#include "engine/gui/font.h"
#include "engine/gui/text_style.h"
#include "engine/render/main_shader.h"
#include "engine/render/shader_param.h"
#include "temp_folder.h"
#include "tests/engine/render/scene_fixture.h"
#include "tools/gui/gui_writer.h"

using namespace OV;

namespace {

constexpr const char* Face = "/usr/share/fonts/X11/misc/6x13.pcf.gz";
constexpr int Ascent = 11;  // the face's FONT_ASCENT: the baseline below the cell's top padding

std::string Output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

using FontPcfDraw = ov_test::SceneTest;

// The peer's reading of the face: per character of chars, its code, its
// advance and its ink as "x,y" pairs from the pen on the baseline (y down).
std::string PeerGlyphs(const std::string& dir, const std::string& chars) {
  const std::string script = dir + "/pcf_ink.py";
  FILE* s = fopen(script.c_str(), "w");
  if (!s) return "";
  fputs("import gzip, sys\n"
        "from PIL import PcfFontFile\n"
        "f = PcfFontFile.PcfFontFile(gzip.open(sys.argv[1]))\n"
        "for ch in sys.argv[2]:\n"
        "    d, dst, src, im = f.glyph[ord(ch)]\n"
        "    print(ord(ch), d[0], ' '.join(f'{dst[0] + x},{dst[1] + y}' for y in range(im.size[1])\n"
        "                                  for x in range(im.size[0]) if im.getpixel((x, y))))\n",
        s);
  fclose(s);
  return Output("/usr/bin/python3 " + script + " " + Face + " '" + chars + "'");
}

// The face through ov_gui's writer, shadow off, printable ASCII.
bool LoadFace(Font& font, bool gpu_pages) {
  ov_gui_writer::FontOptions o;
  o.face = Face;
  o.pixelHeight = 0;
  o.shadow = 0;
  o.ranges = {{' ', '~'}};
  o.gpuPages = gpu_pages;
  ov_gui_writer::Bytes bytes;
  std::string error;
  if (!ov_gui_writer::WriteFont(o, bytes, error)) {
    ADD_FAILURE() << error;
    return false;
  }
  File f(bytes.data(), int(bytes.size()));
  return font.load(f);
}

// Pixels of [x0, x1) x [y0, y1) of the read-back target that are not white
// on ink and black elsewhere (within 1); the first few are reported.
int InkMisses(const std::vector<uint8_t>& out, const std::set<std::pair<int, int>>& ink, int x0, int y0, int x1,
              int y1) {
  int misses = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) {
      const int want = ink.count({x, y}) ? 255 : 0;
      const uint8_t* c = &out[size_t(y * ov_test::SceneSize + x) * 4];
      for (int k = 0; k < 3; k++)
        if (std::abs(c[k] - want) > 1 && ++misses <= 6)
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << int(c[k]) << " instead of " << want;
    }
  return misses;
}

}  // namespace

TEST_F(FontPcfDraw, GlyphCellsShowThePeersBitmaps) {
  Font font;
  ASSERT_TRUE(LoadFace(font, false));
  Image page;  // the written page is soft; the device draws a copy
  ASSERT_TRUE(font.images[0].copy(page, -1, -1, -1, -1, IMAGE_2D, 1));

  const std::string chars = "AgQ@j#1%";
  ov_test::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  std::istringstream lines(PeerGlyphs(dir.path(), chars));

  clear({0, 0, 0, 1});
  MainShader.FontColor->set(Vec4(1, 1, 1, 1));
  MainShader.FontShadow->set(Vec4(0, 0, 0, 0));
  MainShader.FontLum->set(Vec4(1, 0, 0, 0));
  MainShader.FontShade->set(Vec4(0, 0, 0, 0));
  D.state.setBlend(BLEND_ALPHA);
  struct Placed {
    int code, x, y, w, h;
    std::set<std::pair<int, int>> ink;  // pixels of the target
  };
  std::vector<Placed> placed;
  int x = 8;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    Placed p;
    int advance = 0;
    words >> p.code >> advance;
    const Font::Glyph* g = font.glyph(char16_t(p.code));
    ASSERT_NE(g, nullptr) << p.code;
    p.x = x, p.y = 40, p.w = g->widthPadded, p.h = g->heightPadded;
    for (std::string pt; words >> pt;) {
      int px = atoi(pt.c_str()), py = atoi(pt.c_str() + pt.find(',') + 1);
      p.ink.insert({p.x + font.paddingLeft + px, p.y + font.paddingTop + Ascent + py});
    }
    VI.image(&page);
    VI.fontQuad(Screen(float(p.x), float(p.y), float(p.x + p.w), float(p.y + p.h)), g->texRect);
    placed.push_back(std::move(p));
    x += g->widthPadded + 4;
  }
  VI.end();
  ASSERT_EQ(placed.size(), chars.size());
  const std::vector<uint8_t> out = pixels();
  for (const Placed& p : placed) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << p.code);
    EXPECT_EQ(InkMisses(out, p.ink, p.x, p.y, p.x + p.w, p.y + p.h), 0);
  }
  MetalFlush();
  VI.image(nullptr);
}

TEST_F(FontPcfDraw, DrawnTextAtOneToOneShowsThePeersBitmaps) {
  Font font;
  ASSERT_TRUE(LoadFace(font, true));  // pages stored for the device
  ASSERT_EQ(font.height, 13);

  const std::string text = "Quick fox: {0x1F} j@g% ~|#";
  ov_test::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  std::istringstream lines(PeerGlyphs(dir.path(), text));
  const int x0 = 9, y0 = 37;  // the line's top left, in pixels
  std::set<std::pair<int, int>> ink;
  int pen = x0, read = 0;
  for (std::string line; std::getline(lines, line); read++) {
    std::istringstream words(line);
    int code = 0, advance = 0;
    words >> code >> advance;
    for (std::string pt; words >> pt;)
      ink.insert({pen + atoi(pt.c_str()), y0 + Ascent + atoi(pt.c_str() + pt.find(',') + 1)});
    pen += advance;
  }
  ASSERT_EQ(read, int(text.size()));

  clear({0, 0, 0, 1});
  D.state.setBlend(BLEND_ALPHA);
  TextStyle style;
  style.font = &font;
  style.spacing = 1;  // each character's own width
  style.space = 0;
  style.shadow = 0;
  style.color = Color(255, 255, 255, 255);
  style.align = {1, -1};  // from the top left
  const float unit = 2.0f / ov_test::SceneSize;
  style.size = {13 * unit, 13 * unit};  // one font pixel a screen pixel
  std::u16string text16(text.begin(), text.end());
  style.drawText(Screen(float(x0), float(y0), 250, float(y0 + 20)), text16.c_str());
  EXPECT_EQ(InkMisses(pixels(), ink, x0 - 4, y0 - 4, pen + 4, y0 + 20), 0);
  EXPECT_GT(ink.size(), 100u);
  MetalFlush();
}
