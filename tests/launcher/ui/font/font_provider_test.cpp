/*
 * Checks the provider's public calls by what they return and by the log lines they leave. In tests
 * on the FontTest fixture the provider starts before the body and shuts down after it, so faces
 * from one test do not reach the next. Faces go in from files or byte buffers, and handles come
 * out by lower-case family, style, weight and size; equal pointers show that two requests reached
 * the same face. Logged needs a whole line to match, Count only a part.
 */
#include "launcher/ui/font/font_provider.h"

#include "font_test_support.h"

#include <cstdio>
#include <filesystem>

namespace fonttest {
namespace {

using Rml::FontProvider;
using Rml::Log;
using Weight = Rml::Style::FontWeight;
using Rml::Style::FontStyle;

using ProviderTest = FontTest;

// Weights 0 and 400 add no word, 700 reads as bold and 300 as a number. The word regular stands
// only where neither style nor weight adds anything, so italic 300 gives [italic, weight=300].
TEST(FontFaceDescriptionTest, NamesStyleAndWeight) {
  struct Case {
    FontStyle style;
    int weight;
    const char* text;
  } cases[] = {
      {FontStyle::Normal, 400, "'Lato' [regular]"},
      {FontStyle::Normal, 0, "'Lato' [regular]"},
      {FontStyle::Normal, 700, "'Lato' [bold]"},
      {FontStyle::Italic, 700, "'Lato' [italic, bold]"},
      {FontStyle::Italic, 300, "'Lato' [italic, weight=300]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Rml::FontFaceDescription("Lato", c.style, Weight(c.weight)), c.text);
}

TEST_F(ProviderTest, FailedLoadsSayWhy) {
  const auto path = std::filesystem::temp_directory_path() / "ivn_font_not_a_font.ttf";
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs("this is not a font", f);
  // Closing flushes the text to disk; before that the load below could still find an empty file.
  std::fclose(f);

  EXPECT_FALSE(Load("/nonexistent/font.ttf"));
  EXPECT_TRUE(log.Logged(Log::LT_ERROR, "Failed to load font face from /nonexistent/font.ttf, could not open file."));
  EXPECT_FALSE(Load(path.string()));
  EXPECT_TRUE(log.Logged(Log::LT_ERROR, "Failed to load font face from '" + path.string() +
                                            "': Invalid or unsupported font face file format."));
  EXPECT_FALSE(Load(kDejaVuSans, "", false, Weight::Auto, 3));  // a single font has no face 3
  // The two are the text file and face index 3; the missing file logs a different reason and is
  // not counted.
  EXPECT_EQ(log.Count("Invalid or unsupported font face file format."), 2);
  std::filesystem::remove(path);
}

TEST_F(ProviderTest, SameFileTwiceIsRegisteredOnce) {
  ASSERT_TRUE(Load(kDejaVuSans));
  EXPECT_TRUE(log.Logged(Log::LT_INFO, "Loaded font face 'DejaVu Sans' [regular] from '" + kDejaVuSans + "'."));
  ASSERT_TRUE(Load(kDejaVuSans, "", true));
  EXPECT_TRUE(log.Logged(Log::LT_INFO,
                         "Font face 'DejaVu Sans' [regular] from '" + kDejaVuSans + "' already loaded, proceeding."));
  // A face already present is not made a fallback by the second load.
  EXPECT_EQ(FontProvider::CountFallbackFontFaces(), 0);
  EXPECT_NE(Handle("dejavu sans", 16), nullptr);
}

TEST_F(ProviderTest, MemoryFacesAreNamedMemoryAndNotCopied) {
  const auto bytes = ReadFile(kDejaVuSans);
  ASSERT_TRUE(FontProvider::LoadFontFace(bytes, 0, "Custom", FontStyle::Normal, Weight::Normal, false));
  EXPECT_TRUE(log.Logged(Log::LT_INFO, "Loaded font face 'Custom' [regular] from 'memory'."));
  Rml::FontFaceHandleDefault* handle = Handle("custom", 16);
  ASSERT_NE(handle, nullptr);
  int number, instance;
  // Equal addresses show that the face reads the caller's own buffer, so that buffer has to stay
  // alive while the face is in use.
  EXPECT_EQ(Rml::FreeType::GetFaceData(handle->GetFreeTypeFace(), number, instance).data(), bytes.data());
}

TEST_F(ProviderTest, FallbackFacesInTheirOrder) {
  ASSERT_TRUE(Load(kNotoArabic, "", true));
  ASSERT_TRUE(Load(kNotoHebrew, "", true));
  ASSERT_TRUE(Load(kDejaVuSans, "", false));
  // DejaVu Sans was loaded without the fallback flag and is not counted, which leaves Arabic at
  // index 0 and Hebrew at 1.
  ASSERT_EQ(FontProvider::CountFallbackFontFaces(), 2);
  Rml::FontFaceHandleDefault* first = FontProvider::GetFallbackFontFace(0, 16);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(Rml::FreeType::HasGlyph(first->GetFreeTypeFace(), Rml::Character(0x0627)), 0u);  // Arabic alef
  EXPECT_EQ(first, Handle("noto sans arabic", 16));  // one handle per face and size
  EXPECT_EQ(FontProvider::GetFallbackFontFace(2, 16), nullptr);
  EXPECT_EQ(FontProvider::GetFallbackFontFace(-1, 16), nullptr);
  // Fallback handles start with U+FFFD alone.
  EXPECT_EQ(FontProvider::GetFallbackFontFace(1, 20)->GetGlyphs().size(), 1u);
}

TEST_F(ProviderTest, WeightChoiceWithinAFamily) {
  const auto bytes = ReadFile(kDejaVuSans);
  for (int weight : {300, 500, 800})
    ASSERT_TRUE(FontProvider::LoadFontFace(bytes, 0, "Family", FontStyle::Normal, Weight(weight), false));
  struct Case {
    int asked, chosen;
  } cases[] = {{400, 300}, {500, 500}, {300, 300}, {700, 800}, {1000, 800}, {100, 300}, {650, 500}};
  // The cases fit the nearest weight, with ties going to the lighter face: 400 is 100 away from
  // both 300 and 500 and gets 300, and 650 is 150 away from both 500 and 800 and gets 500.
  for (const Case& c : cases) {
    Rml::FontFaceHandleDefault* handle = Handle("family", 16, Weight(c.asked));
    ASSERT_NE(handle, nullptr);
    // Each weight's face makes its own handle: compare with the exact request.
    EXPECT_EQ(handle, Handle("family", 16, Weight(c.chosen))) << c.asked;
  }
  // Style is not approximated as weight is: with no italic face in the family the request gets
  // null.
  EXPECT_EQ(Rml::FontProvider::GetFontFaceHandle("family", FontStyle::Italic, Weight::Normal, 16), nullptr);
  EXPECT_EQ(Handle("Family", 16), nullptr);  // the caller lower-cases
  EXPECT_EQ(Handle("unknown", 16), nullptr);
}

TEST_F(ProviderTest, VariableFontLoadsOneFacePerWeight) {
  const auto font = MakeVariableFont({{300, 100}, {300, 75}, {400, 100}, {700, 125}, {700, 100}});
  ASSERT_TRUE(FontProvider::LoadFontFace(font, 0, "Var", FontStyle::Normal, Weight::Auto, false));
  // Five instances hold three distinct weights, 300, 400 and 700, and the widths 75 and 125 add no
  // faces of their own.
  EXPECT_EQ(log.Count("Loaded font face 'Var'"), 3);
  EXPECT_TRUE(log.Logged(Log::LT_INFO, "Loaded font face 'Var' [weight=300] from 'memory'."));
  EXPECT_TRUE(log.Logged(Log::LT_INFO, "Loaded font face 'Var' [bold] from 'memory'."));
  // The bold face is the 700 instance of normal width (the fifth named style).
  int number, instance;
  Rml::FreeType::GetFaceData(Handle("var", 16, Weight::Bold)->GetFreeTypeFace(), number, instance);
  EXPECT_EQ(instance, 5);
  Rml::FreeType::GetFaceData(Handle("var", 16, Weight(300))->GetFreeTypeFace(), number, instance);
  // Instance numbers count from 1 in the order given to MakeVariableFont, so this is 300 at width
  // 100 and not the second entry at width 75.
  EXPECT_EQ(instance, 1);

  // Loading needs an exact weight, unlike the handle lookup, which settles for a near one: the
  // font has no 500 instance, so nothing is registered.
  EXPECT_FALSE(FontProvider::LoadFontFace(font, 0, "Other", FontStyle::Normal, Weight(500), false));
  EXPECT_TRUE(log.Logged(Log::LT_ERROR, "Failed to load font face from 'memory': Could not locate face with weight 500."));
  EXPECT_TRUE(FontProvider::LoadFontFace(font, 0, "Other", FontStyle::Normal, Weight::Bold, false));
  EXPECT_EQ(log.Count("Loaded font face 'Other'"), 1);
}

TEST_F(ProviderTest, FaceWithoutAFamilyNameIsNotAdded) {
  const auto font = MakeFontWithoutFamily();
  EXPECT_FALSE(FontProvider::LoadFontFace(font, 0, "", FontStyle::Normal, Weight::Auto, false));
  EXPECT_TRUE(log.Logged(Log::LT_ERROR, "Failed to load font face '' [regular] from 'memory'."));
  // Given a family by the caller, the same bytes load.
  EXPECT_TRUE(FontProvider::LoadFontFace(font, 0, "Named", FontStyle::Normal, Weight::Auto, false));
}

TEST_F(ProviderTest, FailedSizeIsRemembered) {
  const auto emoji = ReadFile(kNotoEmoji);
  ASSERT_TRUE(FontProvider::LoadFontFace(emoji, 0, "Emoji", FontStyle::Normal, Weight::Normal, false));
  EXPECT_NE(Handle("emoji", 20), nullptr);  // a strike scaled down
  EXPECT_EQ(Handle("emoji", 0), nullptr);
  EXPECT_EQ(log.Count("Unable to set the character size '0'"), 1);
  // The count stays at 1 after this second request, so the null result was kept for this size and
  // FreeType was not asked again.
  EXPECT_EQ(Handle("emoji", 0), nullptr);
  EXPECT_EQ(log.Count("Unable to set the character size '0'"), 1);  // not tried again
}

TEST_F(ProviderTest, ReleaseFontResourcesMakesNewHandles) {
  ASSERT_TRUE(Load(kDejaVuSans, "", true));
  Rml::FontFaceHandleDefault* before = Handle("dejavu sans", 16);
  ASSERT_NE(before, nullptr);
  FontProvider::ReleaseFontResources();
  EXPECT_EQ(FontProvider::CountFallbackFontFaces(), 1);
  Rml::FontFaceHandleDefault* after = Handle("dejavu sans", 16);
  ASSERT_NE(after, nullptr);
  // Comparing the two pointers would prove nothing, since a freed address can be handed out again,
  // so the version is checked instead.
  EXPECT_EQ(after->GetVersion(), 0);
}

// A plain TEST has no fixture to start the provider. Each call must still return its empty answer,
// and the release must do nothing harmful.
TEST(ProviderLifetimeTest, NothingWorksWithoutAProvider) {
  EXPECT_FALSE(Rml::FontProvider::LoadFontFace(kDejaVuSans, 0, "", FontStyle::Normal, Weight::Auto, false));
  EXPECT_EQ(Rml::FontProvider::GetFontFaceHandle("dejavu sans", FontStyle::Normal, Weight::Normal, 16), nullptr);
  EXPECT_EQ(Rml::FontProvider::CountFallbackFontFaces(), 0);
  Rml::FontProvider::ReleaseFontResources();
}

}  // namespace
}  // namespace fonttest
