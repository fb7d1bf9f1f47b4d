// The panel demo run as a person would run it, headless on the software
// device under the validation layer: its automatic-quit picture shows the
// stripes behind the panel sharp around it and blurred under it, the bar
// along its top, and no validation message.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/base/text.h"
#include "engine/image/image.h"
#include "temp_folder.h"

namespace {

constexpr int W = 480, H = 300;

// The largest step of any channel between neighbours along row y, x0..x1.
int LargestStep(OV::Image& png, int y, int x0, int x1) {
  int step = 0;
  for (int x = x0; x < x1; x++) {
    OV::Color a = png.getColor(x, y), b = png.getColor(x + 1, y);
    step = std::max({step, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
  }
  return step;
}

}  // namespace

TEST(PanelDemo, BlursTheStripesUnderThePanelOnly) {
  ov_test::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  const std::string png_path = dir / "panel.png", log = dir / "run.log";
  const std::string command = "cd " + dir.path() + " && OV_AUTO_QUIT=" + png_path +
                              " OV_AUTO_QUIT_FRAME=5 OV_METAL_VALIDATION=1 OV_DEMO_DATA_DIR=" OV_SHADER_DATA_DIR
                              " OV_BENCH_WIDTH=480 OV_BENCH_HEIGHT=300 timeout 120 " OV_PANEL_DEMO
                              " --headless > " + log + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(log);
  const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(out.find("VUID"), std::string::npos) << out;

  OV::Image png;
  ASSERT_TRUE(png.importPNG(OV::DecodeUTF8(png_path.c_str())));
  ASSERT_EQ(png.w(), W);
  ASSERT_EQ(png.h(), H);
  ASSERT_TRUE(png.lockRead());
  // The panel spans x 158..322 and y 90..202 (screen -0.55..0.55 by -0.35..0.4
  // of a 3.2 x 2 screen); its bar is the top 15 rows.
  EXPECT_GE(LargestStep(png, 160, 10, 140), 100) << "sharp stripes beside the panel";
  EXPECT_GE(LargestStep(png, 60, 170, 310), 100) << "sharp stripes above it";
  EXPECT_LE(LargestStep(png, 160, 172, 308), 48) << "blurred under it";
  OV::Color bar = png.getColor(240, 97);
  EXPECT_GT(bar.b, bar.r + 40) << "the blue bar";
  EXPECT_LT(bar.r, 90);
  png.unlock();
}
