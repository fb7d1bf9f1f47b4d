// A panel image over a real picture, made the way a person makes one: Pillow
// reads /usr/share/pixmaps/debian-logo.png (48 x 48) into raw pixels, ovimg
// makes the image file, ov_gui pimg the panel image. Drawn point-sampled at
// three sizes with 12-pixel borders over 12-texel corners, each corner shows
// its texels one to one: the logo's pixels over black, worked out on the CPU.
// (The image file is soft; the test moves it to the device to draw it.)
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/file/file.h"
#include "engine/gui/panel_image.h"
#include "temp_folder.h"
#include "tests/engine/render/scene_fixture.h"

using namespace OV;

namespace {

constexpr const char* Logo = "/usr/share/pixmaps/debian-logo.png";
constexpr int Size = 48, Corner = 12;

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PanelImageLogo : public ov_test::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(dir.ok());
    const std::string raw = dir / "logo.rgba", img = dir / "logo.img", settings = dir / "logo.txt",
                      pimg = dir / "logo.pimg";
    const std::string pil = "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                            "open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).convert('RGBA').tobytes())\" ";
    ASSERT_EQ(system((pil + Logo + " " + raw).c_str()), 0);
    rgba = ReadAll(raw);
    ASSERT_EQ(rgba.size(), size_t(Size * Size * 4));
    ASSERT_EQ(system((std::string(OV_OVIMG) + " from-raw " + raw + " 48 48 " + img +
                      " --type R8G8B8A8_SRGB --mips 1 --mode 3").c_str()),
              0);
    const float border = Corner / 128.0f;  // screen units of the 256-pixel target
    FILE* f = fopen(settings.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fprintf(f,
            "uniformColumns 1\ntopLeftWidth %.9g\ntopRightWidth %.9g\ntopHeight %.9g\nbottomHeight %.9g\n"
            "topLeftU 0.25\ntopRightU 0.75\ntopV 0.25\nbottomV 0.75\n",
            border, border, border, border);
    fclose(f);
    ASSERT_EQ(system((std::string(OV_GUI_TOOL) + " pimg " + settings + " " + img + " " + pimg).c_str()), 0);
    std::vector<uint8_t> bytes = ReadAll(pimg);
    File file(bytes.data(), int(bytes.size()));
    ASSERT_TRUE(panel.load(file));
    ASSERT_EQ(panel.image.w(), Size);
    Image gpu;  // the file keeps a soft image; drawing takes it to the device
    ASSERT_TRUE(panel.image.copy(gpu, -1, -1, -1, -1, IMAGE_2D, 1));
    panel.image = std::move(gpu);
  }
  void TearDown() override {
    MetalFlush();
    VI.image(nullptr);
    panel.del();
    SceneTest::TearDown();
  }
  // The logo's texel over black, as the target stores it (B, G, R).
  void expected(int tx, int ty, int out[3]) const {
    const uint8_t* t = &rgba[size_t(ty * Size + tx) * 4];
    const double a = t[3] / 255.0;
    for (int c = 0; c < 3; c++) out[2 - c] = ovtest::LinearToSrgbByte(ovtest::SrgbToLinear(t[c]) * a);
  }
  ov_test::TempFolder dir;
  std::vector<uint8_t> rgba;
  PanelImage panel;
};

}  // namespace

TEST_F(PanelImageLogo, CornersKeepTheirTexelsAtThreeSizes) {
  const int sizes[][2] = {{24, 24}, {120, 60}, {220, 200}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
    clear({0, 0, 0, 1});
    D.state.setBlend(BLEND_ALPHA);
    D.state.setSampler(&SamplerTokens[METAL_SAMPLER2D_POINT], 2);
    const int x0 = 16, y0 = 16, x1 = x0 + size[0], y1 = y0 + size[1];
    panel.draw(Screen(float(x0), float(y0), float(x1), float(y1)));
    VI.flush();
    const std::vector<uint8_t> out = pixels();
    int misses = 0;
    // Corner by corner: screen origin, texel origin.
    const int corners[4][4] = {{x0, y0, 0, 0}, {x1 - Corner, y0, Size - Corner, 0},
                               {x0, y1 - Corner, 0, Size - Corner}, {x1 - Corner, y1 - Corner, Size - Corner, Size - Corner}};
    for (const auto& c : corners)
      for (int j = 0; j < Corner; j++)
        for (int i = 0; i < Corner; i++) {
          int want[3];
          expected(c[2] + i, c[3] + j, want);
          const uint8_t* px = &out[size_t((c[1] + j) * ov_test::SceneSize + c[0] + i) * 4];
          for (int k = 0; k < 3; k++)
            if (std::abs(px[k] - want[k]) > 1 && ++misses <= 6)
              ADD_FAILURE() << "pixel " << c[0] + i << "," << c[1] + j << " byte " << k << ": " << int(px[k])
                            << " instead of " << want[k];
        }
    EXPECT_EQ(misses, 0);
  }
}
