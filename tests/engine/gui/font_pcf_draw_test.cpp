// A font made by ov_gui's writer from a PCF face of xfonts-base, drawn on the
// software device under the validation layer through the font technique and
// read back: each glyph's cell, point-sampled one texel a pixel, shows white
// exactly where Pillow's PCF reader finds the face's bitmap ink, black
// elsewhere (shadow off).
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "engine/file/file.h"
#include "engine/gui/font.h"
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

}  // namespace

TEST_F(FontPcfDraw, GlyphCellsShowThePeersBitmaps) {
  ov_gui_writer::FontOptions o;
  o.face = Face;
  o.pixelHeight = 0;
  o.shadow = 0;
  o.ranges = {{'!', '~'}};
  ov_gui_writer::Bytes bytes;
  std::string error;
  ASSERT_TRUE(ov_gui_writer::WriteFont(o, bytes, error)) << error;
  Font font;
  File f(bytes.data(), int(bytes.size()));
  ASSERT_TRUE(font.load(f));
  Image page;  // the written page is soft; the device draws a copy
  ASSERT_TRUE(font.images[0].copy(page, -1, -1, -1, -1, IMAGE_2D, 1));

  const std::string chars = "AgQ@j#1%";
  ov_test::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  const std::string script = dir / "pcf.py";
  FILE* s = fopen(script.c_str(), "w");
  ASSERT_NE(s, nullptr);
  fputs("import gzip, sys\n"
        "from PIL import PcfFontFile\n"
        "f = PcfFontFile.PcfFontFile(gzip.open(sys.argv[1]))\n"
        "for ch in sys.argv[2]:\n"
        "    d, dst, src, im = f.glyph[ord(ch)]\n"
        "    print(ord(ch), ' '.join(f'{dst[0] + x},{dst[1] + y}' for y in range(im.size[1])\n"
        "                            for x in range(im.size[0]) if im.getpixel((x, y))))\n",
        s);
  fclose(s);
  std::istringstream lines(Output("/usr/bin/python3 " + script + " " + Face + " '" + chars + "'"));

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
    words >> p.code;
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
  int misses = 0;
  for (const Placed& p : placed)
    for (int py = p.y; py < p.y + p.h; py++)
      for (int px = p.x; px < p.x + p.w; px++) {
        const int want = p.ink.count({px, py}) ? 255 : 0;
        const uint8_t* c = &out[size_t(py * ov_test::SceneSize + px) * 4];
        for (int k = 0; k < 3; k++)
          if (std::abs(c[k] - want) > 1 && ++misses <= 6)
            ADD_FAILURE() << "U+" << std::hex << p.code << std::dec << " pixel " << px << "," << py << ": " << int(c[k])
                          << " instead of " << want;
      }
  EXPECT_EQ(misses, 0);
  MetalFlush();
  VI.image(nullptr);
}
