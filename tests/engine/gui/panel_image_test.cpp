// Panel images: both versions' settings (version 0's derived padding), the
// image after them, the border factor, the extension and the padding at a
// rectangle, the "Panel Image" cache, and bad bytes: every failure empties
// the panel image and zeroes its settings.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "engine/file/cache.h"
#include "engine/file/file.h"
#include "engine/gui/panel_image.h"
#include "engine/image/image_type.h"
#include "temp_folder.h"
#include "tests/support/gui_bytes.h"

using namespace OV;
using gui_bytes::Bytes;
using gui_bytes::PimgRecipe;

namespace {

// Indices into PimgRecipe::values, in file order.
enum : int {
  TOP_LEFT_W, TOP_RIGHT_W, MIDDLE_LEFT_W, MIDDLE_RIGHT_W, BOTTOM_LEFT_W, BOTTOM_RIGHT_W,
  TOP_H, BOTTOM_H,
  TOP_LEFT_U, TOP_RIGHT_U, MIDDLE_LEFT_U, MIDDLE_RIGHT_U, BOTTOM_LEFT_U, BOTTOM_RIGHT_U,
  TOP_V, BOTTOM_V, MIN_W, MIN_H, EXT_X, EXT_Y, SPARE0,
};

PimgRecipe Sample() {
  PimgRecipe s;
  s.flags[0] = 1;
  for (int i = 0; i < 24; i++) s.values[i] = 0.01f * float(i + 1);
  s.padding[0] = 0.5f, s.padding[1] = 0.25f, s.padding[2] = 0.125f, s.padding[3] = 2;
  s.image = gui_bytes::ImgFile(3, 2, Bytes(24, 0x7F));
  return s;
}

bool Load(PanelImage& p, const Bytes& bytes) {
  File f(bytes.data(), int(bytes.size()));
  return p.load(f);
}

void ExpectEmpty(const PanelImage& p) {
  EXPECT_FALSE(p.image.is());
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&p.settings);
  for (size_t i = 0; i < sizeof(p.settings); i++) ASSERT_EQ(raw[i], 0) << "settings byte " << i;
}

}  // namespace

TEST(PanelImageFile, SettingsOfBothVersions) {
  PimgRecipe s = Sample();
  for (int version : {0, 1}) {
    SCOPED_TRACE(version);
    PanelImage p;
    ASSERT_TRUE(Load(p, gui_bytes::PimgFile(version, s)));
    EXPECT_EQ(p.settings.uniformColumns, 1);
    EXPECT_EQ(p.settings.extend, 0);
    EXPECT_EQ(p.settings.topLeftWidth, s.values[TOP_LEFT_W]);
    EXPECT_EQ(p.settings.bottomRightU, s.values[BOTTOM_RIGHT_U]);
    EXPECT_EQ(p.settings.minimumHeight, s.values[MIN_H]);
    EXPECT_EQ(p.settings.extensionY, s.values[EXT_Y]);
    EXPECT_EQ(p.settings.spare[3], s.values[23]);
    EXPECT_EQ(p.image.w(), 3);
    EXPECT_EQ(p.image.h(), 2);
    // Version 0 stores no padding: middle left, bottom height, middle right, top height.
    std::vector<float> expected = version == 0 ? std::vector<float>{s.values[MIDDLE_LEFT_W], s.values[BOTTOM_H],
                                                                    s.values[MIDDLE_RIGHT_W], s.values[TOP_H]}
                                               : std::vector<float>(s.padding, s.padding + 4);
    EXPECT_EQ(std::vector<float>(p.settings.padding, p.settings.padding + 4), expected);
  }
}

TEST(PanelImageFile, AnOlderGfxImageLoadsToo) {
  PimgRecipe s = Sample();
  s.image = gui_bytes::GfxFile({2, 1, 2 /* R8G8B8A8_SRGB */, Bytes(8, 0x55)});
  PanelImage p;
  ASSERT_TRUE(Load(p, gui_bytes::PimgFile(1, s)));
  EXPECT_EQ(p.image.type, IMAGE_R8G8B8A8_SRGB);
  EXPECT_EQ(p.image.w(), 2);
}

TEST(PanelImageFile, BadBytesLeaveItEmpty) {
  Bytes good = gui_bytes::PimgFile(1, Sample());
  std::vector<std::pair<const char*, Bytes>> cases;
  for (size_t n = 0; n < good.size(); n++) cases.push_back({"truncated", Bytes(good.begin(), good.begin() + long(n))});
  Bytes magic = good;
  magic[3] = 'g';
  cases.push_back({"magic", magic});
  Bytes version = good;
  version[4] = 2;
  cases.push_back({"version 2", version});
  PimgRecipe no_image = Sample();
  no_image.image = {'J', 'U', 'N', 'K', 0};
  cases.push_back({"not an image", gui_bytes::PimgFile(1, no_image)});
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(testing::Message() << what << " " << bytes.size());
    PanelImage p;
    p.settings.topV = 3;  // what was there before is gone too
    EXPECT_FALSE(Load(p, bytes));
    ExpectEmpty(p);
  }
}

TEST(PanelImageMeasure, BorderFactor) {
  PanelImage p;
  p.settings.minimumWidth = 0.2f, p.settings.minimumHeight = 0.1f;
  struct Case {
    float w, h;
    bool scaled;
    float factor;
  } cases[] = {
      {0.1f, 0.1f, true, 0.5f},    // narrower than the minimum
      {0.4f, 0.05f, true, 0.5f},   // lower than the minimum
      {0.4f, 0.2f, false, 9},      // full size: factor untouched
      {0.1f, 0.02f, true, 0.2f},   // narrow, and then still too low at half size
      {0.2f, 0.1f, false, 9},      // exactly the minimum
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    float f = 9;
    EXPECT_EQ(p.scale(Rect(0, 0, c.w, c.h), f), c.scaled);
    EXPECT_FLOAT_EQ(f, c.factor);
  }
  float f = 9;
  EXPECT_TRUE(p.scaleForHeight(f, 0.05f));
  EXPECT_FLOAT_EQ(f, 0.5f);
  EXPECT_FALSE(p.scaleForHeight(f, 0.1f));
  // No minimum: nothing shrinks, even for an empty or inverted rectangle.
  PanelImage none;
  f = 9;
  EXPECT_FALSE(none.scale(Rect(0, 0, -1, -1), f));
  EXPECT_FALSE(none.scaleForHeight(f, -1));
  EXPECT_EQ(f, 9);
}

TEST(PanelImageMeasure, ExtensionAndPadding) {
  struct Case {
    uint8_t extend, relative;
    float minimumWidth;
    float grow;  // on the left and right
  } cases[] = {
      {1, 1, 0, 0.05f},     // a fraction of the 0.5 width
      {1, 0, 0, 0.1f},      // plain
      {1, 0, 1.0f, 0.05f},  // times the factor 0.5
      {1, 1, 1.0f, 0.05f},  // relative: the factor does not apply
      {0, 0, 0, 0},         // not extended
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.extend) << int(c.relative) << " " << c.minimumWidth);
    PanelImage p;
    p.settings.extend = c.extend;
    p.settings.extendXRelative = c.relative;
    p.settings.extensionX = 0.1f;
    p.settings.minimumWidth = c.minimumWidth;
    Rect out;
    Rect rect(0, 0, 0.5f, 0.05f);
    EXPECT_EQ(p.extendedRect(rect, out), c.extend == 1);
    EXPECT_FLOAT_EQ(out.min.x, -c.grow);
    EXPECT_FLOAT_EQ(out.max.x, 0.5f + c.grow);
    EXPECT_FLOAT_EQ(out.min.y, 0);
    EXPECT_FLOAT_EQ(out.max.y, 0.05f);
  }
  PanelImage p;
  p.settings.minimumHeight = 0.2f;
  for (int i = 0; i < 4; i++) p.settings.padding[i] = float(i + 1);
  Rect pad;
  p.innerPadding(Rect(0, 0, 1, 0.1f), pad);  // half the minimum height: half the padding
  EXPECT_FLOAT_EQ(pad.min.x, 0.5f);
  EXPECT_FLOAT_EQ(pad.min.y, 1);
  EXPECT_FLOAT_EQ(pad.max.x, 1.5f);
  EXPECT_FLOAT_EQ(pad.max.y, 2);
  p.innerPadding(Rect(0, 0, 1, 1), pad);
  EXPECT_FLOAT_EQ(pad.max.y, 4);
}

TEST(PanelImageCache, LoadsByName) {
  ov_test::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  Bytes good = gui_bytes::PimgFile(1, Sample());
  FILE* out = fopen((dir / "button.pimg").c_str(), "wb");
  ASSERT_NE(out, nullptr);
  fwrite(good.data(), 1, good.size(), out);
  fclose(out);
  EXPECT_STREQ(PanelImageCache().cacheName(), "Panel Image");
  Str name((dir / "button.pimg").c_str());
  PanelImage* p = PanelImageCache().get(name.text());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->image.w(), 3);
  PanelImageCache().release(p);
  EXPECT_EQ(PanelImageCache().get(Str((dir / "missing.pimg").c_str()).text()), nullptr);
}
