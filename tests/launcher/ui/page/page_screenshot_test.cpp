// The drawn page compared with committed screenshots, one for each of four
// UI languages: English, Arabic (right to left), Thai and Japanese. The
// page's own texts come from the test catalogs (script_catalogs.h), the rest
// through the page's setters, as the feed and the sign-in give them: news
// titles, the account name, the realm label and the progress text. The gear
// menu is open on the four languages the catalogs offer. Frames are compared
// at half size (2x2 averages) with a tolerance. IVN_UPDATE_PAGE_SCREENSHOTS=1
// writes the references anew into the source tree instead (look at them
// before committing).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/env.h"
#include "engine/base/str.h"
#include "engine/image/image.h"
#include "launcher/ui/backend/rmlui_backend.h"
#include "rml/core.h"
#include "rml/element_text.h"
#include "rml/font_engine_interface.h"
#include "tests/launcher/ui/page/page_fixture.h"
#include "tests/launcher/ui/page/page_gpu.h"
#include "tests/launcher/ui/page/script_catalogs.h"

namespace ivn::page::test {
namespace {

constexpr int ShotWidth = 1280, ShotHeight = 760, Half = 2;
constexpr int RefWidth = ShotWidth / Half, RefHeight = ShotHeight / Half;

struct Script {
  const char* name;
  const char* account;
  const char* realm;
  const char* progress;
  std::vector<const char*> titles;
};

const Script Scripts[] = {
    {"en", "wanderer", "Realm open", "Downloading 3 of 9 files", {"The Iron Vale season begins", "Patch notes 1.4", "Arena weekend"}},
    {"ar", "مسافر", "العالم مفتوح", "تنزيل ٣ من ٩ ملفات", {"بدء موسم الوادي الحديدي", "ملاحظات التحديث 1.4", "عطلة الحلبة"}},
    {"th", "นักเดินทาง", "เซิร์ฟเวอร์เปิด", "กำลังดาวน์โหลด 3 จาก 9 ไฟล์", {"ไปที่ตลาดเพื่อซื้อดาบเล่มใหม่", "บันทึกแพตช์ 1.4", "สุดสัปดาห์แห่งสนามประลอง"}},
    {"ja", "旅人", "レルム稼働中", "ダウンロード中 3/9", {"鉄の谷の新シーズン開幕", "パッチノート 1.4", "アリーナ週末イベント"}},
};

// 2x2 averages of B, G, R, A bytes, as R, G, B, A.
std::vector<uint8_t> HalfSize(const std::vector<uint8_t>& bgra) {
  std::vector<uint8_t> out(size_t(RefWidth) * RefHeight * 4);
  for (int y = 0; y < RefHeight; ++y)
    for (int x = 0; x < RefWidth; ++x)
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int dy = 0; dy < Half; ++dy)
          for (int dx = 0; dx < Half; ++dx) sum += bgra[(size_t(y * Half + dy) * ShotWidth + size_t(x * Half + dx)) * 4 + c];
        out[(size_t(y) * RefWidth + x) * 4 + (2 - c)] = uint8_t((sum + 2) / 4);
        out[(size_t(y) * RefWidth + x) * 4 + 3] = 255;
      }
  return out;
}

bool WriteRgba(const std::vector<uint8_t>& rgba, const std::string& path) {
  OV::Image png;
  if (!png.createSoft(RefWidth, RefHeight, 1, OV::IMAGE_R8G8B8A8_SRGB, 1) || !png.lock(OV::LOCK_WRITE)) return false;
  for (int y = 0; y < RefHeight; ++y)
    std::copy_n(&rgba[size_t(y) * RefWidth * 4], RefWidth * 4, png.lockData + size_t(y) * png.pitch);
  png.unlock();
  return png.exportPNG(OV::Str(path.c_str()));
}

std::vector<uint8_t> ReadRgba(const std::string& path) {
  OV::Image png;
  if (!png.import(OV::Str(path.c_str()), OV::IMAGE_R8G8B8A8_SRGB, OV::IMAGE_SOFT, 1)) return {};
  if (png.w() != RefWidth || png.h() != RefHeight || !png.lock(OV::LOCK_READ)) return {};
  std::vector<uint8_t> rgba(size_t(RefWidth) * RefHeight * 4);
  for (int y = 0; y < RefHeight; ++y)
    std::copy_n(png.lockData + size_t(y) * png.pitch, RefWidth * 4, &rgba[size_t(y) * RefWidth * 4]);
  png.unlock();
  return rgba;
}

struct Difference {
  int pixels = 0;  // with a channel off by more than the tolerance
  int largest = 0;
};

Difference Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance) {
  Difference d;
  for (size_t i = 0; i < a.size(); i += 4) {
    int off = 0;
    for (int c = 0; c < 3; ++c) off = std::max(off, std::abs(int(a[i + c]) - int(b[i + c])));
    d.largest = std::max(d.largest, off);
    if (off > tolerance) ++d.pixels;
  }
  return d;
}

std::string ReferencePath(const std::string& name) { return std::string(IVN_PAGE_SCREENSHOTS) + "/page-" + name + ".png"; }

// Glyph edges may move by a few levels with another rasteriser build; a
// changed glyph moves a score of half-size pixels by far more than that (one
// digit of a news title: 24), so only a handful may be off.
constexpr int Tolerance = 16, PixelsAllowed = 6;

class PageScreenshotTest : public ::testing::TestWithParam<Script> {
 protected:
  void SetUp() override {
    LoadEnglishAndMountEngine();
    ASSERT_TRUE(gpu_.start(ShotWidth, ShotHeight, false));
    OV::RmlUiBackend::BindRenderInterfaceOverride({});
    resetFlowSeams();
    bindDocumentUiSeams();
    page::uiSetNews(NewsContent{});
  }
  void TearDown() override {
    uiShut();
    language_.reset();
    page::uiSetNews(NewsContent{});
    uiSetAccount("", false);
    resetFlowSeams();
    BindNullRender();
    gpu_.stop();
  }

  std::vector<uint8_t> frame() {
    gpu_.clear();
    uiTick();
    uiUpdate();
    uiRender();
    return gpu_.readBack();
  }

  // The page showing the script's texts, at half size; empty on failure.
  std::vector<uint8_t> shoot(const Script& s) {
    language_.emplace(s.name);
    if (i18n::Current().code != s.name) {
      ADD_FAILURE() << "no test catalog for " << s.name;
      return {};
    }
    if (!uiInit()) return {};
    uiBuildLanguageMenu(OfferedLanguages(), s.name);
    uiOpenMenu("gear");
    NewsContent news;
    for (const char* title : s.titles) news.posts.push_back({"news", "2024-05-17", title, "", ""});
    page::uiSetNews(news);
    uiSelectNewsTab("news");
    uiSetAccount(s.account, true);
    uiSetStatusPip(1, s.realm);
    uiSetProgress(s.progress, 0.42f);
    frame();  // the first layout places the tab underline
    const std::vector<uint8_t> full = frame();
    if (full.empty()) return {};
    const std::vector<uint8_t> shot = HalfSize(full);
    EXPECT_EQ(HalfSize(frame()), shot) << "an unchanged page draws the same frame";
    return shot;
  }

  PageGpu gpu_;
  std::optional<ScriptLanguage> language_;
};

TEST_P(PageScreenshotTest, MatchesTheReference) {
  const Script& s = GetParam();
  const std::vector<uint8_t> shot = shoot(s);
  ASSERT_FALSE(shot.empty());
  const auto actual = std::filesystem::temp_directory_path() / ("ov-launcher-shot-" + std::string(s.name) + ".png");
  ASSERT_TRUE(WriteRgba(shot, actual.string()));
  std::printf("[ frame    ] %s\n", actual.string().c_str());
  const std::string reference = ReferencePath(s.name);
  if (const char* update = OV::EnvGet("IVN_UPDATE_PAGE_SCREENSHOTS"); update && *update == '1') {
    ASSERT_TRUE(WriteRgba(shot, reference));
    GTEST_SKIP() << "reference written: " << reference;
  }
  const std::vector<uint8_t> expected = ReadRgba(reference);
  ASSERT_FALSE(expected.empty()) << "no readable reference " << reference;
  const Difference d = Compare(shot, expected, Tolerance);
  EXPECT_LE(d.pixels, PixelsAllowed) << "pixels off (largest " << d.largest << "); this frame: " << actual;
}

// The gear menu lists the four languages one a row, each as wide as the menu.
TEST_P(PageScreenshotTest, LanguageMenuShowsOneLanguageARow) {
  ASSERT_FALSE(shoot(GetParam()).empty());
  Rml::Element* menu = uiFind("gear-menu");
  Rml::Element* list = uiFind("gear-languages");
  ASSERT_TRUE(menu && list);
  ASSERT_EQ(list->GetNumChildren(), 4);
  const float left = menu->GetAbsoluteOffset(Rml::BoxArea::Content).x;
  const float width = menu->GetBox().GetSize(Rml::BoxArea::Content).x;
  float below = 0;
  for (int i = 0; i < list->GetNumChildren(); ++i) {
    Rml::Element* entry = list->GetChild(i);
    const Rml::Vector2f at = entry->GetAbsoluteOffset(Rml::BoxArea::Border);
    const Rml::Vector2f size = entry->GetBox().GetSize(Rml::BoxArea::Border);
    EXPECT_FLOAT_EQ(at.x, left) << entry->GetId();
    EXPECT_FLOAT_EQ(size.x, width) << entry->GetId();
    EXPECT_GE(at.y, below) << entry->GetId() << " shares a row with the one before";
    below = at.y + size.y;
  }
}

// The news tabs, the modes and the legal links run as the language reads:
// the first item leftmost in a left-to-right language, rightmost (at the
// row's right end) in Arabic; the tab underline stays under the active tab.
TEST_P(PageScreenshotTest, RowsRunAsTheLanguageReads) {
  ASSERT_FALSE(shoot(GetParam()).empty());
  const bool rtl = i18n::Current().rtl;
  EXPECT_EQ(rtl, std::string(GetParam().name) == "ar");
  for (const char* id : {"news-tabs", "modes", "legal"}) {
    Rml::Element* row = uiFind(id);
    ASSERT_TRUE(row && row->GetNumChildren() >= 3) << id;
    for (int i = 0; i + 1 < row->GetNumChildren(); ++i) {
      const float here = row->GetChild(i)->GetAbsoluteOffset(Rml::BoxArea::Border).x;
      const float next = row->GetChild(i + 1)->GetAbsoluteOffset(Rml::BoxArea::Border).x;
      EXPECT_EQ(rtl, next < here) << id << " item " << i << " at " << here << ", the next at " << next;
    }
  }
  auto right = [](Rml::Element* e, Rml::BoxArea area) {
    return e->GetAbsoluteOffset(area).x + e->GetBox().GetSize(area).x;
  };
  Rml::Element* tab = uiFind("news-tabs")->GetChild(0);
  if (rtl) {
    EXPECT_NEAR(right(tab, Rml::BoxArea::Border), right(uiFind("news-tabs"), Rml::BoxArea::Content), 1.5f)
        << "the first tab ends at the row's right end";
    EXPECT_NEAR(right(uiFind("modes")->GetChild(0), Rml::BoxArea::Border), right(uiFind("btn-play"), Rml::BoxArea::Border),
                1.5f)
        << "the first mode ends where Play does";
  }
  Rml::Element* underline = uiFind("tab-underline");
  EXPECT_NEAR(underline->GetAbsoluteOffset(Rml::BoxArea::Border).x, tab->GetAbsoluteOffset(Rml::BoxArea::Border).x, 1.5f);
}

// The tolerance is not so loose that one changed news title passes.
// (Parameterised like the others so that it runs after the headless start
// tests, which expect no font read yet.)
class PageScreenshotChange : public PageScreenshotTest {};
TEST_P(PageScreenshotChange, OneChangedTitleIsCaught) {
  Script changed = GetParam();
  changed.titles[1] = "Patch notes 1.5";
  const std::vector<uint8_t> shot = shoot(changed);
  ASSERT_FALSE(shot.empty());
  const std::vector<uint8_t> expected = ReadRgba(ReferencePath("en"));
  ASSERT_FALSE(expected.empty());
  const Difference d = Compare(shot, expected, Tolerance);
  EXPECT_GT(d.pixels, PixelsAllowed) << "one changed digit";
  EXPECT_LT(d.pixels, 100) << "the rest of the page matches";
}

// The wordmark is set in the display face its class names, loaded from the
// shipped file under the family the style sheet names; the notice banner, padding included, keeps 20dp from either edge.
class PageLook : public PageScreenshotTest {};
TEST_P(PageLook, WordmarkTakesItsDisplayFace) {
  ovtest::LogCapture log;
  ASSERT_FALSE(shoot(GetParam()).empty());
  EXPECT_TRUE(log.contains("Loaded font face 'Cormorant Garamond' [weight=600] from "
                           "'Bin/Data/RmlUi/fonts/CormorantGaramond-SemiBold.ttf'"));
  EXPECT_TRUE(log.contains("Loaded font face 'UnifrakturCook' [bold] from 'Bin/Data/RmlUi/fonts/UnifrakturCook-Bold.ttf'"));
  auto* title = dynamic_cast<Rml::ElementText*>(uiFind("title")->GetChild(0));
  ASSERT_NE(title, nullptr);
  Rml::FontEngineInterface* fonts = Rml::GetFontEngineInterface();
  const int size = int(std::lround(title->GetComputedValues().FontSize()));
  auto face = [&](const char* family) {
    return fonts->GetFontFaceHandle(family, Rml::Style::FontStyle::Normal, Rml::Style::FontWeight::Normal, size);
  };
  ASSERT_NE(face("cormorant garamond"), Rml::FontFaceHandle(0));
  EXPECT_NE(face("cormorant garamond"), face("dejavu serif"));
  EXPECT_EQ(title->GetFontFaceHandle(), face("cormorant garamond"));
  uiSetWordmark("unifraktur");
  frame();
  ASSERT_NE(face("unifrakturcook"), Rml::FontFaceHandle(0));
  EXPECT_EQ(title->GetFontFaceHandle(), face("unifrakturcook"));
}

TEST_P(PageLook, NoticeBannerKeepsInsideTheWindow) {
  ASSERT_FALSE(shoot(GetParam()).empty());
  uiSetNotice("info", "The servers restart at noon for an update.");
  frame();
  Rml::Element* motd = uiFind("motd");
  const float dp = uiDocument()->GetContext()->GetDensityIndependentPixelRatio();
  const float left = motd->GetAbsoluteOffset(Rml::BoxArea::Border).x;
  const float right = left + motd->GetBox().GetSize(Rml::BoxArea::Border).x;
  EXPECT_FLOAT_EQ(left, 20 * dp);
  EXPECT_FLOAT_EQ(right, float(uiDocument()->GetContext()->GetDimensions().x) - 20 * dp);
}

INSTANTIATE_TEST_SUITE_P(Scripts, PageScreenshotTest, ::testing::ValuesIn(Scripts),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Latin, PageScreenshotChange, ::testing::Values(Scripts[0]),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Latin, PageLook, ::testing::Values(Scripts[0]),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ivn::page::test
