// The launcher page drawn for real: the engine's render interface and batcher
// on a lavapipe device under the validation layer, into a 1280x760 sRGB
// target, read back and written as a PNG in the temp folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "launcher/ui/backend/rmlui_backend.h"
#include "tests/launcher/ui/page/page_fixture.h"
#include "tests/launcher/ui/page/page_gpu.h"
#include "tests/support/srgb_reference.h"

namespace ivn::page::test {
namespace {

constexpr int Width = 1280, Height = 760;


struct Bgra {
  int b, g, r;
};

class PageFrameTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    LoadEnglishAndMountEngine();
    errors_ = OV::MetalValidationErrors.load();
    ASSERT_TRUE(gpu_.start(Width, Height, true));
    OV::RmlUiBackend::BindRenderInterfaceOverride({});
    resetFlowSeams();
    bindDocumentUiSeams();
  }
  void TearDown() override {
    uiShut();
    resetFlowSeams();
    BindNullRender();
    i18n::Load("en");
    gpu_.stop();
    EXPECT_EQ(OV::MetalValidationErrors.load(), errors_) << "validation errors (see the log)";
  }

  // One frame of the page, read back (B, G, R, A) and written as a PNG.
  std::vector<uint8_t> frame(const std::string& name) {
    uiTick();
    uiUpdate();
    uiRender();
    std::vector<uint8_t> bytes = gpu_.readBack();
    if (bytes.empty()) {
      ADD_FAILURE() << "the target could not be read back";
      return {};
    }
    const auto path = std::filesystem::temp_directory_path() / ("ov-launcher-page-" + name + ".png");
    EXPECT_TRUE(gpu_.writePng(bytes, path.string()));
    std::printf("[ frame    ] %s\n", path.string().c_str());
    return bytes;
  }

  static Bgra At(const std::vector<uint8_t>& px, int x, int y) {
    const uint8_t* p = &px[size_t(y * Width + x) * 4];
    return {p[0], p[1], p[2]};
  }
  static int Distance(Bgra a, Bgra b) { return std::abs(a.b - b.b) + std::abs(a.g - b.g) + std::abs(a.r - b.r); }

  PageGpu gpu_;
  uint32_t errors_ = 0;
};

// The Play button: its background colour fills its layout box, its label's
// glyphs differ from it inside the box, and nothing is left magenta.
TEST_P(PageFrameTest, PlayButtonIsDrawnAtItsBoxWithItsLabel) {
  const std::string code = GetParam();
  if (code != "en") i18n::Load(code);
  ASSERT_EQ(i18n::Current().code, code) << "the packed catalog";
  ASSERT_TRUE(uiInit());
  const std::vector<uint8_t> px = frame(code);
  ASSERT_FALSE(px.empty());

  Rml::Element* play = uiFind("btn-play");
  ASSERT_NE(play, nullptr);
  const Rml::Vector2f at = play->GetAbsoluteOffset(Rml::BoxArea::Border);
  const Rml::Vector2f size = play->GetBox().GetSize(Rml::BoxArea::Border);
  ASSERT_GT(size.x, 40);
  ASSERT_GT(size.y, 20);
  const int x0 = int(at.x + 0.5f), y0 = int(at.y + 0.5f), x1 = int(at.x + size.x), y1 = int(at.y + size.y);
  ASSERT_TRUE(x0 >= 0 && y0 >= 0 && x1 <= Width && y1 <= Height) << x0 << "," << y0 << " " << x1 << "," << y1;

  const Bgra button{0x41, 0xa4, 0xd9};  // #d9a441
  for (auto [x, y] : {std::pair{x0 + 3, y0 + 3}, {x1 - 4, y0 + 3}, {x0 + 3, y1 - 4}, {x1 - 4, y1 - 4}})
    EXPECT_LE(Distance(At(px, x, y), button), 3) << "button corner " << x << "," << y;
  EXPECT_GT(Distance(At(px, x0 - 2, y1 + 2), button), 60) << "the button's colour stops at its box";

  // An empty spot of the page: the art's #2b2218 under the shade's #0000007a,
  // blended premultiplied in linear light.
  auto shaded = [](int c) { return int(ovtest::LinearToSrgbByte(ovtest::SrgbToLinear(uint8_t(c)) * (1 - 0x7a / 255.0))); };
  EXPECT_LE(Distance(At(px, 700, 300), {shaded(0x18), shaded(0x22), shaded(0x2b)}), 4);

  int label = 0;
  for (int y = y0 + 2; y < y1 - 2; ++y)
    for (int x = x0 + 2; x < x1 - 2; ++x)
      if (Distance(At(px, x, y), button) > 120) ++label;
  EXPECT_GT(label, 100) << "the label's glyphs are drawn over the button";

  int magenta = 0;
  for (size_t i = 0; i < px.size(); i += 4)
    if (px[i] == 255 && px[i + 1] == 0 && px[i + 2] == 255) ++magenta;
  EXPECT_EQ(magenta, 0) << "the page's background covers the whole target";
}

INSTANTIATE_TEST_SUITE_P(Languages, PageFrameTest, ::testing::Values("en", "qps-plocm"),
                         [](const auto& info) { return info.index == 0 ? std::string("en") : std::string("rtl_pseudo"); });

}  // namespace
}  // namespace ivn::page::test
